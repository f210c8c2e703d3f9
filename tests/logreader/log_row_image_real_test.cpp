// The row images of the real 2000 pubs log: every logged insert decodes to a
// row of its table as the data file holds it now.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/catalog_engine.h"
#include "engine/render.h"
#include "engine/task_context.h"
#include "logreader/log_operations.h"
#include "log_fixture.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

using namespace testing_support;

std::string RowText(engine::CTaskContext& task, const engine::ObjectInfo& table, const engine::Row& row) {
  std::string text;
  for (const engine::ColumnValue& v : row.values) {
    if (!text.empty()) text += '\t';
    text += v.IsNull() ? std::string("NULL")
                       : engine::RenderColumnValue(task, table.columns.at(v.columnIndex), row, v, "t",
                                                   engine::kRenderDisplay)
                             .text;
  }
  return text;
}

// instpubs.sql inserts 255 rows into 11 tables; employee's 43 were logged
// while it was a heap, before its clustered index gave its rows a uniquifier
// (an empty first variable column): they decode as they were logged.
TEST(LogRowImageRealTest, EveryInsertOfPubs2000IsARowOfItsTable) {
  const std::string root = TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  log_fixture::RealTask t(root + "/sql2000-pubs/PUBS.MDF", 2000);
  ASSERT_TRUE(t.opened);
  engine::CTaskContext& task = t.task;
  task.settings.dataPagesPerBatch = 0;
  ASSERT_EQ(logreader::ParseLogFile(task, root + "/sql2000-pubs/PUBS_LOG.LDF", t.dir.File("log.tak"), 2),
            logreader::CLogParser::RunResult::Done);
  logreader::CLogParser& parser = *logreader::LogParserOf(task);
  const engine::LogTableSummaryList summaries = task.logTableSummaries;
  ASSERT_EQ(summaries.size(), 11u);
  size_t images = 0;
  for (const engine::LogTableSummary& s : summaries) {
    const engine::ObjectInfo* loggedTable = parser.TableObject(s.tableRef);
    ASSERT_NE(loggedTable, nullptr);
    engine::ObjectInfo& table = *std::find_if(task.objects.begin(), task.objects.end(),
                                              [&](const engine::ObjectInfo& o) { return &o == loggedTable; });
    const std::string name = engine::Utf16BytesToString(table.name);
    SCOPED_TRACE(name);
    std::multiset<std::string> logged, stored;
    ASSERT_TRUE(logreader::GetLogRecords(task, s.tableRef, 2));
    const engine::LogRecordList records = task.selectedLogRecords;
    for (const engine::LogSummaryRecord& r : records) {
      task.FreeRows();
      ASSERT_TRUE(logreader::DecodeInsertImage(task, r)) << r.logOffset;
      ASSERT_EQ(task.rows.size(), 1u);
      logged.insert(RowText(task, table, task.rows.front()));
      ++images;
    }
    engine::RowReadCursor cursor;
    cursor.mode = engine::RowReadCursor::kRead;
    engine::ReadTableRows(task, table, cursor);
    for (const engine::Row& row : task.rows) stored.insert(RowText(task, table, row));
    EXPECT_EQ(logged, stored);
  }
  EXPECT_EQ(images, 255u);
  EXPECT_TRUE(t.status.Errors().empty());
}

}  // namespace
