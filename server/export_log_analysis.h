// Analysis of an export error log (.dbg): the distinct error lines of each
// table, as the export-log analysis dialog shows and exports them.
//
// The log as it is read (UTF-16LE, read in 16-bit units; an odd last byte
// is dropped):
//   - lines end at LF (U+000A), which is removed; a CR before it stays part
//     of the line; a last line without LF counts; a byte-order mark at the
//     start is not removed and stays the first character of the first line;
//   - a line containing "插入重复键", "已存在" or "警告:" anywhere is ignored,
//     also when it is a marker line;
//   - a marker line starts, at its first character, with
//     "drasviksoft_import:"; the rest of the line names a table, and the
//     distinct error lines gathered since the last group (ordered by UTF-16
//     code units) become that table's group; a marker with nothing gathered
//     makes no group;
//   - every other line is an error line; lines after the last marker are
//     dropped.
// The result file: FF FE, then each group's table name and each of its
// lines, every one followed by CR LF, nothing indented.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace server {

struct ExportLogGroup {
  std::u16string table;
  std::vector<std::u16string> lines;
};

std::vector<ExportLogGroup> AnalyseExportLog(std::span<const uint8_t> bytes);

// The result file's bytes.
std::vector<uint8_t> ExportLogResult(const std::vector<ExportLogGroup>& groups);

}  // namespace server
