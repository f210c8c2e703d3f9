// Tables defined by hand (添加表信息, `kxd-inspect rows --info`): a definition
// taken from a .info file is counted and read as the rebuilt one is; absurd
// definitions read inside every record and say what they refused; and for
// every user table of the real files, the definition written as a .info file
// and read back gives the rows of the rebuilt catalog.
#include <gtest/gtest.h>

#include <random>

#include "engine/catalog_engine.h"
#include "engine/info_file.h"
#include "engine/render.h"
#include "engine/table_definition.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/text.h"
#include "recovery/engine_factory.h"
#include "support/catalog_builder.h"
#include "support/status_recorder.h"

namespace {

using namespace testing_support;
using engine::ObjectInfo;

// The "Widget" table: id int, name varchar(20), flag bit; its pages carry
// object id 0x99 in allocation unit 256, as a native 2012 table's do.
TableDef Widget() {
  return {1000, "Widget", {{"id", 56, 4, 4, 1}, {"name", 167, 20, -1, 2}, {"flag", 104, 1, 8, 3, 0}}, 0x99, 3};
}

Bytes WidgetRow(uint32_t id, const std::string& name, bool flag) {
  return RecordBuilder().FixedU32(id).FixedU8(flag ? 1 : 0).Columns(3).Var(Bytes(name.begin(), name.end())).Build();
}

struct Task {
  TempDir dir;
  StatusRecorder status;
  engine::CTaskContext task;

  void Open(const std::string& path, int version) {
    task.SetNotify(&status);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings = engine::TaskSettings::Defaults();
    task.taskFolder = dir.path();
    task.InitTaskFiles();
    engine::DataFileEntry e;
    e.path = path;
    e.fileId = 1;
    task.dataFiles.push_back(std::move(e));
    task.versionCode = version;
    task.OpenTask();
  }
  void OpenWidgets() {
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(Widget()).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x99, {WidgetRow(1, "bolt", true), WidgetRow(2, "nut", false)});
    pages[41] = UserDataPage(41, 0x99, {WidgetRow(3, "washer", true)});
    ASSERT_TRUE(WriteDataFile(dir.File("db.mdf"), pages, 64));
    Open(dir.File("db.mdf"), 2012);
    ASSERT_NE(Find("dbo.Widget"), nullptr);
  }
  ObjectInfo* Find(const std::string& qualified) {
    for (ObjectInfo& o : task.objects)
      if (!engine::IsModuleKind(o.type) && Qualified(o) == qualified) return &o;
    return nullptr;
  }
  static std::string Qualified(const ObjectInfo& o) {
    return (o.owner.empty() ? std::string("dbo") : platform::Utf16LeToUtf8(o.owner)) + "." +
           platform::Utf16LeToUtf8(o.name);
  }
  // Every row of the table in display text, the usable columns' names first,
  // as `kxd-inspect rows` prints them.
  std::vector<std::string> Rows(ObjectInfo& table) {
    std::vector<std::string> out;
    std::string header;
    for (const engine::ColumnInfo& c : table.columns)
      if (c.IsUsable()) header += platform::Utf16LeToUtf8(c.name) + "|";
    out.push_back(header);
    task.settings.dataPagesPerBatch = 0;
    engine::RowReadCursor cursor;
    engine::ReadTableRows(task, table, cursor);
    const std::string name = platform::Utf16LeToUtf8(table.name);
    for (const engine::Row& row : task.rows) {
      std::string line;
      for (const engine::ColumnValue& v : row.values) {
        EXPECT_LT(v.columnIndex, table.columns.size());
        EXPECT_LE(uint64_t{v.offset} + v.length, row.data.size());
        if (v.columnIndex >= table.columns.size()) continue;
        line += engine::RenderColumnValue(task, table.columns[v.columnIndex], row, v, name, engine::kRenderDisplay)
                    .text +
                "|";
      }
      out.push_back(line);
    }
    task.FreeRows();
    return out;
  }
};

// The definition as the .info file written for `table` gives it back.
ObjectInfo ThroughInfoFile(const ObjectInfo& table) {
  ObjectInfo out;
  EXPECT_EQ(engine::BuildObjectFromInfo(engine::ParseInfo(engine::WriteInfo(engine::InfoOfObject(table))), out),
            engine::SubmitProblem::kNone);
  return out;
}

