// Row extraction on the real data files of the test-data folder.
//
// The pages of a table are found by the object id (and, from 2005 on, the
// index id) in their page header; the table definitions are written here by
// hand from the CREATE TABLE statements of instpubs.sql, and the expected
// values are read from that script's INSERT statements.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "engine/row_extraction.h"
#include "platform/byte_reader.h"
#include "row_test_support.h"
#include "support/file_contents.h"
#include "support/real_pages.h"

namespace engine {
namespace {

using namespace row_test;

// --- the INSERT statements of the script ---------------------------------

struct SqlValue {
  bool null = false;
  std::string text;  // UTF-8; numbers as written
};
using SqlRow = std::vector<SqlValue>;

// The script's bytes. instpubs.sql is written in an OEM code page (München
// is M 0x81 nchen); Pubs.sql is that file read as Latin-1 and saved as
// UTF-8, so its code points below 256 give the same bytes back.
std::string ReadScript(const std::string& path, bool utf8) {
  std::string bytes = testing_support::ReadFileText(path);
  if (!utf8) return bytes;
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  std::string latin1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      latin1.push_back(static_cast<char>(b));
    } else if ((b & 0xE0) == 0xC0 && i + 1 < bytes.size()) {
      latin1.push_back(static_cast<char>(((b & 0x1F) << 6) | (static_cast<uint8_t>(bytes[++i]) & 0x3F)));
    } else {
      latin1.push_back('?');
    }
  }
  return latin1;
}

// Every "insert <table> values (...)" of the script, in script order.
std::vector<SqlRow> ScriptInserts(const std::string& script, const std::string& table) {
  std::vector<SqlRow> rows;
  const std::string key = "insert " + table;
  size_t at = 0;
  while ((at = script.find(key, at)) != std::string::npos) {
    size_t p = at + key.size();
    at = p;
    if (p >= script.size() || !std::isspace(static_cast<unsigned char>(script[p]))) continue;
    auto skipSpace = [&] {
      while (p < script.size() && std::isspace(static_cast<unsigned char>(script[p]))) ++p;
    };
    skipSpace();
    if (script.compare(p, 6, "values") != 0) continue;
    p += 6;
    skipSpace();
    if (p >= script.size() || script[p] != '(') continue;
    ++p;
    SqlRow row;
    for (;;) {
      skipSpace();
      SqlValue v;
      if (script[p] == '\'') {
        for (++p; p < script.size(); ++p) {
          if (script[p] == '\'') {
            if (p + 1 < script.size() && script[p + 1] == '\'') {
              v.text.push_back('\'');
              ++p;
              continue;
            }
            ++p;
            break;
          }
          v.text.push_back(script[p]);
        }
      } else if (script.compare(p, 4, "NULL") == 0) {
        v.null = true;
        p += 4;
      } else {
        while (p < script.size() && (std::isdigit(static_cast<unsigned char>(script[p])) || script[p] == '-'))
          v.text.push_back(script[p++]);
      }
      row.push_back(v);
      skipSpace();
      if (p >= script.size() || script[p] != ',') break;
      ++p;
    }
    rows.push_back(row);
  }
  return rows;
}

// --- the files ------------------------------------------------------------

struct TableAt {
  uint32_t objectId;
  uint16_t indexId;  // as the page header gives it
};

struct PubsFile {
  const char* file;
  const char* script;
  bool utf8Script;
  TableAt jobs, authors, publishers;
  std::set<std::string> authorsDeleted;  // rows removed after the script ran
  // Values changed after the script ran (script value -> value in the file).
  std::map<std::string, std::string> changed;
};

