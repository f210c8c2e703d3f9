// kxd-inspect rows [--literal] [--info DEF.info] [task options] FILE... -- OWNER.TABLE
//   a line of column names, then one line per row in display text;
//   NULL as NULL; tab, CR, LF and backslash escaped as \t \r \n \\.
//   With --literal every value is an SQL literal instead (quoted text,
//   N'...' for Unicode text, 0x... for binary, a sql_variant value cast to
//   its base type) and large values (text, ntext, image, the max types, xml)
//   are read whole; a value of the chunk limit or more is written to a side
//   file in the data path and its path printed in its place.
//   A table without a usable definition is refused. Pages and records the
//   read skipped because they failed a check, and rows found below the
//   catalog's row count, are said in one error line on standard error (by
//   the count when the task opens; the read adds what only it finds); so
//   are the columns whose values from compressed records are shown as
//   hexadecimal because their stored form cannot be decoded, those of
//   sql_variant values that are no stored value of a base type, and those of
//   values out of their type's range (a decimal's sign byte 2, a date past
//   9999-12-31: hexadecimal in display text, NULL as literals) with the
//   number of such values, one line for each of the three. A text value
//   that holds a zero character is shown up to the first one, and an
//   information line names the columns of such values with their number;
//   as a literal it is whole, its zero-free pieces and a CHAR(0) (NCHAR(0))
//   for each zero added up: 'W' + CHAR(0) + 'ite'.
//   With --info the table is read with the definition in DEF.info instead of
//   the rebuilt one, as a table added by hand (添加表信息) is read: the
//   definition is submitted as the add-table dialog submits it (OWNER.TABLE
//   must be its owner and name), its unreadable columns are refused with an
//   error line each, and it is counted and added to the catalog first.
#include <algorithm>
#include <cstdio>

#include "command_usage.h"
#include "engine/info_file.h"
#include "engine/render.h"
#include "engine/row_extraction.h"
#include "engine/table_definition.h"
#include "task_setup.h"

namespace tools {
namespace {

int PrintRows(engine::CTaskContext& task, engine::ObjectInfo& table, engine::RenderMode mode) {
  const bool usable = std::any_of(table.columns.begin(), table.columns.end(),
                                  [](const engine::ColumnInfo& c) { return c.IsUsable(); });
  if (table.type == engine::kUnusable || !usable) {
    std::fprintf(stderr, "%s has no usable definition (损坏表): its rows cannot be read\n",
                 QualifiedName(table).c_str());
    return 1;
  }
  std::printf("%s\n", Fields(engine::UsableColumnNames(table)).c_str());
  // Batches of pages keep memory bounded on large tables.
  constexpr int32_t kBatch = 64;
  task.settings.dataPagesPerBatch = kBatch;
  engine::RowReadCursor lost;  // what every batch skipped
  int64_t rowsFound = 0;
  engine::HexShownColumns hexShown;  // columns of values shown as hexadecimal or up to a zero
  int64_t missingValues = 0;  // fixed values past their record's fixed part
  for (int64_t first = 0;; first += kBatch) {
    engine::RowReadCursor cursor;
    cursor.mode = engine::RowReadCursor::kRead;
    cursor.firstPageWanted = first;
    engine::ReadTableRows(task, table, cursor);
    lost.skippedPages += cursor.skippedPages;
    lost.skippedRecords += cursor.skippedRecords;
    lost.rowlessRecords += cursor.rowlessRecords;
    rowsFound += static_cast<int64_t>(task.rows.size());
    missingValues += engine::MissingValueCount(task.rows);
    for (const engine::Row& row : task.rows) std::printf("%s\n", RowLine(task, table, row, mode, &hexShown).c_str());
    if (cursor.done || task.StopRequested()) break;
  }
  task.FreeRows();
  // What the count at the task's opening said already is not said again.
  const std::string line = engine::ReadLossLine(table, lost, rowsFound, !task.StopRequested(), missingValues);
  if (!line.empty()) task.SendError(line);
  for (const std::string& hex : engine::HexShownLines(table, hexShown, mode)) task.SendError(hex);
  if (const std::string zero = engine::CutAtZeroLine(table, hexShown); !zero.empty()) task.SendInfo(zero);
  return 0;
}

// Position of an option among the options, or the size when it is not there.
size_t OptionAt(const Args& args, const char* option) {
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i)
    if (args[i] == option) return i;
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

int RowsWithInfo(const Args& args, const std::string& path, engine::RenderMode mode) {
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
      [&definition, &path, mode](engine::CTaskContext& task, const TaskOptions& o) {
        const std::string defined = QualifiedName(definition);
        if (defined != o.table) {
          std::fprintf(stderr, "%s defines %s, not %s\n", path.c_str(), defined.c_str(), o.table.c_str());
          return 1;
        }
        return PrintRows(task, engine::AddHandMadeTable(task, std::move(definition)), mode);
      },
      skipInfo);
}

}  // namespace

int RowsCommand(const Args& given) {
  Args args = given;
  engine::RenderMode mode = engine::kRenderDisplay;
  if (const size_t at = OptionAt(args, "--literal"); at < args.size()) {
    mode = engine::kRenderSql;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(at));
  }
  if (const size_t at = OptionAt(args, "--info"); at < args.size()) {
    if (at + 1 >= args.size() || args[at + 1] == "--") return UsageError(UsageOf("rows"));
    return RowsWithInfo(args, args[at + 1], mode);
  }
  return WithTask(args, true, UsageOf("rows"), [mode](engine::CTaskContext& task, const TaskOptions& o) {
    engine::ObjectInfo* table = FindNamed(task, o.table, false);
    if (table == nullptr) return 1;
    return PrintRows(task, *table, mode);
  });
}

}  // namespace tools
