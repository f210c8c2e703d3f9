// Module texts: stored from the rows of syscomments (2000) or sysobjvalues
// (2005 and later) into kxd.script and read back. The rows come from data
// pages read by a stand-in engine that walks fixed page runs the way the
// catalog engines walk kxd.tak.
#include "engine/module_text.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "engine/catalog_engine.h"
#include "engine/row_extraction.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/byte_reader.h"
#include "platform/text.h"
#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

using engine::ColumnInfo;
using engine::ObjectInfo;
using engine::Page;
using testing_support::Bytes;
using testing_support::PageBuilder;
using testing_support::RecordBuilder;
using testing_support::Utf16;

// Reads the runs whose key is the object's id, batch by batch like the
// catalog engines.
class RunListEngine : public engine::CatalogEngine {
 public:
  RunListEngine(engine::CTaskContext& task, std::vector<engine::PageRunRecord> runs)
      : task_(task), runs_(std::move(runs)) {}
  void Run(engine::RunMode) override {}
  void BuildObjects(engine::RunMode) override {}
  void BuildOrphanTables() override {}
  void Clear() override {}
  void FinishObjects() override {}
  void ReadObjectRows(ObjectInfo& object, engine::RowReadCursor& cursor) override {
    const int32_t batch = task_.settings.dataPagesPerBatch;
    for (const engine::PageRunRecord& run : runs_) {
      if (run.key != object.objectId) continue;
      engine::ExtractRowsFromPages(task_, object, run, cursor);
      if (batch > 0 && cursor.counter - cursor.firstPageWanted >= batch) return;
    }
    cursor.done = 1;
  }

 private:
  engine::CTaskContext& task_;
  std::vector<engine::PageRunRecord> runs_;
};

ColumnInfo Column(uint32_t cid, const std::string& name, uint8_t xtype, uint16_t length, int16_t offset) {
  ColumnInfo c;
  c.hid = cid;
  c.cid = cid;
  c.xtype = xtype;
  c.length = length;
  c.offset = offset;
  c.name = Utf16(name);
  c.type = engine::TypeNameBytes(xtype);
  return c;
}

constexpr uint32_t kSyscommentsId = 6;
constexpr uint32_t kSysobjvaluesId = 60;

// syscomments as SQL Server 2000 keeps it: id, number, colid, status, ctext.
std::vector<ColumnInfo> SyscommentsColumns() {
  return {Column(1, "id", 56, 4, 4), Column(2, "number", 52, 2, 8), Column(3, "colid", 52, 2, 10),
          Column(4, "status", 52, 2, 12), Column(5, "ctext", 165, 8000, -1)};
}

Bytes CommentRow(uint32_t id, uint16_t colid, uint16_t status, const Bytes& text, uint16_t number = 0) {
  return RecordBuilder().FixedU32(id).FixedU16(number).FixedU16(colid).FixedU16(status).Columns(5).Var(text).Build();
}

// sysobjvalues of 2005 and later: valclass, objid, subobjid, valnum, value
// (sql_variant), imageval (varbinary(max)).
std::vector<ColumnInfo> SysobjvaluesColumns() {
  return {Column(1, "valclass", 48, 1, 4),      Column(2, "objid", 56, 4, 5),
          Column(3, "subobjid", 56, 4, 9),      Column(4, "valnum", 56, 4, 13),
          Column(5, "value", 98, 8016, -1),     Column(6, "imageval", 165, 0xFFFF, -2)};
}

// An int sql_variant: base type 56, version 1, the value.
Bytes IntVariant(int32_t v) {
  Bytes b{56, 1, 0, 0, 0, 0};
  platform::StoreU32Le(b, 2, static_cast<uint32_t>(v));
  return b;
}

Bytes ValueRow(uint8_t valclass, uint32_t objid, int32_t status, const Bytes& image, bool outOfRow = false,
               uint32_t subobjid = 0) {
  return RecordBuilder()
      .FixedU8(valclass)
      .FixedU32(objid)
      .FixedU32(subobjid)
      .FixedU32(0)
      .Columns(6)
      .Var(IntVariant(status))
      .Var(image, outOfRow)
      .Build();
}

