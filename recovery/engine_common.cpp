#include "recovery/engine_common.h"

#include <algorithm>

#include "engine/page.h"
#include "engine/row_extraction.h"
#include "platform/number_format.h"

namespace recovery {
namespace {

constexpr const char* kScanDamaged = "正在扫描故障数据库文件...";
constexpr const char* kScanReference = "正在扫描参照数据库文件...";
constexpr const char* kParseDamaged = "正在解析故障数据库文件...";
constexpr const char* kParseReference = "正在解析参照数据库文件...";
constexpr const char* kScanStopped = "扫描已停止";
constexpr const char* kCountLine = "总对象数目:";

}  // namespace

bool IsAcceptedKind(uint16_t type, bool internalTables) {
  switch (type) {
    case engine::kUserTable: case engine::kSystemTable: case engine::kView: case engine::kProcedure:
    case engine::kScalarFunction: case engine::kTrigger:
      return true;
    case engine::kInternalTable:
      return internalTables;
    default:
      return false;
  }
}

bool ScanForRun(CTaskContext& task, RunMode mode, RunKeyKind kind, std::list<PageRunRecord>& pendingRuns) {
  const bool damaged = mode == RunMode::Damaged;
  engine::TaskWorkFile& tak = task.pageRunFile;
  tak.position = 0;
  task.ClearScanTallies();
  if (tak.open) (void)tak.file.Truncate(0);
  task.SendInfo(damaged ? kScanDamaged : kScanReference);
  bool parse = true;
  if (!ScanPages(task, mode, kind, pendingRuns)) {
    pendingRuns.clear();
    if (task.StopRequested()) task.SendError(kScanStopped);
    else parse = false;  // kxd.tak could not be written; the line is sent
  }
  task.SendInfo(damaged ? kParseDamaged : kParseReference);
  return parse;
}

namespace {

// The system records of one page of a system table's run that `rule` takes.
void WalkSystemTablePage(std::span<const uint8_t> page, int64_t offset, const RecordRule& rule,
                         const std::function<void(const SystemRecord&)>& handle) {
  if (!engine::PageIdMatchesOffset(offset, engine::PagePageId(page))) return;
  const uint32_t slots = engine::PageSlotCount(page);
  const uint32_t slotArraySize = engine::SlotArraySize(slots);
  for (uint32_t slot = 0; slot < slots; ++slot) {
    SystemRecord r;
    if (!engine::ParseRecordHeader(r.header, slotArraySize, page, slot) || r.header.cdFlag) continue;
    const uint8_t type = r.header.recordType;
    r.ghost = type == engine::kGhostDataRecord;
    if (type != engine::kPrimaryRecord && type != engine::kForwardingStub && !(r.ghost && rule.takesGhosts))
      continue;
    const uint32_t recordOffset = r.header.recordOffset;
    if (engine::kPageSize < recordOffset + slotArraySize ||
        engine::kPageSize - recordOffset - slotArraySize < rule.minimumBytes)
      continue;
    r.bytes = page.subspan(recordOffset, engine::kPageSize - slotArraySize - recordOffset);
    const bool hasVariable = r.header.variableFlag != 0;
    switch (rule.variablePart) {
      case VariablePart::None:
        if (hasVariable) continue;
        break;
      case VariablePart::Flagged:
        if (!hasVariable) continue;
        break;
      case VariablePart::NotTested:
        break;
      case VariablePart::Required: {
        if (!hasVariable) continue;
        // The first entry of the variable-column offset array ends the name.
        const uint32_t v = r.header.fixedPartEnd + r.header.bitmapBytes + 4;
        platform::ByteReader offsets = r.At(v);
        const uint32_t e = offsets.U16Le() & 0x7FFF;
        const uint32_t s = v + 2 * r.header.variableCount;
        if (!offsets || e <= s || e > r.bytes.size()) continue;
        r.name = r.bytes.subspan(s, e - s);
        break;
      }
    }
    handle(r);
  }
}

}  // namespace

void WalkSystemTableRun(CTaskContext& task, const PageRunRecord& run, RunMode mode, const RecordRule& rule,
                        const std::function<void(const SystemRecord&)>& handle) {
  if (run.firstPageOffset < 0 || run.length <= 0 || run.firstPageOffset > INT64_MAX - run.length) return;
  const int64_t end = run.firstPageOffset + run.length;
  std::vector<uint8_t> buffer;
  for (int64_t offset = run.firstPageOffset; offset < end;) {
    if (task.StopRequested()) return;
    // Up to a megabyte of the run's pages with one read; the page a read
    // does not give whole is read alone, which sends the line that says
    // why (its zeros match no page number), and the walk goes on after it.
    const int64_t want = std::min<int64_t>(engine::kPagesPerRead, (end - offset + engine::kPageSize - 1) / engine::kPageSize);
    buffer.assign(static_cast<size_t>(want) * engine::kPageSize, 0);
    size_t got = mode == RunMode::Damaged ? task.ReadDataPages(run.fileId, offset, buffer) : 0;
    if (got == 0) {
      std::span<uint8_t, engine::kPageSize> page(buffer.data(), engine::kPageSize);
      (void)(mode == RunMode::Damaged ? task.ReadPage(run.fileId, offset, page)
                                      : task.ReadRefPage(run.fileId, offset, page));
      got = 1;
    }
    for (size_t k = 0; k < got; ++k)
      WalkSystemTablePage(std::span<const uint8_t>(buffer).subspan(k * engine::kPageSize, engine::kPageSize),
                          offset + static_cast<int64_t>(k) * engine::kPageSize, rule, handle);
    offset += static_cast<int64_t>(got) * engine::kPageSize;
  }
}

uint32_t SystemTableOfRun(RunKeyKind kind, uint64_t key) {
  if (kind == RunKeyKind::ObjectId) return (key >> 32) == 0 ? static_cast<uint32_t>(key) : 0;
  // Index ids above 1 are not a system table's data: user units carry 256
  // there and number their internal ids from 1 upward, so their ids meet
  // the system tables' (34 = sysschobjs in the 2008 pubs file).
  if ((key >> 48) > 1 || ((key >> 32) & 0xFFFF) != 0 || (key & 0xFFFF) != 0) return 0;
  return static_cast<uint32_t>(key >> 16) & 0xFFFF;
}

std::span<const uint8_t> SecondVariableColumn(const SystemRecord& r) {
  const engine::RecordHeaderInfo& h = r.header;
  if (h.variableCount < 2) return {};
  // Both entries unmasked: a column with the complex bit set ends past the page.
  platform::ByteReader offsets = r.At(h.fixedPartEnd + h.bitmapBytes + 4);
  const uint32_t start = offsets.U16Le();
  const uint32_t end = offsets.U16Le();
  if (!offsets || end <= start || end > r.bytes.size()) return {};
  return r.bytes.subspan(start, end - start);
}

void ReadRunsInBlocks(CTaskContext& task, engine::ObjectInfo& object, engine::RowReadCursor& cursor,
                      const std::vector<PageRunRecord>& runs, const std::vector<uint32_t>& positions,
                      std::span<const engine::RunTally> tallies) {
  const bool counting = cursor.mode == engine::RowReadCursor::kCount;
  const int32_t batch = task.settings.dataPagesPerBatch;
  engine::RunDefinitions definitions(object);
  // Blocks of 100,000 runs, as kxd.tak is read: the stop flag is tested and
  // the count line sent once per block, whatever the block holds.
  size_t next = 0;
  for (size_t blockStart = 0; blockStart < runs.size(); blockStart += kRunsPerReadBlock) {
    if (task.StopRequested()) break;
    const size_t blockEnd = std::min(runs.size(), blockStart + kRunsPerReadBlock);
    for (; next < positions.size() && positions[next] < blockEnd; ++next) {
      const uint32_t at = positions[next];
      // The tally counts every record: none of a run whose records are not decoded.
      const engine::ObjectInfo* definition = definitions.ForUnit(runs[at].key);
      if (counting && definition != nullptr && at < tallies.size() && tallies[at].exact)
        engine::AddRunTally(object, cursor, runs[at], tallies[at]);
      else
        engine::ExtractRowsFromPages(task, object, definition, runs[at], cursor);
      if (!counting && batch > 0 && cursor.counter - cursor.firstPageWanted >= batch) return;
      // A stop found inside the run ended it; the walk ends with it.
      if (task.StopRequested()) {
        cursor.done = 1;
        return;
      }
    }
    if (counting) {
      task.SendStatus(engine::TaskStatusCode::ResultCount,
                      kCountLine + platform::FormatUInt(task.objects.size()) + " [" +
                          engine::Utf16BytesToString(object.name) + "]记录信息:" + platform::FormatInt(cursor.counter));
    }
  }
  cursor.done = 1;
}

}  // namespace recovery
