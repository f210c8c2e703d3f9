// The log parser on the real logs of the test data. Expected counts come from
// the scripts that built the databases (instpubs.sql) or, for the master log
// that has no script, from a separate walk of the file written for this test
// from the log layout (a throwaway script: sequence order, parity end, sector
// bytes put back, contexts 1/2 for inserts and 1/2/0x13 for deletes of
// primary data records).
#include <gtest/gtest.h>

#include <map>

#include "engine/task_context.h"
#include "logreader/log_operations.h"
#include "support/log_builder.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"
#include "log_fixture.h"

namespace {

using namespace testing_support;
using log_fixture::RealTask;
using RunResult = logreader::CLogParser::RunResult;

// The VLF chain as the file's bytes give it, walked here without the parser.
std::vector<logreader::VlfDescriptor> WalkVlfs(const Bytes& log) {
  std::vector<logreader::VlfDescriptor> out;
  auto u64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | log[at + i];
    return v;
  };
  for (size_t pos = 8192; pos + 0x20 <= log.size() && log[pos] == 0xAB;) {
    const uint64_t size = u64(pos + 0x10), start = u64(pos + 0x18);
    const uint32_t sequence = static_cast<uint32_t>(u64(pos + 4));
    out.push_back({start, size, sequence, log[pos + 1]});
    if (start + size <= pos) break;
    pos = start + size;
  }
  return out;
}

std::map<std::string, uint64_t> CountsByName(engine::CTaskContext& task) {
  std::map<std::string, uint64_t> out;
  logreader::CLogParser* parser = logreader::LogParserOf(task);
  for (const engine::LogTableSummary& s : task.logTableSummaries) {
    const engine::ObjectInfo* table = parser->TableObject(s.tableRef);
    EXPECT_NE(table, nullptr);
    if (table) out[engine::Utf16BytesToString(table->name)] = s.recordCount;
  }
  return out;
}

TEST(LogParserRealTest, Pubs2000ListsTheInsertsOfInstpubs) {
  const std::string root = TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  RealTask t(root + "/sql2000-pubs/PUBS.MDF", 2000);
  const std::string log = root + "/sql2000-pubs/PUBS_LOG.LDF";
  ASSERT_EQ(logreader::ParseLogFile(t.task, log, t.dir.File("log.tak"), 2), RunResult::Done);
  EXPECT_TRUE(t.status.Errors().empty());
  const std::map<std::string, uint64_t> expected = {
      {"authors", 23}, {"discounts", 3}, {"employee", 43}, {"jobs", 14},    {"pub_info", 8},     {"publishers", 8},
      {"roysched", 86}, {"sales", 21},   {"stores", 6},    {"titleauthor", 25}, {"titles", 18},
  };
  EXPECT_EQ(CountsByName(t.task), expected);
  logreader::CLogParser& parser = *logreader::LogParserOf(t.task);
  EXPECT_EQ(parser.vlfs(), WalkVlfs(ReadBytes(log)));
  std::vector<engine::LogSummaryRecord> records;
  ASSERT_TRUE(parser.ForEachRecord([&](const engine::LogSummaryRecord& r) { records.push_back(r); }));
  ASSERT_EQ(records.size(), 255u);
  EXPECT_EQ(records.front().logOffset, 123928u);
  EXPECT_EQ(records.front().transactionId, 247u);
  EXPECT_EQ(records.back().logOffset, 652372u);
  EXPECT_EQ(records.back().transactionId, 538u);
  // Every transaction has its commit in the VLF of its inserts; one began in
  // the VLF before (its begin record at 256024, the insert at 524312), so
  // its begin time is not known there.
  for (const auto& r : records) {
    EXPECT_NE(r.commitTime, 0u);
    EXPECT_EQ(r.beginTime == 0, r.transactionId == 306) << r.transactionId;
  }
  EXPECT_EQ(logreader::LogTimeText(records.front().beginTime), "2004-12-13 16:11:35.320");

  ASSERT_TRUE(logreader::SummariseLog(t.task, 3));
  EXPECT_TRUE(t.task.logTableSummaries.empty()) << "instpubs.sql deletes no row of a user table";
}

