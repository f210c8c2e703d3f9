// CTaskContext: the one long-lived object that owns a recovery task.
//
// States and who moves between them:
//   Idle      no task: file tables empty, lists empty.
//   Prepared  the new-task dialog called InitTaskFiles and filled the task
//             fields; the previous task's results are still present.
//   Opened    OpenTask ran: data, reference and work files open; the object
//             list, user types and data engine hold the task's results.
//   InitTaskFiles (a new task, or destruction) closes every file and deletes
//   the engines; the next OpenTask frees the previous results.
//
// Threads: one job at a time uses the context (the main window's busy flag
// keeps jobs apart; further row batches of the record view are read by jobs too).
// The stop flag and the notify sink are atomics. A job that uses the context
// holds a JobScope; the destructor requests a stop and waits for every scope
// to end, so a worker never runs on a destroyed context. Reads of data files
// are positional, so two readers of one file never disturb each other.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/catalog.h"
#include "engine/catalog_engine.h"
#include "engine/log_types.h"
#include "engine/page.h"
#include "engine/row.h"
#include "engine/status.h"
#include "platform/file.h"

namespace engine {

// Why LoadModuleTexts could not read the module texts, where it knows why.
enum class ModuleTextFault : uint8_t {
  kNone,            // the text table was read, or nothing is known
  kDefinitionLost,  // the catalog has no text table, or it lacks a column the texts need
  kRowsNotFound,    // not one row of the text table could be found or read
  kRowsLost,        // some of its rows were: pages or records failed their checks, or fewer than its count
  kDamagedPages,    // all were read, but pages of it fail their checksum or torn-page bits: a text may be on them
  kCountLost,       // its count row is lost: nothing says all its rows were found
};

// One work file of the task folder.
struct TaskWorkFile {
  platform::File file;
  bool open = false;
  std::string path;
  // kxd.tak: end of the written records; kxd.script: next append position;
  // kxd.dbg: always 0.
  int64_t position = 0;
};

// One data file of the task.
struct DataFileEntry {
  platform::File file;
  bool open = false;
  uint32_t fileId = 0;  // id under which pages of this file are asked for
  int64_t size = 0;     // length in bytes, read when the file is opened
  std::string path;
  // Size in pages its file-header page records, read when the task opens;
  // -1 when the page gives none.
  int64_t recordedPages = -1;
};

// Data bytes one pass of a large-value read takes before it hands them on; a
// value that reaches it goes to a side file (large_value.h).
constexpr int64_t kLobChunkLimit = 6 * 1024 * 1024;

struct TaskSettings {
  int32_t dataPagesPerBatch = 0;      // "页数/缓存:"; 0 or less reads a whole table
  uint8_t objectConstraints = 0;      // "对象约束"
  uint8_t referenceMatching = 0;      // "参照匹配"
  uint8_t fuzzyMatching = 0;          // "模糊匹配"
  uint8_t parseDeletedObjects = 0;    // "解析删除的对象(表-存储过程-视图-自定义信息等)"
  std::string dataPath;               // "数据路径:", folder of side files
  // Not a dialog field: the program keeps kLobChunkLimit; tests set a few
  // bytes so that multi-pass values stay small. Values below 1 count as 1.
  int64_t lobChunkLimit = kLobChunkLimit;

  // The values the main window sets when it is created.
  static TaskSettings Defaults();
};

// A random key for CTaskContext::scrambleKey.
std::array<uint8_t, 8> MakeScrambleKey();

// The error line that refuses a task whose work file (kxd.dbg, kxd.tak or
// kxd.script in `taskFolder`) is the same file as one of `inputs`, also
// through a hard or symbolic link: creating the work file would empty it.
// Empty when none is.
std::string WorkFileClashLine(const std::string& taskFolder, const std::vector<std::string>& inputs);

// Where the size a file should have is recorded.
enum class RecordedSizeSource { FileHeader, Catalog };
// The error line that says a file of `length` bytes is shorter than the
// `pages` pages its file-header page or the catalog records; empty when it
// is not shorter.
std::string ShortFileLine(const std::string& path, int64_t length, int64_t pages, RecordedSizeSource source);

class CTaskContext {
 public:
  CTaskContext();
  ~CTaskContext();
  CTaskContext(const CTaskContext&) = delete;
  CTaskContext& operator=(const CTaskContext&) = delete;

