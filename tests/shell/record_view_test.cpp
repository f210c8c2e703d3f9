// The record view and the object tree, driven through the main window with
// a stand-in catalog engine: the parse worker fills the tree from the
// engine's objects, a selection shows a table's rows batch by batch, a
// module's text or a user type.
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTreeWidget>
#include <atomic>
#include <map>

#include "engine/catalog_engine.h"
#include "engine/module_text.h"
#include "platform/byte_reader.h"
#include "platform/text.h"
#include "shell/object_tree.h"
#include "shell/tarvesh_view.h"
#include "shell/task_info_dlg.h"
#include "shell_fixture.h"
#include "support/page_builder.h"
#include "tree_fixture.h"

namespace {

using engine::ObjectInfo;
using shell::TreeCategory;
using shell_test::PumpUntil;

engine::NameBuffer N(const char* utf8) { return platform::Utf8ToUtf16Le(utf8); }

engine::ColumnInfo IntColumn(uint32_t cid, const char* name) {
  engine::ColumnInfo c;
  c.cid = c.hid = cid;
  c.xtype = 56;
  c.length = 4;
  c.name = N(name);
  c.type = N("int");
  return c;
}

ObjectInfo Object(uint16_t type, const char* name, int64_t recordCount, int64_t pages = 0, const char* owner = "") {
  ObjectInfo o;
  o.type = type;
  o.name = N(name);
  o.owner = N(owner);
  o.recordCount = recordCount;
  o.dataPageCount = pages;
  if (!engine::IsModuleKind(type)) {
    // Slot 1 holds no usable column: the list shows "id" and "val" only.
    o.columns.push_back(IntColumn(1, "id"));
    o.columns.push_back(engine::ColumnInfo{});
    o.columns.back().cid = 2;
    o.columns.push_back(IntColumn(3, "val"));
  }
  return o;
}

// What the stand-in engine builds, in list order.
void BuildObjects(engine::CTaskContext& task) {
  task.objects.push_back(Object(engine::kUserTable, "authors", 23, 20));     // [0] 用户表
  task.objects.push_back(Object(engine::kUserTable, "empty", 0));            // [1] 空表
  task.objects.back().catalogRowCount = 0;                                   //     by its catalog too
  task.objects.push_back(Object(engine::kInternalTable, "qds", 5, 1));       // [2] 用户表
  task.objects.push_back(Object(engine::kSystemTable, "sysobjects", 100));   // [3] 系统表
  task.objects.push_back(Object(engine::kNameLost, "lost", 7));              // [4] 隐藏对象
  task.objects.push_back(Object(engine::kUnusable, "broken", 2));            // [5] 损坏表
  task.objects.push_back(Object(engine::kView, "v1", 0));                    // 用户视图, key 0
  task.objects.push_back(Object(engine::kProcedure, "p1", 12));              // 存储过程, key 12
  task.objects.push_back(Object(engine::kScalarFunction, "f1", 40));         // 自定义函数
  task.objects.push_back(Object(engine::kTrigger, "tr1", 80));               // 触发器
  task.objects.push_back(Object(engine::kObjectNotSet, "unset", 1));         // no item
  task.objects.push_back(Object(0x204B, "pk", 1));                           // 'K ': no item
  task.objects.push_back(Object(engine::kUserTable, "a[b", 3, 1, "sales"));  // [12] 用户表
  task.objects.push_back(Object(engine::kUserTable, "unread", 0));           // [13] 损坏表: its catalog
  task.objects.back().catalogRowCount = 6;                                   //      counts 6, none read
  engine::UserTypeInfo phone;
  phone.typeName = "phone";
  phone.baseTypeName = "varchar";
  task.userTypes.push_back(phone);
}

// A batch holds one row per data-page position: (position, position * 10).
// A gate lets a test hold a read while it acts on the window.
struct EngineState {
  std::atomic<bool> hold{false};
  std::atomic<bool> inRead{false};
  std::atomic<int> reads{0};
  std::atomic<bool> stopInRun{false};  // the run is stopped as by the stop command
  std::atomic<bool> holdRun{false};    // the run waits while this is set
  std::atomic<bool> inRun{false};
  std::atomic<int> skippedPages{0};    // what each batch read says it skipped
  std::atomic<int> rowlessRecords{0};  // records each batch read found it could not turn into rows
  std::atomic<bool> compressed{false};  // the "val" values come from compressed records
  std::atomic<int> missingValues{0};   // rows of each batch whose "val" its record lacked
};
EngineState* g_state = nullptr;

class StandInEngine : public shell_test::StandInEngineBase {
 public:
  explicit StandInEngine(engine::CTaskContext& task) : StandInEngineBase(task, &::BuildObjects) {}
  void Run(engine::RunMode) override {
    g_state->inRun = true;
    while (g_state->holdRun.load()) std::this_thread::yield();
    g_state->inRun = false;
    if (g_state->stopInRun) task_.RequestStop();
  }
  void ReadObjectRows(ObjectInfo& object, engine::RowReadCursor& cursor) override {
    g_state->inRead = true;
    while (g_state->hold.load()) std::this_thread::yield();
    ++g_state->reads;
    const int64_t batch = task_.settings.dataPagesPerBatch;
    const int64_t end = batch > 0 ? std::min(cursor.firstPageWanted + batch, object.dataPageCount)
                                  : object.dataPageCount;
    for (int64_t p = cursor.firstPageWanted; p < end; ++p) {
      engine::Row row;
      const bool lacksVal = p - cursor.firstPageWanted < g_state->missingValues;
      for (auto [index, value] : {std::pair<uint32_t, int64_t>{0, p}, {2, p * 10}}) {
        uint8_t bytes[4];
        platform::StoreU32Le(bytes, 0, static_cast<uint32_t>(value));
        engine::ColumnValue v;
        v.columnIndex = index;
        if (index == 2 && lacksVal) {
          v.flags = engine::ColumnValue::kNull | engine::ColumnValue::kMissing;
          row.Append(v, {});
        } else {
          if (index == 2 && g_state->compressed) v.flags = engine::ColumnValue::kCompressed;
          row.Append(v, bytes);
        }
      }
      task_.rows.push_back(std::move(row));
    }
    cursor.counter = end - cursor.firstPageWanted;
    cursor.skippedPages += g_state->skippedPages;
    cursor.skippedRecords += g_state->rowlessRecords;
    cursor.rowlessRecords += g_state->rowlessRecords;
    g_state->inRead = false;
  }

};

std::unique_ptr<engine::CatalogEngine> MakeStandIn(engine::CTaskContext& task, int) {
  return std::make_unique<StandInEngine>(task);
}

class RecordViewTest : public shell_test::TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    g_state = &state;
  }
  void TearDown() override {
    state.hold = false;
    state.holdRun = false;
    TreeFixture::TearDown();
    g_state = nullptr;
  }

  void Parse(const std::string& taskFolder = {}) { ParseWith(&MakeStandIn, taskFolder); }
  std::vector<std::string> Headers() {
    std::vector<std::string> out;
    for (const QString& s : view->recordModel()->columns()) out.push_back(s.toStdString());
    return out;
  }
  std::string Cell(int row, int column) {
    return view->recordModel()->index(row, column).data().toString().toStdString();
  }
  int Rows() { return view->recordModel()->rowCount(); }
  // The record view as at the start: no object, no rows, the one heading
  // "Information", no page bar.
  void ExpectNothingShown() {
    EXPECT_EQ(view->shownObject(), nullptr);
    EXPECT_EQ(Headers(), (std::vector<std::string>{"Information"}));
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(view->pageBarVisible());
    EXPECT_TRUE(view->pageBar()->isHidden());
    EXPECT_EQ(view->pageBar()->position().toStdString(), "");
  }
  QPushButton* PageButton(const char* id) { return view->pageBar()->findChild<QPushButton*>(id); }
  void SetBatch(int32_t pages) {
    engine::TaskSettings s = frame->CurrentSettings();
    s.dataPagesPerBatch = pages;
    frame->StoreSettings(s);
  }

  EngineState state;
};

