// The log parser over logs built from the layout: the VLF chain, the block
// walk, the records picked, and every fault of a damaged or foreign log.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "log_fixture.h"
#include "logreader/log_work_file.h"
#include "support/log_builder.h"

namespace {

using namespace log_fixture;
using testing_support::LogBeginRecord;
using testing_support::LogBuilder;
using testing_support::LogCommitRecord;
using testing_support::LogOtherRecord;
using testing_support::LogRowRecord;
using testing_support::LogTime;
using RunResult = logreader::CLogParser::RunResult;

// Each VLF in these tests is 64 KiB, with room for many blocks.
constexpr uint64_t kVlfSize = 64 * 1024;
// These are the operation codes given to Parse and checked in the records.
constexpr uint8_t kInsert = 2;
constexpr uint8_t kDelete = 3;

// Both helpers write little-endian, as the log's fields are read.
void Set16(Bytes& b, uint64_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set64(Bytes& b, uint64_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 2000 layout names a row's table by object id and the later one by rowset id; any object id
// other than A or B gives the system table's rowset.
uint64_t TableKey(LogLayoutKind kind, uint32_t objectId) {
  if (kind == LogLayoutKind::k2000) return objectId;
  return objectId == kTableA ? kRowsetA : objectId == kTableB ? kRowsetB : kRowsetSystem;
}

// A one-row operation on a data page of table A (context 2 unless given).
Bytes Row(LogLayoutKind kind, uint8_t op, uint32_t xact, uint32_t table = kTableA, uint8_t context = 2,
          const Bytes& image = DataRow()) {
  return LogRowRecord(kind, op, context, xact, 100, 1, TableKey(kind, table), image);
}

// VLF 1: two blocks (inserts 1 and 2); VLF 2: one block (insert 3).
LogBuilder ThreeBlocks(LogLayoutKind kind) {
  // The fault cases damage VLF 2 or block 1 of this log, so the surviving ids show what was kept:
  // {1, 2} when the chain ends at VLF 2, and {1, 3} when the walk of VLF 1 ends at block 1.
  LogBuilder b(kind);
  b.Vlf(kVlfSize, 1).Block({Row(kind, kInsert, 1)}).Block({Row(kind, kInsert, 2)});
  b.Vlf(kVlfSize, 2).Block({Row(kind, kInsert, 3)});
  return b;
}

struct Case {
  const char* name;
  std::function<Bytes(LogLayoutKind)> build;
  // The ids follow the order in which records reach the work file, so the expected vectors check
  // the order as well as the selection.
  std::vector<uint32_t> ids;          // transaction ids of the records, in work-file order
  const char* error = nullptr;        // part of the error line expected, if any
  RunResult result = RunResult::Done;
};

const Case kCases[] = {
    {"inserts and deletes of heaps and clustered tables, begin and commit records among them",
     [](LogLayoutKind k) {
       // Contexts 1 and 2 are taken for both inserts and deletes, and the begin and commit records
       // give no row.
       LogBuilder b(k);
       b.Vlf(kVlfSize, 1)
           .Block({LogBeginRecord(k, 1, 7), Row(k, kInsert, 1, kTableA, 1), Row(k, kDelete, 2, kTableB, 1)})
           .Block({Row(k, kInsert, 3, kTableB, 2), Row(k, kDelete, 4, kTableA, 2), LogCommitRecord(k, 1, 8)});
       return b.Build();
     },
     {1, 2, 3, 4}},
    {"a delete that marks a data row as ghost is taken, one of an index row is not",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       // Under context 0x13 a delete is taken only for a primary data row; IndexRow changes the
       // status byte to 0x16, so its delete is left out.
       b.Vlf(kVlfSize, 1).Block({Row(k, kDelete, 1, kTableA, 0x13), Row(k, kDelete, 2, kTableA, 0x13, IndexRow())});
       return b.Build();
     },
     {1}},
    {"rows of other contexts (index leaf, text) and other operations are skipped",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       // Only the context-2 insert is kept; contexts 3 and 5, an insert under 0x13 (which counts
       // only for deletes), and the record from LogOtherRecord are skipped.
       b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1, kTableA, 3), Row(k, kInsert, 2, kTableA, 5),
                                 LogOtherRecord(k, 4, 2, 3), Row(k, kInsert, 4, kTableA, 0x13), Row(k, kInsert, 5)});
       return b.Build();
     },
     {5}},
    {"a row of a system table gives no record",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1, kSystemTable), Row(k, kInsert, 2, kTableB)});
       return b.Build();
     },
     {2}},
    {"a row of an object the catalog does not know gives no record",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       // Key 777 matches neither an object id nor a rowset id of the fixture's catalog in either
       // layout.
       b.Vlf(kVlfSize, 1).Block({LogRowRecord(k, kInsert, 2, 1, 100, 1, 777, DataRow()), Row(k, kInsert, 2)});
       return b.Build();
     },
     {2}},
    {"a row image of 8092 bytes is accepted",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       // DataRow(n) is 4 + n + 2 bytes, so DataRow(8092 - 6) is an image of exactly 8092 bytes,
       // the largest one accepted.
       b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1, kTableA, 2, DataRow(8092 - 6))});
       return b.Build();
     },
     {1}},
    {"a row image of 8093 bytes (8096 rounded) is rejected",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       // After the record one byte over the limit is rejected, the next record of the same block
       // is still read, which gives {2}.
       b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1, kTableA, 2, DataRow(8093 - 6)), Row(k, kInsert, 2)});
       return b.Build();
     },
     {2}},
    {"a row image of 0 bytes is rejected",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1, kTableA, 2, {}), Row(k, kInsert, 2)});
       return b.Build();
     },
     {2}},
    {"contents longer than the block are rejected",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       Bytes cut = Row(k, kInsert, 1);
       // The u16 at 0x36 (2000 layout) or 0x40 (later layout) becomes 0xF000, more than the block
       // holds. Only that record is dropped; the block walk goes on.
       Set16(cut, k == LogLayoutKind::k2000 ? 0x36 : 0x40, 0xF000);
       b.Vlf(kVlfSize, 1).Block({cut, Row(k, kInsert, 2)});
       return b.Build();
     },
     {2}},
    {"a log of 16383 bytes is refused",
     [](LogLayoutKind) { return Bytes(16383, 0); }, {}, "太短", RunResult::Failed},
    {"a log of 16384 bytes is scanned",
     [](LogLayoutKind k) {
       // The first 8192 bytes plus one VLF of 8192 give 16384 bytes, one more than the log refused
       // in the case above.
       LogBuilder b(k);
       b.Vlf(8192, 1);
       return b.Build();
     },
     {}},
    {"no VLF header at 8192: not a log",
     [](LogLayoutKind) { return Bytes(65536, 0x5A); }, {}, "VLF", RunResult::Failed},
    {"a VLF size that is not a multiple of 512 ends the chain; earlier VLFs are processed",
     [](LogLayoutKind k) {
       LogBuilder b = ThreeBlocks(k);
       Bytes log = b.Build();
       // The VLF header holds its size at +0x10 and its start at +0x18, as in the format tests;
       // VLF 1 stays whole and gives its two inserts.
       Set64(log, b.VlfStart(1) + 0x10, kVlfSize + 1);
       return log;
     },
     {1, 2}},
    {"a VLF start below 8192 ends the chain",
     [](LogLayoutKind k) {
       LogBuilder b = ThreeBlocks(k);
       Bytes log = b.Build();
       Set64(log, b.VlfStart(1) + 0x18, 4096);
       return log;
     },
     {1, 2}},
    {"a VLF reaching past the end of the file ends the chain",
     [](LogLayoutKind k) {
       LogBuilder b = ThreeBlocks(k);
       Bytes log = b.Build();
       Set64(log, b.VlfStart(1) + 0x10, kVlfSize + 512);
       return log;
     },
     {1, 2}},
    {"a VLF header naming an earlier start ends the chain instead of looping it",
     [](LogLayoutKind k) {
       LogBuilder b = ThreeBlocks(k);
       Bytes log = b.Build();
       // Pointing VLF 2's start back at VLF 1 would walk the chain again without end; the walk
       // stops there instead.
       Set64(log, b.VlfStart(1) + 0x18, b.VlfStart(0));
       return log;
     },
     {1, 2}},
    {"a log cut in the middle of its last VLF keeps the VLFs before it",
     [](LogLayoutKind k) {
       Bytes log = ThreeBlocks(k).Build();
       // Half of the last VLF is cut off, so its header names bytes the file no longer has.
       log.resize(log.size() - kVlfSize / 2);
       return log;
     },
     {1, 2}},
    {"a block length of 0xF200 ends the VLF's walk; the next VLF is processed",
     [](LogLayoutKind k) {
       LogBuilder b = ThreeBlocks(k);
       Bytes log = b.Build();
       // Bytes 6 and 7 of a block head hold its length. Block 1 is lost and so is the rest of VLF
       // 1, but VLF 2 still gives insert 3.
       Set16(log, b.BlockStart(1) + 6, 0xF200);
       return log;
     },
     {1, 3}},
    {"a block length that is not a multiple of 512 ends the VLF's walk",
     [](LogLayoutKind k) {
       LogBuilder b = ThreeBlocks(k);
       Bytes log = b.Build();
       Set16(log, b.BlockStart(1) + 6, 1000);
       return log;
     },
     {1, 3}},
    {"a block length below 512 ends the VLF's walk",
     [](LogLayoutKind k) {
       LogBuilder b = ThreeBlocks(k);
       Bytes log = b.Build();
       Set16(log, b.BlockStart(1) + 6, 256);
       return log;
     },
     {1, 3}},
    {"a block reaching past the end of its VLF is not read",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       // A VLF's blocks start 8192 bytes after its start, as the copy at 16384 below relies on, so
       // a 16384-byte VLF has 8192 bytes of blocks. Block 0 takes 7680 of them, leaving 512, so a
       // length of 1024 for block 1 reaches past the VLF.
       b.Vlf(16384, 1).Block({Row(k, kInsert, 1)}, 7680).Block({Row(k, kInsert, 2)});
       b.Vlf(kVlfSize, 2).Block({Row(k, kInsert, 3)});
       Bytes log = b.Build();
       Set16(log, b.BlockStart(1) + 6, 1024);
       return log;
     },
     {1, 3}},
    {"a record count whose slot array cannot fit the block ends the VLF's walk",
     [](LogLayoutKind k) {
       LogBuilder b = ThreeBlocks(k);
       Bytes log = b.Build();
       // A count of (length - 24) / 2 makes 2n + 24 equal the length, which the block-header check
       // rejects.
       Set16(log, b.BlockStart(1) + 2, static_cast<uint16_t>((b.BlockLength(1) - 24) / 2));
       return log;
     },
     {1, 3}},
    {"a slot-array end at the block length ends the VLF's walk",
     [](LogLayoutKind k) {
       LogBuilder b = ThreeBlocks(k);
       Bytes log = b.Build();
       Set16(log, b.BlockStart(1) + 4, static_cast<uint16_t>(b.BlockLength(1)));
       return log;
     },
     {1, 3}},
    {"a sector of an older write ends the VLF's log before its block",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1)}).Block({Row(k, kInsert, 2)}, 2048);
       b.Vlf(kVlfSize, 2).Block({Row(k, kInsert, 3)});
       Bytes log = b.Build();
       // XOR with 0xC0 flips the top two bits of the first byte at 1024 into block 1, so that
       // sector reads as another write. Block 1 gets 2048 bytes so that this sector lies inside
       // it.
       log[b.BlockStart(1) + 1024] ^= 0xC0;
       return log;
     },
     {1, 3}},
    {"the first byte of a sector is put back before the record is read",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       // The filler puts the next record's transaction id at the start of sector 1.
       const size_t header = k == LogLayoutKind::k2000 ? 0x18 : 0x48;
       // The id comes back whole only if the parser restores the first byte of sector 1 before it
       // decodes the record.
       b.Vlf(kVlfSize, 1).Block({LogOtherRecord(k, 4, 2, 9, 512 - 0x10 - header), Row(k, kInsert, 0x12345601)});
       return b.Build();
     },
     {0x12345601}},
    {"log order is the VLFs' sequence order; a VLF never used is skipped",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       // Sequences 7, 0, 5 and 6 in file order give 5, 6, 7: sequence 0 is skipped, and VLF 6,
       // built with the other-parity flag, is still read.
       b.Vlf(kVlfSize, 7).Block({Row(k, kInsert, 7)});
       b.Vlf(kVlfSize, 0).Block({Row(k, kInsert, 99)});
       b.Vlf(kVlfSize, 5).Block({Row(k, kInsert, 5)});
       b.Vlf(kVlfSize, 6, 0x80).Block({Row(k, kInsert, 6)});
       return b.Build();
     },
     {5, 6, 7}},
    {"bytes after the VLF's last block are not read as blocks",
     [](LogLayoutKind k) {
       LogBuilder b(k);
       b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1)});
       Bytes log = b.Build();
       // An old block of the other parity right after the last one.
       LogBuilder old(k);
       old.Vlf(kVlfSize, 1, 0x80).Block({Row(k, kInsert, 2)});
       const Bytes oldBytes = old.Build();
       // The old log's first block lies at 16384, like block 0 of the new log, so its first 512
       // bytes land right after the new log's last block.
       std::copy(oldBytes.begin() + 16384, oldBytes.begin() + 16384 + 512, log.begin() + b.BlockStart(0) + 512);
       return log;
     },
     {1}},
};