Bytes Ansi(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A large-object data fragment holding `data`.
Bytes LobFragment(const Bytes& data) {
  Bytes r{0x08, 0x00, 0, 0};
  platform::StoreU16Le(r, 2, static_cast<uint16_t>(14 + data.size()));
  r.insert(r.end(), 8, 0x11);
  r.insert(r.end(), {3, 0});
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// An in-row root of level 0 with links to the fragments at (page, slot) of
// file 1.
Bytes InRowRoot(const std::vector<std::pair<uint32_t, uint16_t>>& links) {
  Bytes root{0x04, 0x00, 0x00, 0x2E, 0x01, 0x00, 0x00, 0x00, 0x1F, 0x70, 0x00, 0x00};
  for (const auto& [page, slot] : links) {
    Bytes link(12, 0);
    platform::StoreU32Le(link, 4, page);
    platform::StoreU16Le(link, 8, 1);
    platform::StoreU16Le(link, 10, slot);
    root.insert(root.end(), link.begin(), link.end());
  }
  return root;
}

Page DataPage(uint32_t pageNo, uint32_t objectId, const std::vector<Bytes>& records) {
  PageBuilder b;
  b.PageId(pageNo).ObjectId(objectId);
  for (const Bytes& r : records) b.AddRecord(r);
  return b.Build();
}

ObjectInfo Module(uint32_t id, uint16_t type, const std::string& name) {
  ObjectInfo o;
  o.objectId = id;
  o.type = type;
  o.name = Utf16(name);
  return o;
}

class ModuleTextTest : public ::testing::Test {
 protected:
  // Opens a task of `version` over the pages; the source table's rows lie on
  // `sourcePages` (one run each, in this order).
  void Open(int version, const std::map<uint32_t, Page>& pages, const std::vector<uint32_t>& sourcePages,
            std::vector<ColumnInfo> sourceColumns, std::vector<ObjectInfo> modules) {
    const std::string path = dir.File("data.mdf");
    ASSERT_TRUE(testing_support::WriteDataFile(path, pages, 40));
    task.SetNotify(&status);
    task.settings = engine::TaskSettings::Defaults();
    task.taskFolder = dir.path();
    task.InitTaskFiles();
    engine::DataFileEntry& e = task.dataFiles.emplace_back();
    e.path = path;
    e.fileId = 1;
    task.versionCode = version;
    ASSERT_TRUE(task.OpenTaskFiles());
    const uint32_t sourceId = version == 2000 ? kSyscommentsId : kSysobjvaluesId;
    std::vector<engine::PageRunRecord> runs;
    for (uint32_t p : sourcePages) runs.push_back({1, int64_t{p} * engine::kPageSize, engine::kPageSize, sourceId});
    task.engines[2 * engine::EnginePairIndex(version)] = std::make_unique<RunListEngine>(task, runs);
    ObjectInfo source = Module(sourceId, engine::kSystemTable, version == 2000 ? "syscomments" : "sysobjvalues");
    source.columns = std::move(sourceColumns);
    task.objects.push_back(std::move(source));
    for (ObjectInfo& m : modules) task.objects.push_back(std::move(m));
  }
  ObjectInfo& Find(uint32_t id, size_t which = 0) {
    for (ObjectInfo& o : task.objects)
      if (o.objectId == id && which-- == 0) return o;
    ADD_FAILURE() << "no object " << id;
    return task.objects.front();
  }
  std::string TextOf(const ObjectInfo& o) {
    std::string text;
    EXPECT_TRUE(task.ReadModuleText(o.moduleTextPosition(), text)) << "no text for object " << o.objectId;
    return text;
  }
  bool HasText(const ObjectInfo& o) {
    std::string text;
    const bool has = task.ReadModuleText(o.moduleTextPosition(), text);
    EXPECT_EQ(has, !text.empty());
    return has;
  }
  std::string ScriptBytes() { return testing_support::ReadFileText(dir.File("kxd.script")); }

  testing_support::TempDir dir;
  testing_support::StatusRecorder status;
  engine::CTaskContext task;
};

// A procedure cut into two syscomments rows (colid 1 and 2) whose rows lie
// in the wrong order in the file, with a stale copy of its second row; a view
// in UTF-16; a module and a second object of the view's id without rows.
TEST_F(ModuleTextTest, SqlServer2000TextsAreJoinedInOrderAndModulesWithoutRowsHaveNoText) {
  for (int32_t batch : {0, 1, 8}) {
    SCOPED_TRACE(batch);
    task.InitTaskFiles();
    task.ResetTask();
    const std::map<uint32_t, Page> pages = {
        {20, DataPage(20, kSyscommentsId, {CommentRow(101, 2, 2, Ansi("world\r\n"))})},
        {21, DataPage(21, kSyscommentsId,
                      {CommentRow(102, 1, 0, Utf16("CREATE VIEW 视图 AS SELECT 1")),
                       CommentRow(900, 1, 2, Ansi("(getdate())"))})},  // a default constraint, not a module
        {22, DataPage(22, kSyscommentsId,
                      {CommentRow(101, 1, 2, Ansi("CREATE PROC p AS select 'hello ")),
                       CommentRow(101, 2, 2, Ansi("world\r\n"))})},
    };
    Open(2000, pages, {20, 21, 22}, SyscommentsColumns(),
         {Module(101, engine::kProcedure, "p"), Module(102, engine::kView, "v"), Module(103, engine::kTrigger, "t"),
          Module(102, engine::kView, "v2")});
    task.settings.dataPagesPerBatch = batch;
    task.LoadModuleTexts();

    EXPECT_EQ(TextOf(Find(101)), "CREATE PROC p AS select 'hello world\r\n");
    EXPECT_EQ(TextOf(Find(102)), "CREATE VIEW 视图 AS SELECT 1");
    // Rows stored one after the other: the first at 0 (7 text bytes), the
    // view's at 12 + 7.
    EXPECT_EQ(Find(102).moduleTextPosition(), 19);
    const std::string script = ScriptBytes();
    ASSERT_GE(script.size(), 31u);
    EXPECT_EQ(script.substr(0, 12), std::string("\x02\0\0\0\x13\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(script.substr(12, 7), "world\r\n");
    EXPECT_EQ(script.substr(19, 12), std::string("\0\0\0\0\x40\0\0\0\0\0\0\0", 12));
    // Without rows: no text, not the first text of the file.
    EXPECT_EQ(Find(103).moduleTextPosition(), engine::kNoModuleText);
    EXPECT_FALSE(HasText(Find(103)));
    EXPECT_FALSE(HasText(Find(102, 1))) << "a second object of an id keeps no text";
    EXPECT_TRUE(task.rows.empty());
    EXPECT_TRUE(status.Errors().empty());
  }
}

// A row holds values only for the columns it could decode: a column without
// a usable type has no value, and the text is still found by its column.
TEST_F(ModuleTextTest, ColumnsAreFoundByColumnIdNotByPositionInTheRow) {
  std::vector<ColumnInfo> columns = SyscommentsColumns();
  columns[1].type.clear();  // "number": no value in the rows
  Open(2000, {{20, DataPage(20, kSyscommentsId, {CommentRow(101, 1, 2, Ansi("CREATE VIEW v AS SELECT 1"))})}},
       {20}, std::move(columns), {Module(101, engine::kView, "v")});
  task.LoadModuleTexts();
  EXPECT_EQ(TextOf(Find(101)), "CREATE VIEW v AS SELECT 1");
}

TEST_F(ModuleTextTest, RowsWithoutUsableTextAreNotStored) {
  const std::map<uint32_t, Page> pages = {
      {20, DataPage(20, kSyscommentsId,
                    {CommentRow(201, 1, 0xFFFF, Ansi("status -1")),  // smallint -1
                     CommentRow(202, 1, 2, Bytes{}),
                     RecordBuilder().FixedU32(203).FixedU16(0).FixedU16(1).FixedU16(2).Columns(5).Null(5).Var({}).Build(),
                     CommentRow(204, 1, 2, Ansi("of a table"))})},
  };
  Open(2000, pages, {20}, SyscommentsColumns(),
       {Module(201, engine::kProcedure, "a"), Module(202, engine::kProcedure, "b"),
        Module(203, engine::kProcedure, "c")});
  ObjectInfo table = Module(204, engine::kUserTable, "t");
  task.objects.push_back(std::move(table));
  task.LoadModuleTexts();
  for (uint32_t id : {201u, 202u, 203u}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(HasText(Find(id)));
  }
  EXPECT_EQ(Find(204).recordCount, 0) << "a table keeps its record count";
  EXPECT_EQ(ScriptBytes(), "");
}

TEST_F(ModuleTextTest, SourceTableWithoutItsColumnsOrWithoutEngineStoresNothing) {
  struct Case {
    const char* name;
    bool renameText;
    bool dropEngine;
  };
  for (const Case& c : {Case{"no ctext column", true, false}, Case{"no engine", false, true}}) {
    SCOPED_TRACE(c.name);
    task.InitTaskFiles();
    task.ResetTask();
    std::vector<ColumnInfo> columns = SyscommentsColumns();
    if (c.renameText) columns[4].name = Utf16("ctext2");
    Open(2000, {{20, DataPage(20, kSyscommentsId, {CommentRow(101, 1, 2, Ansi("x"))})}}, {20}, std::move(columns),
         {Module(101, engine::kView, "v")});
    if (c.dropEngine) task.engines[0].reset();
    task.settings.dataPagesPerBatch = 1;
    task.LoadModuleTexts();
    EXPECT_FALSE(HasText(Find(101)));
    EXPECT_EQ(ScriptBytes(), "");
  }
}

// A module without a text says why where the text table could not be read:
// its definition (the table, or a column the texts need) is lost, not one of
// its rows is found, some are lost, or pages of it fail their check word (a
// row read from such a page may name another object). A table that was read
// sound says nothing of a module it holds no text for, nor does a read that
// a stop ended before any row, nor a module whose text was found.
TEST_F(ModuleTextTest, ATextTableThatCannotBeReadGivesTheReason) {
  struct Case {
    const char* name;
    int version;
    std::vector<uint32_t> sourcePages;
    void (*damage)(engine::CTaskContext&);  // nullptr: none
    bool stop;
    const char* line;  // nullptr: none
  };
  const auto renameSource = +[](engine::CTaskContext& t) { t.objects.front().name = Utf16("syscomments_old"); };
  const auto renameText = +[](engine::CTaskContext& t) { t.objects.front().columns[4].name = Utf16("ctext2"); };
  const auto renameObjid = +[](engine::CTaskContext& t) { t.objects.front().columns[1].name = Utf16("id"); };
  const auto loseColumns = +[](engine::CTaskContext& t) {
    for (ColumnInfo& c : t.objects.front().columns) c = ColumnInfo{};
  };
  const auto dropEngine = +[](engine::CTaskContext& t) { t.engines[0].reset(); };
  // What the count of the text table found when the task opened.
  const auto belowCount = +[](engine::CTaskContext& t) { t.objects.front().catalogRowCount = 5; };
  const auto pagePassedOver = +[](engine::CTaskContext& t) { t.objects.front().skippedPages = 1; };
  // The text table's count row lost: nothing says its rows are all there.
  const auto countLost = +[](engine::CTaskContext& t) { t.objects.front().catalogCountLost = true; };
  // A page whose checksum failed, read as it is.
  const auto checksumFailed = +[](engine::CTaskContext& t) { t.objects.front().checkWordPages = 1; };
  const std::string unreadable = "[dbo.v] 模块的文本不能读取: 存放模块文本的系统表 ";
  const std::string definitionLost2000 = unreadable + "syscomments 的表定义已丢失";
  const std::string definitionLost2008 = unreadable + "sysobjvalues 的表定义已丢失";
  const std::string rowsLost2000 = unreadable + "syscomments 的记录不全, 模块的文本可能在丢失的记录中";
  const Case kCases[] = {
      {"text stored", 2000, {20}, nullptr, false, nullptr},
      {"rows of other modules only", 2000, {21}, nullptr, false, nullptr},
      {"no text table", 2000, {20}, renameSource, false, definitionLost2000.c_str()},
      {"no ctext column", 2000, {20}, renameText, false, definitionLost2000.c_str()},
      {"every column lost", 2000, {20}, loseColumns, false, definitionLost2000.c_str()},
      {"no objid column", 2008, {30}, renameObjid, false, definitionLost2008.c_str()},
      {"no rows", 2000, {}, nullptr, false,
       "[dbo.v] 模块的文本不能读取: 没有找到存放模块文本的系统表 syscomments 的记录"},
      {"no row on its page", 2008, {22}, nullptr, false,
       "[dbo.v] 模块的文本不能读取: 没有找到存放模块文本的系统表 sysobjvalues 的记录"},
      {"rows of other modules, fewer than its count", 2000, {21}, belowCount, false, rowsLost2000.c_str()},
      {"rows of other modules, a page passed over", 2000, {21}, pagePassedOver, false, rowsLost2000.c_str()},
      {"rows of other modules on a page failing its checksum", 2008, {31}, checksumFailed, false,
       "[dbo.v] 模块的文本不能读取: 存放模块文本的系统表 sysobjvalues 有校验和不符或没有写完整的页, "
       "模块的文本可能在这些页上"},
      {"text stored on a page failing its checksum", 2008, {30}, checksumFailed, false, nullptr},
      {"rows of other modules, the text table's count row lost", 2008, {31}, countLost, false,
       "[dbo.v] 模块的文本不能读取: 存放模块文本的系统表 sysobjvalues 的目录记录数已丢失, 不能确定其记录是否完整, "
       "模块的文本可能在丢失的记录中"},
      {"text stored, the text table's count row lost", 2008, {30}, countLost, false, nullptr},
      {"stopped before any row", 2000, {20}, nullptr, true, nullptr},
      {"no engine", 2000, {20}, dropEngine, false, nullptr},
  };
  const std::map<uint32_t, Page> pages = {
      {20, DataPage(20, kSyscommentsId, {CommentRow(101, 1, 2, Ansi("CREATE VIEW v AS SELECT 1"))})},
      {21, DataPage(21, kSyscommentsId, {CommentRow(102, 1, 2, Ansi("CREATE VIEW w AS SELECT 1"))})},
      {22, DataPage(22, kSysobjvaluesId, {})},
      {30, DataPage(30, kSysobjvaluesId, {ValueRow(1, 101, 2, Ansi("CREATE VIEW v AS SELECT 1"))})},
      {31, DataPage(31, kSysobjvaluesId, {ValueRow(1, 102, 2, Ansi("CREATE VIEW w AS SELECT 1"))})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    task.InitTaskFiles();
    task.ResetTask();
    Open(c.version, pages, c.sourcePages, c.version == 2000 ? SyscommentsColumns() : SysobjvaluesColumns(),
         {Module(101, engine::kView, "v"), Module(102, engine::kView, "w")});
    if (c.damage != nullptr) c.damage(task);
    if (c.stop) task.RequestStop();
    task.LoadModuleTexts();
    task.ClearStop();
    const ObjectInfo& v = Find(101);
    EXPECT_EQ(HasText(v), std::string(c.name).starts_with("text stored"));
    const std::optional<std::string> line = engine::ModuleTextUnreadableLine(task, v);
    EXPECT_EQ(line.value_or("<none>"), c.line == nullptr ? "<none>" : c.line);
  }
  EXPECT_EQ(engine::ModuleNoStoredTextLine(Find(101)), "[dbo.v] 模块没有存储的文本");
}

// Pieces in both encodings: the joined text is UTF-16 and holds both.
TEST_F(ModuleTextTest, PiecesInAnsiAndUtf16AreJoinedAsUtf16) {
  Open(2000,
       {{20, DataPage(20, kSyscommentsId,
                      {CommentRow(101, 1, 2, Ansi("SELECT 'a")), CommentRow(101, 2, 0, Utf16("é'")),
                       CommentRow(101, 1, 2, Ansi("-- second procedure of the group"), 2)})}},
       {20}, SyscommentsColumns(), {Module(101, engine::kProcedure, "p")});
  task.LoadModuleTexts();
  EXPECT_EQ(TextOf(Find(101)), "SELECT 'aé'-- second procedure of the group");
}

// 2005 and later: the definition row (value class 1) of a view in the row,
// a row of another class for the same view, a procedure whose UTF-16 text
// lies out of the row in two fragments, and a row whose status is -1.
TEST_F(ModuleTextTest, SysobjvaluesDefinitionRowsInAndOutOfTheRow) {
  const std::string procText = "CREATE PROCEDURE 过程 AS SELECT 'x'";
  const Bytes procBytes = Utf16(procText);
  const Bytes first(procBytes.begin(), procBytes.begin() + 11);  // cuts a character in two
  const Bytes second(procBytes.begin() + 11, procBytes.end());
  const Bytes root = InRowRoot({{30, 0}, {30, 1}});
  PageBuilder lob;
  lob.Type(engine::kTextMixPage).PageId(30).AddRecord(LobFragment(first)).AddRecord(LobFragment(second));
  const std::map<uint32_t, Page> pages = {
      {20, DataPage(20, kSysobjvaluesId,
                    {ValueRow(1, 301, 2, Ansi("CREATE VIEW v AS SELECT 1")), ValueRow(2, 301, 2, Ansi("not the text")),
                     ValueRow(1, 302, 0, root, true, 1), ValueRow(1, 303, -1, Ansi("status -1")),
                     ValueRow(1, 0xF0000001, 2, Ansi("CREATE VIEW n AS SELECT 2"))})},  // a negative int id
      {30, lob.Build()},
  };
  for (int version : {2005, 2008, 2012, 2014, 2016}) {
    SCOPED_TRACE(version);
    task.InitTaskFiles();
    task.ResetTask();
    Open(version, pages, {20}, SysobjvaluesColumns(),
         {Module(301, engine::kView, "v"), Module(302, engine::kProcedure, "p"),
          Module(303, engine::kScalarFunction, "f"), Module(0xF0000001, engine::kView, "n")});
    task.LoadModuleTexts();
    EXPECT_EQ(TextOf(Find(301)), "CREATE VIEW v AS SELECT 1");
    EXPECT_EQ(TextOf(Find(302)), procText);
    EXPECT_FALSE(HasText(Find(303)));
    EXPECT_EQ(TextOf(Find(0xF0000001)), "CREATE VIEW n AS SELECT 2");
    EXPECT_TRUE(status.Errors().empty());
  }
}

// A stop raised while the texts are stored: the line of a value that cannot
// be read (its out-of-row text points at an empty page) raises it; the rows
// after it are not stored, and kxd.script holds only the texts stored before.
TEST_F(ModuleTextTest, AStopWhileTextsAreStoredEndsTheStoring) {
  // In-row root of level 0 with one link to slot 0 of page 31, which is empty.
  Bytes root{0x04, 0x00, 0x00, 0x2E, 0x01, 0x00, 0x00, 0x00, 0x1F, 0x70, 0x00, 0x00};
  Bytes link(12, 0);
  platform::StoreU32Le(link, 0, 40);
  platform::StoreU32Le(link, 4, 31);
  platform::StoreU16Le(link, 8, 1);
  root.insert(root.end(), link.begin(), link.end());
  const std::string first = "CREATE VIEW v AS SELECT 1";
  const std::map<uint32_t, Page> pages = {
      {20, DataPage(20, kSysobjvaluesId,
                    {ValueRow(1, 301, 2, Ansi(first)), ValueRow(1, 302, 2, root, true),
                     ValueRow(1, 303, 2, Ansi("CREATE VIEW w AS SELECT 2"))})},
  };
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "not stopped");
    task.InitTaskFiles();
    task.ResetTask();
    task.ClearStop();
    status.Clear();
    status.onLine = [&](const engine::TaskStatus& s) {
      if (stop && s.code == engine::TaskStatusCode::Error) task.RequestStop();
    };
    Open(2008, pages, {20}, SysobjvaluesColumns(),
         {Module(301, engine::kView, "v"), Module(302, engine::kView, "x"), Module(303, engine::kView, "w")});
    task.LoadModuleTexts();
    EXPECT_EQ(TextOf(Find(301)), first);
    EXPECT_FALSE(HasText(Find(302)));
    EXPECT_EQ(HasText(Find(303)), !stop);
    ASSERT_EQ(status.Errors().size(), 1u);
    EXPECT_EQ(status.Errors()[0].rfind("读取大数据失败", 0), 0u) << status.Errors()[0];
    if (stop) {
      EXPECT_EQ(ScriptBytes().size(), engine::kModuleTextHeaderSize + first.size());
    }
  }
  status.onLine = nullptr;
  task.ClearStop();
}

// A text whose tree breaks at a page that cannot be read keeps what came
// before the break; one whose tree links a piece twice keeps nothing.
TEST_F(ModuleTextTest, ATextCutShortKeepsItsBeginning) {
  PageBuilder lob;
  lob.Type(engine::kTextMixPage).PageId(30).AddRecord(LobFragment(Ansi("CREATE VIEW c AS "))).AddRecord(
      LobFragment(Ansi("SELECT 1")));
  const std::map<uint32_t, Page> pages = {
      // Page 31 is not written: its id does not match its place.
      {20, DataPage(20, kSysobjvaluesId,
                    {ValueRow(1, 301, 2, InRowRoot({{30, 0}, {31, 0}, {30, 1}}), true),
                     ValueRow(1, 302, 2, InRowRoot({{30, 0}, {30, 0}}), true)})},
      {30, lob.Build()},
  };
  Open(2008, pages, {20}, SysobjvaluesColumns(), {Module(301, engine::kView, "c"), Module(302, engine::kView, "d")});
  task.LoadModuleTexts();
  EXPECT_EQ(TextOf(Find(301)), "CREATE VIEW c AS ");
  EXPECT_FALSE(HasText(Find(302)));
  EXPECT_EQ(status.Errors(), (std::vector<std::string>{"读取大数据失败 -> [sysobjvalues][imageval] 253952, 已恢复 17 字节",
                                                       "读取大数据失败 -> [sysobjvalues][imageval] 245760"}));
}

TEST_F(ModuleTextTest, DamagedRecordsReadBackAsNoText) {
  Open(2000, {}, {}, SyscommentsColumns(), {});
  auto put = [&](int64_t at, int32_t st, int64_t total, const Bytes& text) {
    Bytes b(12, 0);
    platform::StoreU32Le(b, 0, static_cast<uint32_t>(st));
    platform::StoreU64Le(b, 4, static_cast<uint64_t>(total));
    b.insert(b.end(), text.begin(), text.end());
    ASSERT_TRUE(task.moduleTextFile.file.WriteAt(at, b).ok());
  };
  put(0, 2, 17, Bytes{'a', 'b', 'c', 0, 'd'});  // a zero ends the text
  put(17, 0, 12 + 6, Utf16("xyz"));    // UTF-16
  put(35, 2, 12 + 100, Ansi("short"));  // runs past the file's end
  put(52, 2, 0xC800000 + 13, Ansi("x"));
  put(65, 2, 11, {});
  put(77, 2, -5, {});
  std::string text;
  EXPECT_TRUE(task.ReadModuleText(0, text));
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(task.ReadModuleText(17, text));
  EXPECT_EQ(text, "xyz");
  for (int64_t at : {int64_t{35}, int64_t{52}, int64_t{65}, int64_t{77}, int64_t{-1}, int64_t{1000},
                     engine::kNoModuleText}) {
    SCOPED_TRACE(at);
    text = "stale";
    EXPECT_FALSE(task.ReadModuleText(at, text));
    EXPECT_EQ(text, "");
  }
}

TEST_F(ModuleTextTest, FindObjectByNameIsExactAndTakesTheFirst) {
  Open(2000, {}, {}, SyscommentsColumns(), {Module(7, engine::kView, "Orders"), Module(8, engine::kView, "orders"),
                                             Module(9, engine::kView, "Orders")});
  ASSERT_NE(engine::FindObjectByName(task, "orders"), nullptr);
  EXPECT_EQ(engine::FindObjectByName(task, "orders")->objectId, 8u);
  EXPECT_EQ(engine::FindObjectByName(task, "Orders")->objectId, 7u);
  EXPECT_EQ(engine::FindObjectByName(task, "syscomments")->objectId, kSyscommentsId);
  EXPECT_EQ(engine::FindObjectByName(task, "Order"), nullptr);
}

}  // namespace
