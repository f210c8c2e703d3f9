// The SQL Server 2000 pubs database (torn-page detection on every page)
// through kxd-inspect: its rebuilt catalog and rows against instpubs.sql, the
// script that built it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_inspect.h"
#include "support/page_builder.h"

namespace {

using testing_support::RunInspect;

// One COLUMN line of the catalog output; the defaulted equality lets EXPECT_EQ compare a table's
// whole column list, in order, against the expected one.
struct Column {
  std::string name;
  std::string type;
  int length;
  bool operator==(const Column&) const = default;
};

struct Table {
  // Stays -1 only for an entry that no OBJECT line filled in; ParseCatalog sets it from the rows=
  // field.
  long long rows = -1;
  std::string kind;
  std::vector<Column> columns;
};

std::vector<std::string> Split(const std::string& line, char sep = '\t') {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string f;
  while (std::getline(s, f, sep)) out.push_back(f);
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

// OBJECT  id  kind  owner.name  rows=N  pages=N / COLUMN  cid  name  type  length ...
std::map<std::string, Table> ParseCatalog(const std::string& out) {
  std::map<std::string, Table> tables;
  // Points into the map; std::map keeps element addresses across later insertions, so it stays
  // valid. COLUMN lines seen before any OBJECT line are dropped.
  Table* current = nullptr;
  std::stringstream s(out);
  std::string line;
  while (std::getline(s, line)) {
    std::vector<std::string> f = Split(line);
    if (f.size() >= 6 && f[0] == "OBJECT") {
      // The key is the owner.name field. A name seen twice reuses its entry and appends the later
      // columns to the earlier ones.
      current = &tables[f[3]];
      current->kind = f[2];
      // f[4] reads "rows=N", so substr(5) skips "rows=": "rows=23" gives 23. A field that is not a
      // number makes std::stoll throw, which fails the test.
      current->rows = std::stoll(f[4].substr(5));
    } else if (f.size() >= 5 && f[0] == "COLUMN" && current) {
      // f[1], the cid, is not kept. f[4] is the length in storage bytes; std::stoi throws on a
      // non-number.
      current->columns.push_back({f[2], f[3], std::stoi(f[4])});
    }
  }
  return tables;
}

std::string PubsFile() {
  const std::string root = testing_support::TestDataDir();
  // An empty path tells each test to skip.
  return root.empty() ? std::string() : root + "/sql2000-pubs/PUBS.MDF";
}

TEST(InspectCatalog2000Test, RebuildsEveryPubsTableWithItsColumnsAndRowCount) {
  const std::string pubs = PubsFile();
  if (pubs.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  testing_support::InspectOutput o = RunInspect("catalog '" + pubs + "'");
  ASSERT_EQ(o.exitCode, 0);
  const std::map<std::string, Table> tables = ParseCatalog(o.out);

  // From the CREATE TABLE statements and the inserts of instpubs.sql. Lengths
  // are storage bytes: dec(4,2) is decimal of 5 bytes; id, tid and empid are
  // the script's own types (varchar(11), varchar(6), char(9)).
  struct Expected {
    const char* table;
    long long rows;
    std::vector<Column> columns;
  };
  const Expected kTables[] = {
      {"dbo.authors", 23,
       {{"au_id", "id", 11}, {"au_lname", "varchar", 40}, {"au_fname", "varchar", 20}, {"phone", "char", 12},
        {"address", "varchar", 40}, {"city", "varchar", 20}, {"state", "char", 2}, {"zip", "char", 5},
        {"contract", "bit", 1}}},
      {"dbo.publishers", 8,
       {{"pub_id", "char", 4}, {"pub_name", "varchar", 40}, {"city", "varchar", 20}, {"state", "char", 2},
        {"country", "varchar", 30}}},
      {"dbo.titles", 18,
       {{"title_id", "tid", 6}, {"title", "varchar", 80}, {"type", "char", 12}, {"pub_id", "char", 4},
        {"price", "money", 8}, {"advance", "money", 8}, {"royalty", "int", 4}, {"ytd_sales", "int", 4},
        {"notes", "varchar", 200}, {"pubdate", "datetime", 8}}},
      {"dbo.titleauthor", 25,
       {{"au_id", "id", 11}, {"title_id", "tid", 6}, {"au_ord", "tinyint", 1}, {"royaltyper", "int", 4}}},
      {"dbo.stores", 6,
       {{"stor_id", "char", 4}, {"stor_name", "varchar", 40}, {"stor_address", "varchar", 40},
        {"city", "varchar", 20}, {"state", "char", 2}, {"zip", "char", 5}}},
      {"dbo.sales", 21,
       {{"stor_id", "char", 4}, {"ord_num", "varchar", 20}, {"ord_date", "datetime", 8}, {"qty", "smallint", 2},
        {"payterms", "varchar", 12}, {"title_id", "tid", 6}}},
      {"dbo.roysched", 86,
       {{"title_id", "tid", 6}, {"lorange", "int", 4}, {"hirange", "int", 4}, {"royalty", "int", 4}}},
      {"dbo.discounts", 3,
       {{"discounttype", "varchar", 40}, {"stor_id", "char", 4}, {"lowqty", "smallint", 2},
        {"highqty", "smallint", 2}, {"discount", "decimal", 5}}},
      {"dbo.jobs", 14,
       {{"job_id", "smallint", 2}, {"job_desc", "varchar", 50}, {"min_lvl", "tinyint", 1},
        {"max_lvl", "tinyint", 1}}},
      {"dbo.pub_info", 8, {{"pub_id", "char", 4}, {"logo", "image", 16}, {"pr_info", "text", 16}}},
      {"dbo.employee", 43,
       {{"emp_id", "empid", 9}, {"fname", "varchar", 20}, {"minit", "char", 1}, {"lname", "varchar", 30},
        {"job_id", "smallint", 2}, {"job_lvl", "tinyint", 1}, {"pub_id", "char", 4},
        {"hire_date", "datetime", 8}}},
  };
  size_t userTables = 0;
  // The kind field is two characters, so a user table is "U " with a space. Each bool adds 0 or 1,
  // counting user tables among all parsed objects.
  for (const auto& [name, t] : tables) userTables += t.kind == "U ";
  // Catches extra user tables that the per-name lookups below would not notice.
  EXPECT_EQ(userTables, std::size(kTables)) << "no other user table, and no nameless table from module columns";
  for (const Expected& e : kTables) {
    SCOPED_TRACE(e.table);
    auto it = tables.find(e.table);
    ASSERT_NE(it, tables.end());
    EXPECT_EQ(it->second.kind, "U ");
    EXPECT_EQ(it->second.rows, e.rows);
    EXPECT_EQ(it->second.columns, e.columns);
  }
  // The script's view, procedures and trigger.
  const std::pair<const char*, const char*> kModules[] = {{"dbo.titleview", "V "},   {"dbo.byroyalty", "P "},
                                                          {"dbo.reptq1", "P "},      {"dbo.reptq2", "P "},
                                                          {"dbo.reptq3", "P "},      {"dbo.employee_insupd", "TR"}};
  // Each module must appear as an object of its own kind and have no COLUMN lines under it.
  for (const auto& [name, kind] : kModules) {
    SCOPED_TRACE(name);
    auto it = tables.find(name);
    ASSERT_NE(it, tables.end());
    EXPECT_EQ(it->second.kind, kind);
    EXPECT_TRUE(it->second.columns.empty());
  }
}

TEST(InspectCatalog2000Test, ReadsTheRowsOfATable) {
  const std::string pubs = PubsFile();
  if (pubs.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  testing_support::InspectOutput o = RunInspect("rows '" + pubs + "' -- dbo.employee");
  ASSERT_EQ(o.exitCode, 0);
  std::vector<std::string> lines = Split(o.out, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // after the last line's end
  // One header line plus the 43 employee rows of the script.
  ASSERT_EQ(lines.size(), 1u + 43u);
  EXPECT_EQ(lines[0], "emp_id\tfname\tminit\tlname\tjob_id\tjob_lvl\tpub_id\thire_date");
  // insert employee values ('PMA42628M', 'Paolo', 'M', 'Accorti', 13, 35, '0877', '08/27/92')
  bool found = false;
  for (const std::string& line : lines) {
    std::vector<std::string> f = Split(line);
    // Skips the header and every other employee; `found` makes sure the row was seen at least
    // once.
    if (f.size() != 8 || f[0] != "PMA42628M") continue;
    found = true;
    EXPECT_EQ(f[2], "M");
    EXPECT_EQ(f[4], "13");
    EXPECT_EQ(f[5], "35");
    EXPECT_EQ(f[6], "0877");
    // The script's '08/27/92' comes back as an ISO date with a zero time and milliseconds.
    EXPECT_EQ(f[7], "1992-08-27 00:00:00.000");
  }
  EXPECT_TRUE(found);
}

}  // namespace