class LogParserCases : public ::testing::TestWithParam<LogLayoutKind> {};

// Each case builds its log in the layout of the parameter, and a fresh fixture keeps the errors of
// one case out of the next.
TEST_P(LogParserCases, TableOfCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(GetParam());
    EXPECT_EQ(f.Parse(c.build(GetParam())), c.result);
    EXPECT_EQ(f.TransactionIds(), c.ids);
    const auto errors = f.status.Errors();
    if (c.error == nullptr) {
      // The message is built only when the check fails, that is when errors has an entry.
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
  }
}

// The two suffixes name each instance after its layout.
INSTANTIATE_TEST_SUITE_P(Layouts, LogParserCases, ::testing::Values(LogLayoutKind::k2000, LogLayoutKind::kLater),
                         [](const auto& info) { return info.param == LogLayoutKind::k2000 ? "Log2000" : "LogLater"; });

TEST(LogParserTest, RecordFieldsAndTimesOfTheSameVlf) {
  const LogLayoutKind k = LogLayoutKind::kLater;
  Fixture f(k);
  LogBuilder b(k);
  // Transaction 10 begins in VLF 1 and inserts and commits in VLF 2; 11 has
  // two begin records in VLF 2 (the first one's time counts).
  b.Vlf(kVlfSize, 1).Block({LogBeginRecord(k, 10, LogTime(38000, 1))});
  b.Vlf(kVlfSize, 2)
      .Block({LogBeginRecord(k, 11, LogTime(38001, 2)), Row(k, kInsert, 10, kTableB), LogBeginRecord(k, 11, LogTime(1, 1)),
              Row(k, kDelete, 11, kTableA, 1)})
      .Block({LogCommitRecord(k, 10, LogTime(38002, 3)), LogCommitRecord(k, 11, LogTime(38003, 4))});
  // The run's operation is delete: the work file still gets both rows, but the summary counts only
  // the delete.
  ASSERT_EQ(f.Parse(b.Build(), kDelete), RunResult::Done);
  const auto records = f.Records();
  ASSERT_EQ(records.size(), 2u);
  const engine::LogSummaryRecord& insert = records[0];
  EXPECT_EQ(insert.transactionId, 10u);
  EXPECT_EQ(insert.operation, kInsert);
  EXPECT_EQ(insert.context, 2);
  // RecordStart(1, 1) is the second record of VLF 2's first block; the insert follows transaction
  // 11's first begin record.
  EXPECT_EQ(insert.logOffset, b.RecordStart(1, 1));
  EXPECT_EQ(insert.objectId, kTableB);
  EXPECT_EQ(insert.recordLength, Row(k, kInsert, 10, kTableB).size());
  EXPECT_EQ(insert.beginTime, 0u) << "its begin record lies in the previous VLF";
  EXPECT_EQ(insert.commitTime, LogTime(38002, 3));
  const engine::LogSummaryRecord& del = records[1];
  EXPECT_EQ(del.operation, kDelete);
  EXPECT_EQ(del.context, 1);
  EXPECT_EQ(del.objectId, kTableA);
  // Transaction 11 has two begin records, and only the time of the first (38001, 2) is taken.
  EXPECT_EQ(del.beginTime, LogTime(38001, 2));
  EXPECT_EQ(del.commitTime, LogTime(38003, 4));
  ASSERT_NE(f.parser().TableObject(insert.tableRef), nullptr);
  EXPECT_EQ(f.parser().TableObject(insert.tableRef)->objectId, kTableB);
  // The summary of the run's operation (delete): table A only.
  ASSERT_EQ(f.task.logTableSummaries.size(), 1u);
  EXPECT_EQ(f.task.logTableSummaries[0].tableRef, del.tableRef);
  EXPECT_EQ(f.task.logTableSummaries[0].recordCount, 1u);
}