TEST_F(RecordViewTest, ParseFillsTheTreeByCategoryWithTextsAndCounts) {
  Parse();
  EXPECT_EQ(frame->taskInfoDlg()->taskText().toStdString(), "SQL2012 1 " + mdf);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"信息:解析管理信息...", "信息:解析数据库任务完成"}));

  const std::pair<TreeCategory, std::vector<std::string>> want[] = {
      {TreeCategory::UserTables,
       {"dbo.authors [0] (23 Record)", "dbo.qds [2] (5 Record)", "sales.a[b [12] (3 Record)"}},
      {TreeCategory::EmptyTables, {"dbo.empty [1] (0 Record)"}},
      {TreeCategory::SystemTables, {"dbo.sysobjects [3] (100 Record)"}},
      {TreeCategory::HiddenObjects, {"dbo.lost [4] (7 Record)"}},
      {TreeCategory::DamagedTables, {"dbo.broken [5] (2 Record)", "dbo.unread [13] (0 Record)"}},
      // A module's key is the offset of its text in kxd.script; the stand-in
      // catalog has no text table, so no module has a text (-1).
      {TreeCategory::Views, {"dbo.v1 [-1]"}},
      {TreeCategory::Procedures, {"dbo.p1 [-1]"}},
      {TreeCategory::Triggers, {"dbo.tr1 [-1]"}},
      {TreeCategory::Functions, {"dbo.f1 [-1]"}},
      {TreeCategory::UserTypes, {"dbo.phone [0]"}},
  };
  for (const auto& [category, items] : want) {
    SCOPED_TRACE(static_cast<int>(category));
    EXPECT_EQ(Children(category), items);
    EXPECT_EQ(view->counter(category), static_cast<int64_t>(items.size()));
  }
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(),
            "用户有记录表<3>  用户空表<1>  系统表<1>  隐藏对象<1>  损坏表<2> 视图<1> 存储过程<1> 函数<1> 触发器<1> "
            "自定义类型<1>");

  // The table none of whose rows could be read keeps its kind.
  ASSERT_NE(view->TreeObject(13), nullptr);
  EXPECT_EQ(view->TreeObject(13)->type, engine::kUserTable);

  // A second task empties the tree before it fills it again.
  Parse();
  EXPECT_EQ(Children(TreeCategory::UserTables).size(), 3u);
  EXPECT_EQ(view->counter(TreeCategory::UserTables), 3);
}

