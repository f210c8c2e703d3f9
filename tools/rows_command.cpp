// kxd-inspect rows [task options] FILE... -- OWNER.TABLE
//   a line of column names, then one line per row in display text;
//   NULL as NULL; tab, CR, LF and backslash escaped as \t \r \n \\.
#include <cstdio>

#include "command_usage.h"
#include "engine/render.h"
#include "inspect_task.h"

namespace tools {
namespace {

int PrintRows(engine::CTaskContext& task, const TaskOptions& o) {
  engine::ObjectInfo* table = FindNamed(task, o.table, false);
  if (table == nullptr) {
    std::fprintf(stderr, "table %s not found\n", o.table.c_str());
    return 1;
  }
  std::string header;
  for (const engine::ColumnInfo& c : table->columns) {
    if (!c.IsUsable()) continue;
    if (!header.empty()) header += '\t';
    header += Field(Name(c.name), true);
  }
  std::printf("%s\n", header.c_str());
  // Batches of pages keep memory bounded on large tables.
  constexpr int32_t kBatch = 64;
  task.settings.dataPagesPerBatch = kBatch;
  const std::string objectName = Name(table->name);
  for (int64_t first = 0;; first += kBatch) {
    engine::RowReadCursor cursor;
    cursor.mode = engine::RowReadCursor::kRead;
    cursor.firstPageWanted = first;
    engine::ReadTableRows(task, *table, cursor);
    for (const engine::Row& row : task.rows) {
      std::string line;
      for (size_t i = 0; i < row.values.size(); ++i) {
        const engine::ColumnValue& v = row.values[i];
        if (i) line += '\t';
        if (v.IsNull() || v.columnIndex >= table->columns.size()) {
          line += "NULL";
          continue;
        }
        engine::RenderedValue r =
            engine::RenderColumnValue(task, table->columns[v.columnIndex], row, v, objectName, engine::kRenderDisplay);
        line += Field(r.text, true);
      }
      std::printf("%s\n", line.c_str());
    }
    if (cursor.done || task.StopRequested()) break;
  }
  task.FreeRows();
  return 0;
}

}  // namespace

int RowsCommand(const Args& args) { return WithTask(args, true, UsageOf("rows"), PrintRows); }

}  // namespace tools