TEST(HandMadeTableTest, AddedAndCountedAsTheRebuiltTable) {
  Task t;
  t.OpenWidgets();
  ObjectInfo& widget = *t.Find("dbo.Widget");
  const std::vector<std::string> rebuilt = t.Rows(widget);
  ASSERT_EQ(rebuilt, (std::vector<std::string>{"id|name|flag|", "1|bolt|1|", "2|nut|0|", "3|washer|1|"}));
  const size_t before = t.task.objects.size();

  // The definition written and read back as a .info file: it finds the
  // table's pages through the allocation unit of the rebuilt table with its
  // id (its pages carry object id 0x99, not 1000).
  ObjectInfo& added = engine::AddHandMadeTable(t.task, ThroughInfoFile(widget));
  EXPECT_EQ(&added, &t.task.objects.back());
  EXPECT_EQ(t.task.objects.size(), before + 1);
  EXPECT_EQ(added.allocUnits, widget.allocUnits);
  EXPECT_EQ(added.recordCount, 3);
  EXPECT_EQ(added.dataPageCount, 2);
  EXPECT_EQ(added.catalogRowCount, -1);
  EXPECT_EQ(t.Rows(added), rebuilt);
  EXPECT_TRUE(t.status.Errors().empty());

  // An id no rebuilt table has: nothing leads to pages, nothing is counted.
  ObjectInfo lost = ThroughInfoFile(widget);
  lost.objectId = 4321;
  ObjectInfo& unknown = engine::AddHandMadeTable(t.task, std::move(lost));
  EXPECT_TRUE(unknown.allocUnits.empty());
  EXPECT_EQ(unknown.recordCount, 0);
  EXPECT_EQ(t.Rows(unknown).size(), 1u);
  EXPECT_EQ(&widget, t.Find("dbo.Widget")) << "the rebuilt table stays where it was";
}