// A row is logged under the rowset of the partition it lies in: a row of
// any partition of a table is that table's.
TEST(LogParserTest, ARowOfAnyPartitionIsItsTables) {
  const LogLayoutKind k = LogLayoutKind::kLater;
  // The partition's rowset differs from kRowsetA only in the bits from 32 up, so it matches no
  // object's own rowset.
  constexpr uint64_t kSecondRowsetA = kRowsetA + (uint64_t{2} << 32);
  Fixture f(k);
  engine::PartitionInfo first;
  first.rowsetId = static_cast<int64_t>(kRowsetA);
  first.number = 1;
  engine::PartitionInfo second = first;
  second.rowsetId = static_cast<int64_t>(kSecondRowsetA);
  second.number = 2;
  f.task.objects.front().partitions = {first, second};
  LogBuilder b(k);
  b.Vlf(kVlfSize, 1).Block({LogRowRecord(k, kInsert, 2, 1, 100, 1, kSecondRowsetA, DataRow()), Row(k, kInsert, 2),
                            Row(k, kInsert, 3, kTableB)});
  ASSERT_EQ(f.Parse(b.Build(), kInsert), RunResult::Done);
  const auto records = f.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].objectId, kTableA);
  // The row under the second partition's rowset and the row under kRowsetA resolve to the same
  // table reference, so the summary counts 2 for table A.
  EXPECT_EQ(records[0].tableRef, records[1].tableRef);
  const auto& sums = f.task.logTableSummaries;
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_EQ(f.parser().TableObject(sums[0].tableRef)->objectId, kTableA);
  EXPECT_EQ(sums[0].recordCount, 2u);
}