// A task that fails or is stopped never ends with the "完成" line.
TEST_F(RecordViewTest, AFailedOrStoppedTaskSaysSo) {
  struct Case {
    const char* name;
    bool missingFolder;
    bool stop;
    std::vector<std::string> lines;
    size_t userTables;
  };
  const std::string missing = dir.File("no such folder");
  const Case kCases[] = {
      {"task folder missing", true, false, {"错误:建立任务文件失败 -> " + missing + "/kxd.tak", "错误:解析数据库任务失败"}, 0},
      // A stopped task shows what it found.
      {"stopped", false, true, {"错误:解析数据库任务已停止"}, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Parse();  // a previous task whose items must go
    state.stopInRun = c.stop;
    const int before = LogRows();
    Parse(c.missingFolder ? missing : std::string());
    state.stopInRun = false;
    frame->task().ClearStop();
    EXPECT_EQ(LogLines(before), c.lines);
    EXPECT_EQ(Children(TreeCategory::UserTables).size(), c.userTables);
  }
}

// A new task starts from empty views: while it runs nothing of the previous
// task is shown (its table's headings and page bar, its ticks, its counts),
// and its objects, which the new task frees, are out of reach.
TEST_F(RecordViewTest, ANewTaskStartsFromEmptyViews) {
  Parse();
  Select(Category(TreeCategory::UserTables)->child(0));
  ASSERT_NE(view->shownObject(), nullptr);
  ASSERT_EQ(view->pageBar()->position().toStdString(), "0 / 20  8(Rows)");
  // 数据信息 ticks its categories and their items; the root ticks alone.
  frame->dataGroupItem()->setCheckState(0, Qt::Checked);
  frame->treeRoot()->setCheckState(0, Qt::Checked);
  ASSERT_EQ(Category(TreeCategory::UserTables)->child(0)->checkState(0), Qt::Checked);

  state.holdRun = true;
  StartParseWith(&MakeStandIn);
  ASSERT_TRUE(PumpUntil([&] { return state.inRun.load(); }));
  QCoreApplication::processEvents();
  ExpectNothingShown();
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(), "");
  for (QTreeWidgetItem* item : {frame->treeRoot(), frame->dataGroupItem(), frame->managementGroupItem()})
    EXPECT_EQ(item->checkState(0), Qt::Unchecked) << item->text(0).toStdString();
  for (int c = 0; c < shell::kTreeCategoryCount; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Category(static_cast<TreeCategory>(c))->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Category(static_cast<TreeCategory>(c))->childCount(), 0);
    EXPECT_EQ(view->counter(static_cast<TreeCategory>(c)), 0);
  }
  state.holdRun = false;
  ASSERT_TRUE(WaitIdle());

  // The new task's items come unticked, and the result line counts them.
  EXPECT_EQ(Category(TreeCategory::UserTables)->child(0)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(),
            "用户有记录表<3>  用户空表<1>  系统表<1>  隐藏对象<1>  损坏表<2> 视图<1> 存储过程<1> 函数<1> 触发器<1> "
            "自定义类型<1>");
  EXPECT_EQ(view->shownObject(), nullptr);
  EXPECT_EQ(Rows(), 0);
  const int reads = state.reads;
  for (const char* id : {"1252", "1253", "1254", "1255"}) PageButton(id)->click();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(state.reads, reads);
  // The new task's items refer to the new objects.
  Select(Category(TreeCategory::UserTables)->child(0));
  EXPECT_EQ(view->shownObject(), &frame->task().objects.front());
  EXPECT_EQ(Rows(), 8);
}

