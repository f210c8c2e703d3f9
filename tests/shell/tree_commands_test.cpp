// The object tree's popup commands (sorts, find, structure, add table,
// remove) and the table-definition and find dialogs, driven through the
// main window with a stand-in catalog engine.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTreeWidget>
#include <fstream>
#include <map>

#include "engine/catalog_engine.h"
#include "engine/info_file.h"
#include "engine/table_definition.h"
#include "platform/byte_reader.h"
#include "platform/text.h"
#include "shell/add_table_dlg.h"
#include "shell/find_object_dlg.h"
#include "shell/info_file_dialogs.h"
#include "shell/object_tree.h"
#include "shell/report_ctrl.h"
#include "shell/table_struct_dlg.h"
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
// Builds a QString from UTF-8, used wherever a case holds non-ASCII text such as 用户表 or é, so the
// literal reaches the widgets as written.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A readable 4-byte int column. These field values come back as the expected cells of the
// structure and import checks ("56", "56", "4", "10", "0", "NOT NULL", "4"), where status 1 is
// shown as NOT NULL.
engine::ColumnInfo IntColumn(uint32_t cid, const char* name) {
  engine::ColumnInfo c;
  c.cid = c.hid = cid;
  c.xtype = 56;
  c.utype = 56;
  c.length = 4;
  c.prec = 10;
  c.offset = 4;
  c.status = 1;
  c.name = N(name);
  c.type = N("int");
  return c;
}

// recordCount is the number the tree shows in "(N Record)"; what reading actually returns comes
// from kRecords by objectId, so the two can differ.
ObjectInfo Object(uint32_t id, uint16_t type, const char* name, int64_t records, const char* owner = "dbo") {
  ObjectInfo o;
  o.objectId = id;
  o.type = type;
  o.name = N(name);
  o.owner = N(owner);
  o.recordCount = records;
  // Module kinds get no column, which is why the structure command on the procedure p1 leaves the
  // dialog unchanged.
  if (!engine::IsModuleKind(type)) o.columns.push_back(IntColumn(1, "id"));
  return o;
}

// The records each object id has in the stand-in's files.
const std::map<uint32_t, int64_t> kRecords = {{1, 5}, {2, 9}, {3, 1}, {6, 2}, {777, 4}};

// The position in task.objects is the "[n]" in each tree text: Zeta [0], alpha [1], Beta [2],
// sys.alpha [4], and a table added later is appended as [7]. The user table and the system table
// are both named alpha, so a find for ALPHA must choose between them, and a.b has 0 records so it
// lands under 空表. The phone type is the single 自定义类型 counted in the statistics line.
void BuildObjects(engine::CTaskContext& task) {
  task.objects.push_back(Object(1, engine::kUserTable, "Zeta", 5));           // 用户表
  task.objects.push_back(Object(2, engine::kUserTable, "alpha", 9));          // 用户表
  task.objects.push_back(Object(3, engine::kUserTable, "Beta", 1));           // 用户表
  task.objects.push_back(Object(4, engine::kUserTable, "a.b", 0));            // 空表
  task.objects.push_back(Object(5, engine::kSystemTable, "alpha", 10, "sys"));  // 系统表
  task.objects.push_back(Object(6, engine::kUnusable, "broken", 2));          // 损坏表
  task.objects.push_back(Object(7, engine::kProcedure, "p1", 12));            // 存储过程
  engine::UserTypeInfo phone;
  phone.typeName = "phone";
  phone.baseTypeName = "varchar";
  task.userTypes.push_back(phone);
}

// Counting gives an object's records and one page; reading gives one row per
// record whose id is its number.
class StandInEngine : public shell_test::StandInEngineBase {
 public:
  // The base is handed BuildObjects, so each parse fills the task's lists afresh from it; the ::
  // picks the free function of that name.
  explicit StandInEngine(engine::CTaskContext& task) : StandInEngineBase(task, &::BuildObjects) {}
  // Serves both counting and reading, told apart by cursor.mode. The record number is looked up by
  // objectId, so ids absent from kRecords (4, 5, 7) give 0, and an id that only the add-table
  // dialog supplies, such as 777, still gets 4.
  void ReadObjectRows(ObjectInfo& object, engine::RowReadCursor& cursor) override {
    ++reads;
    const auto it = kRecords.find(object.objectId);
    const int64_t records = it == kRecords.end() ? 0 : it->second;
    if (cursor.mode == engine::RowReadCursor::kCount) {
      // As the engines' walks do: a stop ends the count.
      if (task_.StopRequested()) return;
      // Each counting call adds the object's records and one data page, so a count of Zeta ends
      // with 5 records and 1 page.
      cursor.counter += records;
      ++object.dataPageCount;
      return;
    }
    // Rows are produced only for the first page; a request with firstPageWanted above 0 yields
    // nothing. Record r becomes one row whose only value is r as a little-endian u32, so Zeta
    // gives rows 0 to 4 and Rows() is 5.
    for (int64_t r = 0; cursor.firstPageWanted == 0 && r < records; ++r) {
      engine::Row row;
      uint8_t bytes[4];
      platform::StoreU32Le(bytes, 0, static_cast<uint32_t>(r));
      engine::ColumnValue v;
      row.Append(v, bytes);
      task_.rows.push_back(std::move(row));
    }
    // Marks the walk finished after a single call, so the caller does not ask again.
    cursor.done = 1;
  }
  // Shared by every instance and bumped on each count and each read. Tests take a snapshot before
  // a command and compare afterwards to show that the command loaded nothing.
  static inline int reads = 0;

};

// The int argument is not used; each call returns a new StandInEngine bound to the given task.
std::unique_ptr<engine::CatalogEngine> MakeStandIn(engine::CTaskContext& task, int) {
  return std::make_unique<StandInEngine>(task);
}

// A definition's four header texts, owner dbo and kind 用户表.
engine::InfoDefinition Header(std::u16string name, std::u16string objectId) {
  // Fills the four header texts an export writes for a dbo 用户表; the tests add columns and then
  // compare WriteInfo of the result byte for byte with the file on disk.
  engine::InfoDefinition d;
  d.name = std::move(name);
  d.objectId = std::move(objectId);
  d.owner = u"dbo";
  d.kind = u"用户表";
  return d;
}

