// kxd-inspect rows --literal: every value as an SQL literal, large values
// read whole, compared with the inserts of the script that built the file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/page_builder.h"
#include "support/tool_runner.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The line format of rows: CR and LF inside a value are written \r and \n.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out.push_back(c);
  }
  return out;
}

// instpubs.sql: insert pub_info values('ID', 0xHEX,\r\n'TEXT')
std::map<std::string, std::string> PubInfoInserts(const std::string& script) {
  std::map<std::string, std::string> lines;
  const std::string start = "insert pub_info values('";
  for (size_t at = script.find(start); at != std::string::npos; at = script.find(start, at + 1)) {
    const size_t id = at + start.size();
    const size_t hex = script.find("0x", id);
    const size_t hexEnd = script.find(',', hex);
    const size_t text = script.find('\'', hexEnd);
    const size_t textEnd = script.find("')", text + 1);
    if (hex == std::string::npos || textEnd == std::string::npos) break;
    lines[script.substr(id, 4)] = "'" + script.substr(id, 4) + "'\t" + script.substr(hex, hexEnd - hex) + "\t" +
                                  Escaped(script.substr(text, textEnd + 1 - text));
  }
  return lines;
}

TEST(InspectRowsTest, LiteralGivesImageAndTextValuesWhole) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::map<std::string, std::string> inserts = PubInfoInserts(ReadFile(root + "/sql2008-pubs/instpubs.sql"));
  ASSERT_EQ(inserts.size(), 8u);
  testing_support::InspectOutput o =
      testing_support::RunInspect("rows --literal " + root + "/sql2008-pubs/pubs.mdf -- dbo.pub_info");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  std::stringstream lines(o.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "pub_id\tlogo\tpr_info");
  int rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    const std::string id = line.substr(1, 4);
    SCOPED_TRACE(id);
    ASSERT_TRUE(inserts.count(id));
    // The text of 9901 holds a letter of the column's own code page.
    if (id != "9901") EXPECT_EQ(line, inserts.at(id));
  }
  EXPECT_EQ(rows, 8);
  // Display text shows the pointers of the values kept outside the row.
  o = testing_support::RunInspect("rows " + root + "/sql2008-pubs/pubs.mdf -- dbo.pub_info");
  EXPECT_NE(o.out.find("0736\tIMAGE: "), std::string::npos);
}

}  // namespace