const PubsFile kPubsFiles[] = {
    {"sql2000-pubs/PUBS.MDF", "sql2000-pubs/instpubs.sql", false,
     {277576027, 0}, {1977058079, 0}, {2057058364, 0}, {}, {}},
    // The 2005 database keeps its char data in code page 1252: München is
    // stored as M 0xFC nchen where the script (and the other files, in code
    // page 850) have 0x81. Job 14 was renamed.
    {"sql2005-pubs/pubs.mdf", "sql2000-pubs/instpubs.sql", false,
     {277576027, 0}, {1977058079, 0}, {2057058364, 0}, {},
     {{"M\x81nchen", "M\xFCnchen"}, {"Designer", "Web Designer"}}},
    {"sql2008-pubs/pubs.mdf", "sql2008-pubs/instpubs.sql", false,
     {37, 256}, {29, 256}, {30, 256}, {}, {}},
    // Author 341-22-1782 has no slot in the 2014 file: its bytes are still on
    // page 304, but the slot array lists 22 authors; the row was deleted.
    // Author 172-32-1176's last name was changed (the old record's bytes are
    // on the page as well).
    {"sql2014-pubs/Pubs.mdf", "sql2014-pubs/Pubs.sql", true,
     {128, 256}, {120, 256}, {121, 256}, {"341-22-1782"}, {{"White", "WhiteAAA"}}},
};

std::string Expected(const PubsFile& f, const std::string& scriptValue) {
  auto it = f.changed.find(scriptValue);
  return it == f.changed.end() ? scriptValue : it->second;
}

// A task over one real file (file id 1) and the runs of one table's pages.
struct RealTable {
  RealTable(const std::string& path, TableAt at) {
    DataFileEntry e;
    opened = e.file.OpenRead(path) == 0;
    e.open = opened;
    e.fileId = 1;
    e.path = path;
    task.dataFiles.push_back(std::move(e));
    task.SetNotify(&status);
    task.settings.dataPagesPerBatch = 0;
    testing_support::ForEachPage(path, [&](uint32_t pageNo, Page& page) {
      if (testing_support::IsDataPageOf(page, at.objectId) && PageIndexId(page) == at.indexId) {
        PageRunRecord run;
        run.fileId = 1;
        run.firstPageOffset = int64_t{pageNo} * kPageSize;
        run.length = kPageSize;
        runs.push_back(run);
      }
    });
  }
  void Extract(ObjectInfo& table) {
    RowReadCursor cursor;
    for (const PageRunRecord& run : runs) ExtractRowsFromPages(task, table, run, cursor);
  }
  bool opened = false;
  std::vector<PageRunRecord> runs;
  testing_support::StatusRecorder status;
  CTaskContext task;
};

// The value's bytes, unconverted.
std::string Text(const Row& row, size_t i) {
  const auto b = row.Bytes(row.values.at(i));
  return std::string(b.begin(), b.end());
}

std::string Dir() { return testing_support::TestDataDir(); }

ColumnInfo Bit(uint32_t hid, int16_t offset, uint8_t bit) {
  ColumnInfo c = Col(hid, 104, 1, offset);
  c.bitposleaf = bit;
  return c;
}

TEST(PubsRealFileTest, JobsMatchTheScript) {
  if (Dir().empty()) GTEST_SKIP() << "real data files not found (KXD_TESTDATA_DIR)";
  // job_id smallint identity, job_desc varchar(50), min_lvl tinyint, max_lvl tinyint.
  ObjectInfo jobs = Table({Col(1, 52, 2, 4), Col(2, 167, 50, -1), Col(3, 48, 1, 6), Col(4, 48, 1, 7)});
  for (const PubsFile& f : kPubsFiles) {
    SCOPED_TRACE(f.file);
    const std::vector<SqlRow> expected = ScriptInserts(ReadScript(Dir() + "/" + f.script, f.utf8Script), "jobs");
    ASSERT_EQ(expected.size(), 14u);
    RealTable t(Dir() + "/" + f.file, f.jobs);
    ASSERT_TRUE(t.opened);
    t.Extract(jobs);
    ASSERT_EQ(t.task.rows.size(), expected.size());
    std::set<int> seen;
    for (const Row& row : t.task.rows) {
      EXPECT_EQ(row.recordType, kPrimaryRecord);
      ASSERT_EQ(row.values.size(), 4u);
      ASSERT_EQ(row.values[0].length, 2u);
      const int id = platform::LoadU16Le(row.Bytes(row.values[0]), 0);  // identity: the script's order
      ASSERT_TRUE(id >= 1 && id <= 14) << id;
      EXPECT_TRUE(seen.insert(id).second);
      const SqlRow& e = expected[id - 1];
      EXPECT_EQ(Text(row, 1), Expected(f, e[0].text));
      EXPECT_EQ(row.Bytes(row.values[2])[0], std::stoi(e[1].text));
      EXPECT_EQ(row.Bytes(row.values[3])[0], std::stoi(e[2].text));
    }
    EXPECT_TRUE(t.status.Errors().empty());
  }
}