TEST(LogParserTest, SummariesAndSelectionsOfEachOperation) {
  const LogLayoutKind k = LogLayoutKind::k2000;
  Fixture f(k);
  LogBuilder b(k);
  b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1, kTableB), Row(k, kInsert, 2, kTableA), Row(k, kInsert, 3, kTableB)});
  ASSERT_EQ(f.Parse(b.Build(), kInsert), RunResult::Done);
  const auto& sums = f.task.logTableSummaries;
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_LT(sums[0].tableRef, sums[1].tableRef) << "tables come in ascending order of their references";
  EXPECT_EQ(f.parser().TableObject(sums[0].tableRef)->objectId, kTableA);
  EXPECT_EQ(sums[0].recordCount, 1u);
  EXPECT_EQ(sums[1].recordCount, 2u);

  // GetLogRecords fills selectedLogRecords with the work-file records of one table and one
  // operation, in log order: transactions 1 and 3 of table B.
  ASSERT_TRUE(logreader::GetLogRecords(f.task, sums[1].tableRef, kInsert));
  ASSERT_EQ(f.task.selectedLogRecords.size(), 2u);
  EXPECT_EQ(f.task.selectedLogRecords[0].transactionId, 1u);
  EXPECT_EQ(f.task.selectedLogRecords[1].transactionId, 3u);

  // A new summary of another operation replaces the summaries and clears the earlier selection.
  ASSERT_TRUE(logreader::SummariseLog(f.task, kDelete));
  EXPECT_TRUE(f.task.logTableSummaries.empty()) << "the work file holds only inserts";
  EXPECT_TRUE(f.task.selectedLogRecords.empty());
  // An empty summary says what the log held.
  EXPECT_EQ(f.status.Texts(engine::TaskStatusCode::Info).back(),
            "日志中没有用户表的删除事物: 读取 1 个VLF, 1 个日志块; 数据页的行插入/删除记录 3 条, 属于用户表的 3 条");

  // References of no table of this parser select nothing.
  for (int64_t ref : {int64_t{-1}, int64_t{2}, int64_t{1} << 40}) {
    EXPECT_EQ(f.parser().TableObject(ref), nullptr);
    ASSERT_TRUE(logreader::GetLogRecords(f.task, ref, kInsert));
    EXPECT_TRUE(f.task.selectedLogRecords.empty());
  }
}

