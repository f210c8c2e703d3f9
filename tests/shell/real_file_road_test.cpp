// The whole road of the desktop program on real data files: 新建任务 opens
// the dialog, the primary file is chosen and probed (version and database
// name proposed), the task starts; the parse worker fills the tree; a table
// selected in the tree fills the record list batch by batch; a view shows
// its text. Expected values come from the scripts and README beside the files.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "recovery/engine_factory.h"
#include "shell/ldf_view_dlg.h"
#include "shell/new_task_dlg.h"
#include "shell/tarvesh_view.h"
#include "shell/task_info_dlg.h"
#include "shell_fixture.h"
#include "support/damaged_copies.h"
#include "support/page_builder.h"

namespace {

using shell::TreeCategory;
using shell_test::FrameTest;

// Runs the event loop until `done` holds; a parse of a real file under the
// sanitizers takes a while, so the guard is longer than PumpUntil's.
bool PumpLong(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  QCoreApplication::processEvents();
  return true;
}

struct TableWant {
  const char* name;  // owner.name
  int64_t records;
};

// One row of the first batch, found by its first cell, and cells by column name.
struct RowWant {
  const char* table;
  const char* key;  // first cell
  std::vector<std::pair<const char*, const char*>> cells;
};

struct RoadCase {
  const char* name;
  const char* file;          // below the test data folder
  const char* proposedId;    // radio the probe proposes; "" none
  const char* chosenId;      // radio chosen by hand; "" keep the proposal
  int version;               // version of the started task
  const char* databaseName;  // proposed database name
  std::vector<TableWant> tables;
  std::vector<RowWant> rows;
  const char* view;          // a view whose text is shown; "" none
  const char* viewText;      // text the view's source holds
};

class RealFileRoadTest : public FrameTest {
 protected:
  // 新建任务 on `path` with the work files in `folder` (taskDir unless given).
  void StartTask(const RoadCase& c, const std::string& path, std::string folder = {}) {
    if (folder.empty()) folder = taskDir.path();
    const int before = LogRows();
    bool dialogRan = false;
    shell_test::OnNextModalDialog([&](QDialog& d) {
      auto& dlg = static_cast<shell::CNewTaskDlg&>(d);
      dlg.ApplyPrimaryFile(QString::fromStdString(path));
      std::string proposed;
      for (int id = 1006; id <= 1012; ++id)
        if (d.findChild<QRadioButton*>(QString::number(id))->isChecked()) proposed = std::to_string(id);
      EXPECT_EQ(proposed, c.proposedId);
      EXPECT_EQ(frame->task().databaseName, c.databaseName);
      auto* folderEdit = d.findChild<QLineEdit*>("1021");
      // The proposal is the file's folder; the work files go elsewhere, as
      // the test data folder is never written.
      EXPECT_EQ(folderEdit->text().toStdString(), std::filesystem::path(path).parent_path().string());
      folderEdit->setText(QString::fromStdString(folder));
      if (*c.chosenId) d.findChild<QRadioButton*>(c.chosenId)->setChecked(true);
      d.findChild<QPushButton*>("1015")->click();
      dialogRan = true;
    });
    frame->OnCommand(32775);
    ASSERT_TRUE(dialogRan);
    ASSERT_EQ(frame->task().versionCode, c.version);
    ASSERT_TRUE(PumpLong([&] { return !frame->IsBusy(); }));
    bool done = false;
    for (int r = before; r < LogRows(); ++r) done = done || LogCell(r, 1) == "解析数据库任务完成";
    ASSERT_TRUE(done);
  }

  QTreeWidgetItem* FindItem(TreeCategory category, const std::string& qualifiedName) {
    QTreeWidgetItem* parent = frame->categoryItem(category);
    for (int i = 0; i < parent->childCount(); ++i) {
      const std::string text = parent->child(i)->text(0).toStdString();
      if (text.rfind(qualifiedName + " [", 0) == 0) return parent->child(i);
    }
    return nullptr;
  }

  void Select(QTreeWidgetItem* item) {
    frame->objectTree()->setCurrentItem(item);
    ASSERT_TRUE(PumpLong([&] { return !frame->IsBusy(); }));
  }