  // --- task operations -----------------------------------------------------
  void InitTaskFiles();
  // Opens the files and runs the engines. False when the task failed and
  // nothing of it can be used (a file could not be opened or created, no
  // engine, the data files hold no data page or no catalog while no
  // reference set stands in for it, or a stop was requested): the error
  // line has been sent, and the caller must not report the task complete.
  bool OpenTask();
  [[nodiscard]] bool OpenTaskFiles();
  void CloseTaskFiles();
  // Empties what a scan kept beside kxd.tak: the run tallies, the free
  // pages and their tallies, the check-word tallies.
  void ClearScanTallies();
  void ResetTask();
  void FreeObjectList();
  void FreeReferenceObjectList();
  void FreeRows();

  // --- transaction log (the parser is made by logreader/log_operations.h) ---
  // Destroys the log parser (closing its files) and empties the table-summary
  // and selected-record lists. Called by ResetTask and InitTaskFiles.
  void DeleteLogParser();
  void ClearSelectedLogRecords() { selectedLogRecords.clear(); }

  // --- module texts (module_text.cpp) ---------------------------------------
  // Stores the text of every view, procedure, function and trigger of the
  // damaged catalog in kxd.script; each module's moduleTextPosition() becomes
  // the offset of its text there, or kNoModuleText. Called once after OpenTask.
  void LoadModuleTexts();
  // The text at `position` of kxd.script as UTF-8; false (and empty text)
  // when there is none there.
  bool ReadModuleText(int64_t position, std::string& text) const;
  // The same text; empty when there is none.
  std::string ReadModuleText(int64_t position) const;

  // --- page access ---------------------------------------------------------
  // Reads one page by file id and offset from the data files (ReadPage) or
  // the reference files (ReadRefPage); the buffer is zeroed first and torn
  // bits are put back. Failures send an error line and return false.
  [[nodiscard]] bool ReadPage(uint32_t fileId, int64_t offset, std::span<uint8_t, kPageSize> buffer);
  [[nodiscard]] bool ReadRefPage(uint32_t fileId, int64_t offset, std::span<uint8_t, kPageSize> buffer);
  // Reads up to buffer.size() / 8192 consecutive pages of the data file with
  // id `fileId`, from `offset`, with one read; returns how many whole pages
  // it read (torn bits put back on each). Sends no line: a caller that needs
  // the reason for the first page not read reads that page with ReadPage.
  [[nodiscard]] size_t ReadDataPages(uint32_t fileId, int64_t offset, std::span<uint8_t> buffer);
  // Reads a block of up to 1 MB for the scans; true when the whole count was
  // read. Torn bits are put back on every whole page read; with `words` (one
  // per whole page) each page's check word is checked first. After a failed
  // or short read the bytes not read are zero. No line is sent.
  [[nodiscard]] static bool ReadPages(const platform::File& file, int64_t offset, size_t count,
                                      std::span<uint8_t> buffer, std::span<PageCheckWord> words = {});

  // --- status channel ------------------------------------------------------
  void SetNotify(StatusSink* sink) { notify_.store(sink); }
  StatusSink* notify() const { return notify_.load(); }
  void SendStatus(TaskStatusCode code, std::string text);
  void SendStatus(TaskStatus status);
  void SendInfo(std::string text) { SendStatus(TaskStatusCode::Info, std::move(text)); }
  void SendError(std::string text) { SendStatus(TaskStatusCode::Error, std::move(text)); }

  // --- stop flag and jobs --------------------------------------------------
  bool StopRequested() const { return stopFlag.load(std::memory_order_relaxed) != 0; }
  void RequestStop() { stopFlag.store(1); }
  void ClearStop() { stopFlag.store(0); }

  // Held by every job that uses the context, for as long as it does.
  class JobScope {
   public:
    explicit JobScope(CTaskContext& task);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

   private:
    CTaskContext& task_;
  };

  // --- engines -------------------------------------------------------------
  void SetEngineFactory(CatalogEngineFactory factory) { engineFactory_ = factory; }
  CatalogEngine* DataEngine() const;

