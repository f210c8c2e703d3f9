// Row images of logged inserts and deletes decoded as rows of their table:
// built data pages and built logs, one case per way a decode can go.
#include <gtest/gtest.h>

#include <functional>

#include "engine/row_test_support.h"
#include "log_fixture.h"
#include "support/log_builder.h"

namespace {

using engine::row_test::Col;
using engine::row_test::ValueBytes;
using testing_support::Bytes;
using testing_support::LogBuilder;
using testing_support::LogLayoutKind;
using testing_support::LogRowRecord;
using testing_support::PageBuilder;
using testing_support::RecordBuilder;

constexpr uint32_t kTableId = 301;
constexpr uint64_t kRowset = 0x0100000000770000;
constexpr uint32_t kDataPage = 20;
constexpr uint8_t kInt = 56;
constexpr uint8_t kVarchar = 167;

// int id (fixed at 4), varchar name (first variable column).
engine::ObjectInfo TestTable() {
  engine::ObjectInfo o = engine::row_test::Table({Col(1, kInt, 4, 4), Col(2, kVarchar, 8000, -1)});
  o.objectId = kTableId;
  o.rowsetId = static_cast<int64_t>(kRowset);
  return o;
}

Bytes Image(uint32_t id, const std::string& name) {
  return RecordBuilder().FixedU32(id).Columns(2).Var(Bytes(name.begin(), name.end())).Build();
}

engine::Page DataPageOf(uint32_t objectId, uint32_t pageNo, uint8_t flags = 0) {
  return PageBuilder()
      .Type(engine::kDataPage)
      .PageId(pageNo)
      .ObjectId(objectId)
      .TypeFlags(flags)
      .AddRecord(Image(9, "other row"))
      .Build();
}

struct Outcome {
  bool decoded = false;
  std::vector<engine::Row> rows;
  std::vector<std::string> errors;
};

// Writes the data file and a log of one record, parses it and decodes it.
Outcome Decode(const std::map<uint32_t, engine::Page>& pages, const Bytes& record, uint32_t pageCount = 0,
               const std::function<void(engine::LogSummaryRecord&)>& change = nullptr,
               engine::ObjectInfo table = TestTable()) {
  engine::row_test::TaskWithFile t(pages, pageCount);
  t.task.versionCode = 2016;
  t.task.objects.push_back(std::move(table));
  LogBuilder b(LogLayoutKind::kLater);
  b.Vlf(64 * 1024, 1).Block({record});
  const std::string log = t.dir_.File("t.ldf");
  EXPECT_TRUE(testing_support::WriteBytes(log, b.Build()));
  const uint8_t op = record[0x16];
  EXPECT_EQ(logreader::ParseLogFile(t.task, log, t.dir_.File("w.tak"), op), logreader::CLogParser::RunResult::Done);
  Outcome out;
  if (t.task.logTableSummaries.size() != 1) {
    ADD_FAILURE() << "the record was not picked";
    return out;
  }
  EXPECT_TRUE(logreader::GetLogRecords(t.task, t.task.logTableSummaries[0].tableRef, op));
  EXPECT_EQ(t.task.selectedLogRecords.size(), 1u);
  engine::LogSummaryRecord r = t.task.selectedLogRecords.at(0);
  if (change) change(r);
  t.status.Clear();
  t.task.FreeRows();
  out.decoded = logreader::DecodeRowImage(t.task, r);
  out.rows.assign(t.task.rows.begin(), t.task.rows.end());
  out.errors = t.status.Errors();
  return out;
}

Bytes Insert(const Bytes& image, uint32_t page = kDataPage, uint8_t context = 2) {
  return LogRowRecord(LogLayoutKind::kLater, 2, context, 7, page, 1, kRowset, image);
}

void ExpectRow(const Outcome& o, uint32_t id, const std::string& name) {
  ASSERT_TRUE(o.decoded);
  ASSERT_EQ(o.rows.size(), 1u);
  ASSERT_EQ(o.rows[0].values.size(), 2u);
  EXPECT_EQ(ValueBytes(o.rows[0], 0), (Bytes{uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)}));
  EXPECT_EQ(ValueBytes(o.rows[0], 1), Bytes(name.begin(), name.end()));
}

