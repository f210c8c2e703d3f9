/*
 * Turns a UTF-16LE export log into per-table groups of distinct error lines, and writes groups
 * back as a UTF-16LE file. AnalyseExportLog gathers error lines into a sorted set until a marker
 * line, then moves them out as that table's group. ExportLogResult writes a byte-order mark, then
 * every name and line followed by CR LF.
 */
#include "server/export_log_analysis.h"

#include <set>
#include <string_view>

namespace server {

namespace {

constexpr std::u16string_view kMarker = u"drasviksoft_import:";
constexpr std::u16string_view kIgnored[] = {u"插入重复键", u"已存在", u"警告:"};

void Put(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

}  // namespace

std::vector<ExportLogGroup> AnalyseExportLog(std::span<const uint8_t> bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  // Each unit is built low byte first; size / 2 drops an odd last byte.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));

  std::vector<ExportLogGroup> groups;
  std::set<std::u16string> pending;
  std::u16string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find(u'\n');
    const std::u16string_view line = rest.substr(0, end);
    // With no LF left, rest becomes empty and the loop ends, so a final LF adds no empty line. An
    // empty line between two LFs is still gathered as an error line.
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);

    bool ignored = false;
    for (std::u16string_view phrase : kIgnored) ignored = ignored || line.find(phrase) != std::u16string_view::npos;
    if (ignored) continue;
    if (line.substr(0, kMarker.size()) == kMarker) {
      if (pending.empty()) continue;
      // The set gives the lines without duplicates, in code-unit order.
      groups.push_back({std::u16string(line.substr(kMarker.size())), {pending.begin(), pending.end()}});
      pending.clear();
    } else {
      pending.emplace(line);
    }
  }
  return groups;
}

std::vector<uint8_t> ExportLogResult(const std::vector<ExportLogGroup>& groups) {
  std::vector<uint8_t> out = {0xFF, 0xFE};
  for (const ExportLogGroup& g : groups) {
    Put(out, g.table);
    Put(out, u"\r\n");
    for (const std::u16string& line : g.lines) {
      Put(out, line);
      Put(out, u"\r\n");
    }
  }
  return out;
}

}  // namespace server