TEST(LogParserTest, ManyRowsOfOneVlfAreWrittenInChunksInLogOrder) {
  const LogLayoutKind k = LogLayoutKind::kLater;
  Fixture f(k);
  LogBuilder b(k);
  constexpr uint32_t kRows = 25000;
  const size_t perBlock = 400;  // about 46 KB a block
  // The VLF gets 8192 bytes of header space plus room for 25000 / 400 + 1 = 63 blocks of the
  // largest length 0xF000; 400 rows of about 46 KB fit in each block.
  b.Vlf(8192 + (kRows / perBlock + 1) * 0xF000, 1);
  for (uint32_t first = 1; first <= kRows; first += perBlock) {
    std::vector<Bytes> records;
    for (uint32_t id = first; id < first + perBlock && id <= kRows; ++id) records.push_back(Row(k, kInsert, id));
    b.Block(records);
  }
  ASSERT_EQ(f.Parse(b.Build()), RunResult::Done);
  const auto ids = f.TransactionIds();
  ASSERT_EQ(ids.size(), kRows);
  for (uint32_t i = 0; i < kRows; ++i) ASSERT_EQ(ids[i], i + 1);
  // The work file holds kWorkRecordSize bytes for each record and nothing else.
  EXPECT_EQ(std::filesystem::file_size(f.WorkPath()), kRows * logreader::kWorkRecordSize);
  ASSERT_EQ(f.task.logTableSummaries.size(), 1u);
  EXPECT_EQ(f.task.logTableSummaries[0].recordCount, kRows);
}