// Reads the whole file in binary; a file that cannot be opened yields an empty vector, because the
// stream fails and both iterators compare equal at once.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TreeCommandsTest : public shell_test::TreeFixture {
 protected:
  // Each call rebuilds task.objects from BuildObjects, which the structure test relies on when it
  // parses again after a removal.
  void Parse() { ParseWith(&MakeStandIn); }
  // Looks only at the direct children of category c and needs the whole text to match; returns
  // nullptr when none does.
  QTreeWidgetItem* Item(TreeCategory c, const std::string& text) {
    for (int i = 0; i < Category(c)->childCount(); ++i)
      if (Category(c)->child(i)->text(0).toStdString() == text) return Category(c)->child(i);
    return nullptr;
  }
  // Runs a command while a job holds the busy flag.
  void WhileBusy(const std::function<void()>& command) {
    // The job spins until release is set, so the frame stays busy for the whole of command();
    // release then lets the job end and WaitIdle waits for the busy flag to clear. An ASSERT
    // failing here returns from this helper only.
    std::atomic<bool> release{false};
    ASSERT_TRUE(frame->StartJob("test", [&] {
      while (!release.load()) std::this_thread::yield();
    }));
    command();
    release = true;
    ASSERT_TRUE(WaitIdle());
  }
  // Rows currently held by the record view's model.
  int Rows() { return view->recordModel()->rowCount(); }
};

// ---------------------------------------------------------------------------
// Sorting

TEST(TreeSortTest, KeysAndOrder) {
  // want lists positions in texts in their sorted order; positions may be missing when a text has
  // no key.
  struct Case {
    const char* name;
    QStringList texts;
    shell::TreeSort sort;
    std::vector<int> want;
  };
  const QStringList example = {"dbo.Zeta [1] (5 Record)", "dbo.alpha [2] (9 Record)", "dbo.Beta [3] (1 Record)"};
  // Worked cases: by name, alpha, Beta, Zeta gives {1, 2, 0}; by count, 1, 5, 9 gives {2, 0, 1}.
  // abc and ABC tie with the owner ignored, so they keep their order behind aaa. é and É both
  // compare as é (0xE9), which sorts above z (0x7A), giving {2, 0, 4, 1, 3}. Texts without a name
  // or count key drop out of the result altogether.
  const Case cases[] = {
      {"by name, case ignored", example, shell::TreeSort::kByName, {1, 2, 0}},
      {"by record count", example, shell::TreeSort::kByRecordCount, {2, 0, 1}},
      {"equal names keep their order",
       {"dbo.abc [1] (3 Record)", "sales.ABC [2] (1 Record)", "dbo.aaa [3] (2 Record)"},
       shell::TreeSort::kByName,
       {2, 0, 1}},
      {"equal counts keep their order",
       {"dbo.b [1] (3 Record)", "dbo.a [2] (3 Record)", "dbo.c [3] (-1 Record)"},
       shell::TreeSort::kByRecordCount,
       {2, 0, 1}},
      {"a prefix comes first; code units compare unsigned",
       {Q("dbo.ab [1] (1 Record)"), Q("dbo.é [2] (1 Record)"), Q("dbo.a [3] (1 Record)"), Q("dbo.É [4] (1 Record)"),
        Q("dbo.z [5] (1 Record)")},
       shell::TreeSort::kByName,
       {2, 0, 4, 1, 3}},
      {"the name runs to the last bracket",
       {"dbo.a[b [1] (1 Record)", "dbo.a[a [2] (1 Record)"},
       shell::TreeSort::kByName,
       {1, 0}},
      {"texts without a name key are left out",
       {"nodot [1] (1 Record)", ".lead [2] (1 Record)", "dbo.nobracket (1 Record)", "", "dbo.ok [5] (1 Record)",
        "x[.y (1 Record)"},
       shell::TreeSort::kByName,
       {4}},
      {"texts without a count key are left out",
       {"dbo.v [12]", "dbo.t [1] (7 Record)", "dbo.t [2] (7)", "(5 Record)"},
       shell::TreeSort::kByRecordCount,
       {1}},
      {"one item", {"dbo.t [1] (0 Record)"}, shell::TreeSort::kByName, {0}},
  };
  // SCOPED_TRACE tags any failure with the case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::SortedOrder(c.texts, c.sort), c.want);
  }
  // The count key is the number in parentheses, 57, not the bracketed 1234.
  EXPECT_EQ(shell::ItemCountKey("dbo.t [1234] (57 Record)"), 57);
  // The name key is lower-cased, starts after the owner and its dot, and runs up to the last '[',
  // so it keeps the trailing space.
  EXPECT_EQ(shell::ItemNameKey("dbo.Zeta [1] (5 Record)"), QString("zeta "));
}

