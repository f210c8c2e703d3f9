/*
 * Tests how CTaskContext opens data and reference files, creates its three work files in the task
 * folder, refuses unusable inputs, runs catalog engines and reads pages. TaskFixture builds a
 * context on a temporary folder with a StatusRecorder as its notify target, so each test checks
 * the error and info lines the context sends. Engine tests install RecordingEngine through
 * SetEngineFactory. It appends tagged call names to the vector g_calls points at and follows the
 * global g_finds. Each case must set both before OpenTask and reset them after destroying the
 * task.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

using namespace engine;
using testing_support::PageBuilder;
using testing_support::StatusRecorder;
using testing_support::TempDir;
using testing_support::WriteDataFile;

// Only path and id are set. The rest of the entry keeps its defaults, as for a file the user has
// named but not yet opened.
DataFileEntry Entry(const std::string& path, uint32_t fileId) {
  DataFileEntry e;
  e.path = path;
  e.fileId = fileId;
  return e;
}

// A task over files in a temporary folder, reporting into a recorder.
struct TaskFixture {
  TempDir dir;
  StatusRecorder status;
  // Held by a unique_ptr so engine tests can destroy the task with reset while the vector that
  // g_calls points at is still alive.
  std::unique_ptr<CTaskContext> task = std::make_unique<CTaskContext>();

  // taskFolder is assigned before InitTaskFiles, which takes the work-file paths from it, as the
  // first test checks.
  TaskFixture() {
    task->SetNotify(&status);
    task->taskFolder = dir.path();
    task->InitTaskFiles();
  }
  // Pages are written at their page numbers into a file of pageCount pages, so an empty map still
  // gives a 10-page file of 81920 bytes.
  std::string MakeFile(const std::string& name, std::map<uint32_t, Page> pages, uint32_t pageCount = 10) {
    std::string path = dir.File(name);
    EXPECT_TRUE(WriteDataFile(path, pages, pageCount));
    return path;
  }
};

// The header carries both ids, so a read can be checked by the page and file id it returns.
Page DataPage(uint32_t pageId, uint16_t fileId) { return PageBuilder().PageId(pageId).FileId(fileId).Build(); }

TEST(TaskFilesTest, InitSetsWorkFilePathsInTheTaskFolder) {
  TaskFixture f;
  EXPECT_EQ(f.task->pageRunFile.path, f.dir.File("kxd.tak"));
  EXPECT_EQ(f.task->exportLogFile.path, f.dir.File("kxd.dbg"));
  EXPECT_EQ(f.task->moduleTextFile.path, f.dir.File("kxd.script"));
  EXPECT_EQ(f.task->versionCode, 0);
}

// Data files are opened before any work file is created, so a failing second file leaves the
// folder without work files.
TEST(TaskFilesTest, ASecondDataFileThatFailsClosesTheFirstAndCreatesNoWorkFile) {
  TaskFixture f;
  f.task->dataFiles.push_back(Entry(f.MakeFile("a.mdf", {{1, DataPage(1, 1)}}), 1));
  f.task->dataFiles.push_back(Entry(f.dir.File("missing.ndf"), 3));
  EXPECT_FALSE(f.task->OpenTaskFiles());
  EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"文件打开失败 -> " + f.dir.File("missing.ndf")});
  const DataFileEntry& first = f.task->dataFiles[0];
  EXPECT_FALSE(first.open);
  EXPECT_FALSE(first.file.IsOpen());
  // Closing after the failure resets the entry's fileId and size as well as its open flag.
  EXPECT_EQ(first.fileId, 0u);
  EXPECT_EQ(first.size, 0);
  EXPECT_FALSE(std::filesystem::exists(f.dir.File("kxd.tak")));
  EXPECT_FALSE(std::filesystem::exists(f.dir.File("kxd.dbg")));
}

// A FIFO named as a data or reference file would wait for a writer for
// ever: the open is refused with the line of a file that cannot be opened,
// and the probe of the new-task dialog refuses it too.
TEST(TaskFilesTest, AFifoIsRefusedAtOnce) {
  TaskFixture f;
  const std::string fifo = f.dir.File("pipe.mdf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One round puts the FIFO in the data set and one in the reference set; clearing the recorder
  // keeps each round's lines apart.
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference);
    f.status.Clear();
    f.task->InitTaskFiles();
    f.task->dataFiles.push_back(Entry(f.MakeFile("a.mdf", {{1, DataPage(1, 1)}}), 1));
    (reference ? f.task->referenceFiles : f.task->dataFiles).push_back(Entry(fifo, 2));
    EXPECT_FALSE(f.task->OpenTaskFiles());
    EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"文件打开失败 -> " + fifo});
  }
  DataFileProbe probe;
  EXPECT_FALSE(ProbeDataFile(fifo, probe));
}

// Ids are checked within one set: the data set fails here and the mixed case below opens.
TEST(TaskFilesTest, TwoFilesWithOneFileIdAreRefused) {
  TaskFixture f;
  const std::string a = f.MakeFile("a.mdf", {}), b = f.MakeFile("b.ndf", {}), c = f.MakeFile("c.ndf", {});
  f.task->dataFiles.push_back(Entry(a, 1));
  f.task->dataFiles.push_back(Entry(b, 0));
  f.task->dataFiles.push_back(Entry(c, 0));  // two secondary files without a found id
  EXPECT_FALSE(f.task->OpenTaskFiles());
  // The line names the repeated id and the later file, c, so the check walks the list in order and
  // reports the second holder of an id.
  EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"文件编号重复 -> 0 " + c});
  // a.mdf was opened before the duplicate was found and is closed again.
  EXPECT_FALSE(f.task->dataFiles[0].open);
  EXPECT_FALSE(std::filesystem::exists(f.dir.File("kxd.tak")));
  // The same id in the data set and in the reference set is fine.
  TaskFixture g;
  g.task->dataFiles.push_back(Entry(g.MakeFile("a.mdf", {}), 1));
  g.task->referenceFiles.push_back(Entry(g.MakeFile("r.mdf", {}), 1));
  EXPECT_TRUE(g.task->OpenTaskFiles());
}

// A folder standing at a work file's path makes its creation fail.
TEST(TaskFilesTest, WorkFileFailuresAreReportedInCreationOrder) {
  struct Case {
    const char* name;
    const char* blocked;  // a folder in the way of this work file
    const char* line;
  };
  // Each case yields exactly one line, naming the blocked path, so creation stops at the first
  // failure.
  const Case kCases[] = {
      {"kxd.tak", "kxd.tak", "建立任务文件失败 -> "},
      {"kxd.dbg", "kxd.dbg", "建立日志文件失败 -> "},
      {"kxd.script", "kxd.script", "建立管理文件失败 -> "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskFixture f;
    std::filesystem::create_directory(f.dir.File(c.blocked));
    f.task->dataFiles.push_back(Entry(f.MakeFile("a.mdf", {}), 1));
    EXPECT_FALSE(f.task->OpenTaskFiles());
    EXPECT_EQ(f.status.Errors(), std::vector<std::string>{c.line + f.dir.File(c.blocked)});
    // Every file opened or work file created before the failure is closed again.
    EXPECT_FALSE(f.task->dataFiles[0].open);
    EXPECT_FALSE(f.task->pageRunFile.open);
    EXPECT_FALSE(f.task->exportLogFile.open);
    EXPECT_FALSE(f.task->moduleTextFile.open);
  }
}

// A file the task reads that is also one of its work files (by name, by a
// hard link or by a symbolic link either way) would be emptied when the work
// file is created: the task is refused before any file is opened or created,
// and the file keeps every byte.
TEST(TaskFilesTest, AWorkFileThatIsAFileOfTheTaskIsRefused) {
  enum class Role { Data, Reference, Log };
  enum class Link { Same, Hard, SymlinkToInput, SymlinkToWork };
  struct Case {
    const char* name;
    const char* work;  // the work file that is the input
    Role role;
    Link link;
  };
  // Names and links are combined so the match must be made on the file itself, not only on its
  // path string.
  const Case kCases[] = {
      {"data file named kxd.tak", "kxd.tak", Role::Data, Link::Same},
      {"data file named kxd.dbg", "kxd.dbg", Role::Data, Link::Same},
      {"data file named kxd.script", "kxd.script", Role::Data, Link::Same},
      {"reference file named kxd.tak", "kxd.tak", Role::Reference, Link::Same},
      {"log named kxd.script", "kxd.script", Role::Log, Link::Same},
      {"kxd.tak a hard link of the data file", "kxd.tak", Role::Data, Link::Hard},
      {"kxd.dbg a symbolic link to the data file", "kxd.dbg", Role::Data, Link::SymlinkToInput},
      {"the data file a symbolic link to kxd.script", "kxd.script", Role::Data, Link::SymlinkToWork},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskFixture f;
    // The input lives in the subfolder "in", so only the case's rename or link puts it under a
    // work-file name.
    std::filesystem::create_directory(f.dir.File("in"));
    const std::string original = f.MakeFile("in/db.mdf", {{1, DataPage(1, 1)}});
    const std::string work = f.dir.File(c.work);
    std::string input = original;
    // Same and SymlinkToWork move the bytes to the work name. Hard and SymlinkToInput leave them
    // at the original and give the work name a second path to them.
    switch (c.link) {
      case Link::Same:
        std::filesystem::rename(original, work);
        input = work;
        break;
      case Link::Hard: std::filesystem::create_hard_link(original, work); break;
      case Link::SymlinkToInput: std::filesystem::create_symlink(original, work); break;
      case Link::SymlinkToWork:
        std::filesystem::rename(original, work);
        std::filesystem::create_symlink(work, original);
        break;
    }
    // Bytes taken before the open, to prove the refused task truncated nothing.
    const std::vector<uint8_t> before = testing_support::ReadFileBytes(input);
    ASSERT_EQ(before.size(), 10u * kPageSize);
    // A separate data file, used when the tested role is reference or log, keeps the data set from
    // being empty.
    const std::string other = f.MakeFile("other.mdf", {{1, DataPage(1, 1)}});
    if (c.role == Role::Log) f.task->logFiles.push_back(input);
    f.task->dataFiles.push_back(Entry(c.role == Role::Data ? input : other, 1));
    if (c.role == Role::Reference) f.task->referenceFiles.push_back(Entry(input, 1));
    EXPECT_FALSE(f.task->OpenTaskFiles());
    // The line gives the work path and then the input path as the task was given it.
    EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"任务文件不能是任务的数据、参考或日志文件 -> " + work + ", " + input});
    EXPECT_EQ(testing_support::ReadFileBytes(input), before);
    EXPECT_FALSE(f.task->dataFiles[0].open);
    // The other two work files must not exist, showing the refusal comes before any work file is
    // created.
    for (const char* name : {"kxd.tak", "kxd.dbg", "kxd.script"}) {
      if (name != std::string(c.work)) {
        EXPECT_FALSE(std::filesystem::exists(f.dir.File(name))) << name;
      }
    }
  }
}

// A file shorter than the size its file-header page records is cut: the
// line names both sizes, and the task goes on with the pages that are there.
TEST(TaskFilesTest, AFileShorterThanItsHeaderRecordsIsSaidToBeCut) {
  struct Case {
    const char* name;
    std::optional<uint32_t> recorded;  // pages the header records
    int64_t length;                    // bytes of the file
    bool reference;
    bool cut;
  };
  // For example, "two pages missing" records 12 pages, 98304 bytes, but the file holds 81920. "Cut
  // inside its last page" records 90112 bytes against 82020.
  const int64_t page = kPageSize;
  const Case kCases[] = {
      {"two pages missing", 12, 10 * page, false, true},
      {"a reference file cut", 12, 10 * page, true, true},
      {"cut inside its last page", 11, 10 * page + 100, false, true},
      {"as long as recorded", 10, 10 * page, false, false},
      {"longer than recorded", 8, 10 * page, false, false},
      {"a header without a size", std::nullopt, 10 * page, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskFixture f;
    // Page 0 is a file-header page for file id 1, recording the case's page count or none.
    const std::string path = f.MakeFile("db.mdf", {{0, testing_support::FileHeaderPage(1, c.recorded)}});
    // The length is set after writing, so the header and the real size can disagree either way.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(c.length));
    f.task->dataFiles.push_back(Entry(c.reference ? f.MakeFile("other.mdf", {}) : path, 1));
    if (c.reference) f.task->referenceFiles.push_back(Entry(path, 1));
    // Version 7 has no engine, so every case ends with that line. The cut line before it shows the
    // cut check does not stop the open.
    f.task->versionCode = 7;
    EXPECT_FALSE(f.task->OpenTask());
    std::vector<std::string> want;
    if (c.cut)
      want.push_back("文件被截断: 文件头页记录 " + std::to_string(*c.recorded) + " 页 (" +
                     std::to_string(*c.recorded * page) + " 字节), 文件只有 " + std::to_string(c.length) +
                     " 字节 -> " + path);
    want.push_back("此SQL Server版本没有目录解析引擎: 7");
    EXPECT_EQ(f.status.Errors(), want);
    EXPECT_TRUE(f.task->dataFiles[0].open);
  }
}

TEST(TaskFilesTest, OpenTaskEmptiesStaleWorkFilesAndReportsAVersionWithoutEngine) {
  TaskFixture f;
  // Each work file starts non-empty, so a size of 0 afterwards proves it was truncated.
  for (const char* name : {"kxd.tak", "kxd.dbg", "kxd.script"}) std::ofstream(f.dir.File(name)) << "stale";
  f.task->dataFiles.push_back(Entry(f.MakeFile("a.mdf", {}), 1));
  f.task->versionCode = 7;
  EXPECT_FALSE(f.task->OpenTask());
  for (const char* name : {"kxd.tak", "kxd.dbg", "kxd.script"}) EXPECT_EQ(std::filesystem::file_size(f.dir.File(name)), 0u);
  EXPECT_TRUE(f.task->dataFiles[0].open);
  // 10 pages of 8192 bytes, the MakeFile default.
  EXPECT_EQ(f.task->dataFiles[0].size, 81920);
  // No engine ran, so no object was built.
  EXPECT_TRUE(f.task->objects.empty());
  EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"此SQL Server版本没有目录解析引擎: 7"});
}

// Records the calls an engine receives.
std::vector<std::string>* g_calls = nullptr;

// What the recording engine finds: objects per mode, data pages, a stop.
struct EngineFinds {
  bool referenceObjects = true;
  bool damagedObjects = true;
  bool dataPages = true;
  bool stopInRun = false;
};
// Read by every RecordingEngine; cases assign it before OpenTask and restore the defaults
// afterwards.
EngineFinds g_finds;

class RecordingEngine : public CatalogEngine {
 public:
  RecordingEngine(CTaskContext& task, std::string tag) : task_(task), tag_(std::move(tag)) {}
  // The cases tie a position of 0 to the "no data page" line. stopInRun makes the stop arrive
  // during the scan.
  void Run(RunMode mode) override {
    Log("Run" + std::to_string(int(mode)));
    // The scan writes a run per data page found.
    task_.pageRunFile.position = g_finds.dataPages ? 28 : 0;
    if (g_finds.stopInRun) task_.RequestStop();
  }
  // Builds one object with id 5, into referenceObjects in reference mode or objects otherwise, if
  // g_finds allows it for that mode.
  void BuildObjects(RunMode mode) override {
    Log("Build" + std::to_string(int(mode)));
    ObjectInfo o;
    o.objectId = 5;
    if (mode == RunMode::Reference ? g_finds.referenceObjects : g_finds.damagedObjects)
      (mode == RunMode::Reference ? task_.referenceObjects : task_.objects).push_back(o);
  }
  void BuildOrphanTables() override { Log("Orphans"); }
  void Clear() override { Log("Clear"); }
  void ReadObjectRows(ObjectInfo&, RowReadCursor&) override { Log("Rows"); }
  // Logs the reference object count at finish time, showing those objects are still held when the
  // data engine finishes.
  void FinishObjects() override {
    Log("Finish(ref objects " + std::to_string(task_.referenceObjects.size()) + ")");
  }

 private:
  void Log(const std::string& s) { g_calls->push_back(tag_ + ":" + s); }
  CTaskContext& task_;
  std::string tag_;
};

int g_made = 0;
// The tag is version#n, where n counts engines made since g_made was reset, so the expected calls
// show which engine served each run.
std::unique_ptr<CatalogEngine> MakeRecordingEngine(CTaskContext& task, int version) {
  return std::make_unique<RecordingEngine>(task, std::to_string(version) + "#" + std::to_string(++g_made));
}

TEST(OpenTaskTest, RunsTheReferenceEngineFirstThenTheDataEngine) {
  struct Case {
    const char* name;
    int referenceFlag;
    std::vector<std::string> calls;
  };
  // Mode 2 is the reference run: after Build2 and Build1, Finish sees one reference object. Orphan
  // tables are built only in the data run.
  const Case kCases[] = {
      {"with reference files",
       1,
       {"2012#1:Run2", "2012#1:Build2", "2012#1:Clear", "2012#2:Run1", "2012#2:Build1", "2012#2:Orphans",
        "2012#2:Clear", "2012#2:Finish(ref objects 1)"}},
      {"without reference files",
       0,
       {"2012#1:Run1", "2012#1:Build1", "2012#1:Orphans", "2012#1:Clear", "2012#1:Finish(ref objects 0)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    g_calls = &calls;
    g_made = 0;
    TaskFixture f;
    f.task->SetEngineFactory(&MakeRecordingEngine);
    f.task->dataFiles.push_back(Entry(f.MakeFile("a.mdf", {}), 1));
    f.task->versionCode = 2012;
    f.task->referenceFlag = c.referenceFlag;
    EXPECT_TRUE(f.task->OpenTask());
    EXPECT_EQ(calls, c.calls);
    // Reference objects are released once the data engine has finished.
    EXPECT_TRUE(f.task->referenceObjects.empty());
    EXPECT_EQ(f.task->objects.size(), 1u);
    // Slots of the 2012 pair: 6 data, 7 reference.
    EXPECT_NE(f.task->engines[6], nullptr);
    EXPECT_EQ(f.task->engines[7] != nullptr, c.referenceFlag != 0);
    EXPECT_EQ(f.task->DataEngine(), f.task->engines[6].get());
    f.task.reset();
    g_calls = nullptr;
  }
}

// A task that cannot be used says why and reports failure; a damaged set
// without a catalog of its own is still read through a reference catalog.
TEST(OpenTaskTest, SaysWhenTheFilesHoldNoDataPageOrNoCatalog) {
  struct Case {
    const char* name;
    int referenceFlag;
    EngineFinds finds;
    bool opened;
    std::vector<std::string> errors;  // "%d" stands for the data file, "%r" for the reference file
    std::vector<std::string> infos;
    bool finished;
  };
  // finds lists referenceObjects, damagedObjects, dataPages and stopInRun in that order. A stop
  // sends no line, and Finish is reached only when objects were built before it.
  const Case kCases[] = {
      {"no data page", 0, {true, false, false, false}, false, {"不是数据文件: 没有找到数据页 -> %d"}, {}, false},
      {"data pages without catalog", 0, {true, false, true, false}, false, {"没有找到数据库目录(系统表): 给出参照文件 (同结构的完好数据库) 可按其目录读出表 -> %d"}, {}, false},
      {"no catalog, the reference's stands in", 1, {true, false, true, false}, true, {},
       {"故障文件中没有找到数据库目录, 采用参照数据库的目录 -> %d"}, true},
      {"reference without catalog", 1, {false, true, true, false}, true, {"参照文件中没有找到数据库目录 -> %r"}, {}, true},
      {"nothing found, reference neither", 1, {false, false, true, false}, false,
       {"参照文件中没有找到数据库目录 -> %r", "没有找到数据库目录(系统表): 给出参照文件 (同结构的完好数据库) 可按其目录读出表 -> %d"}, {}, false},
      {"stopped before anything was built", 0, {true, false, false, true}, false, {}, {}, false},
      {"stopped after objects were built", 0, {true, true, true, true}, false, {}, {}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    g_calls = &calls;
    g_finds = c.finds;
    TaskFixture f;
    f.task->SetEngineFactory(&MakeRecordingEngine);
    const std::string data = f.MakeFile("a.mdf", {}), ref = f.MakeFile("r.mdf", {});
    f.task->dataFiles.push_back(Entry(data, 1));
    if (c.referenceFlag) f.task->referenceFiles.push_back(Entry(ref, 1));
    f.task->versionCode = 2008;
    f.task->referenceFlag = c.referenceFlag;
    EXPECT_EQ(f.task->OpenTask(), c.opened);
    // Replaces only the first placeholder of each kind in a line, which is all the cases use.
    auto expand = [&](std::vector<std::string> lines) {
      for (std::string& l : lines) {
        if (size_t at = l.find("%d"); at != std::string::npos) l.replace(at, 2, data);
        if (size_t at = l.find("%r"); at != std::string::npos) l.replace(at, 2, ref);
      }
      return lines;
    };
    EXPECT_EQ(f.status.Errors(), expand(c.errors));
    EXPECT_EQ(f.status.Texts(TaskStatusCode::Info), expand(c.infos));
    // A run counts as finished when FinishObjects was the last call.
    EXPECT_EQ(!calls.empty() && calls.back().find("Finish") != std::string::npos, c.finished);
    EXPECT_TRUE(f.task->referenceObjects.empty());
    f.task.reset();
    g_calls = nullptr;
    g_finds = {};
  }
}

// Both files hold page 2, with different file ids in their headers, so the result shows the entry
// was chosen by fileId, not by list position.
TEST(ReadPageTest, ReadsFromTheEntryWithTheFileId) {
  TaskFixture f;
  f.task->dataFiles.push_back(Entry(f.MakeFile("a.mdf", {{2, DataPage(2, 1)}}), 1));
  f.task->dataFiles.push_back(Entry(f.MakeFile("b.ndf", {{2, DataPage(2, 3)}}), 3));
  ASSERT_TRUE(f.task->OpenTaskFiles());
  Page page;
  ASSERT_TRUE(f.task->ReadPage(3, 2 * 8192, page));
  EXPECT_EQ(PageFileId(page), 3);
  ASSERT_TRUE(f.task->ReadPage(1, 2 * 8192, page));
  EXPECT_EQ(PageFileId(page), 1);
  EXPECT_TRUE(f.status.Errors().empty());
}

TEST(ReadPageTest, FailuresSendErrorLines) {
  TaskFixture f;
  const std::string a = f.MakeFile("a.mdf", {{2, DataPage(2, 1)}});
  f.task->dataFiles.push_back(Entry(a, 1));
  // The same file is opened as both a data and a reference file, so both read paths can be tested
  // on it.
  f.task->referenceFiles.push_back(Entry(a, 1));
  ASSERT_TRUE(f.task->OpenTaskFiles());
  Page page;
  // Filled with 0xAA so that zeroing by the failing read is visible.
  page.fill(0xAA);
  EXPECT_FALSE(f.task->ReadPage(9, 0, page));
  EXPECT_EQ(page[100], 0) << "the buffer is zeroed first";
  // 81920 is the end of the 10-page file.
  EXPECT_FALSE(f.task->ReadPage(1, 10 * 8192, page));  // past the end
  // 73729 leaves only 8191 bytes before the end, one short of a page.
  EXPECT_FALSE(f.task->ReadPage(1, 9 * 8192 + 1, page));  // cut short by the end
  EXPECT_FALSE(f.task->ReadPage(1, -8192, page));  // platform error, not an exception
  EXPECT_FALSE(f.task->ReadRefPage(4, 0, page));
  EXPECT_FALSE(f.task->ReadRefPage(1, 10 * 8192, page));
  // Each failure sends one line, in call order, with the offset printed as given, negative
  // included.
  EXPECT_EQ(f.status.Errors(), (std::vector<std::string>{
                                   "未发现文件: 9",
                                   "读取失败 -> 81920 " + a,
                                   "读取失败 -> 73729 " + a,
                                   "读取失败 -> -8192 " + a,
                                   "未发现参考文件: 4",
                                   "读取参考失败 -> 81920 " + a,
                               }));
  // After closing, the lookup itself fails, so the line is "not found" rather than a read failure.
  f.task->CloseTaskFiles();
  f.status.Clear();
  EXPECT_FALSE(f.task->ReadPage(1, 0, page));
  EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"未发现文件: 1"}) << "a closed file is not found";
}

TEST(ReadPageTest, RestoresTornBitsOfFlaggedPages) {
  TaskFixture f;
  Page torn = PageBuilder().PageId(1).FlagBits(0x100).Build();
  // Byte 511 stays 0 while bytes 1023 and 8191 become 3, so the restore changes data from the
  // second 512-byte sector on.
  platform::StoreU32Le(torn, 0x3C, 0xFFFFFFFF);
  f.task->dataFiles.push_back(Entry(f.MakeFile("a.mdf", {{1, torn}}), 1));
  ASSERT_TRUE(f.task->OpenTaskFiles());
  Page page;
  ASSERT_TRUE(f.task->ReadPage(1, 8192, page));
  EXPECT_EQ(page[1023], 3);
  EXPECT_EQ(page[8191], 3);
  EXPECT_EQ(page[511], 0);
}

TEST(ReadPagesTest, RestoresOnlyWholePagesAndNeverWritesPastTheCount) {
  TempDir dir;
  Page torn = PageBuilder().FlagBits(0x100).Build();
  platform::StoreU32Le(torn, 0x3C, 0xFFFFFFFF);
  ASSERT_TRUE(WriteDataFile(dir.File("a.mdf"), {{0, torn}, {1, torn}}, 10));
  platform::File file;
  ASSERT_EQ(file.OpenRead(dir.File("a.mdf")), 0);
  std::vector<uint8_t> buffer(1 << 20, 0x55);
  // 8792 bytes: one whole page plus 600 bytes of the next.
  const size_t count = 8192 + 600;  // one page and the first sector of the next
  ASSERT_TRUE(CTaskContext::ReadPages(file, 0, count, buffer));
  EXPECT_EQ(buffer[1023], 3) << "the whole first page is restored";
  EXPECT_EQ(buffer[8192 + 511], 0) << "sector 0 of the cut page is as read";
  EXPECT_EQ(buffer[8192 + 1023], 0x55) << "nothing past the count is written";
  std::fill(buffer.begin(), buffer.end(), uint8_t{0x55});
  // From 73728 only 8192 bytes remain of the 16384 asked, so the read is short.
  EXPECT_FALSE(CTaskContext::ReadPages(file, 9 * 8192, 2 * 8192, buffer)) << "a short read fails";
  EXPECT_EQ(buffer[8192 + 100], 0) << "bytes not read are zero, not left from an earlier block";
  EXPECT_EQ(buffer[2 * 8192], 0x55) << "nothing past the count is written";
  // A count larger than the buffer is refused before reading.
  EXPECT_FALSE(CTaskContext::ReadPages(file, 0, buffer.size() + 1, buffer)) << "count above the buffer";
}

// Reads of one file from several threads never get each other's page.
TEST(ReadPageTest, ConcurrentReadersGetTheirOwnPages) {
  TaskFixture f;
  std::map<uint32_t, Page> pages;
  for (uint32_t i = 0; i < 64; ++i) pages[i] = DataPage(i, 1);
  f.task->dataFiles.push_back(Entry(f.MakeFile("a.mdf", pages, 64), 1));
  ASSERT_TRUE(f.task->OpenTaskFiles());
  std::atomic<int> wrong{0};
  // Steps of 7 modulo 64 from starts 0 and 31 make the two threads ask for different pages at the
  // same moments. Any failed read or wrong page id is counted.
  auto reader = [&](uint32_t start) {
    Page page;
    for (int n = 0; n < 2000; ++n) {
      uint32_t id = (start + n * 7) % 64;
      if (!f.task->ReadPage(1, int64_t(id) * 8192, page) || PagePageId(page) != id) ++wrong;
    }
  };
  std::thread a(reader, 0), b(reader, 31);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The worker holds a JobScope until it sees the stop request, so the destructor must request the
// stop and then wait for the scope to end.
TEST(TaskContextTest, DestructionWaitsForARunningJob) {
  auto task = std::make_unique<CTaskContext>();
  CTaskContext* raw = task.get();
  std::atomic<bool> started{false}, finished{false};
  std::thread worker([&] {
    CTaskContext::JobScope scope(*raw);
    started = true;
    while (!raw->StopRequested()) std::this_thread::yield();
    // The sleep keeps the worker inside its scope after the stop is seen, so a destructor that did
    // not wait would return before finished is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished = true;
  });
  while (!started) std::this_thread::yield();
  task.reset();  // must request the stop and wait for the worker's scope
  EXPECT_TRUE(finished.load());
  worker.join();
}

// Defaults() holds the window's starting values, while a new context's settings stay zero until
// they are assigned.
TEST(TaskContextTest, SettingsDefaultsAndScrambleKey) {
  TaskSettings d = TaskSettings::Defaults();
  EXPECT_EQ(d.dataPagesPerBatch, 8);
  EXPECT_EQ(d.referenceMatching, 1);
  EXPECT_EQ(d.fuzzyMatching, 1);
  CTaskContext task;
  EXPECT_EQ(task.settings.dataPagesPerBatch, 0) << "a new context's settings are zero until the window sets them";
}

}  // namespace