// More VLFs than the parse walks at once, in file order against their
// sequence: the work file is in sequence order, each record with the times of
// its own VLF (a transaction id recurs in every VLF with other times), and the
// counts of both operations match the records.
TEST(LogParserTest, ManyVlfsAreWrittenInSequenceOrderWithTheirOwnTimes) {
  const LogLayoutKind k = LogLayoutKind::kLater;
  Fixture f(k);
  LogBuilder b(k);
  constexpr uint32_t kVlfs = 40;
  for (uint32_t v = 0; v < kVlfs; ++v) {
    // File order runs from sequence 40 down to 1, so the parse must sort the VLFs to write in
    // sequence order.
    const uint32_t sequence = kVlfs - v;
    b.Vlf(kVlfSize, sequence)
        .Block({LogBeginRecord(k, 7, LogTime(sequence, 1)), Row(k, kInsert, 7), Row(k, kDelete, 1000 + sequence, kTableB),
                LogCommitRecord(k, 7, LogTime(sequence, 2))});
  }
  ASSERT_EQ(f.Parse(b.Build()), RunResult::Done);
  const auto records = f.Records();
  ASSERT_EQ(records.size(), 2 * kVlfs);
  for (uint32_t sequence = 1; sequence <= kVlfs; ++sequence) {
    SCOPED_TRACE(sequence);
    const engine::LogSummaryRecord& insert = records[2 * (sequence - 1)];
    const engine::LogSummaryRecord& del = records[2 * (sequence - 1) + 1];
    EXPECT_EQ(insert.transactionId, 7u);
    EXPECT_EQ(insert.beginTime, LogTime(sequence, 1));
    EXPECT_EQ(insert.commitTime, LogTime(sequence, 2));
    // The VLF of sequence s is the (40 - s)th in file order: sequence 1 lies in VLF 39.
    EXPECT_EQ(insert.logOffset, b.RecordStart(kVlfs - sequence, 1));
    EXPECT_EQ(del.transactionId, 1000 + sequence);
    // The delete transactions have no begin record in any VLF, so their begin time stays 0.
    EXPECT_EQ(del.beginTime, 0u);
  }
  ASSERT_EQ(f.task.logTableSummaries.size(), 1u);
  // The parse ran for inserts, so the summary holds table A with one insert from each VLF.
  EXPECT_EQ(f.task.logTableSummaries[0].recordCount, kVlfs);
  ASSERT_TRUE(logreader::SummariseLog(f.task, kDelete));
  ASSERT_EQ(f.task.logTableSummaries.size(), 1u);
  EXPECT_EQ(f.parser().TableObject(f.task.logTableSummaries[0].tableRef)->objectId, kTableB);
  EXPECT_EQ(f.task.logTableSummaries[0].recordCount, kVlfs);
}