// Covers both sorts of the selected category, items that must not be sorted, and the refusal while
// a job is busy.
TEST_F(TreeCommandsTest, SortsRebuildTheSelectedCategory) {
  Parse();
  QTreeWidgetItem* users = Category(TreeCategory::UserTables);
  ASSERT_EQ(Children(TreeCategory::UserTables),
            (std::vector<std::string>{"dbo.Zeta [0] (5 Record)", "dbo.alpha [1] (9 Record)", "dbo.Beta [2] (1 Record)"}));
  Select(users);
  int before = LogRows();
  // Sorts by name, as the two log lines checked next show; the category keeps its children and
  // only their order changes.
  view->OnDeviceCommand(32802);
  EXPECT_EQ(Children(TreeCategory::UserTables),
            (std::vector<std::string>{"dbo.alpha [1] (9 Record)", "dbo.Beta [2] (1 Record)", "dbo.Zeta [0] (5 Record)"}));
  EXPECT_EQ(LogLines(before), (std::vector<std::string>{"信息:正在按照名称排序...", "信息:按照名称排序完成"}));
  before = LogRows();
  // Sorts by record count: Beta 1, Zeta 5, alpha 9.
  view->OnDeviceCommand(32803);
  EXPECT_EQ(Children(TreeCategory::UserTables),
            (std::vector<std::string>{"dbo.Beta [2] (1 Record)", "dbo.Zeta [0] (5 Record)", "dbo.alpha [1] (9 Record)"}));
  EXPECT_EQ(LogLines(before), (std::vector<std::string>{"信息:正在按照记录数排序...", "信息:按照记录数排序完成"}));
  // Sorting leaves the category as the current item.
  EXPECT_EQ(tree->currentItem(), users);
  // The sorted items still open their tables.
  Select(users->child(2));
  // After the count sort, child(2) is alpha, whose text still says [1] but which opens object id
  // 2, so each item stays tied to its object rather than to its place.
  EXPECT_EQ(view->shownObject()->objectId, 2u);

  // A category of one item gets it back.
  Select(Category(TreeCategory::SystemTables));
  // A single-item category is rebuilt with that item intact.
  view->OnDeviceCommand(32802);
  EXPECT_EQ(Children(TreeCategory::SystemTables), (std::vector<std::string>{"sys.alpha [4] (10 Record)"}));

  // Items that are not one of the ten categories are not sorted, quietly:
  // the group items' children are the categories, which have no key and
  // would vanish.
  for (QTreeWidgetItem* item : {frame->dataGroupItem(), frame->managementGroupItem(), frame->treeRoot(),
                                Category(TreeCategory::HiddenObjects), users->child(0)}) {
    // For each of these items, sorting must neither log anything nor change the child count; a
    // group item's children are categories, which have no key and would otherwise drop out.
    SCOPED_TRACE(item->text(0).toStdString());
    Select(item);
    before = LogRows();
    const int children = item->childCount();
    view->OnDeviceCommand(32802);
    view->OnDeviceCommand(32803);
    EXPECT_EQ(LogRows(), before);
    EXPECT_EQ(item->childCount(), children);
  }
  // Each group still holds its five categories after the loop.
  EXPECT_EQ(frame->dataGroupItem()->childCount(), 5);
  EXPECT_EQ(frame->managementGroupItem()->childCount(), 5);

  // While a job runs: the wait text.
  Select(users);
  before = LogRows();
  // Each of the two commands logs the wait text once and sorts nothing.
  WhileBusy([&] {
    view->OnDeviceCommand(32802);
    view->OnDeviceCommand(32803);
  });
  EXPECT_EQ(LogLines(before), (std::vector<std::string>{"错误:请等待其他任务完成...", "错误:请等待其他任务完成..."}));
}

// ---------------------------------------------------------------------------
// Find

TEST(FindObjectTest, MatchesTheWholeNameOfADirectChild) {
  // Makes sure an application object exists before any widget is built.
  shell_test::App();
  QTreeWidget tree;
  // A bare tree with no main window; FindInCategory is given only the category item.
  auto* users = new QTreeWidgetItem(&tree, {"用户表"});
  for (const char* text : {"dbo.authors [0] (23 Record)", "dbo.a.b [1] (1 Record)", "sales.Orders [2] (5 Record)",
                           "dbo.t[1] [3] (1 Record)", ".x [4] (1 Record)", "dbo.noref (1 Record)"})
    new QTreeWidgetItem(users, {Q(text)});
  // A grandchild under authors, which must not be found because only direct children are searched.
  new QTreeWidgetItem(users->child(0), {"dbo.deep [9] (1 Record)"});
  struct Case {
    const char* query;  // lower-cased and trimmed, as 查找 passes it
    int want;           // child position, -1 for none
  };
  // A query must equal the whole name key: author is too short, dbo.authors includes the owner, .x
  // has no owner and noref no bracket, so neither has a key. t[1] matches because the name runs up
  // to the last bracket.
  const Case cases[] = {{"authors", 0},  {"a.b", 1},   {"orders", 2},         {"t[1]", 3},  {"author", -1},
                        {"dbo.authors", -1}, {"x", -1}, {"noref (1 record)", -1}, {"deep", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    QTreeWidgetItem* found = shell::CFindObjectDlg::FindInCategory(users, Q(c.query));
    EXPECT_EQ(found, c.want < 0 ? nullptr : users->child(c.want));
  }
}

// Checks where the find dialog sits, that it scrolls without changing the selection, and that it
// loads nothing.
TEST_F(TreeCommandsTest, FindScrollsToTheFirstMatchWithoutSelectingIt) {
  frame->show();
  Parse();
  // Enough procedures to make the tree scroll.
  for (int i = 0; i < 300; ++i)
    new QTreeWidgetItem(Category(TreeCategory::Procedures), {QString("dbo.p%1 [%1]").arg(i + 100)});
  Category(TreeCategory::UserTypes)->setExpanded(false);
  QTreeWidgetItem* selected = Item(TreeCategory::UserTables, "dbo.Zeta [0] (5 Record)");
  Select(selected);
  const int reads = StandInEngine::reads;

  // Opens the find dialog without a modal loop; the view keeps a pointer to it.
  view->OnDeviceCommand(32804);
  QPointer<shell::CFindObjectDlg> dialog = view->findDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return dialog->isVisible(); }));
  // Right edges together, 50 pixels below the main window's top edge.
  EXPECT_EQ(dialog->frameGeometry().right(), frame->frameGeometry().right());
  EXPECT_EQ(dialog->frameGeometry().top(), frame->frameGeometry().top() + 50);
  // A second open while one is showing returns that same dialog.
  view->OnDeviceCommand(32804);
  EXPECT_EQ(view->findDialog(), dialog) << "one find dialog at a time";

  struct Case {
    const char* query;
    QTreeWidgetItem* want;
    const char* line;
  };
  // Blank text logs the request for a name; partial or owner-qualified names find nothing. "
  // PHONE " is trimmed and matched with case ignored. ALPHA must hit the user table, not the
  // system one. p399 is child 300: p1 is at 0, and the loop added p100 to p399 at 1 to 300.
  const Case cases[] = {
      {"  ", nullptr, "信息:请输入您需要查找的对象名称"},
      {"nosuch", nullptr, "信息:没有查找到您需要的对象名称"},
      {"Zet", nullptr, "信息:没有查找到您需要的对象名称"},
      {"dbo.Zeta", nullptr, "信息:没有查找到您需要的对象名称"},
      {"  PHONE ", Category(TreeCategory::UserTypes)->child(0), nullptr},
      {"ALPHA", Item(TreeCategory::UserTables, "dbo.alpha [1] (9 Record)"), nullptr},  // not the system table
      {"a.b", Category(TreeCategory::EmptyTables)->child(0), nullptr},
      {"p399", Category(TreeCategory::Procedures)->child(300), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const int before = LogRows();
    dialog->nameEdit()->setText(Q(c.query));
    // Clicks the dialog's button whose object name is 1096, then lets queued events run before the
    // checks.
    dialog->findChild<QPushButton*>("1096")->click();
    QCoreApplication::processEvents();
    if (c.want == nullptr) {
      EXPECT_EQ(LogLines(before), std::vector<std::string>{c.line});
      continue;
    }
    EXPECT_EQ(LogRows(), before);
    EXPECT_TRUE(c.want->parent()->isExpanded());
    // The match is the first visible item, unless the tree ends before it could be.
    const QModelIndex top = tree->indexAt(QPoint(1, 1));
    const bool atEnd = tree->verticalScrollBar()->value() == tree->verticalScrollBar()->maximum();
    EXPECT_TRUE(tree->itemFromIndex(top) == c.want || (atEnd && tree->visualItemRect(c.want).isValid()));
    // Finding scrolls but leaves the current item as it was.
    EXPECT_EQ(tree->currentItem(), selected);
  }
  // Finding only moves the view, so the record view keeps showing Zeta.
  EXPECT_EQ(StandInEngine::reads, reads) << "finding loads nothing";
  EXPECT_EQ(view->shownObject()->objectId, 1u);

  dialog->close();
  // Closing deletes the dialog, which the QPointer sees as null; the view must drop its pointer as
  // well.
  ASSERT_TRUE(PumpUntil([&] { return dialog.isNull(); }));
  EXPECT_EQ(view->findDialog(), nullptr);
  view->OnDeviceCommand(32804);
  EXPECT_NE(view->findDialog(), nullptr);
  // A fresh dialog is made after a close, with an empty name field.
  EXPECT_TRUE(view->findDialog()->nameEdit()->text().isEmpty());
}