// A batch says what it lost once: not again what the table's count said
// when the task was opened (its line came then), but what only a read finds.
TEST_F(RecordViewTest, ABatchThatLostDataSaysSo) {
  struct Case {
    const char* name;
    int skippedPages;
    int countedSkippedPages;  // what the count at the opening passed over, and said
    int rowlessRecords;
    int missingValues;
    std::string line;  // "" none
  };
  const Case kCases[] = {
      {"skipped pages", 2, 0, 0, 0, "错误:[dbo.authors] 跳过未通过检查的数据页 2 个, 记录 0 条"},
      {"pages the count said", 2, 2, 0, 0, ""},
      {"pages beyond those the count said", 3, 2, 0, 0, "错误:[dbo.authors] 跳过未通过检查的数据页 1 个, 记录 0 条"},
      {"records only a read finds", 2, 2, 1, 0, "错误:[dbo.authors] 跳过未通过检查的数据页 0 个, 记录 1 条"},
      {"values the records lacked", 0, 0, 0, 3, "错误:[dbo.authors] 缺失的定长列值 3 个 (显示为 NULL)"},
      {"values the records lacked, pages the count said", 1, 1, 0, 3,
       "错误:[dbo.authors] 缺失的定长列值 3 个 (显示为 NULL)"},
      {"both", 1, 0, 0, 2, "错误:[dbo.authors] 跳过未通过检查的数据页 1 个, 记录 0 条; 缺失的定长列值 2 个 (显示为 NULL)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Parse();
    frame->task().objects.front().skippedPages = c.countedSkippedPages;
    state.skippedPages = c.skippedPages;
    state.rowlessRecords = c.rowlessRecords;
    state.missingValues = c.missingValues;
    const int before = LogRows();
    Select(Category(TreeCategory::UserTables)->child(0));
    std::vector<std::string> lines = {"信息:正在解析表记录...", "信息:解析表记录任务完成"};
    if (!c.line.empty()) lines.insert(lines.begin() + 1, c.line);
    EXPECT_EQ(LogLines(before), lines);
    ASSERT_EQ(Rows(), 8) << "the rows found are shown";
    for (int r = 0; r < 8; ++r) EXPECT_EQ(Cell(r, 1), r < c.missingValues ? "NULL" : std::to_string(r * 10)) << r;
  }
}

TEST_F(RecordViewTest, ABatchWithUndecodedCompressedValuesSaysSo) {
  Parse();
  state.compressed = true;
  // "val" as a decimal column: no decoding of its stored form is known.
  frame->task().objects.front().columns[2].xtype = 106;
  const int before = LogRows();
  Select(Category(TreeCategory::UserTables)->child(0));
  EXPECT_EQ(LogLines(before),
            (std::vector<std::string>{"信息:正在解析表记录...",
                                      "错误:[dbo.authors] 压缩记录中的列值无法解码, 以十六进制显示: val (decimal)",
                                      "信息:解析表记录任务完成"}));
  ASSERT_EQ(Rows(), 8);
  EXPECT_EQ(Cell(1, 0), "1");
  EXPECT_EQ(Cell(1, 1), "0x0A000000") << "the stored bytes";
}

// "val" given another type, under which its values (the int r * 10) are
// shown otherwise: the batch names the column in a line.
TEST_F(RecordViewTest, ABatchWithValuesShownOtherwiseSaysSo) {
  struct Case {
    const char* name;
    uint8_t xtype;
    uint16_t length;
    uint8_t prec;
    uint8_t scale;
    const char* line;
    const char* cells[3];  // of val in rows 0 to 2
  };
  const Case kCases[] = {
      // The first byte of the int is the decimal's sign byte, which no
      // decimal has above 1 (row 0 holds 0): the stored bytes.
      {"out of a decimal(4,2)'s range", 106, 5, 4, 2,
       "错误:[dbo.authors] 列值超出其类型的范围, 以十六进制显示: val (decimal) 7 个", {"0", "0x0A000000", "0x14000000"}},
      // A byte and three zeros: up to the zero.
      {"a char(4) holding zeros", 175, 4, 0, 0,
       "信息:[dbo.authors] 列值中含有零字符, 显示到第一个零字符为止: val (char) 8 个", {"", "\n", "\x14"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Parse();
    engine::ColumnInfo& val = frame->task().objects.front().columns[2];
    val.xtype = c.xtype;
    val.length = c.length;
    val.prec = c.prec;
    val.scale = c.scale;
    const int before = LogRows();
    Select(Category(TreeCategory::UserTables)->child(0));
    EXPECT_EQ(LogLines(before), (std::vector<std::string>{"信息:正在解析表记录...", c.line, "信息:解析表记录任务完成"}));
    ASSERT_EQ(Rows(), 8);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Cell(r, 1), c.cells[r]) << r;
  }
}

TEST_F(RecordViewTest, TablePagesThroughItsBatches) {
  Parse();
  const int before = LogRows();
  Select(Category(TreeCategory::UserTables)->child(0));  // authors, 20 page positions
  EXPECT_EQ(view->shownObject(), &frame->task().objects.front());
  EXPECT_EQ(LogLines(before), (std::vector<std::string>{"信息:正在解析表记录...", "信息:解析表记录任务完成"}));
  EXPECT_EQ(Headers(), (std::vector<std::string>{"id", "val"}));
  EXPECT_EQ(view->recordList()->columnWidth(0), 100);
  EXPECT_TRUE(view->pageBarVisible());
  EXPECT_FALSE(view->pageBar()->isHidden());
  EXPECT_EQ(view->pageBar()->height(), shell::CTarveshView::kPageBarHeight);
  ASSERT_EQ(Rows(), 8);
  EXPECT_EQ(Cell(0, 0), "0");
  EXPECT_EQ(Cell(7, 0), "7");
  EXPECT_EQ(Cell(7, 1), "70");
  EXPECT_EQ(view->pageBar()->position().toStdString(), "0 / 20  8(Rows)");

  struct Step {
    const char* button;
    int64_t wantFirst;
    const char* wantFirstCell;
  };
  const Step steps[] = {
      {"1252", 0, "0"},    // 首页 at 0: nothing
      {"1253", 0, "0"},    // 上一页 at 0: nothing
      {"1254", 8, "8"},    // 下一页
      {"1254", 16, "16"},
      {"1254", 16, "16"},  // 16 + 8 is not below 20: nothing
      {"1255", 12, "12"},  // 最后一页: 20 - 8, not rounded to the batch
      {"1253", 4, "4"},
      {"1253", 0, "0"},
      {"1255", 12, "12"},
      {"1252", 0, "0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.button) + " -> " + std::to_string(s.wantFirst));
    PageButton(s.button)->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(view->firstPageWanted(), s.wantFirst);
    EXPECT_EQ(Cell(0, 0), s.wantFirstCell);
  }
  EXPECT_EQ(view->pageBar()->position().toStdString(), "0 / 20  8(Rows)");
  PageButton("1255")->click();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(view->pageBar()->position().toStdString(), "12 / 20  8(Rows)");
}

TEST_F(RecordViewTest, PageButtonsRefuseWhileBusy) {
  Parse();
  Select(Category(TreeCategory::UserTables)->child(0));
  std::atomic<bool> release{false};
  ASSERT_TRUE(frame->StartJob("test", [&] {
    while (!release.load()) std::this_thread::yield();
  }));
  const int before = LogRows();
  const int reads = state.reads;
  for (const char* id : {"1254", "1255"}) PageButton(id)->click();
  // 首页 and 上一页 at page 0 do nothing, busy or not.
  for (const char* id : {"1252", "1253"}) PageButton(id)->click();
  EXPECT_EQ(LogLines(before), (std::vector<std::string>{"错误:请等待其他任务完成...", "错误:请等待其他任务完成..."}));
  release = true;
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(state.reads, reads);
  EXPECT_EQ(view->firstPageWanted(), 0);
}

TEST_F(RecordViewTest, BatchZeroListsTheWholeTableWithoutThePageBar) {
  SetBatch(0);
  Parse();
  const int before = LogRows();
  Select(Category(TreeCategory::UserTables)->child(0));
  EXPECT_FALSE(view->pageBarVisible());
  EXPECT_TRUE(view->pageBar()->isHidden());
  EXPECT_EQ(view->recordList()->height(), view->height());
  EXPECT_EQ(Rows(), 20);
  EXPECT_EQ(LogLines(before), (std::vector<std::string>{"信息:正在解析表记录...", "信息:[authors]总记录数: 20",
                                                        "信息:解析表记录任务完成"}));
}

TEST_F(RecordViewTest, ATableWithABracketInItsNameOpens) {
  Parse();
  Select(Category(TreeCategory::UserTables)->child(2));  // sales.a[b [12] (3 Record)
  EXPECT_EQ(view->shownObject(), view->TreeObject(12));
  EXPECT_NE(view->shownObject(), nullptr);
  EXPECT_EQ(Rows(), 1);
}

// A leaf of the tree whose rows are not shown empties the record view, so
// that no earlier table's rows and headings stand under its name: an item of
// 损坏表 (which also says why it shows nothing), an empty category, and items
// whose number names no object of the tree (typed or stale).
TEST_F(RecordViewTest, ItemsThatShowNothingEmptyTheView) {
  Parse();
  QTreeWidgetItem* authors = Category(TreeCategory::UserTables)->child(0);
  delete Category(TreeCategory::Functions)->takeChild(0);
  auto* typed = new QTreeWidgetItem(Category(TreeCategory::UserTables), {"dbo.x [999] (1 Record)"});
  auto* negative = new QTreeWidgetItem(Category(TreeCategory::SystemTables), {"dbo.y [-1] (1 Record)"});
  auto* noNumber = new QTreeWidgetItem(Category(TreeCategory::HiddenObjects), {"dbo.z (1 Record)"});
  auto* badType = new QTreeWidgetItem(Category(TreeCategory::UserTypes), {"dbo.t [7]"});
  struct Case {
    const char* name;
    QTreeWidgetItem* item;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"a damaged table", Category(TreeCategory::DamagedTables)->child(0),
       {"信息:[dbo.broken] 的记录不能读取: 原因见上面以 [dbo.broken] 开头的错误行"}},
      {"an empty category", Category(TreeCategory::Functions), {}},
      {"a number beyond the objects", typed, {}},
      {"a negative number", negative, {}},
      {"no number", noNumber, {}},
      {"a user type number beyond the types", badType, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Select(authors);
    ASSERT_EQ(Rows(), 8);
    ASSERT_TRUE(view->pageBarVisible());
    const int reads = state.reads;
    const int before = LogRows();
    Select(c.item);
    EXPECT_EQ(state.reads, reads);
    ExpectNothingShown();
    EXPECT_EQ(LogLines(before), c.lines);
  }
  EXPECT_EQ(view->TreeObject(14), nullptr);
  EXPECT_EQ(view->TreeObject(-5), nullptr);
  EXPECT_EQ(view->TreeUserType(1), nullptr);

  // A category with children stands for no object: the view keeps what it shows.
  Select(authors);
  Select(Category(TreeCategory::UserTables));
  EXPECT_EQ(view->shownObject(), &frame->task().objects.front());
  EXPECT_EQ(Rows(), 8);
  // The empty table is a real table: its (empty) batch is read and shown.
  const int reads = state.reads;
  Select(Category(TreeCategory::EmptyTables)->child(0));
  EXPECT_EQ(state.reads, reads + 1);
  EXPECT_EQ(Headers(), (std::vector<std::string>{"id", "val"}));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(RecordViewTest, SelectionWhileBusyIsIgnoredAndUndone) {
  Parse();
  QTreeWidgetItem* authors = Category(TreeCategory::UserTables)->child(0);
  Select(authors);
  std::atomic<bool> release{false};
  ASSERT_TRUE(frame->StartJob("test", [&] {
    while (!release.load()) std::this_thread::yield();
  }));
  const int reads = state.reads;
  const int before = LogRows();
  tree->setCurrentItem(Category(TreeCategory::SystemTables)->child(0));
  EXPECT_EQ(tree->currentItem(), authors);
  EXPECT_TRUE(authors->isSelected());
  EXPECT_EQ(LogRows(), before);  // no message
  release = true;
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(state.reads, reads);
  EXPECT_EQ(view->shownObject(), &frame->task().objects.front());
  // Once free, the same selection is taken.
  Select(Category(TreeCategory::SystemTables)->child(0));
  EXPECT_EQ(state.reads, reads + 1);
}

TEST_F(RecordViewTest, ModuleTextAndUserType) {
  Parse();
  Select(Category(TreeCategory::UserTables)->child(0));
  ASSERT_TRUE(view->pageBarVisible());

  const int before = LogRows();
  Select(Category(TreeCategory::Procedures)->child(0));
  EXPECT_FALSE(view->pageBarVisible());
  EXPECT_EQ(Headers(), (std::vector<std::string>{"内容"}));
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0), "");
  // The stand-in catalog has no text table: the empty pane is explained.
  EXPECT_EQ(LogLines(before), (std::vector<std::string>{
                                  "信息:正在解析管理信息...",
                                  "信息:[dbo.p1] 模块的文本不能读取: 存放模块文本的系统表 sysobjvalues 的表定义已丢失",
                                  "信息:解析管理信息任务完成"}));

  Select(Category(TreeCategory::UserTypes)->child(0));
  EXPECT_EQ(Headers(), (std::vector<std::string>{"自定义类型", "系统类型"}));
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0), "phone");
  EXPECT_EQ(Cell(0, 1), "varchar");
  // Two halves of the list's client width.
  EXPECT_EQ(view->recordList()->columnWidth(0), view->recordList()->columnWidth(1));
  EXPECT_GT(view->recordList()->columnWidth(0), 0);
}