  // --- fields --------------------------------------------------------------
  int32_t versionCode = 0;
  std::atomic<int32_t> stopFlag{0};
  int32_t otherFilesFlag = 0;
  int32_t referenceFlag = 0;
  std::string databaseName;
  std::string taskFolder;
  // Transaction logs the task is to read, when they are named before it
  // opens (kxd-inspect log): like the data and reference files, no work
  // file may be one of them. Emptied by InitTaskFiles.
  std::vector<std::string> logFiles;

  TaskWorkFile exportLogFile;   // kxd.dbg
  TaskWorkFile pageRunFile;     // kxd.tak
  // The scan's tally of each run of kxd.tak, in file order; it belongs to
  // kxd.tak only while it holds one tally per record (a scan of the reference
  // set, or runs written without tallies, leave it short).
  std::vector<RunTally> pageRunTallies;
  // The damaged set's data pages that its PFS pages mark free, in scan
  // order: the scan leaves them out of kxd.tak (their bytes are, as a rule,
  // an old copy of a table or rows deleted since), and they are read only
  // where the file contradicts their PFS byte (FreePage::readFor). By key, the
  // tallies of those left out and of those read. Emptied with
  // pageRunTallies.
  std::vector<FreePage> freePages;
  std::map<uint64_t, FreePageTally> freePageTallies;
  std::map<uint64_t, FreePageTally> readFreePageTallies;
  // The damaged set's allocated pages whose checksum or torn-page bits fail,
  // by key (read as they are). Emptied with pageRunTallies.
  std::map<uint64_t, CheckWordTally> checkWordTallies;
  // The damaged set's IAM pages, in scan order, and by file id the pages its
  // sound PFS pages mark free (one bit a page): what its allocation maps
  // give each table. Emptied with pageRunTallies.
  std::vector<IamPageRef> iamPages;
  std::map<uint32_t, std::vector<uint64_t>> freePageBits;
  // Whether a sound PFS page of the damaged set marks the page free.
  bool PfsMarksFree(const PageLink& page) const;
  TaskWorkFile moduleTextFile;  // kxd.script
  // Set by LoadModuleTexts; ModuleTextUnreadableLine turns it into a line.
  ModuleTextFault moduleTextFault = ModuleTextFault::kNone;

  std::vector<DataFileEntry> dataFiles;
  std::vector<DataFileEntry> referenceFiles;

  ObjectList objects;           // the damaged-object list
  ObjectList referenceObjects;  // lives only inside OpenTask
  RowList rows;
  UserTypeList userTypes;
  // AddUserType's keys of userTypes (name, system type, sizes), one per entry.
  std::unordered_set<std::string> userTypeKeys;

  // Key of the page-run records of kxd.tak: zero in a new context; built once
  // per start by MakeScrambleKey, in the program by its start-up worker.
  std::array<uint8_t, 8> scrambleKey{};
  TaskSettings settings;
  int64_t sideFileCounter = 0;

  std::array<std::unique_ptr<CatalogEngine>, kEngineSlotCount> engines;
  std::map<uint32_t, ObjectInfo*> moduleTextMap;

  std::unique_ptr<LogParserBase> logParser;  // null until a log is parsed
  LogTableSummaryList logTableSummaries;
  LogRecordList selectedLogRecords;

 private:
  DataFileEntry* FindOpenFile(std::vector<DataFileEntry>& table, uint32_t fileId);
  bool ReadPageFrom(std::vector<DataFileEntry>& table, uint32_t fileId, int64_t offset,
                    std::span<uint8_t, kPageSize> buffer, const char* notFoundText, const char* readFailedText);
  void DeleteEngines();
  bool RunEngines(int pairIndex);
  // Reads the size each file's file-header page records and sends the
  // line of every file shorter than that.
  void CheckFileLengths();
  // The same from the catalog of the damaged set, for the data files whose
  // file-header page records no size.
  void CheckFileLengths(const CatalogEngine& engine);

  std::atomic<StatusSink*> notify_{nullptr};
  CatalogEngineFactory engineFactory_ = nullptr;

  std::mutex jobMutex_;
  std::condition_variable jobsDone_;
  int activeJobs_ = 0;
};

}  // namespace engine