TEST(LogParserRealTest, Pubs2014HasNoRowOperationsOfUserTables) {
  const std::string root = TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  RealTask t(root + "/sql2014-pubs/Pubs.mdf", 2014);
  const std::string log = root + "/sql2014-pubs/Pubs_log.ldf";
  ASSERT_EQ(logreader::ParseLogFile(t.task, log, t.dir.File("log.tak"), 2), RunResult::Done);
  EXPECT_TRUE(t.status.Errors().empty());
  logreader::CLogParser& parser = *logreader::LogParserOf(t.task);
  const auto walked = WalkVlfs(ReadBytes(log));
  EXPECT_EQ(parser.vlfs(), walked);
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[1].sequence, 0u) << "the second VLF was never used";
  // The log holds catalog changes and row modifications only: its active
  // part is 35 blocks of the first VLF, the rest of it zeros (measured with
  // a separate walk of the file). An empty listing says so.
  EXPECT_TRUE(t.task.logTableSummaries.empty());
  const std::string read = ": 读取 1 个VLF, 35 个日志块; 数据页的行插入/删除记录 0 条, 属于用户表的 0 条";
  EXPECT_EQ(t.status.Texts(engine::TaskStatusCode::Info).back(), "日志中没有用户表的插入事物" + read);
  ASSERT_TRUE(logreader::SummariseLog(t.task, 3));
  EXPECT_TRUE(t.task.logTableSummaries.empty());
  EXPECT_EQ(t.status.Texts(engine::TaskStatusCode::Info).back(), "日志中没有用户表的删除事物" + read);
}

// Without its data file: three of master's catalog tables stand in as user
// tables with their partition ids.
TEST(LogParserRealTest, Master2019RowsByPartitionInSequenceOrder) {
  const std::string root = TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  RealTask t("", 2016);
  const std::pair<uint32_t, uint64_t> tables[] = {
      {60, 0x00010000003C0000}, {64, 0x0001000000400000}, {74, 0x00010000004A0000}};
  for (auto [id, rowset] : tables) {
    engine::ObjectInfo o;
    o.objectId = id;
    o.type = engine::kUserTable;
    o.rowsetId = static_cast<int64_t>(rowset);
    o.name = Utf16("t" + std::to_string(id));
    t.task.objects.push_back(std::move(o));
  }
  const std::string log = root + "/logs/sql2019-master.ldf";
  ASSERT_EQ(logreader::ParseLogFile(t.task, log, t.dir.File("log.tak"), 2), RunResult::Done);
  EXPECT_TRUE(t.status.Errors().empty());
  EXPECT_EQ(CountsByName(t.task), (std::map<std::string, uint64_t>{{"t60", 2958}, {"t64", 29}, {"t74", 174}}));
  ASSERT_TRUE(logreader::SummariseLog(t.task, 3));
  EXPECT_EQ(CountsByName(t.task), (std::map<std::string, uint64_t>{{"t60", 2892}, {"t64", 28}, {"t74", 174}}));

  logreader::CLogParser& parser = *logreader::LogParserOf(t.task);
  const auto walked = WalkVlfs(ReadBytes(log));
  EXPECT_EQ(parser.vlfs(), walked);
  ASSERT_EQ(walked.size(), 8u);
  EXPECT_EQ(walked[0].sequence, 298u) << "the log has wrapped: file order is not log order";
  // The first record in log order lies in the VLF of sequence 292.
  std::vector<engine::LogSummaryRecord> records;
  ASSERT_TRUE(parser.ForEachRecord([&](const engine::LogSummaryRecord& r) { records.push_back(r); }));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().logOffset, 532552u);
  EXPECT_EQ(records.front().transactionId, 12445u);
}

}  // namespace