TEST(LogRowImageTest, AnInsertIsDecodedInItsDataPage) {
  const Outcome o = Decode({{kDataPage, DataPageOf(kTableId, kDataPage)}}, Insert(Image(42, "logged")));
  ExpectRow(o, 42, "logged");
  EXPECT_TRUE(o.errors.empty());
}

TEST(LogRowImageTest, ADeleteIsDecodedLikeAnInsert) {
  const Bytes del = LogRowRecord(LogLayoutKind::kLater, 3, 0x13, 7, kDataPage, 1, kRowset, Image(5, "gone"));
  ExpectRow(Decode({{kDataPage, DataPageOf(kTableId, kDataPage)}}, del), 5, "gone");
}

TEST(LogRowImageTest, APageOfAnotherObjectTakesTheRowWithTheRecordsColumns) {
  ExpectRow(Decode({{kDataPage, DataPageOf(999, kDataPage)}}, Insert(Image(3, "moved"))), 3, "moved");
}

TEST(LogRowImageTest, APageThatIsNoDataPageNowStillGivesTheLoggedRow) {
  engine::Page index = PageBuilder().Type(engine::kIndexPage).PageId(kDataPage).ObjectId(77).Build();
  ExpectRow(Decode({{kDataPage, index}}, Insert(Image(4, "reused"))), 4, "reused");
  engine::Page empty{};
  ExpectRow(Decode({{kDataPage, empty}}, Insert(Image(4, "freed"))), 4, "freed");
}

TEST(LogRowImageTest, ACompressedPageGivesALineWithItsOffsetAndNoRow) {
  const Outcome o = Decode({{kDataPage, DataPageOf(kTableId, kDataPage, 0x80)}}, Insert(Image(1, "x")));
  EXPECT_FALSE(o.decoded);
  EXPECT_TRUE(o.rows.empty());
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_EQ(o.errors[0], "forwardingstub页压缩: " + std::to_string(uint64_t{kDataPage} * 8192));
}

TEST(LogRowImageTest, AnImageEndingAtThePagesLastUsableByteFits) {
  // 8092 bytes from 0x60 end at 8188, before slot 0's entry at 8190.
  const std::string name(8092 - 4 - 4 - 2 - 1 - 2 - 2, 'n');
  const Bytes image = Image(6, name);
  ASSERT_EQ(image.size(), 8092u);
  ExpectRow(Decode({{kDataPage, DataPageOf(kTableId, kDataPage)}}, Insert(image)), 6, name);
}

TEST(LogRowImageTest, APageNumberAbove2To19IsReadPast4GiB) {
  // Page 2^19 + 20 lies at 4 GiB + 20 pages; cut to 32 bits its offset would
  // name page 20, which holds a compressed page here.
  constexpr uint32_t kHighPage = (1u << 19) + kDataPage;
  const Outcome o = Decode({{kDataPage, DataPageOf(kTableId, kDataPage, 0x80)}, {kHighPage, DataPageOf(kTableId, kHighPage)}},
                           Insert(Image(8, "high"), kHighPage));
  ExpectRow(o, 8, "high");
  EXPECT_TRUE(o.errors.empty());
}