  shell::CRecordModel& Model() { return *frame->view()->recordModel(); }
  int Column(const std::string& name) {
    const QStringList& columns = Model().columns();
    for (int c = 0; c < columns.size(); ++c)
      if (columns[c].toStdString() == name) return c;
    return -1;
  }
  std::string Cell(int row, int column) { return Model().index(row, column).data().toString().toStdString(); }

  void CheckRoad(const RoadCase& c) {
    const std::string data = testing_support::TestDataDir();
    if (data.empty()) GTEST_SKIP() << "no real data files: the test data folder is absent";
    const std::string path = data + "/" + c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
    ASSERT_NO_FATAL_FAILURE(StartTask(c, path));
    // An intact file holds no damaged table; the objects SQL Server defines
    // outside the data file (sys.trace_xe_action_map, ...) are system tables.
    EXPECT_EQ(frame->categoryItem(TreeCategory::DamagedTables)->childCount(), 0);
    EXPECT_NE(frame->taskInfoDlg()->resultText().toStdString().find("损坏表<0>"), std::string::npos);

    for (const TableWant& t : c.tables) {
      SCOPED_TRACE(t.name);
      QTreeWidgetItem* item = FindItem(TreeCategory::UserTables, t.name);
      ASSERT_NE(item, nullptr);
      const std::string text = item->text(0).toStdString();
      EXPECT_EQ(text.substr(text.rfind('(')), "(" + std::to_string(t.records) + " Record)");
    }
    for (const RowWant& w : c.rows) {
      SCOPED_TRACE(std::string(w.table) + " " + w.key);
      QTreeWidgetItem* item = FindItem(TreeCategory::UserTables, w.table);
      ASSERT_NE(item, nullptr);
      ASSERT_NO_FATAL_FAILURE(Select(item));
      int row = -1;
      for (int r = 0; r < Model().rowCount(); ++r)
        if (Cell(r, 0) == w.key) row = r;
      ASSERT_GE(row, 0) << "no row " << w.key << " in the first batch";
      for (const auto& [column, value] : w.cells) {
        const int col = Column(column);
        ASSERT_GE(col, 0) << column;
        EXPECT_EQ(Cell(row, col), value) << column;
      }
    }
    if (*c.view) {
      QTreeWidgetItem* item = FindItem(TreeCategory::Views, c.view);
      ASSERT_NE(item, nullptr) << c.view;
      ASSERT_NO_FATAL_FAILURE(Select(item));
      ASSERT_EQ(Model().rowCount(), 1);
      EXPECT_NE(Cell(0, 0).find(c.viewText), std::string::npos) << Cell(0, 0);
    }
  }