TEST(PubsRealFileTest, AuthorsMatchTheScript) {
  if (Dir().empty()) GTEST_SKIP() << "real data files not found (KXD_TESTDATA_DIR)";
  // au_id id (varchar(11)), au_lname varchar(40), au_fname varchar(20),
  // phone char(12), address varchar(40) NULL, city varchar(20) NULL,
  // state char(2) NULL, zip char(5) NULL, contract bit.
  // Fixed part: phone 4, state 16, zip 18, contract 23 bit 0.
  ObjectInfo authors = Table({Col(1, 167, 11, -1), Col(2, 167, 40, -2), Col(3, 167, 20, -3), Col(4, 175, 12, 4),
                              Col(5, 167, 40, -4), Col(6, 167, 20, -5), Col(7, 175, 2, 16), Col(8, 175, 5, 18),
                              Bit(9, 23, 0)});
  for (const PubsFile& f : kPubsFiles) {
    SCOPED_TRACE(f.file);
    const std::vector<SqlRow> script =
        ScriptInserts(ReadScript(Dir() + "/" + f.script, f.utf8Script), "authors");
    ASSERT_EQ(script.size(), 23u);
    std::map<std::string, SqlRow> expected;
    for (const SqlRow& r : script)
      if (!f.authorsDeleted.count(r[0].text)) expected[r[0].text] = r;
    RealTable t(Dir() + "/" + f.file, f.authors);
    ASSERT_TRUE(t.opened);
    t.Extract(authors);
    ASSERT_EQ(t.task.rows.size(), expected.size());
    std::set<std::string> seen;
    for (const Row& row : t.task.rows) {
      ASSERT_EQ(row.values.size(), 9u);
      const std::string id = Text(row, 0);
      SCOPED_TRACE(id);
      ASSERT_TRUE(expected.count(id));
      EXPECT_TRUE(seen.insert(id).second);
      const SqlRow& e = expected[id];
      for (size_t i = 1; i < 8; ++i) {
        EXPECT_EQ(row.values[i].IsNull(), e[i].null) << i;
        EXPECT_EQ(Text(row, i), Expected(f, e[i].text)) << i;
      }
      ASSERT_EQ(row.values[8].length, 1u);
      const bool contract = (row.Bytes(row.values[8])[0] >> authors.columns[8].bitposleaf) & 1;
      EXPECT_EQ(contract, std::stoi(e[8].text) != 0);
    }
  }
}

TEST(PubsRealFileTest, PublishersMatchTheScriptIncludingNullsAndNonAsciiText) {
  if (Dir().empty()) GTEST_SKIP() << "real data files not found (KXD_TESTDATA_DIR)";
  // pub_id char(4), pub_name varchar(40) NULL, city varchar(20) NULL,
  // state char(2) NULL, country varchar(30) NULL. Fixed: pub_id 4, state 8.
  ObjectInfo publishers =
      Table({Col(1, 175, 4, 4), Col(2, 167, 40, -1), Col(3, 167, 20, -2), Col(4, 175, 2, 8), Col(5, 167, 30, -3)});
  for (const PubsFile& f : kPubsFiles) {
    SCOPED_TRACE(f.file);
    const std::vector<SqlRow> script =
        ScriptInserts(ReadScript(Dir() + "/" + f.script, f.utf8Script), "publishers");
    ASSERT_EQ(script.size(), 8u);
    std::map<std::string, SqlRow> expected;
    for (const SqlRow& r : script) expected[r[0].text] = r;
    EXPECT_EQ(expected["9901"][2].text, "M\x81nchen");
    EXPECT_TRUE(expected["9901"][3].null);
    RealTable t(Dir() + "/" + f.file, f.publishers);
    ASSERT_TRUE(t.opened);
    t.Extract(publishers);
    ASSERT_EQ(t.task.rows.size(), expected.size());
    for (const Row& row : t.task.rows) {
      ASSERT_EQ(row.values.size(), 5u);
      const std::string id = Text(row, 0);
      SCOPED_TRACE(id);
      ASSERT_TRUE(expected.count(id));
      const SqlRow& e = expected[id];
      for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(row.values[i].IsNull(), e[i].null) << i;
        EXPECT_EQ(Text(row, i), Expected(f, e[i].text)) << i;
      }
    }
  }
}