// A module's text can be read whole in the record view: its long lines wrap
// at the list's width and its row holds every wrapped line, and a text taller
// than the list scrolls to its end. A table shown afterwards keeps its rows
// one line high.
TEST_F(RecordViewTest, AModuleTextReadsWhole) {
  Parse();
  frame->show();
  std::string text;
  for (int line = 0; line < 60; ++line)
    text += "select col_" + std::to_string(line) + std::string(" , other_column_of_a_long_select_list") + " from t\n";
  text += std::string(400, 'w') + " end";  // a line longer than the list, without a blank
  // A record of kxd.script at offset 0: status (ANSI text), length with the
  // 12-byte header, the text.
  std::vector<uint8_t> record(engine::kModuleTextHeaderSize + text.size());
  platform::StoreU32Le(record, 0, engine::kModuleTextAnsi);
  platform::StoreU64Le(record, 4, record.size());
  std::copy(text.begin(), text.end(), record.begin() + engine::kModuleTextHeaderSize);
  ASSERT_EQ(frame->task().moduleTextFile.file.WriteAt(0, record).bytes, static_cast<int64_t>(record.size()));
  Select(new QTreeWidgetItem(Category(TreeCategory::Procedures), {"dbo.long [0]"}));
  ASSERT_EQ(Rows(), 1);
  ASSERT_EQ(Cell(0, 0), text);

  QTableView* list = view->recordList();
  const int width = list->columnWidth(0);
  EXPECT_EQ(width, list->viewport()->width());
  EXPECT_GT(list->fontMetrics().horizontalAdvance(QString(400, 'w')), width) << "a line longer than the list";
  EXPECT_GE(list->rowHeight(0), shell_test::WrappedHeight(*list, width, QString::fromStdString(text)));
  ASSERT_GT(list->rowHeight(0), list->viewport()->height());
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  EXPECT_GE(list->verticalScrollBar()->value() + list->viewport()->height(), list->rowHeight(0))
      << "the end of the text can be scrolled to";

  Select(Category(TreeCategory::UserTables)->child(0));
  ASSERT_EQ(Rows(), 8);
  EXPECT_EQ(list->rowHeight(0), list->verticalHeader()->defaultSectionSize());
}