  testing_support::TempDir taskDir;
};

// pubs rows from instpubs.sql: jobs ('Chief Executive Officer', 200, 250) is
// the second identity value; titles BU1032 costs $19.99 with $5000.00
// advance, published 06/12/91; author 172-32-1176 is Johnson White of Menlo
// Park, under contract (bit 1).
std::vector<RowWant> PubsRows() {
  return {
      {"dbo.jobs", "2", {{"job_desc", "Chief Executive Officer"}, {"min_lvl", "200"}, {"max_lvl", "250"}}},
      {"dbo.titles",
       "BU1032",
       {{"pub_id", "1389"},
        {"price", "19.9900"},
        {"advance", "5000.0000"},
        {"royalty", "10"},
        {"ytd_sales", "4095"},
        {"pubdate", "1991-06-12 00:00:00.000"}}},
      {"dbo.authors", "172-32-1176", {{"au_lname", "White"}, {"zip", "94025"}, {"state", "CA"}}},
  };
}

// Publisher 9901 of München: its city holds 4D FC 6E ... (ü in code page
// 1252, the collation of the column) in the 2005 file, and 4D 81 6E ... in
// the others (the byte instpubs.sql carries from a DOS code page), which 1252
// leaves undefined and Windows reads as U+0081.
RowWant Publisher9901(const char* city) { return {"dbo.publishers", "9901", {{"city", city}, {"country", "Germany"}}}; }
constexpr const char* kCity81 = "M\xC2\x81nchen";

std::vector<RowWant> PubsRows(const char* city) {
  std::vector<RowWant> rows = PubsRows();
  rows.push_back(Publisher9901(city));
  return rows;
}

std::vector<TableWant> PubsTables(int64_t authors) {
  return {{"dbo.authors", authors}, {"dbo.jobs", 14},       {"dbo.titles", 18},  {"dbo.publishers", 8},
          {"dbo.sales", 21},        {"dbo.roysched", 86},   {"dbo.employee", 43}, {"dbo.titleauthor", 25},
          {"dbo.stores", 6},        {"dbo.discounts", 3},   {"dbo.pub_info", 8}};
}

TEST_F(RealFileRoadTest, Sql2000Pubs) {
  engine::CTaskContext probe;
  if (recovery::MakeCatalogEngine(probe, 2000) == nullptr)
    GTEST_SKIP() << "the SQL Server 2000 catalog engine is not built yet";
  CheckRoad({"2000 pubs", "sql2000-pubs/PUBS.MDF", "1007", "", 2000, "pubs", PubsTables(23), PubsRows(kCity81),
             "dbo.titleview", "CREATE VIEW titleview"});
  if (IsSkipped()) return;  // CheckRoad skipped: no data files
}

TEST_F(RealFileRoadTest, Sql2005Pubs) {
  CheckRoad(
      {"2005 pubs", "sql2005-pubs/pubs.mdf", "1008", "", 2005, "pubs", PubsTables(23), PubsRows("München"), "", ""});
  if (IsSkipped()) return;  // CheckRoad skipped: no data files
}

TEST_F(RealFileRoadTest, Sql2008Pubs) {
  CheckRoad({"2008 pubs", "sql2008-pubs/pubs.mdf", "1009", "", 2008, "C:\\DBS\\PUBS.MDF", PubsTables(23),
             PubsRows(kCity81), "dbo.titleview", "CREATE VIEW titleview"});
  if (IsSkipped()) return;  // CheckRoad skipped: no data files
}

// The 2014 file holds 22 authors: one was deleted after the script ran.
TEST_F(RealFileRoadTest, Sql2014Pubs) {
  CheckRoad({"2014 pubs", "sql2014-pubs/Pubs.mdf", "1011", "", 2014,
             "C:\\USERS\\NUNO SILVA\\DOCUMENTS\\VISUAL STUDIO 2015\\PROJECTS\\EDCREPO\\EDC-TP2\\PUBS.MDF",
             PubsTables(22), {PubsRows()[0], PubsRows()[1], Publisher9901(kCity81)}, "", ""});
  if (IsSkipped()) return;  // CheckRoad skipped: no data files
}

// expected_genres.csv: ten genres; Albums holds 246 albums.
TEST_F(RealFileRoadTest, Sql2012MusicStore) {
  CheckRoad({"2012 music store", "sql2012-musicstore/MvcMusicStore.mdf", "1010", "", 2012, "MvcMusicStore",
             {{"dbo.Albums", 246}, {"dbo.Genres", 10}, {"dbo.Artists", 137}}, {}, "", ""});
  if (IsSkipped()) return;  // CheckRoad skipped: no data files
  QTreeWidgetItem* genres = FindItem(TreeCategory::UserTables, "dbo.Genres");
  ASSERT_NE(genres, nullptr);
  ASSERT_NO_FATAL_FAILURE(Select(genres));
  std::set<std::string> names;
  const int name = Column("Name");
  ASSERT_GE(name, 0);
  for (int r = 0; r < Model().rowCount(); ++r) names.insert(Cell(r, name));
  std::set<std::string> want;
  std::ifstream csv(testing_support::TestDataDir() + "/sql2012-musicstore/expected_genres.csv");
  std::string line;
  std::getline(csv, line);  // header
  while (std::getline(csv, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) want.insert(line);
  }
  EXPECT_EQ(want.size(), 10u);
  EXPECT_EQ(names, want);
}

// A pre-release 2012 build: the probe proposes no version, the user picks
// 2012. Customer fills 34 data pages; paging through them batch by batch
// lists the script's 847 customers.
TEST_F(RealFileRoadTest, Sql2012AdventureWorksPagesThroughCustomers) {
  CheckRoad({"2012 AdventureWorksLT", "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", "", "1010", 2012,
             "AdventureWorksLT2012", {{"SalesLT.Customer", 847}, {"SalesLT.ProductCategory", 41}}, {}, "", ""});
  if (IsSkipped()) return;  // CheckRoad skipped: no data files
  QTreeWidgetItem* customers = FindItem(TreeCategory::UserTables, "SalesLT.Customer");
  ASSERT_NE(customers, nullptr);
  ASSERT_NO_FATAL_FAILURE(Select(customers));
  shell::CTarveshView* view = frame->view();
  ASSERT_TRUE(view->pageBarVisible());
  ASSERT_NE(view->shownObject(), nullptr);
  const int64_t pages = view->shownObject()->dataPageCount;
  ASSERT_GT(pages, 8);
  EXPECT_EQ(view->pageBar()->position().toStdString(),
            "0 / " + std::to_string(pages) + "  " + std::to_string(Model().rowCount()) + "(Rows)");
  std::set<std::string> ids;
  const int idColumn = Column("CustomerID");
  ASSERT_GE(idColumn, 0);
  auto collect = [&] {
    for (int r = 0; r < Model().rowCount(); ++r) ids.insert(Cell(r, idColumn));
  };
  collect();
  // The first customer of the script: 1, Orlando Gee.
  EXPECT_EQ(ids.count("1"), 1u);
  QPushButton* next = view->pageBar()->findChild<QPushButton*>("1254");
  int64_t first = 0;
  while (first + 8 < pages) {
    next->click();
    ASSERT_TRUE(PumpLong([&] { return !frame->IsBusy(); }));
    first += 8;
    ASSERT_EQ(view->firstPageWanted(), first);
    collect();
  }
  EXPECT_EQ(ids.size(), 847u);

  // The extended properties (sql_variant values of base type nvarchar) show
  // their text: the first of the script is the database's description.
  QTreeWidgetItem* properties = FindItem(TreeCategory::SystemTables, "sys.sysxprops");
  ASSERT_NE(properties, nullptr);
  ASSERT_NO_FATAL_FAILURE(Select(properties));
  const int value = Column("value");
  ASSERT_GE(value, 0);
  ASSERT_GT(Model().rowCount(), 0);
  std::set<std::string> values;
  for (int r = 0; r < Model().rowCount(); ++r) values.insert(Cell(r, value));
  EXPECT_EQ(values.count("AdventureWorksLT 2008 Sample OLTP Database"), 1u);
  for (const std::string& v : values) EXPECT_NE(v.rfind("0x", 0), 0u) << v;
}

// A small application database upgraded to 2016: one table "Table" of four
// input/output pairs.
TEST_F(RealFileRoadTest, Sql2016Vision) {
  CheckRoad({"2016 vision", "sql2016-vision/Database.mdf", "1012", "", 2016,
             "D:\\WORKSPACES\\VISUAL STUDIO\\C#.NET\\VISION\\VISION UI\\VISION EXTREME\\BIN\\DEBUG\\DATABASE.MDF",
             {{"dbo.Table", 4}}, {{"dbo.Table", "Hello", {{"output", "Hello, How are you!"}}}}, "", ""});
  if (IsSkipped()) return;  // CheckRoad skipped: no data files
}

// Written by 2022, which the probe does not know; the user opens it as 2016,
// whose catalog layout it keeps.
TEST_F(RealFileRoadTest, Sql2022OpenedAs2016) {
  CheckRoad({"2022 e-commerce", "sql2022-ecommerce/Ecommerce.mdf", "", "1012", 2016, "Ecommerce",
             {{"dbo.Customers", 5}, {"dbo.AspNetUsers", 2}},
             {{"dbo.Customers", "5", {{"Name", "Asmaa"}, {"Phone", "0111111111"}, {"Address", "Egypt"}}}}, "", ""});
  if (IsSkipped()) return;  // CheckRoad skipped: no data files
}

// The 2008 pubs file with its sysallocunits pages and one syscolpars page
// destroyed (page 42: columns 4-6 of stores and every column of sales,
// roysched and others): stores keeps 3 of its 6 columns and none of its 6
// rows can be read, so it is a damaged table, not an empty one, and keeps its
// kind; selecting a damaged table after a table with rows shows no rows or
// headings of that table, and says why nothing is shown.
TEST_F(RealFileRoadTest, ADamagedCatalogShowsNoTableUnderAnotherOnesName) {
  const std::string data = testing_support::TestDataDir();
  if (data.empty()) GTEST_SKIP() << "no real data files: the test data folder is absent";
  const testing_support::DamagedCopies copies({{data + "/sql2008-pubs/pubs.mdf", "--zero-key 0x70000 --zero-pages 42"}});
  ASSERT_TRUE(copies.ok());
  const RoadCase c = {"2008 pubs, damaged catalog", "", "1009", "", 2008, "C:\\DBS\\PUBS.MDF", {}, {}, "", ""};
  ASSERT_NO_FATAL_FAILURE(StartTask(c, copies.Path(0)));

  QTreeWidgetItem* stores = FindItem(TreeCategory::DamagedTables, "dbo.stores");
  ASSERT_NE(stores, nullptr) << "stores is no empty table";
  EXPECT_EQ(stores->text(0).toStdString().substr(stores->text(0).toStdString().rfind('(')), "(0 Record)");
  EXPECT_EQ(FindItem(TreeCategory::EmptyTables, "dbo.stores"), nullptr);
  for (const engine::ObjectInfo& object : frame->task().objects) {
    if (engine::QualifiedName(object) == "dbo.stores") {
      EXPECT_EQ(object.type, engine::kUserTable) << "its kind stays";
    }
  }
  const int damaged = frame->categoryItem(TreeCategory::DamagedTables)->childCount();
  EXPECT_NE(frame->taskInfoDlg()->resultText().toStdString().find("损坏表<" + std::to_string(damaged) + ">"),
            std::string::npos);

  shell::CTarveshView* view = frame->view();
  for (const char* name : {"dbo.roysched", "dbo.stores", "dbo.sales"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Select(FindItem(TreeCategory::UserTables, "dbo.authors")));
    ASSERT_EQ(Model().rowCount(), 23);
    const int before = LogRows();
    QTreeWidgetItem* item = FindItem(TreeCategory::DamagedTables, name);
    ASSERT_NE(item, nullptr);
    ASSERT_NO_FATAL_FAILURE(Select(item));
    EXPECT_EQ(frame->objectTree()->currentItem(), item);
    EXPECT_EQ(view->shownObject(), nullptr);
    EXPECT_EQ(Model().columns(), QStringList{"Information"});
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_FALSE(view->pageBarVisible());
    EXPECT_EQ(view->pageBar()->position().toStdString(), "");
    const std::string bracketed = std::string("[") + name + "]";
    ASSERT_EQ(LogRows(), before + 1);
    EXPECT_EQ(LogCell(before, 0), "信息");
    EXPECT_EQ(LogCell(before, 1), bracketed + " 的记录不能读取: 原因见上面以 " + bracketed + " 开头的错误行");
    // The lines it points to: what the parse said of the table.
    int reasons = 0;
    for (int r = 0; r < before; ++r) reasons += LogCell(r, 0) == "错误" && LogCell(r, 1).rfind(bracketed + " ", 0) == 0;
    EXPECT_GE(reasons, 1);
  }
}

// A module whose text cannot be read leaves the text pane empty and says
// why in the log pane, between the job's lines: the text table's definition
// lost (2000 pubs with its syscolumns pages zeroed: syscomments keeps no
// column), none of its rows found (2008 pubs with the pages of sysobjvalues'
// in-row unit zeroed); where the table was read and holds no text for the
// module (a system view of 2014 pubs, whose text SQL Server keeps outside the
// database), that it has none stored.
TEST_F(RealFileRoadTest, AModuleWhoseTextCannotBeReadSaysWhy) {
  const std::string data = testing_support::TestDataDir();
  if (data.empty()) GTEST_SKIP() << "no real data files: the test data folder is absent";
  const testing_support::DamagedCopies copies({{data + "/sql2000-pubs/PUBS.MDF", "--zero-object 3"},
                                               {data + "/sql2008-pubs/pubs.mdf", "--zero-key 0x10000003c0000"}});
  ASSERT_TRUE(copies.ok());
  struct Case {
    RoadCase road;
    std::string path;
    TreeCategory category;
    const char* module;
    const char* line;
  };
  const Case kCases[] = {
      {{"2000 pubs, syscolumns zeroed", "", "1007", "", 2000, "pubs", {}, {}, "", ""},
       copies.Path(0),
       TreeCategory::Procedures,
       "dbo.byroyalty",
       "[dbo.byroyalty] 模块的文本不能读取: 存放模块文本的系统表 syscomments 的表定义已丢失"},
      {{"2008 pubs, sysobjvalues zeroed", "", "1009", "", 2008, "C:\\DBS\\PUBS.MDF", {}, {}, "", ""},
       copies.Path(1),
       TreeCategory::Views,
       "dbo.titleview",
       "[dbo.titleview] 模块的文本不能读取: 没有找到存放模块文本的系统表 sysobjvalues 的记录"},
      {{"2014 pubs", "", "1011", "", 2014,
        "C:\\USERS\\NUNO SILVA\\DOCUMENTS\\VISUAL STUDIO 2015\\PROJECTS\\EDCREPO\\EDC-TP2\\PUBS.MDF", {}, {}, "",
        ""},
       data + "/sql2014-pubs/Pubs.mdf",
       TreeCategory::Views,
       "sys.sysusers",
       "[sys.sysusers] 模块没有存储的文本"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.road.name);
    ASSERT_NO_FATAL_FAILURE(StartTask(c.road, c.path));
    QTreeWidgetItem* item = FindItem(c.category, c.module);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0).toStdString(), std::string(c.module) + " [-1]");
    const int before = LogRows();
    ASSERT_NO_FATAL_FAILURE(Select(item));
    ASSERT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(Cell(0, 0), "");
    std::vector<std::string> lines;
    for (int r = before; r < LogRows(); ++r) lines.push_back(LogCell(r, 0) + ":" + LogCell(r, 1));
    EXPECT_EQ(lines, (std::vector<std::string>{"信息:正在解析管理信息...", std::string("信息:") + c.line,
                                               "信息:解析管理信息任务完成"}));
  }
}