// A definition whose object id names no table of the catalog and leads to no
// page reads nothing: an error line says so. A table of the catalog without
// pages is an empty table, and a page that carries the id in its header is
// one of the object's.
TEST(HandMadeTableTest, AnIdThatNamesNoTableAndNoPageIsSaid) {
  TableDef empty{2000, "Empty", {{"id", 56, 4, 4, 1}}, 0xAA, 0};
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(Widget()).Table(empty).Module(1001, engine::kView, "WidgetView").AddPages(pages, 20);
  pages[40] = UserDataPage(40, 0x99, {WidgetRow(1, "bolt", true), WidgetRow(2, "nut", false)});
  pages[41] = UserDataPage(41, 0x99, {WidgetRow(3, "washer", true)});
  // Pages of an object the catalog does not know, carrying its id (3000) in
  // their header as system tables' pages do.
  pages[50] = PageBuilder().PageId(50).ObjectId(3000).IndexId(0).FileId(1).AddRecord(WidgetRow(9, "x", false)).Build();
  Task t;
  ASSERT_TRUE(WriteDataFile(t.dir.File("db.mdf"), pages, 64));
  t.Open(t.dir.File("db.mdf"), 2012);
  const ObjectInfo widget = ThroughInfoFile(*t.Find("dbo.Widget"));
  struct Case {
    const char* name;
    uint32_t objectId;
    int64_t records;
    bool said;
  };
  const Case kCases[] = {
      {"the rebuilt table's id", 1000, 3, false},
      {"an empty table's id", 2000, 0, false},
      {"pages carry the id", 3000, 1, false},
      {"an id nothing has", 999999, 0, true},
      {"a view's id", 1001, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    t.status.Clear();
    ObjectInfo definition = widget;
    definition.objectId = c.objectId;
    const ObjectInfo& added = engine::AddHandMadeTable(t.task, std::move(definition));
    EXPECT_EQ(added.recordCount, c.records);
    std::vector<std::string> want;
    if (c.said)
      want.push_back("[dbo.Widget] 没有找到此对象的数据页, 目录中也没有此对象的表: 对象ID " + std::to_string(c.objectId));
    EXPECT_EQ(t.status.Errors(), want);
  }
}

TEST(HandMadeTableTest, WithoutATaskNothingIsCounted) {
  engine::CTaskContext task;
  StatusRecorder status;
  task.SetNotify(&status);
  ObjectInfo definition;
  definition.objectId = 5;
  definition.type = engine::kUserTable;
  definition.name = Utf16("t");
  ObjectInfo& added = engine::AddHandMadeTable(task, std::move(definition));
  EXPECT_EQ(added.recordCount, 0);
  EXPECT_EQ(task.objects.size(), 1u);
}

// Definitions nobody would write: each is read over the widget pages under
// the sanitizers, every value lies inside its row, and what cannot be read is
// refused with a line.
TEST(HandMadeTableTest, AbsurdDefinitionsStayInBoundsAndSayWhatTheyRefused) {
  Task t;
  t.OpenWidgets();
  const ObjectInfo widget = ThroughInfoFile(*t.Find("dbo.Widget"));
  struct Case {
    const char* name;
    void (*change)(ObjectInfo&);
    std::vector<std::string> wantErrors;
    std::vector<std::string> wantRows;  // header and first row
  };
  auto intColumn = [](uint32_t hid, int16_t offset) {
    engine::ColumnInfo c;
    c.name = Utf16("x");
    c.type = Utf16("int");
    c.hid = c.cid = hid;
    c.xtype = 56;
    c.length = 4;
    c.offset = offset;
    return c;
  };
  static auto s_int = intColumn;
  const Case cases[] = {
      {"no columns", [](ObjectInfo& o) { o.columns.clear(); }, {}, {"", ""}},
      {"5000 columns",
       [](ObjectInfo& o) {
         // Past the records' fixed part: columns the records were written
         // without (inside it, the records' column count would be damaged).
         for (uint32_t hid = 4; hid <= 5000; ++hid) o.columns.push_back(s_int(hid, 200));
       },
       {"表定义有 5000 列, 只读前 1024 列, 其余 3976 列不读 (一个表最多 1024 列)"},
       {"", ""}},  // checked below
      {"a fixed offset past the largest record", [](ObjectInfo& o) { o.columns[0].offset = 9000; },
       {"列 0 [id] 不读: 定长偏移 9000 加长度 4 超出记录的最大长度 8060"},
       {"name|flag|", "bolt|1|"}},
      // Past this record's fixed part no byte is read: the record holds no
      // value there, so it is NULL, not a 0 made up from nothing.
      {"a fixed offset past this record's fixed part reads NULL",
       [](ObjectInfo& o) { o.columns[0].offset = 100; }, {}, {"id|name|flag|", "NULL|bolt|1|"}},
      {"a length past this record's fixed part reads NULL", [](ObjectInfo& o) { o.columns[0].length = 200; }, {},
       {"id|name|flag|", "NULL|bolt|1|"}},
      {"a variable position past the record reads nothing", [](ObjectInfo& o) { o.columns[1].offset = -50; }, {},
       {"id|name|flag|", "1||1|"}},
      {"a type code that does not exist", [](ObjectInfo& o) { o.columns[1].xtype = 200; },
       {"列 1 [name] 不读: 类型代码 200 不存在"}, {"id|flag|", "1|1|"}},
      {"a bit position above 7", [](ObjectInfo& o) { o.columns[2].bitposleaf = 9; },
       {"列 2 [flag] 不读: 位位置 9 超出 0-7"}, {"id|name|", "1|bolt|"}},
      // (Of a variable column: a fixed column inside the records' fixed part
      // that their column count leaves out makes the records damaged ones.)
      {"null-bitmap positions beyond the record's columns read NULL",
       [](ObjectInfo& o) { o.columns[1].hid = 70000; }, {}, {"id|name|flag|", "1|NULL|1|"}},
      {"hid 0 reads NULL", [](ObjectInfo& o) { o.columns[1].hid = 0; }, {}, {"id|name|flag|", "1|NULL|1|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectInfo definition = widget;
    c.change(definition);
    t.status.Clear();
    ObjectInfo& added = engine::AddHandMadeTable(t.task, std::move(definition));
    EXPECT_EQ(t.status.Errors(), c.wantErrors);
    EXPECT_EQ(added.recordCount, 3) << "counting does not depend on the columns";
    const std::vector<std::string> rows = t.Rows(added);
    ASSERT_EQ(rows.size(), 4u);
    if (added.columns.size() == 5000) {
      std::string want = "1|bolt|1|";
      for (int i = 3; i < 1024; ++i) want += "NULL|";
      EXPECT_EQ(rows[1], want);
      continue;
    }
    EXPECT_EQ(rows[0], c.wantRows[0]);
    EXPECT_EQ(rows[1], c.wantRows[1]);
  }
}

// Random definitions over the same pages: nothing read lies outside a row.
TEST(HandMadeTableTest, RandomDefinitionsStayInBounds) {
  Task t;
  t.OpenWidgets();
  std::mt19937 random(20240601);  // fixed starting value: the same definitions every run
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const uint8_t kTypes[] = {34, 35, 36, 40, 41, 42, 43, 48, 52, 56, 58, 59, 60, 61, 62, 98, 99,
                            104, 106, 108, 122, 127, 165, 167, 173, 175, 189, 231, 239, 240, 241, 7};
  for (int round = 0; round < 200; ++round) {
    ObjectInfo definition;
    definition.objectId = 1000;
    definition.type = engine::kUserTable;
    definition.name = Utf16("w");
    const uint32_t columns = 1 + pick(12);
    for (uint32_t i = 0; i < columns; ++i) {
      engine::ColumnInfo c;
      c.name = Utf16("c");
      c.type = Utf16("t");
      c.hid = pick(6);
      c.xtype = kTypes[pick(sizeof kTypes)];
      c.length = static_cast<uint16_t>(pick(2) ? pick(40) : random());
      c.offset = static_cast<int16_t>(pick(2) ? static_cast<int>(pick(24)) - 4 : static_cast<int>(random()));
      c.prec = static_cast<uint8_t>(random());
      c.scale = static_cast<uint8_t>(random());
      c.bitposleaf = static_cast<uint8_t>(pick(10));
      definition.columns.push_back(c);
    }
    ObjectInfo& added = engine::AddHandMadeTable(t.task, std::move(definition));
    // A definition that places a column inside the fixed part of records
    // whose column count leaves it out gives no row of them.
    const size_t rows = t.Rows(added).size();
    EXPECT_GE(rows, 1u);
    EXPECT_LE(rows, 4u);
  }
}

// For every user table of every real file: the definition written as a .info
// file and read back as a hand-made table gives the rows of the rebuilt
// catalog, without a refused column.
TEST(HandMadeTableRealFile, EveryUserTableReadsTheSameThroughItsInfoFile) {
  const std::string root = TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  struct File {
    const char* path;
    int version;
  };
  const File kFiles[] = {
      {"sql2000-pubs/PUBS.MDF", 2000},
      {"sql2005-pubs/pubs.mdf", 2005},
      {"sql2005-aspnetdb/aspnetdb.mdf", 2005},
      {"sql2008-pubs/pubs.mdf", 2008},
      {"sql2012-musicstore/MvcMusicStore.mdf", 2012},
      {"sql2012-quancafe/QL_QUANCAFE.mdf", 2012},
      {"sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 2012},
      {"sql2014-pubs/Pubs.mdf", 2014},
      {"sql2016-vision/Database.mdf", 2016},
      {"sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 2016},
      {"sql2022-ecommerce/Ecommerce.mdf", 2016},
  };
  // A .info file holds no collation: a hand-made table reads single-byte
  // text in the code page of the setting, the rebuilt one in that of its
  // columns' collation, which is 1252 for the user tables of these files.
  const std::string codePage = platform::AnsiCodePage();
  platform::SetAnsiCodePage("CP1252");
  size_t tables = 0;
  size_t rows = 0;
  for (const File& f : kFiles) {
    SCOPED_TRACE(f.path);
    Task t;
    t.Open(root + "/" + f.path, f.version);
    std::vector<ObjectInfo*> userTables;
    for (ObjectInfo& o : t.task.objects)
      if (o.type == engine::kUserTable) userTables.push_back(&o);
    EXPECT_FALSE(userTables.empty());
    t.status.Clear();
    for (ObjectInfo* table : userTables) {
      SCOPED_TRACE(Task::Qualified(*table));
      const std::vector<std::string> rebuilt = t.Rows(*table);
      ObjectInfo& added = engine::AddHandMadeTable(t.task, ThroughInfoFile(*table));
      EXPECT_EQ(added.recordCount, table->recordCount);
      EXPECT_EQ(t.Rows(added), rebuilt);
      ++tables;
      rows += rebuilt.size() - 1;
    }
    EXPECT_EQ(t.status.Errors(), std::vector<std::string>{});
  }
  platform::SetAnsiCodePage(codePage);
  std::printf("%zu user tables, %zu rows read both ways\n", tables, rows);
}

}  // namespace