TEST(LogParserTest, WorkRecordIsWrittenFieldByFieldWithZeroPadding) {
  engine::LogSummaryRecord r;
  r.transactionId = 0x04030201;
  r.operation = 3;
  r.context = 0x13;
  r.logOffset = 0x1112131415161718;
  r.objectId = 0x21222324;
  r.tableRef = 0x0102030405060708;
  r.recordLength = 0x31323334;
  r.beginTime = 0x4142434445464748;
  r.commitTime = 0x5152535455565758;
  // The 0xEE fill shows that the encoder writes the padding as zeros. The record is 56 bytes: a
  // u32 id, the op and context bytes, two pad bytes, a u64 offset, a u32 object id and four pad
  // bytes, a u64 table ref, a u32 length and four pad bytes, then the begin and commit times.
  Bytes out(logreader::kWorkRecordSize, 0xEE);
  logreader::EncodeWorkRecord(r, out);
  const Bytes expected = {
      0x01, 0x02, 0x03, 0x04, 0x03, 0x13, 0x00, 0x00, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,
      0x24, 0x23, 0x22, 0x21, 0x00, 0x00, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
      0x34, 0x33, 0x32, 0x31, 0x00, 0x00, 0x00, 0x00, 0x48, 0x47, 0x46, 0x45, 0x44, 0x43, 0x42, 0x41,
      0x58, 0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51,
  };
  EXPECT_EQ(out, expected);
  const engine::LogSummaryRecord back = logreader::DecodeWorkRecord(out);
  EXPECT_EQ(back.tableRef, r.tableRef);
  EXPECT_EQ(back.commitTime, r.commitTime);
}

TEST(LogParserTest, AWorkPathThatNamesAFileOfTheTaskIsRefused) {
  const LogLayoutKind k = LogLayoutKind::kLater;
  Fixture f(k);
  LogBuilder b(k);
  b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1)});
  const Bytes log = b.Build();
  ASSERT_TRUE(testing_support::WriteBytes(f.LogPath(), log));
  // An open data file of the task (a stand-in: any file the entry names).
  const std::string data = f.dir.File("data.mdf");
  ASSERT_TRUE(testing_support::WriteBytes(data, Bytes(8192, 7)));
  engine::DataFileEntry e;
  e.path = data;
  e.open = true;
  f.task.dataFiles.push_back(std::move(e));
  // The path reaches the open data file through "./", so a refusal needs more than a comparison of
  // the text.
  const std::string viaDots = f.dir.path() + "/./data.mdf";
  for (const std::string& work : {f.LogPath(), viaDots}) {
    SCOPED_TRACE(work);
    f.status.Clear();
    // The work path is either the log itself or the open data file; both are refused with one
    // error.
    EXPECT_EQ(logreader::ParseLogFile(f.task, f.LogPath(), work, kInsert), RunResult::Failed);
    ASSERT_EQ(f.status.Errors().size(), 1u);
    EXPECT_NE(f.status.Errors()[0].find("任务文件不能是"), std::string::npos);
  }
  // Neither refused path is written or cut: both files keep their bytes.
  EXPECT_EQ(testing_support::ReadBytes(f.LogPath()), log);
  EXPECT_EQ(testing_support::ReadBytes(data), Bytes(8192, 7));
}

TEST(LogParserTest, OpenAndCreateFailuresAreReported) {
  Fixture f(LogLayoutKind::kLater);
  EXPECT_EQ(logreader::ParseLogFile(f.task, f.dir.File("missing.ldf"), f.WorkPath(), kInsert), RunResult::Failed);
  ASSERT_EQ(f.status.Errors().size(), 1u);
  EXPECT_NE(f.status.Errors()[0].find("打开日志文件失败"), std::string::npos);
  f.status.Clear();
  // A log that opens lets the second run reach the work file, and its one error is the create
  // failure, not a complaint about the log's zero bytes.
  ASSERT_TRUE(testing_support::WriteBytes(f.LogPath(), Bytes(65536, 0)));
  EXPECT_EQ(logreader::ParseLogFile(f.task, f.LogPath(), f.dir.File("no/such/folder.tak"), kInsert), RunResult::Failed);
  ASSERT_EQ(f.status.Errors().size(), 1u);
  EXPECT_NE(f.status.Errors()[0].find("创建任务文件失败"), std::string::npos);
}

