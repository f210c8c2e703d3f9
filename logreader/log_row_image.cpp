// Row images of logged inserts and deletes, decoded as rows of their table.
//
// The image is put into a copy of the data page the log record names (page
// number at 0x18 of the record, file id at 0x1C), and the ordinary record
// decoder reads it from there:
//
//   offset  size  in the page copy
//   0x00    96    the page header as read (type, flags, object id checked)
//   0x16    2     slot count, set to 1
//   0x60    r     the row image (r <= 8092: 96 + 8094 + 2 fits the page)
//   0x1FFE  2     slot 0, set to 0x60
//
// Only the grafted row is decoded; the page's own rows are not. A data page
// that now belongs to another object still takes the row, which is decoded
// with the columns of the log record's own table. A page that is no data page
// any more (freed and reused since the row was logged) gives a bare data page
// for the image: only a page-compressed row needs its page (and then the
// page says so with its flag, and the row is refused with a line). A row of
// a partition whose records lie otherwise than the table's first partition
// is decoded at that partition's column positions, or refused with a line
// when they are not known (engine::PartitionInfo).
#include <algorithm>

#include "engine/page.h"
#include "engine/record_header.h"
#include "engine/row_extraction.h"
#include "logreader/log_operations.h"
#include "platform/number_format.h"

namespace logreader {
namespace {

constexpr const char* kPageCompressed = "forwardingstub页压缩: ";
constexpr const char* kPartitionLayoutUnknown = "列位置与表的不同且不全, 不解码此分区的记录: 分区 ";

constexpr uint32_t kGraftOffset = engine::kPageHeaderSize;
constexpr uint32_t kSlotZeroAt = engine::SlotEntryOffset(0);
static_assert(kGraftOffset + kMaxRoundedImageLength + 2 == engine::kPageSize);

// The data pages a logged row can be grafted into.
bool IsGraftablePage(engine::PageSpan page) {
  const uint16_t slots = engine::PageSlotCount(page);
  return slots >= 1 && engine::SlotCountPossible(slots) && engine::PageHeaderVersion(page) == 1 &&
         engine::PageTypeOf(page) == engine::kDataPage && engine::PageObjectId(page) != 0;
}

}  // namespace

engine::ObjectInfo TableAsLogged(const engine::ObjectInfo& table, uint8_t context) {
  engine::ObjectInfo asLogged = table;
  if (context != kContextHeap) return asLogged;
  auto usable = [](const engine::ColumnInfo& c) { return c.IsUsable(); };
  const bool slotOneNamed = std::any_of(table.columns.begin(), table.columns.end(),
                                        [&](const engine::ColumnInfo& c) { return usable(c) && c.offset == -1; });
  const bool laterSlots = std::any_of(table.columns.begin(), table.columns.end(),
                                      [&](const engine::ColumnInfo& c) { return usable(c) && c.offset < -1; });
  if (slotOneNamed || !laterSlots) return asLogged;
  for (engine::ColumnInfo& c : asLogged.columns)
    if (c.offset < -1) ++c.offset;
  return asLogged;
}

bool DecodeRowImage(engine::CTaskContext& task, const engine::LogSummaryRecord& record) {
  CLogParser* parser = LogParserOf(task);
  if (parser == nullptr) return false;
  const engine::ObjectInfo* table = parser->TableObject(record.tableRef);
  if (table == nullptr) return false;
  const std::optional<std::vector<uint8_t>> bytes = parser->ReadRecordBytes(record.logOffset, record.recordLength);
  if (!bytes) return false;
  ParsedRowRecord row;
  const bool parsed = record.operation == kOpInsertRows   ? parser->ParseInsertRowsRecord(*bytes, row)
                      : record.operation == kOpDeleteRows ? parser->ParseDeleteRowsRecord(*bytes, row)
                                                          : false;
  if (!parsed) return false;

  engine::Page page{};
  // 64-bit: page numbers above 2^19 lie past 4 GiB.
  const int64_t pageOffset = static_cast<int64_t>(row.pageNumber) * engine::kPageSize;
  if (!task.ReadPage(row.fileId, pageOffset, page)) return false;
  if (!IsGraftablePage(page)) {
    // The page holds no data rows now (it was freed and reused, for an index
    // say): the image needs nothing of it, so it is decoded on a bare data page.
    page.fill(0);
    page[engine::page_header::kVersion] = 1;
    page[engine::page_header::kType] = engine::kDataPage;
  }
  const auto image = bytes->begin() + row.imageOffset;
  std::copy(image, image + row.imageLength, page.begin() + kGraftOffset);
  platform::StoreU16Le(page, engine::page_header::kSlotCount, 1);
  platform::StoreU16Le(page, kSlotZeroAt, static_cast<uint16_t>(kGraftOffset));
  if (engine::PageIsCompressed(page)) {
    task.SendError(kPageCompressed + platform::FormatInt(pageOffset));
    return false;
  }
  engine::RecordHeaderInfo header;
  if (!engine::ParseRecordHeader(header, 2, page, 0)) return false;
  // The row is laid out as the partition it was logged in holds its rows.
  const engine::PartitionInfo* partition =
      row.partitionId != 0 ? engine::PartitionOfRowset(*table, static_cast<int64_t>(row.partitionId)) : nullptr;
  if (partition == nullptr) return engine::RecordToValues(task, TableAsLogged(*table, row.head.context), page, header);
  if (partition->layout == engine::PartitionInfo::Layout::kUnknown) {
    task.SendError(std::string("[")
                       .append(engine::QualifiedName(*table))
                       .append("] ")
                       .append(kPartitionLayoutUnknown)
                       .append(platform::FormatUInt(partition->number)));
    return false;
  }
  return engine::RecordToValues(
      task, TableAsLogged(engine::TableAsPartitionHoldsIt(*table, *partition), row.head.context), page, header);
}

bool DecodeInsertImage(engine::CTaskContext& task, const engine::LogSummaryRecord& record) {
  return record.operation == kOpInsertRows && DecodeRowImage(task, record);
}

bool DecodeDeleteImage(engine::CTaskContext& task, const engine::LogSummaryRecord& record) {
  return record.operation == kOpDeleteRows && DecodeRowImage(task, record);
}

}  // namespace logreader