// ---------------------------------------------------------------------------
// Add table

// Fills the add-table dialog with one int column and submits it.
void FillAndSubmit(shell::CAddTableDlg& d, const char* name, const char* id, const char* xtype = "56") {
  // Column 0 is the index that OnInitRows writes, so the twelve cells go into columns 1 to 12 in
  // the header order name to bitposleaf. The xtype argument lets a case give a type code that does
  // not exist.
  d.nameEdit()->setText(Q(name));
  d.idEdit()->setText(Q(id));
  d.columnCountEdit()->setText("1");
  d.OnInitRows();
  const char* cells[] = {"id", "int", "1", "1", xtype, "56", "4", "10", "0", "NOT NULL", "4", "0"};
  for (int c = 0; c < 12; ++c) d.grid()->SetCell(0, c + 1, Q(cells[c]));
  d.OnSubmit();
}

// Adds tables by way of the modal dialog and checks the count, the tree, the counters and the
// statistics line.
TEST_F(TreeCommandsTest, AddTableCountsItAndAddsItToTheTree) {
  Parse();
  // Kept to show that the statistics line changes after the add.
  const std::string statistics = frame->taskInfoDlg()->resultText().toStdString();
  ASSERT_EQ(view->counter(TreeCategory::UserTables), 3);

  // A table the catalog lost (id 777 has 4 records in the files).
  shell_test::OnNextModalDialog([](QDialog& d) { FillAndSubmit(static_cast<shell::CAddTableDlg&>(d), "lost", "777"); });
  frame->task().RequestStop();  // a stop left by an earlier job does not cut the count
  // Opens the add-table dialog; control returns only after the handler above has submitted it.
  view->OnDeviceCommand(32812);
  // The new object is appended to the list, so its tree index is 7.
  const ObjectInfo& added = frame->task().objects.back();
  EXPECT_EQ(platform::Utf16LeToUtf8(added.name), "lost");
  EXPECT_EQ(added.objectId, 777u);
  EXPECT_EQ(added.recordCount, 4);
  // 用户表 grows from 3 to 4 children, and 用户有记录表 in the statistics line becomes 4.
  EXPECT_EQ(Children(TreeCategory::UserTables).back(), "dbo.lost [7] (4 Record)");
  EXPECT_EQ(view->counter(TreeCategory::UserTables), 4);
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(),
            "用户有记录表<4>  用户空表<1>  系统表<1>  隐藏对象<0>  损坏表<1> 视图<0> 存储过程<1> 函数<0> 触发器<0> "
            "自定义类型<1>");
  EXPECT_NE(frame->taskInfoDlg()->resultText().toStdString(), statistics);
  // child(3) is lost; selecting it reads its 4 rows from kRecords by id 777.
  Select(Category(TreeCategory::UserTables)->child(3));
  EXPECT_EQ(view->shownObject(), &added);
  EXPECT_EQ(Rows(), 4);

  // No records: under 空表. A column that cannot be read is refused with a line.
  int before = LogRows();
  shell_test::OnNextModalDialog(
      [](QDialog& d) { FillAndSubmit(static_cast<shell::CAddTableDlg&>(d), "nothing", "888", "200"); });
  view->OnDeviceCommand(32812);
  EXPECT_EQ(Children(TreeCategory::EmptyTables).back(), "dbo.nothing [8] (0 Record)");
  EXPECT_EQ(LogLines(before), std::vector<std::string>{"错误:列 0 [id] 不读: 类型代码 200 不存在"});

  // A submit that fails keeps the dialog open; cancelling adds nothing.
  before = LogRows();
  const size_t objects = frame->task().objects.size();
  // The kind 视图 makes the submit fail; the dialog must still be open, and reject then ends the
  // modal loop without adding anything.
  shell_test::OnNextModalDialog([](QDialog& d) {
    auto& dialog = static_cast<shell::CAddTableDlg&>(d);
    dialog.kindEdit()->setText(Q("视图"));
    FillAndSubmit(dialog, "v", "5");
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
  });
  view->OnDeviceCommand(32812);
  EXPECT_EQ(LogLines(before), std::vector<std::string>{"错误:请正确填写信息"});
  EXPECT_EQ(frame->task().objects.size(), objects);

  // While a job runs: the wait text and no dialog.
  before = LogRows();
  // Nothing is armed for a modal dialog here; the command must log the wait text and open none.
  WhileBusy([&] { view->OnDeviceCommand(32812); });
  EXPECT_EQ(LogLines(before), std::vector<std::string>{"错误:请等待其他任务完成..."});
  EXPECT_EQ(frame->task().objects.size(), objects);
}