// --- every page of every real file ----------------------------------------

std::vector<std::string> RealDataFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Dir(), ec)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && (ext == ".mdf" || ext == ".ndf")) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A definition that reaches every kind of column position: fixed columns
// inside and beyond short fixed parts, a bit, variable columns of every
// out-of-row type, hid 0 and a hid beyond any record.
ObjectInfo GenericTable() {
  return Table({Col(1, 56, 4, 4), Col(2, 52, 2, 8), Col(3, 175, 10, 10), Bit(4, 4, 3), Col(5, 127, 8, 20),
                Col(6, 173, 100, 4), Col(7, 36, 16, 28), Col(8, 167, 8000, -1), Col(9, 231, 8000, -2),
                Col(10, 35, 16, -3), Col(11, 165, 0xFFFF, -4), Col(12, 98, 8016, -5), Col(13, 241, 0xFFFF, -6),
                Col(14, 34, 16, -7), Col(15, 99, 16, -8), Col(16, 240, 892, -9), Col(0, 56, 4, 4),
                Col(300, 167, 10, -300)});
}

TEST(RealFilesTest, EveryPageOfEveryFileDecodesAndBothModesAgree) {
  if (Dir().empty()) GTEST_SKIP() << "real data files not found (KXD_TESTDATA_DIR)";
  const std::vector<std::string> files = RealDataFiles();
  ASSERT_GE(files.size(), 12u);
  ObjectInfo table = GenericTable();
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    RealTable t(path, {0xFFFFFFFF, 0});  // no table's pages: the run below covers the whole file
    ASSERT_TRUE(t.opened);
    PageRunRecord whole;
    whole.fileId = 1;
    whole.length = t.task.dataFiles[0].file.Length() / kPageSize * kPageSize;
    RowReadCursor count;
    count.mode = RowReadCursor::kCount;
    table.dataPageCount = 0;
    ExtractRowsFromPages(t.task, table, whole, count);
    EXPECT_EQ(table.dataPageCount, whole.length / kPageSize);
    EXPECT_GT(count.counter, 0);
    RowReadCursor read;
    ExtractRowsFromPages(t.task, table, whole, read);
    // None of these files holds a forwarding stub, so every counted record
    // is a row, but for those whose column count leaves out a column the
    // definition places inside their fixed part: no row of them is made.
    EXPECT_GT(t.task.rows.size(), 0u);
    EXPECT_EQ(static_cast<int64_t>(t.task.rows.size()) + read.rowlessRecords, count.counter);
    EXPECT_EQ(read.rowlessRecords, read.skippedRecords - count.skippedRecords);
    for (const Row& row : t.task.rows) {
      ASSERT_EQ(row.values.size(), table.columns.size());
      for (const ColumnValue& v : row.values) ASSERT_LE(uint64_t{v.offset} + v.length, row.data.size());
      EXPECT_TRUE(row.values[16].IsNull());  // hid 0
      EXPECT_TRUE(row.values[17].IsNull());  // beyond every record
    }
    EXPECT_TRUE(t.status.Errors().empty());
  }
}

}  // namespace
}  // namespace engine
