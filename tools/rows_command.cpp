// kxd-inspect rows [--info DEF.info] [task options] FILE... -- OWNER.TABLE
//   a line of column names, then one line per row in display text;
//   NULL as NULL; tab, CR, LF and backslash escaped as \t \r \n \\.
//   With --info the table is read with the definition in DEF.info instead of
//   the rebuilt one, as a table added by hand (添加表信息) is read: the
//   definition is submitted as the add-table dialog submits it (OWNER.TABLE
//   must be its owner and name), its unreadable columns are refused with an
//   error line each, and it is counted and added to the catalog first.
#include <cstdio>

#include "command_usage.h"
#include "engine/info_file.h"
#include "engine/render.h"
#include "engine/table_definition.h"
#include "inspect_task.h"

namespace tools {
namespace {

int PrintRows(engine::CTaskContext& task, engine::ObjectInfo& table) {
  std::string header;
  for (const engine::ColumnInfo& c : table.columns) {
    if (!c.IsUsable()) continue;
    if (!header.empty()) header += '\t';
    header += Field(Name(c.name), true);
  }
  std::printf("%s\n", header.c_str());
  // Batches of pages keep memory bounded on large tables.
  constexpr int32_t kBatch = 64;
  task.settings.dataPagesPerBatch = kBatch;
  const std::string objectName = Name(table.name);
  for (int64_t first = 0;; first += kBatch) {
    engine::RowReadCursor cursor;
    cursor.mode = engine::RowReadCursor::kRead;
    cursor.firstPageWanted = first;
    engine::ReadTableRows(task, table, cursor);
    for (const engine::Row& row : task.rows) {
      std::string line;
      for (size_t i = 0; i < row.values.size(); ++i) {
        const engine::ColumnValue& v = row.values[i];
        if (i) line += '\t';
        if (v.IsNull() || v.columnIndex >= table.columns.size()) {
          line += "NULL";
          continue;
        }
        engine::RenderedValue r =
            engine::RenderColumnValue(task, table.columns[v.columnIndex], row, v, objectName, engine::kRenderDisplay);
        line += Field(r.text, true);
      }
      std::printf("%s\n", line.c_str());
    }
    if (cursor.done || task.StopRequested()) break;
  }
  task.FreeRows();
  return 0;
}

int PrintCatalogRows(engine::CTaskContext& task, const TaskOptions& o) {
  engine::ObjectInfo* table = FindNamed(task, o.table, false);
  if (table == nullptr) {
    std::fprintf(stderr, "table %s not found\n", o.table.c_str());
    return 1;
  }
  return PrintRows(task, *table);
}

// Position of --info among the options, or the size when there is none.
size_t InfoOption(const Args& args) {
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i)
    if (args[i] == "--info") return i;
  return args.size();
}

const char* ReadErrorText(engine::InfoReadError e) {
  switch (e) {
    case engine::InfoReadError::kOpen: return "cannot open the file";
    case engine::InfoReadError::kTooLarge: return "the file is too large for a table definition";
    case engine::InfoReadError::kRead: return "cannot read the file";
    case engine::InfoReadError::kNone: break;
  }
  return "";
}

int RowsWithInfo(const Args& args, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (engine::InfoReadError e = engine::ReadInfoFile(path, bytes); e != engine::InfoReadError::kNone) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), ReadErrorText(e));
    return 1;
  }
  engine::ObjectInfo definition;
  const engine::SubmitProblem problem = engine::BuildObjectFromInfo(engine::ParseInfo(bytes), definition);
  if (problem != engine::SubmitProblem::kNone) {
    std::fprintf(stderr, "%s: 请正确填写信息 (%s)\n", path.c_str(), engine::SubmitProblemText(problem));
    return 1;
  }
  const ExtraOptions skipInfo = [](const Args& a, size_t& i) {
    if (a[i] != "--info") return 0;
    ++i;
    return 1;
  };
  return WithTask(
      args, true, UsageOf("rows"),
      [&definition, &path](engine::CTaskContext& task, const TaskOptions& o) {
        const std::string defined = QualifiedName(definition);
        if (defined != o.table) {
          std::fprintf(stderr, "%s defines %s, not %s\n", path.c_str(), defined.c_str(), o.table.c_str());
          return 1;
        }
        return PrintRows(task, engine::AddHandMadeTable(task, std::move(definition)));
      },
      skipInfo);
}

}  // namespace

int RowsCommand(const Args& args) {
  if (const size_t at = InfoOption(args); at < args.size()) {
    if (at + 1 >= args.size() || args[at + 1] == "--") return UsageError(UsageOf("rows"));
    return RowsWithInfo(args, args[at + 1]);
  }
  return WithTask(args, true, UsageOf("rows"), PrintCatalogRows);
}

}  // namespace tools