TEST(LogRowImageTest, UnreadableOrStaleRecordsGiveNoRow) {
  const std::map<uint32_t, engine::Page> pages = {{kDataPage, DataPageOf(kTableId, kDataPage)}};
  struct Case {
    const char* name;
    std::function<void(engine::LogSummaryRecord&)> change;
    const char* error;  // part of the one error line expected, or null for none
  };
  const Case cases[] = {
      {"a table reference of no table", [](auto& r) { r.tableRef = 5; }, nullptr},
      {"a negative table reference", [](auto& r) { r.tableRef = -1; }, nullptr},
      {"a record length longer than any block", [](auto& r) { r.recordLength = 0xFFFFFFFF; }, nullptr},
      {"a record length of 0", [](auto& r) { r.recordLength = 0; }, nullptr},
      {"a record reaching past the log's end", [](auto& r) { r.logOffset = (64 * 1024 + 8192) - 16; }, nullptr},
      {"a record offset in no VLF", [](auto& r) { r.logOffset = 100; }, nullptr},
      {"a record offset that is no record", [](auto& r) { r.logOffset += 8; }, nullptr},
      {"an operation that is neither insert nor delete", [](auto& r) { r.operation = 4; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Decode(pages, Insert(Image(1, "x")), 0, c.change);
    EXPECT_FALSE(o.decoded);
    EXPECT_TRUE(o.rows.empty());
    EXPECT_TRUE(o.errors.empty());
  }
  // A page the data files do not have: the read's own line.
  const Outcome o = Decode(pages, Insert(Image(1, "x"), 500));
  EXPECT_FALSE(o.decoded);
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_NE(o.errors[0].find("读取失败"), std::string::npos) << o.errors[0];
}

// A row is logged under the rowset of its partition, and laid out as that
// partition holds its records: partition 2 of the table was rebuilt after a
// column before id was dropped from partition 1 (kept there at offset 4).
// Where partition 2's positions are not known, its row is not decoded.
TEST(LogRowImageTest, ARowOfAPartitionIsDecodedAtThatPartitionsPositions) {
  constexpr uint64_t kSecondRowset = kRowset + (uint64_t{2} << 32);
  engine::ObjectInfo table = TestTable();
  engine::PartitionInfo first;
  first.rowsetId = static_cast<int64_t>(kRowset);
  first.number = 1;
  engine::PartitionInfo second;
  second.rowsetId = static_cast<int64_t>(kSecondRowset);
  second.number = 2;
  second.layout = engine::PartitionInfo::Layout::kOwn;
  second.positions = {{1, 1, 8, 0}, {2, 2, -1, 0}};
  table.partitions = {first, second};
  const Bytes shifted = RecordBuilder().FixedU32(0xDEAD).FixedU32(77).Columns(2).Var({'p', '2'}).Build();
  const std::map<uint32_t, engine::Page> pages = {{kDataPage, DataPageOf(kTableId, kDataPage)}};
  const Bytes inSecond = LogRowRecord(LogLayoutKind::kLater, 2, 2, 7, kDataPage, 1, kSecondRowset, shifted);
  const Outcome own = Decode(pages, inSecond, 0, nullptr, table);
  ExpectRow(own, 77, "p2");
  EXPECT_TRUE(own.errors.empty());
  ExpectRow(Decode(pages, Insert(Image(42, "p1")), 0, nullptr, table), 42, "p1");

  table.partitions[1].layout = engine::PartitionInfo::Layout::kUnknown;
  table.partitions[1].positions.clear();
  const Outcome unknown = Decode(pages, inSecond, 0, nullptr, table);
  EXPECT_FALSE(unknown.decoded);
  EXPECT_TRUE(unknown.rows.empty());
  EXPECT_EQ(unknown.errors, std::vector<std::string>{"[dbo.t] 列位置与表的不同且不全, 不解码此分区的记录: 分区 2"});
}

// A table with a non-unique clustered index: its uniquifier is the first
// variable column, which no column of the definition names.
TEST(LogRowImageTest, AHeapImageHasNoUniquifierSlot) {
  engine::ObjectInfo t = engine::row_test::Table({Col(1, kInt, 4, 4), Col(2, kVarchar, 20, -2), Col(3, kVarchar, 20, -3)});
  const engine::ObjectInfo heap = logreader::TableAsLogged(t, 1);
  EXPECT_EQ(heap.columns[0].offset, 4);
  EXPECT_EQ(heap.columns[1].offset, -1);
  EXPECT_EQ(heap.columns[2].offset, -2);
  EXPECT_EQ(logreader::TableAsLogged(t, 2).columns[1].offset, -2) << "a clustered-table image has the slot";
  t.columns[1].offset = -1;
  EXPECT_EQ(logreader::TableAsLogged(t, 1).columns[2].offset, -3) << "slot 1 is a column's: no uniquifier";
}

}  // namespace