// A second task walked as a new user would after a first one, on real
// files: the 2000 pubs task shows titles (18 rows, page bar), its 用户表
// ticked, its log parsed in the log dialog and one table removed, whose
// count the result line then leaves out; the 2014 pubs task opened next
// starts from empty views.
TEST_F(RealFileRoadTest, ASecondTaskShowsOnlyItself) {
  const std::string data = testing_support::TestDataDir();
  if (data.empty()) GTEST_SKIP() << "no real data files: the test data folder is absent";
  engine::CTaskContext probe;
  if (recovery::MakeCatalogEngine(probe, 2000) == nullptr) GTEST_SKIP() << "no SQL Server 2000 catalog engine";
  // The result line as the tree's items count it.
  auto countsOfTheTree = [&] {
    auto n = [&](TreeCategory c) { return std::to_string(frame->categoryItem(c)->childCount()); };
    return "用户有记录表<" + n(TreeCategory::UserTables) + ">  用户空表<" + n(TreeCategory::EmptyTables) + ">  系统表<" +
           n(TreeCategory::SystemTables) + ">  隐藏对象<" + n(TreeCategory::HiddenObjects) + ">  损坏表<" +
           n(TreeCategory::DamagedTables) + "> 视图<" + n(TreeCategory::Views) + "> 存储过程<" +
           n(TreeCategory::Procedures) + "> 函数<" + n(TreeCategory::Functions) + "> 触发器<" +
           n(TreeCategory::Triggers) + "> 自定义类型<" + n(TreeCategory::UserTypes) + ">";
  };

  const RoadCase first = {"2000 pubs", "", "1007", "", 2000, "pubs", {}, {}, "", ""};
  ASSERT_NO_FATAL_FAILURE(StartTask(first, data + "/sql2000-pubs/PUBS.MDF"));
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(), countsOfTheTree());
  QTreeWidgetItem* titles = FindItem(TreeCategory::UserTables, "dbo.titles");
  ASSERT_NE(titles, nullptr);
  ASSERT_NO_FATAL_FAILURE(Select(titles));
  shell::CTarveshView* view = frame->view();
  ASSERT_EQ(Model().rowCount(), 18);
  ASSERT_TRUE(view->pageBarVisible());
  ASSERT_NE(view->pageBar()->position().toStdString().find("18(Rows)"), std::string::npos);
  frame->categoryItem(TreeCategory::UserTables)->setCheckState(0, Qt::Checked);
  ASSERT_EQ(titles->checkState(0), Qt::Checked);

  frame->OnCommand(32776);
  shell::CLdfViewDlg* log = frame->logDialog();
  ASSERT_NE(log, nullptr);
  log->SetLogPath(QString::fromStdString(data + "/sql2000-pubs/PUBS_LOG.LDF"));
  log->SetWorkPath(QString::fromStdString(taskDir.File("日志.tak")));
  log->insertRadio()->setChecked(true);
  log->parseButton()->click();
  ASSERT_TRUE(PumpLong([&] { return !frame->IsBusy(); }));
  ASSERT_EQ(log->tableTree()->topLevelItem(0)->childCount(), 11);

  // 删除当前项: the result line counts the table no more.
  const int userTables = frame->categoryItem(TreeCategory::UserTables)->childCount();
  frame->objectTree()->setCurrentItem(titles);
  ASSERT_TRUE(PumpLong([&] { return !frame->IsBusy(); }));
  view->OnDeviceCommand(32825);
  EXPECT_EQ(frame->categoryItem(TreeCategory::UserTables)->childCount(), userTables - 1);
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(), countsOfTheTree());
  ASSERT_NO_FATAL_FAILURE(Select(FindItem(TreeCategory::UserTables, "dbo.jobs")));
  ASSERT_EQ(Model().rowCount(), 14);

  testing_support::TempDir secondDir;
  const RoadCase second = {"2014 pubs", "", "1011", "", 2014,
                           "C:\\USERS\\NUNO SILVA\\DOCUMENTS\\VISUAL STUDIO 2015\\PROJECTS\\EDCREPO\\EDC-TP2\\PUBS.MDF",
                           {}, {}, "", ""};
  ASSERT_NO_FATAL_FAILURE(StartTask(second, data + "/sql2014-pubs/Pubs.mdf", secondDir.path()));
  // The record view: no headings, rows or page bar of the first task.
  EXPECT_EQ(view->shownObject(), nullptr);
  EXPECT_EQ(Model().columns(), QStringList{"Information"});
  EXPECT_EQ(Model().rowCount(), 0);
  EXPECT_FALSE(view->pageBarVisible());
  EXPECT_EQ(view->pageBar()->position().toStdString(), "");
  // The tree: no tick carried over, and the result line counts its items.
  QTreeWidgetItem* userTables2014 = frame->categoryItem(TreeCategory::UserTables);
  EXPECT_EQ(userTables2014->checkState(0), Qt::Unchecked);
  ASSERT_GT(userTables2014->childCount(), 0);
  for (int i = 0; i < userTables2014->childCount(); ++i)
    EXPECT_EQ(userTables2014->child(i)->checkState(0), Qt::Unchecked) << i;
  EXPECT_NE(FindItem(TreeCategory::UserTables, "dbo.titles"), nullptr) << "titles is a table of this task";
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(), countsOfTheTree());
  // The log dialog: neither the first task's log nor its work file.
  EXPECT_EQ(log->logPath().toStdString(), "");
  EXPECT_EQ(log->workPath().toStdString(), "");
  EXPECT_EQ(log->tableTree()->topLevelItemCount(), 0);
  EXPECT_EQ(log->transactionList()->rowCount(), 0);
}

}  // namespace
