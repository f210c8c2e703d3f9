// A main window whose tasks are opened with a stand-in catalog engine, for
// the tests of the record view and the object tree: a one-page data file,
// the parse, and helpers to reach the tree's items and the log.
#pragma once

#include <QTreeWidget>
#include <string>
#include <vector>

#include "engine/catalog_engine.h"
#include "shell/tarvesh_view.h"
#include "shell_fixture.h"
#include "support/page_builder.h"

namespace shell_test {

// A catalog engine that finds nothing in the files: it builds the objects
// `build` puts into the task's lists; the test's subclass reads the rows.
class StandInEngineBase : public engine::CatalogEngine {
 public:
  StandInEngineBase(engine::CTaskContext& task, void (*build)(engine::CTaskContext&)) : task_(task), build_(build) {}
  void Run(engine::RunMode) override {}
  void BuildObjects(engine::RunMode mode) override {
    if (mode == engine::RunMode::Damaged) build_(task_);
  }
  void BuildOrphanTables() override {}
  void Clear() override {}
  void FinishObjects() override {}

 protected:
  engine::CTaskContext& task_;

 private:
  void (*build_)(engine::CTaskContext&);
};

class TreeFixture : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    view = frame->view();
    tree = frame->objectTree();
    std::map<uint32_t, engine::Page> pages;
    pages[0] = testing_support::FileHeaderPage(1);
    mdf = dir.File("db.mdf");
    ASSERT_TRUE(testing_support::WriteDataFile(mdf, pages, 16));
  }

  // Prepares a task as the new-task dialog leaves it and runs the parse with
  // the engines `factory` makes; the task folder is `dir` unless given.
  void ParseWith(engine::CatalogEngineFactory factory, const std::string& taskFolder = {}) {
    StartParseWith(factory, taskFolder);
    ASSERT_TRUE(WaitIdle());
  }
  // The same without waiting for the parse to end.
  void StartParseWith(engine::CatalogEngineFactory factory, const std::string& taskFolder = {}) {
    engine::CTaskContext& task = frame->task();
    task.SetEngineFactory(factory);
    task.taskFolder = taskFolder.empty() ? dir.path() : taskFolder;
    task.InitTaskFiles();
    task.versionCode = 2012;
    task.dataFiles.resize(1);
    task.dataFiles[0].path = mdf;
    task.dataFiles[0].fileId = 1;
    view->StartParse();
  }
  bool WaitIdle() {
    const bool ok = PumpUntil([&] { return !frame->IsBusy(); });
    QCoreApplication::processEvents();
    return ok;
  }
  QTreeWidgetItem* Category(shell::TreeCategory c) { return frame->categoryItem(c); }
  std::vector<std::string> Children(shell::TreeCategory c) {
    std::vector<std::string> out;
    for (int i = 0; i < Category(c)->childCount(); ++i) out.push_back(Category(c)->child(i)->text(0).toStdString());
    return out;
  }
  void Select(QTreeWidgetItem* item) {
    tree->setCurrentItem(item);
    ASSERT_TRUE(WaitIdle());
  }
  // "Title:Content" of the log rows from `from` on.
  std::vector<std::string> LogLines(int from = 0) {
    std::vector<std::string> out;
    for (int r = from; r < LogRows(); ++r) out.push_back(LogCell(r, 0) + ":" + LogCell(r, 1));
    return out;
  }

  testing_support::TempDir dir;
  std::string mdf;
  shell::CTarveshView* view = nullptr;
  QTreeWidget* tree = nullptr;
};

}  // namespace shell_test