// ---------------------------------------------------------------------------
// Remove

TEST_F(TreeCommandsTest, RemovingTheShownTableClearsTheRecordView) {
  // Removes the shown table and checks that the view, the list, the tree and the statistics all
  // follow.
  Parse();
  QTreeWidgetItem* zeta = Item(TreeCategory::UserTables, "dbo.Zeta [0] (5 Record)");
  Select(zeta);
  // Zeta is first in task.objects, so this pointer must stay valid after the removal.
  ObjectInfo* object = &frame->task().objects.front();
  ASSERT_EQ(view->shownObject(), object);
  ASSERT_EQ(Rows(), 5);
  ASSERT_TRUE(view->pageBarVisible());
  ASSERT_EQ(frame->taskInfoDlg()->resultText().toStdString(),
            "用户有记录表<3>  用户空表<1>  系统表<1>  隐藏对象<0>  损坏表<1> 视图<0> 存储过程<1> 函数<0> 触发器<0> "
            "自定义类型<1>");
  const int reads = StandInEngine::reads;
  const size_t objects = frame->task().objects.size();

  // Removes the selected table.
  view->OnDeviceCommand(32825);
  EXPECT_EQ(view->shownObject(), nullptr);
  // The record view falls back to a single Information column with no rows, and the page bar is
  // hidden and empty.
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(view->recordModel()->columns(), QStringList{"Information"});
  EXPECT_FALSE(view->pageBarVisible());
  EXPECT_EQ(view->pageBar()->position().toStdString(), "");
  // Clicks the page bar's four buttons, named 1252 to 1255; none may start a read, since the read
  // counter is unchanged afterwards.
  for (const char* id : {"1252", "1253", "1254", "1255"}) view->pageBar()->findChild<QPushButton*>(id)->click();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(StandInEngine::reads, reads);
  // The emptied record stays in the list; the other items are as they were,
  // and the statistics line counts the tree as it now stands.
  EXPECT_EQ(frame->task().objects.size(), objects);
  EXPECT_TRUE(object->name.empty());
  EXPECT_TRUE(object->columns.empty());
  EXPECT_EQ(object->objectId, 1u);
  EXPECT_EQ(Children(TreeCategory::UserTables),
            (std::vector<std::string>{"dbo.alpha [1] (9 Record)", "dbo.Beta [2] (1 Record)"}));
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(),
            "用户有记录表<2>  用户空表<1>  系统表<1>  隐藏对象<0>  损坏表<1> 视图<0> 存储过程<1> 函数<0> 触发器<0> "
            "自定义类型<1>");
  EXPECT_EQ(view->counter(TreeCategory::UserTables), 2);
  // Nothing is selected after the removal.
  EXPECT_EQ(tree->currentItem(), nullptr);

  // Items that are not tables are left alone; a damaged table goes.
  for (QTreeWidgetItem* item : {Category(TreeCategory::Procedures)->child(0), Category(TreeCategory::UserTypes)->child(0),
                                Category(TreeCategory::UserTables)}) {
    // A procedure, a user type and a category item are not removed, and the selection stays on
    // them.
    Select(item);
    view->OnDeviceCommand(32825);
    EXPECT_EQ(tree->currentItem(), item);
  }
  // A damaged table can be removed, which brings 损坏表 to 0 in the statistics.
  Select(Category(TreeCategory::DamagedTables)->child(0));
  view->OnDeviceCommand(32825);
  EXPECT_EQ(Category(TreeCategory::DamagedTables)->childCount(), 0);
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(),
            "用户有记录表<2>  用户空表<1>  系统表<1>  隐藏对象<0>  损坏表<0> 视图<0> 存储过程<1> 函数<0> 触发器<0> "
            "自定义类型<1>");

  // While a job runs: the wait text.
  Select(Category(TreeCategory::UserTables)->child(0));
  const int before = LogRows();
  // While busy, the command logs the wait text and the two tables remain.
  WhileBusy([&] { view->OnDeviceCommand(32825); });
  EXPECT_EQ(LogLines(before), std::vector<std::string>{"错误:请等待其他任务完成..."});
  EXPECT_EQ(Category(TreeCategory::UserTables)->childCount(), 2);
}

// ---------------------------------------------------------------------------
// Structure