TEST_F(RecordViewTest, CheckBoxesPassTheirStateDown) {
  Parse();
  QTreeWidgetItem* data = frame->dataGroupItem();
  data->setCheckState(0, Qt::Checked);
  for (int c = 0; c < 5; ++c) {
    QTreeWidgetItem* category = Category(static_cast<TreeCategory>(c));
    EXPECT_EQ(category->checkState(0), Qt::Checked);
    for (int i = 0; i < category->childCount(); ++i) EXPECT_EQ(category->child(i)->checkState(0), Qt::Checked);
  }
  EXPECT_EQ(Category(TreeCategory::Views)->checkState(0), Qt::Unchecked);
  data->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(Category(TreeCategory::UserTables)->child(0)->checkState(0), Qt::Unchecked);
  // The root's box changes alone.
  frame->treeRoot()->setCheckState(0, Qt::Checked);
  EXPECT_EQ(data->checkState(0), Qt::Unchecked);
}

TEST_F(RecordViewTest, DeviceMenuGreysItemsByWhatWasClicked) {
  Parse();
  for (QTreeWidgetItem* item : {frame->treeRoot(), frame->dataGroupItem(), frame->managementGroupItem()})
    EXPECT_EQ(frame->MakeDeviceMenu(item), nullptr);
  struct Case {
    const char* name;
    QTreeWidgetItem* item;
    std::vector<int> greyed;
  };
  const Case cases[] = {
      {"table category", Category(TreeCategory::DamagedTables), {32806}},
      {"module category", Category(TreeCategory::Views), {32803, 32804, 32806, 32812}},
      {"user types", Category(TreeCategory::UserTypes), {32803, 32804, 32806, 32812}},
      {"object item", Category(TreeCategory::UserTables)->child(0), {32802, 32803, 32804, 32812}},
      {"module item", Category(TreeCategory::Procedures)->child(0), {32802, 32803, 32804, 32812}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QMenu> menu = frame->MakeDeviceMenu(c.item);
    ASSERT_NE(menu, nullptr);
    std::vector<int> ids, greyed;
    for (QAction* a : menu->actions()) {
      ids.push_back(a->data().toInt());
      if (!a->isEnabled()) greyed.push_back(a->data().toInt());
    }
    EXPECT_EQ(ids, (std::vector<int>{32802, 32803, 32804, 32806, 32812, 32825}));
    EXPECT_EQ(greyed, c.greyed);
  }
}

// A right click selects the item, which starts showing it before the menu opens.
TEST_F(RecordViewTest, RightClickSelectsBeforeTheMenu) {
  Parse();
  frame->show();
  QTreeWidgetItem* item = Category(TreeCategory::UserTables)->child(0);
  tree->scrollToItem(item);
  bool shownWhenMenuOpened = false;
  QTimer::singleShot(0, [&] {
    shownWhenMenuOpened = view->shownObject() == &frame->task().objects.front();
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  frame->OnTreeRightClick(tree->visualItemRect(item).center());
  EXPECT_TRUE(shownWhenMenuOpened);
  EXPECT_EQ(tree->currentItem(), item);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Rows(), 8);
}

// A user or internal table goes under 空表 only when it is empty by its
// catalog as well; one whose catalog counts rows of which none was read is a
// damaged table. Other kinds keep their categories whatever the counts.
TEST(ObjectTreeTextTest, CategoryOfATableByWhatWasReadAndWhatTheCatalogCounts) {
  struct Case {
    const char* name;
    uint16_t type;
    int64_t read;
    int64_t catalog;  // -1: the catalog gives no count (a table defined by hand) or lost it
    TreeCategory want;
    bool countLost = false;  // the catalog lost the table's count row
  };
  const Case kCases[] = {
      {"no count in the catalog", engine::kUserTable, 0, -1, TreeCategory::EmptyTables},
      {"empty by its catalog", engine::kUserTable, 0, 0, TreeCategory::EmptyTables},
      {"counted 6, none read", engine::kUserTable, 0, 6, TreeCategory::DamagedTables},
      {"count row lost, none read", engine::kUserTable, 0, -1, TreeCategory::DamagedTables, true},
      {"count row lost, rows read", engine::kUserTable, 3, -1, TreeCategory::UserTables, true},
      {"internal table counted 1, none read", engine::kInternalTable, 0, 1, TreeCategory::DamagedTables},
      {"fewer read than counted", engine::kUserTable, 5, 6, TreeCategory::UserTables},
      {"rows read, counted none", engine::kInternalTable, 2, 0, TreeCategory::UserTables},
      {"system table counted 6, none read", engine::kSystemTable, 0, 6, TreeCategory::SystemTables},
      {"system table count row lost, none read", engine::kSystemTable, 0, -1, TreeCategory::SystemTables, true},
      {"name lost, counted 6, none read", engine::kNameLost, 0, 6, TreeCategory::DamagedTables},
      {"name lost, count row lost, none read", engine::kNameLost, 0, -1, TreeCategory::DamagedTables, true},
      {"name lost, empty by its catalog", engine::kNameLost, 0, 0, TreeCategory::HiddenObjects},
      {"name lost, rows read", engine::kNameLost, 2, 6, TreeCategory::HiddenObjects},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ObjectInfo table = Object(c.type, "t", c.read);
    table.catalogRowCount = c.catalog;
    table.catalogCountLost = c.countLost;
    EXPECT_EQ(shell::CategoryOfObject(table), c.want);
  }
}

TEST(ObjectTreeTextTest, ReferenceIsReadFromTheLastBracket) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"dbo.t [12] (5 Record)", 12},
      {"dbo.a[b [3] (1 Record)", 3},
      {"dbo.v [ 40]", 40},
      {"dbo.v [-2]", -2},
      {"dbo.v [7x]", 7},
      {"dbo.v [x]", 0},
      {"dbo.v (1 Record)", std::nullopt},
      {"dbo.v [12", std::nullopt},
      {"用户表", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(shell::ParseItemReference(text), want);
  }
}

}  // namespace