TEST(LogParserTest, ACatalogWithoutUserTablesParsesNothing) {
  const LogLayoutKind k = LogLayoutKind::kLater;
  Fixture f(k);
  // Without user tables the parse fails with one error and writes no record.
  f.task.objects.remove_if([](const engine::ObjectInfo& o) { return o.type == engine::kUserTable; });
  LogBuilder b(k);
  b.Vlf(kVlfSize, 1).Block({Row(k, kInsert, 1)});
  EXPECT_EQ(f.Parse(b.Build()), RunResult::Failed);
  EXPECT_TRUE(f.Records().empty());
  ASSERT_EQ(f.status.Errors().size(), 1u);
}

// A stop asked for while the first VLF is processed: its records are written,
// no further VLF is read, the summary is made, and the run says it stopped.
TEST(LogParserTest, AStopEndsTheParseAfterTheCurrentVlf) {
  const LogLayoutKind k = LogLayoutKind::kLater;
  // The sink asks for a stop at the first progress report. It replaces the fixture's recorder, so
  // the status is not recorded here.
  struct StopAtFirstProgress : engine::StatusSink {
    engine::CTaskContext* task = nullptr;
    void Send(engine::TaskStatus s) override {
      if (s.code == engine::TaskStatusCode::ProgressPos) task->RequestStop();
    }
  } stopper;
  Fixture f(k);
  stopper.task = &f.task;
  f.task.SetNotify(&stopper);
  // Both blocks of VLF 1 are written before the stop is seen, and VLF 2 is never read.
  EXPECT_EQ(f.Parse(ThreeBlocks(k).Build()), RunResult::Stopped);
  EXPECT_EQ(f.TransactionIds(), (std::vector<uint32_t>{1, 2}));
  ASSERT_EQ(f.task.logTableSummaries.size(), 1u);
  EXPECT_EQ(f.task.logTableSummaries[0].recordCount, 2u);
}

TEST(LogParserTest, ASecondParseReplacesTheFirst) {
  const LogLayoutKind k = LogLayoutKind::kLater;
  Fixture f(k);
  ASSERT_EQ(f.Parse(ThreeBlocks(k).Build()), RunResult::Done);
  // Each parse gets a new serial, so a second parse replaces the first parser rather than reusing
  // it.
  const uint64_t firstSerial = f.parser().serial();
  ASSERT_TRUE(logreader::GetLogRecords(f.task, f.task.logTableSummaries[0].tableRef, kInsert));
  ASSERT_EQ(f.task.selectedLogRecords.size(), 3u);
  LogBuilder b(k);
  b.Vlf(kVlfSize, 1).Block({Row(k, kDelete, 8, kTableB)});
  ASSERT_EQ(f.Parse(b.Build(), kDelete), RunResult::Done);
  EXPECT_NE(f.parser().serial(), firstSerial);
  EXPECT_TRUE(f.task.selectedLogRecords.empty());
  ASSERT_EQ(f.task.logTableSummaries.size(), 1u);
  EXPECT_EQ(f.TransactionIds(), (std::vector<uint32_t>{8}));
  // The work file of the longer first parse is cut to the second's records;
  // a parse of a file that is no log leaves it empty.
  EXPECT_EQ(std::filesystem::file_size(f.WorkPath()), logreader::kWorkRecordSize);
  // A log of kMinLogLength zero bytes fails on its content after the work file was opened, which
  // leaves that file empty.
  EXPECT_EQ(f.Parse(Bytes(logreader::kMinLogLength, 0)), RunResult::Failed);
  EXPECT_EQ(std::filesystem::file_size(f.WorkPath()), 0u);
  // A new task forgets the parser and its lists.
  f.task.ResetTask();
  EXPECT_EQ(logreader::LogParserOf(f.task), nullptr);
  EXPECT_TRUE(f.task.logTableSummaries.empty());
}

}  // namespace