TEST_F(TreeCommandsTest, StructureShowsACopyThatOutlivesTheObject) {
  // Checks that the structure dialog keeps its own copy of what it shows, so it outlives the table
  // and even a fresh parse.
  Parse();
  Select(Item(TreeCategory::UserTables, "dbo.alpha [1] (9 Record)"));
  // Opens the structure dialog for the selected table.
  view->OnDeviceCommand(32806);
  shell::CTableStructDlg* dialog = view->structureDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "alpha");
  ASSERT_EQ(dialog->list()->RowCount(), 1);
  // Index 0 followed by IntColumn's fields, in the same thirteen-column layout the add-table grid
  // uses.
  const char* want[] = {"0", "id", "int", "1", "1", "56", "56", "4", "10", "0", "NOT NULL", "4", "0"};
  for (int c = 0; c < 13; ++c) EXPECT_EQ(dialog->list()->Cell(0, c), Q(want[c])) << c;

  // A second table replaces the first; a module item shows nothing.
  Select(Category(TreeCategory::DamagedTables)->child(0));
  // The damaged table has a column, so its structure replaces alpha's; the procedure has none and
  // leaves broken showing.
  view->OnDeviceCommand(32806);
  EXPECT_EQ(dialog->windowTitle(), "broken");
  Select(Category(TreeCategory::Procedures)->child(0));
  view->OnDeviceCommand(32806);
  EXPECT_EQ(dialog->windowTitle(), "broken");

  // The table goes from the tree, then the whole task: the dialog still
  // shows and exports what it was given.
  Select(Item(TreeCategory::UserTables, "dbo.alpha [1] (9 Record)"));
  view->OnDeviceCommand(32806);
  // Removes alpha, and the parse that follows rebuilds every object; the dialog must still hold
  // alpha as it was given.
  view->OnDeviceCommand(32825);
  Parse();
  EXPECT_EQ(dialog->windowTitle(), "alpha");
  EXPECT_EQ(dialog->list()->Cell(0, 1), "id");
  const std::string path = dir.File("alpha.info");
  ASSERT_TRUE(dialog->ExportTo(path));
  // alpha's object id is 2, so the header's id text is "2".
  engine::InfoDefinition d = Header(u"alpha", u"2");
  d.columns.push_back({u"id", u"int", u"1", u"1", u"56", u"56", u"4", u"10", u"0", u"NOT NULL", u"4", u"0"});
  EXPECT_EQ(ReadBytes(path), engine::WriteInfo(d));

  // Closing only hides the window; the next use shows it again.
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  Select(Item(TreeCategory::UserTables, "dbo.Beta [2] (1 Record)"));
  view->OnDeviceCommand(32806);
  EXPECT_EQ(view->structureDialog(), dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "Beta");

  // A file that cannot be created is reported.
  const int before = LogRows();
  // A folder that does not exist makes the export fail with a logged line.
  EXPECT_FALSE(dialog->ExportTo(dir.File("no/such/folder/x.info")));
  EXPECT_EQ(LogLines(before), std::vector<std::string>{"错误:新建导出文件失败"});
}

// ---------------------------------------------------------------------------
// The add-table dialog itself

class AddTableDialogTest : public shell_test::TreeFixture {
 protected:
  // The dialog is built against the frame and destroyed before the fixture tears the frame down.
  void SetUp() override {
    TreeFixture::SetUp();
    dialog = std::make_unique<shell::CAddTableDlg>(*frame);
  }
  void TearDown() override {
    dialog.reset();
    TreeFixture::TearDown();
  }
  shell::CReportCtrl& Grid() { return *dialog->grid(); }
  // Text of column c for every row, top to bottom.
  std::vector<std::string> Column(int c) {
    std::vector<std::string> out;
    for (int r = 0; r < Grid().RowCount(); ++r) out.push_back(Grid().Cell(r, c).toStdString());
    return out;
  }
  // Three rows whose names are a, b and c.
  void ThreeRows() {
    // Three rows, named a, b and c in the name column.
    dialog->columnCountEdit()->setText("3");
    dialog->OnInitRows();
    for (int r = 0; r < 3; ++r) Grid().SetCell(r, 1, QString(QChar(u'a' + r)));
  }
  std::unique_ptr<shell::CAddTableDlg> dialog;
};

// The dialog's starting values and its thirteen grid headers.
TEST_F(AddTableDialogTest, StartsWithItsDefaults) {
  EXPECT_EQ(dialog->columnCountEdit()->text(), "0");
  EXPECT_EQ(dialog->kindEdit()->text(), Q("用户表"));
  EXPECT_EQ(dialog->ownerEdit()->text(), "dbo");
  EXPECT_EQ(dialog->ownerIdEdit()->text(), "1");
  EXPECT_TRUE(dialog->nameEdit()->text().isEmpty());
  QStringList headers;
  for (int c = 0; c < Grid().columnCount(); ++c) headers << Grid().horizontalHeaderItem(c)->text();
  EXPECT_EQ(headers, (QStringList{"index", "name", "type", "hid", "cid", "xtype", "utype", "length", "prec", "scale",
                                  "status", "offset", "bitposleaf"}));
  EXPECT_EQ(Grid().RowCount(), 0);
}

// The accepted range is 1 to 255. 256, 0 and empty make no rows, reset 列数目 to "0" and log a line;
// new rows hold 等待编辑 in their editable cells.
TEST_F(AddTableDialogTest, InitialiseCreatesNumberedRows) {
  struct Case {
    const char* count;
    int wantRows;
  };
  for (const Case& c : {Case{"255", 255}, Case{"256", 0}, Case{"0", 0}, Case{"", 0}, Case{"1", 1}}) {
    SCOPED_TRACE(c.count);
    Grid().DeleteAllRows();
    const int before = LogRows();
    dialog->columnCountEdit()->setText(c.count);
    dialog->OnInitRows();
    EXPECT_EQ(Grid().RowCount(), c.wantRows);
    if (c.wantRows == 0) {
      EXPECT_EQ(dialog->columnCountEdit()->text(), "0");
      EXPECT_EQ(LogLines(before), std::vector<std::string>{"错误:请将[列数目]设置为 1-255 数字"});
    } else {
      EXPECT_EQ(Grid().Cell(c.wantRows - 1, 0), QString::number(c.wantRows - 1));
      EXPECT_EQ(Grid().Cell(0, 12), Q("等待编辑"));
      EXPECT_EQ(LogRows(), before);
    }
  }
  // Twice three: the new rows come first, the old keep their numbers.
  Grid().DeleteAllRows();
  ThreeRows();
  // Running it again inserts three new rows in front; each batch is numbered from 0, so the column
  // reads 0, 1, 2, 0, 1, 2.
  dialog->OnInitRows();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"0", "1", "2", "0", "1", "2"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"等待编辑", "等待编辑", "等待编辑", "a", "b", "c"}));
  // Too many rows empties the grid.
  dialog->columnCountEdit()->setText("256");
  // An out-of-range count empties a grid that already holds rows.
  dialog->OnInitRows();
  EXPECT_EQ(Grid().RowCount(), 0);
}

// Each case starts from rows a, b and c with one row selected, or none.
TEST_F(AddTableDialogTest, RowCommands) {
  struct Case {
    const char* name;
    int row;  // the selection mark; -1 none
    void (shell::CAddTableDlg::*command)();
    std::vector<std::string> wantNames;
    std::vector<std::string> wantNumbers;
  };
  using D = shell::CAddTableDlg;
  const std::vector<std::string> numbers3 = {"0", "1", "2"};
  // A move at either end does nothing; delete and insert renumber the rows from 0, and an inserted
  // row goes in front of the selection, holding 等待编辑.
  const Case cases[] = {
      {"up from the first row", 0, &D::OnMoveUp, {"a", "b", "c"}, numbers3},
      {"down from the last row", 2, &D::OnMoveDown, {"a", "b", "c"}, numbers3},
      {"up", 1, &D::OnMoveUp, {"b", "a", "c"}, numbers3},
      {"down", 1, &D::OnMoveDown, {"a", "c", "b"}, numbers3},
      {"delete the middle row", 1, &D::OnDeleteRow, {"a", "c"}, {"0", "1"}},
      {"add in front of the middle row", 1, &D::OnInsertRow, {"a", "等待编辑", "b", "c"}, {"0", "1", "2", "3"}},
      {"no selection", -1, &D::OnDeleteRow, {"a", "b", "c"}, numbers3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid().DeleteAllRows();
    ThreeRows();
    Grid().setCurrentCell(c.row, c.row < 0 ? -1 : 1);
    // Clearing the current item covers the case with no selection at all.
    if (c.row < 0) Grid().setCurrentItem(nullptr);
    (dialog.get()->*c.command)();
    EXPECT_EQ(Column(1), c.wantNames);
    EXPECT_EQ(Column(0), c.wantNumbers);
    EXPECT_EQ(dialog->columnCountEdit()->text(), "3") << "row commands leave 列数目 alone";
  }
}

// Checks that text still in a cell editor counts for Definition, a row move and a submit.
TEST_F(AddTableDialogTest, AnEditInProgressIsCommittedFirst) {
  dialog->show();
  dialog->nameEdit()->setText("t");
  dialog->idEdit()->setText("9");
  ThreeRows();
  // Type into cell (0, 1) without leaving it.
  const QModelIndex cell = Grid().model()->index(0, 1);
  Grid().setCurrentIndex(cell);
  Grid().edit(cell);
  auto* editor = qobject_cast<QLineEdit*>(Grid().indexWidget(cell));
  ASSERT_NE(editor, nullptr);
  editor->setText("typed");
  // Definition's column arrays leave out the index, so [0][0] is the name cell of row 0.
  EXPECT_EQ(dialog->Definition().columns[0][0], u"typed");
  // The same for a row command and for submit.
  Grid().edit(Grid().model()->index(1, 1));
  qobject_cast<QLineEdit*>(Grid().indexWidget(Grid().model()->index(1, 1)))->setText("second");
  Grid().setCurrentCell(1, 1);
  // The editor holding "second" is committed before row 1 moves up, so "second" moves with it.
  dialog->OnMoveUp();
  EXPECT_EQ(Column(1), (std::vector<std::string>{"second", "typed", "c"}));
  Grid().edit(Grid().model()->index(2, 2));
  qobject_cast<QLineEdit*>(Grid().indexWidget(Grid().model()->index(2, 2)))->setText("int");
  // The submit also commits the open type editor, so the third column's type is int.
  dialog->OnSubmit();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  const ObjectInfo o = dialog->TakeObject();
  ASSERT_EQ(o.columns.size(), 3u);
  EXPECT_EQ(o.columns[2].type, N("int"));
}

TEST_F(AddTableDialogTest, SubmitRefusesIncompleteDefinitions) {
  struct Case {
    const char* name;
    const char* id;
    const char* owner;
    const char* kind;
    int rows;
  };
  // Each case fails in one way: an empty name, id 0, id 4294967296 (2^32, beyond 32 bits), an
  // empty owner, kind 表, or no rows.
  const Case cases[] = {
      {"", "5", "dbo", "用户表", 1},      {"t", "0", "dbo", "用户表", 1},    {"t", "4294967296", "dbo", "用户表", 1},
      {"t", "5", "", "用户表", 1},        {"t", "5", "dbo", "表", 1},         {"t", "5", "dbo", "用户表", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.id + "/" + c.owner + "/" + c.kind + "/" + std::to_string(c.rows));
    Grid().DeleteAllRows();
    dialog->nameEdit()->setText(Q(c.name));
    dialog->idEdit()->setText(c.id);
    dialog->ownerEdit()->setText(Q(c.owner));
    dialog->kindEdit()->setText(Q(c.kind));
    if (c.rows > 0) {
      dialog->columnCountEdit()->setText("1");
      dialog->OnInitRows();
    }
    const int before = LogRows();
    dialog->OnSubmit();
    EXPECT_EQ(LogLines(before), std::vector<std::string>{"错误:请正确填写信息"});
    EXPECT_NE(dialog->result(), QDialog::Accepted);
  }
}

TEST_F(AddTableDialogTest, ImportReadsTheLooseFormat) {
  // Writes the text as UTF-16LE behind an FF FE mark, one character as two bytes, low byte first.
  auto write = [&](const std::string& name, std::u16string text) {
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char16_t u : text) {
      bytes.push_back(static_cast<uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    std::ofstream(dir.File(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    return dir.File(name);
  };
  // Three lines: no kind, no rows.
  ThreeRows();
  // Three lines fill name, id and owner; the kind is left empty and the grid is cleared, with 列数目
  // back to "0".
  dialog->ImportFrom(write("three.info", u"{t}\r\n{12}\r\n{sales}\r\n"));
  EXPECT_EQ(dialog->nameEdit()->text(), "t");
  EXPECT_EQ(dialog->idEdit()->text(), "12");
  EXPECT_EQ(dialog->ownerEdit()->text(), "sales");
  EXPECT_EQ(dialog->kindEdit()->text(), "");
  EXPECT_EQ(Grid().RowCount(), 0);
  EXPECT_EQ(dialog->columnCountEdit()->text(), "0");
  EXPECT_EQ(dialog->ownerIdEdit()->text(), "1") << "用户ID is not touched";

  // An empty second field leaves the rest of its row empty.
  dialog->ImportFrom(write("empty.info", u"{t}\r\n{1}\r\n{dbo}\r\n{用户表}\r\n{a} {} {1} \r\n{b} {int} \r\n"));
  EXPECT_EQ(Grid().RowCount(), 2);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"", "int"}));
  EXPECT_EQ(Column(3), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(dialog->columnCountEdit()->text(), "2");

  // A file the structure dialog saved: every cell, and on submit NOT NULL is 1.
  engine::ObjectInfo table;
  table.objectId = 77;
  table.type = engine::kUserTable;
  table.name = N("t");
  table.owner = N("dbo");
  table.columns = {IntColumn(1, "id"), IntColumn(2, "n")};
  table.columns[1].status = 0;
  // The closing brace cuts the field, so the name reads back as "n" and the rest of that row stays
  // empty.
  table.columns[1].name = N("n}x");  // cut at the brace
  const std::string saved = dir.File("saved.info");
  ASSERT_TRUE(engine::WriteInfoFile(saved, engine::WriteInfo(engine::InfoOfObject(table))).ok());
  dialog->ImportFrom(saved);
  ASSERT_EQ(Grid().RowCount(), 2);
  const char* want[] = {"0", "id", "int", "1", "1", "56", "56", "4", "10", "0", "NOT NULL", "4", "0"};
  for (int c = 0; c < 13; ++c) EXPECT_EQ(Grid().Cell(0, c), Q(want[c])) << c;
  EXPECT_EQ(Grid().Cell(1, 1), "n");
  EXPECT_EQ(Grid().Cell(1, 2), "");
  // Submit turns NOT NULL back into status 1 and keeps id 77 from the file; the column with no
  // type is not usable.
  dialog->OnSubmit();
  const ObjectInfo o = dialog->TakeObject();
  ASSERT_EQ(o.columns.size(), 2u);
  EXPECT_EQ(o.columns[0].status, 1u);
  EXPECT_EQ(o.objectId, 77u);
  EXPECT_FALSE(o.columns[1].IsUsable());

  // A file that cannot be opened: the grid is already empty, the edits stay.
  const int before = LogRows();
  // The grid is emptied before the open fails, while the text fields keep their values.
  dialog->ImportFrom(dir.File("missing.info"));
  EXPECT_EQ(Grid().RowCount(), 0);
  EXPECT_EQ(dialog->nameEdit()->text(), "t");
  EXPECT_EQ(LogLines(before), std::vector<std::string>{"错误:打开文件失败"});
}

TEST_F(AddTableDialogTest, ExportWritesTheCellsAsTheyStand) {
  const std::string path = dir.File("t.info");
  int before = LogRows();
  // With no name and then with no rows, the export is refused with a line and no file is made.
  EXPECT_FALSE(dialog->ExportTo(path)) << "no name";
  dialog->nameEdit()->setText("t");
  dialog->idEdit()->setText("5");
  EXPECT_FALSE(dialog->ExportTo(path)) << "no rows";
  EXPECT_EQ(LogLines(before), (std::vector<std::string>{"错误:请正确填写信息", "错误:请正确填写信息"}));
  EXPECT_FALSE(std::ifstream(path).good());

  dialog->columnCountEdit()->setText("1");
  dialog->OnInitRows();
  ASSERT_TRUE(dialog->ExportTo(path));
  engine::InfoDefinition d = Header(u"t", u"5");
  d.columns.resize(1);
  // Every cell of a new row holds 等待编辑, and the export writes it as it stands.
  d.columns[0].fill(u"等待编辑");
  EXPECT_EQ(ReadBytes(path), engine::WriteInfo(d));

  before = LogRows();
  EXPECT_FALSE(dialog->ExportTo(dir.File("no/such/folder/t.info")));
  EXPECT_EQ(LogLines(before), std::vector<std::string>{"错误:新建导出文件失败"});
}

// The save dialog asks before a file is replaced, also when the name typed
// gets its suffix added, and proposes a name that stays in the folder.
TEST_F(AddTableDialogTest, ExportAsksBeforeReplacingAFile) {
  // The name holds a path, so the proposed file name must not leave the folder.
  dialog->nameEdit()->setText("../etc/x");
  dialog->idEdit()->setText("5");
  dialog->columnCountEdit()->setText("1");
  dialog->OnInitRows();
  const std::string existing = dir.File("old.info");
  ASSERT_TRUE(engine::WriteInfoFile(existing, std::vector<uint8_t>{'o', 'l', 'd'}).ok());

  QString proposed;
  bool asked = false;
  // Nested handlers: the file dialog chooses "old", the suffix makes that old.info, which exists,
  // so the question box appears and No is answered.
  shell_test::OnNextModalDialog([&](QDialog& d) {
    auto* files = qobject_cast<QFileDialog*>(&d);
    ASSERT_NE(files, nullptr);
    proposed = files->selectedFiles().value(0);
    files->setDirectory(QString::fromStdString(dir.path()));
    files->selectFile("old");
    shell_test::OnNextModalDialog([&](QDialog& box) {
      auto* question = qobject_cast<QMessageBox*>(&box);
      ASSERT_NE(question, nullptr);
      asked = true;
      question->button(QMessageBox::No)->click();
    });
    // The refused accept leaves the file dialog open; the second accept with "new" writes
    // new.info.
    static_cast<QDialog*>(files)->accept();
    // Refused: the dialog is still open; choose a new name.
    EXPECT_TRUE(files->isVisible());
    files->selectFile("new");
    static_cast<QDialog*>(files)->accept();
  });
  dialog->OnExport();
  EXPECT_TRUE(asked);
  // The slashes become '_', so the proposal is .._etc_x.info inside the folder.
  EXPECT_TRUE(proposed.endsWith("/.._etc_x.info")) << proposed.toStdString();
  EXPECT_EQ(ReadBytes(existing), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(ReadBytes(dir.File("new.info")), engine::WriteInfo(dialog->Definition()));
}

TEST(InfoFileDialogsTest, DefaultFileNames) {
  shell_test::App();
  // Separators and line breaks become '_', ".." and empty become "_", while "..a" and Chinese
  // names stay as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"authors", "authors"}, {"a/b", "a_b"}, {"..", "_"}, {"", "_"}, {"a\\b", "a_b"},
      {"x\ny", "x_y"},        {"表一", "表一"},  {"..a", "..a"}};
  for (auto [name, want] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shell::InfoDefaultFileName(Q(name)), Q(want));
  }
}

}  // namespace
