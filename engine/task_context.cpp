#include "engine/task_context.h"

#include <filesystem>
#include <random>

#include "platform/byte_reader.h"
#include "platform/file.h"
#include "platform/number_format.h"

namespace engine {
namespace {

// Status texts of the task operations and page reads.
constexpr const char* kFileNotFound = "未发现文件: ";
constexpr const char* kReadFailed = "读取失败 -> ";
constexpr const char* kRefFileNotFound = "未发现参考文件: ";
constexpr const char* kRefReadFailed = "读取参考失败 -> ";
constexpr const char* kOpenFailed = "文件打开失败 -> ";
constexpr const char* kCreateTakFailed = "建立任务文件失败 -> ";
constexpr const char* kCreateDbgFailed = "建立日志文件失败 -> ";
constexpr const char* kCreateScriptFailed = "建立管理文件失败 -> ";
constexpr const char* kNoEngine = "此SQL Server版本没有目录解析引擎: ";
constexpr const char* kDuplicateFileId = "文件编号重复 -> ";
constexpr const char* kWorkFileIsInput = "任务文件不能是任务的数据、参考或日志文件 -> ";

// The work files of a task folder, in the order InitTaskFiles names them.
constexpr const char* kWorkFileNames[] = {"kxd.dbg", "kxd.tak", "kxd.script"};
constexpr const char* kNoDataPage = "不是数据文件: 没有找到数据页 -> ";
constexpr const char* kNoCatalog = "没有找到数据库目录(系统表): 给出参照文件 (同结构的完好数据库) 可按其目录读出表 -> ";
constexpr const char* kNoCatalogUseReference = "故障文件中没有找到数据库目录, 采用参照数据库的目录 -> ";
constexpr const char* kNoReferenceCatalog = "参照文件中没有找到数据库目录 -> ";
constexpr const char* kShortFile = "文件被截断: ";
constexpr const char* kShortFileSources[] = {"文件头页记录 ", "数据库目录记录 "};

// The first entry whose file id an earlier entry of the table already has.
const DataFileEntry* DuplicateFileId(const std::vector<DataFileEntry>& table) {
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (table[j].fileId == table[i].fileId) return &table[i];
  return nullptr;
}

// The paths of a file table, for error lines.
std::string PathList(const std::vector<DataFileEntry>& table) {
  std::string list;
  for (const DataFileEntry& e : table) list += (list.empty() ? "" : ", ") + e.path;
  return list;
}

std::string JoinPath(const std::string& folder, const char* name) {
  return (std::filesystem::path(folder) / name).string();
}

void CloseEntries(std::vector<DataFileEntry>& table) {
  for (DataFileEntry& e : table) {
    if (!e.open) continue;
    e.file.Close();
    e.open = false;
    e.size = 0;
    e.fileId = 0;
    e.recordedPages = -1;
  }
}

void CloseWorkFile(TaskWorkFile& w) {
  if (!w.open) return;
  w.file.Close();
  w.open = false;
  w.position = 0;
}

// The error line when one of the work files is one of the inputs.
std::string ClashLine(const std::vector<std::string>& works, const std::vector<std::string>& inputs) {
  for (const std::string& work : works)
    for (const std::string& input : inputs)
      if (platform::SameFile(work, input)) return kWorkFileIsInput + work + ", " + input;
  return {};
}

}  // namespace

std::string WorkFileClashLine(const std::string& taskFolder, const std::vector<std::string>& inputs) {
  std::vector<std::string> works;
  for (const char* name : kWorkFileNames) works.push_back(JoinPath(taskFolder, name));
  return ClashLine(works, inputs);
}

std::string ShortFileLine(const std::string& path, int64_t length, int64_t pages, RecordedSizeSource source) {
  const int64_t bytes = pages * static_cast<int64_t>(kPageSize);
  if (pages <= 0 || length >= bytes) return {};
  return kShortFile + std::string(kShortFileSources[static_cast<size_t>(source)]) + platform::FormatInt(pages) +
         " 页 (" + platform::FormatInt(bytes) + " 字节), 文件只有 " + platform::FormatInt(length) + " 字节 -> " + path;
}

TaskSettings TaskSettings::Defaults() {
  TaskSettings s;
  s.dataPagesPerBatch = 8;
  s.objectConstraints = 1;
  s.referenceMatching = 1;
  s.fuzzyMatching = 1;
  s.parseDeletedObjects = 1;
  s.dataPath = "C:\\";
  return s;
}

std::array<uint8_t, 8> MakeScrambleKey() {
  // The key only has to stay the same for one start of the program.
  std::random_device random;
  std::array<uint8_t, 8> key{};
  for (size_t i = 0; i < key.size(); i += 4) {
    const uint32_t v = random();
    for (size_t j = 0; j < 4; ++j) key[i + j] = static_cast<uint8_t>(v >> (8 * j));
  }
  return key;
}

CTaskContext::CTaskContext() = default;

CTaskContext::~CTaskContext() {
  // A job still running must end before anything it uses goes away.
  RequestStop();
  {
    std::unique_lock lock(jobMutex_);
    jobsDone_.wait(lock, [this] { return activeJobs_ == 0; });
  }
  ResetTask();
  InitTaskFiles();
}

CTaskContext::JobScope::JobScope(CTaskContext& task) : task_(task) {
  std::lock_guard lock(task_.jobMutex_);
  ++task_.activeJobs_;
}

CTaskContext::JobScope::~JobScope() {
  std::lock_guard lock(task_.jobMutex_);
  if (--task_.activeJobs_ == 0) task_.jobsDone_.notify_all();
}

void CTaskContext::SendStatus(TaskStatusCode code, std::string text) {
  TaskStatus status;
  status.code = code;
  status.text = std::move(text);
  SendStatus(std::move(status));
}

void CTaskContext::SendStatus(TaskStatus status) {
  if (StatusSink* sink = notify_.load()) sink->Send(std::move(status));
}

void CTaskContext::InitTaskFiles() {
  CloseTaskFiles();
  dataFiles.clear();
  referenceFiles.clear();
  TaskWorkFile* const work[] = {&exportLogFile, &pageRunFile, &moduleTextFile};
  for (size_t i = 0; i < std::size(work); ++i) {
    work[i]->path = JoinPath(taskFolder, kWorkFileNames[i]);
    work[i]->open = false;
    work[i]->position = 0;
  }
  logFiles.clear();
  versionCode = 0;
  otherFilesFlag = 0;
  referenceFlag = 0;
  DeleteEngines();
  DeleteLogParser();
}

void CTaskContext::DeleteEngines() {
  for (auto& e : engines) e.reset();
}

CatalogEngine* CTaskContext::DataEngine() const {
  const int pair = EnginePairIndex(versionCode);
  return pair < 0 ? nullptr : engines[2 * pair].get();
}

bool CTaskContext::OpenTaskFiles() {
  // Pages are asked for by file id: a second file with the same id would be
  // read from the first without a word.
  for (const auto* table : {&dataFiles, &referenceFiles}) {
    if (const DataFileEntry* dup = DuplicateFileId(*table)) {
      SendError(kDuplicateFileId + platform::FormatUInt(dup->fileId) + " " + dup->path);
      return false;
    }
  }
  // Creating a work file empties it: it must be none of the files the task
  // reads. Data files are only ever opened for reading.
  std::vector<std::string> inputs = logFiles;
  for (const auto* table : {&dataFiles, &referenceFiles})
    for (const DataFileEntry& e : *table) inputs.push_back(e.path);
  const std::vector<std::string> works = {exportLogFile.path, pageRunFile.path, moduleTextFile.path};
  if (std::string clash = ClashLine(works, inputs); !clash.empty()) {
    SendError(std::move(clash));
    return false;
  }
  for (auto* table : {&dataFiles, &referenceFiles}) {
    for (DataFileEntry& e : *table) {
      if (e.file.OpenRead(e.path) != 0) {
        SendError(kOpenFailed + e.path);
        CloseTaskFiles();
        return false;
      }
      e.open = true;
      e.size = e.file.Length();
    }
  }
  const std::pair<TaskWorkFile*, const char*> work[] = {
      {&pageRunFile, kCreateTakFailed}, {&exportLogFile, kCreateDbgFailed}, {&moduleTextFile, kCreateScriptFailed}};
  for (auto [w, failText] : work) {
    if (w->file.CreateReadWrite(w->path) != 0) {
      SendError(failText + w->path);
      CloseTaskFiles();
      return false;
    }
    w->open = true;
    w->position = 0;
  }
  ClearScanTallies();
  return true;
}

void CTaskContext::ClearScanTallies() {
  pageRunTallies.clear();
  freePages.clear();
  freePageTallies.clear();
  readFreePageTallies.clear();
  checkWordTallies.clear();
  iamPages.clear();
  freePageBits.clear();
}

bool CTaskContext::PfsMarksFree(const PageLink& page) const {
  const auto it = freePageBits.find(page.fileId);
  if (it == freePageBits.end() || page.pageNo / 64 >= it->second.size()) return false;
  return ((it->second[page.pageNo / 64] >> (page.pageNo % 64)) & 1) != 0;
}

void CTaskContext::CloseTaskFiles() {
  ClearScanTallies();
  CloseEntries(dataFiles);
  CloseEntries(referenceFiles);
  CloseWorkFile(pageRunFile);
  CloseWorkFile(exportLogFile);
  CloseWorkFile(moduleTextFile);
}

void CTaskContext::FreeObjectList() {
  for (ObjectInfo& o : objects) FreeObjectInfo(o);
  objects.clear();
}

void CTaskContext::FreeReferenceObjectList() {
  for (ObjectInfo& o : referenceObjects) FreeObjectInfo(o);
  referenceObjects.clear();
}

void CTaskContext::FreeRows() { rows.clear(); }

void CTaskContext::DeleteLogParser() {
  logParser.reset();
  logTableSummaries.clear();
  selectedLogRecords.clear();
}

void CTaskContext::ResetTask() {
  FreeObjectList();
  FreeReferenceObjectList();
  DeleteEngines();
  FreeRows();
  userTypes.clear();
  userTypeKeys.clear();
  moduleTextMap.clear();
  moduleTextFault = ModuleTextFault::kNone;
  DeleteLogParser();
}

void CTaskContext::CheckFileLengths() {
  for (auto* table : {&dataFiles, &referenceFiles}) {
    for (DataFileEntry& e : *table) {
      Page page{};
      uint32_t pages = 0;
      e.recordedPages = -1;
      if (e.file.ReadAt(0, page).bytes == static_cast<int64_t>(kPageSize) && ParseFileHeaderPageCount(page, pages))
        e.recordedPages = pages;
      // The task goes on with the pages that are there.
      if (std::string line = ShortFileLine(e.path, e.size, e.recordedPages, RecordedSizeSource::FileHeader);
          !line.empty())
        SendError(std::move(line));
    }
  }
}

void CTaskContext::CheckFileLengths(const CatalogEngine& engine) {
  for (const DataFileEntry& e : dataFiles) {
    if (e.recordedPages >= 0) continue;
    if (std::string line = ShortFileLine(e.path, e.size, engine.RecordedFilePages(e.fileId), RecordedSizeSource::Catalog);
        !line.empty())
      SendError(std::move(line));
  }
}

bool CTaskContext::OpenTask() {
  ResetTask();
  if (!OpenTaskFiles()) return false;
  CheckFileLengths();
  const int pair = EnginePairIndex(versionCode);
  if (pair < 0 || engineFactory_ == nullptr) {
    SendError(kNoEngine + platform::FormatInt(versionCode));
    return false;
  }
  const bool opened = RunEngines(pair);
  FreeReferenceObjectList();
  return opened && !StopRequested();
}

bool CTaskContext::RunEngines(int pairIndex) {
  bool referenceCatalog = false;
  if (referenceFlag != 0) {
    auto& ref = engines[2 * pairIndex + 1];
    ref = engineFactory_(*this, versionCode);
    if (ref) {
      ref->Run(RunMode::Reference);
      ref->BuildObjects(RunMode::Reference);
      ref->Clear();
      referenceCatalog = !referenceObjects.empty();
      if (!referenceCatalog && !StopRequested()) SendError(kNoReferenceCatalog + PathList(referenceFiles));
    }
  }
  auto& data = engines[2 * pairIndex];
  data = engineFactory_(*this, versionCode);
  if (!data) {
    SendError(kNoEngine + platform::FormatInt(versionCode));
    return false;
  }
  data->Run(RunMode::Damaged);
  // The scan wrote a run for every data page it found: none at all means the
  // files are no data files (or hold nothing that could be saved).
  const bool dataPages = pageRunFile.position > 0;
  data->BuildObjects(RunMode::Damaged);
  // Objects built so far come from object rows of the catalog; the orphan
  // tables after them only from column rows left without one.
  const bool objectRows = !objects.empty();
  data->BuildOrphanTables();
  CheckFileLengths(*data);
  data->Clear();
  if (objects.empty()) {
    if (StopRequested()) return false;  // stopped before anything was built
    if (!dataPages) {
      SendError(kNoDataPage + PathList(dataFiles));
      return false;
    }
    // Without its own catalog a damaged set can still be read through the
    // reference catalog: that is what a reference set is for.
    if (!referenceCatalog) {
      SendError(kNoCatalog + PathList(dataFiles));
      return false;
    }
    SendInfo(kNoCatalogUseReference + PathList(dataFiles));
  } else if (!objectRows && !StopRequested()) {
    // Tables known from column rows alone, without a name: the catalog is
    // lost all the same. They stay, as their rows may still be read.
    if (referenceCatalog)
      SendInfo(kNoCatalogUseReference + PathList(dataFiles));
    else
      SendError(kNoCatalog + PathList(dataFiles));
  }
  // A stop cuts the counts short; what was built is still finished, and
  // OpenTask then reports the stop.
  data->FinishObjects();
  return true;
}

void ReadTableRows(CTaskContext& task, ObjectInfo& object, RowReadCursor& cursor) {
  task.FreeRows();
  if (CatalogEngine* engine = task.DataEngine()) engine->ReadObjectRows(object, cursor);
}

DataFileEntry* CTaskContext::FindOpenFile(std::vector<DataFileEntry>& table, uint32_t fileId) {
  for (DataFileEntry& e : table)
    if (e.fileId == fileId && e.open) return &e;
  return nullptr;
}

bool CTaskContext::ReadPageFrom(std::vector<DataFileEntry>& table, uint32_t fileId, int64_t offset,
                                std::span<uint8_t, kPageSize> buffer, const char* notFoundText,
                                const char* readFailedText) {
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  DataFileEntry* entry = FindOpenFile(table, fileId);
  if (entry == nullptr) {
    SendError(notFoundText + platform::FormatUInt(fileId));
    return false;
  }
  platform::IoResult r = entry->file.ReadAt(offset, buffer);
  if (!r.ok() || r.bytes != static_cast<int64_t>(kPageSize)) {
    SendError(readFailedText + platform::FormatInt(offset) + " " + entry->path);
    return false;
  }
  RestoreTornBitsIfFlagged(buffer);
  return true;
}

bool CTaskContext::ReadPage(uint32_t fileId, int64_t offset, std::span<uint8_t, kPageSize> buffer) {
  return ReadPageFrom(dataFiles, fileId, offset, buffer, kFileNotFound, kReadFailed);
}

bool CTaskContext::ReadRefPage(uint32_t fileId, int64_t offset, std::span<uint8_t, kPageSize> buffer) {
  return ReadPageFrom(referenceFiles, fileId, offset, buffer, kRefFileNotFound, kRefReadFailed);
}

size_t CTaskContext::ReadDataPages(uint32_t fileId, int64_t offset, std::span<uint8_t> buffer) {
  DataFileEntry* entry = FindOpenFile(dataFiles, fileId);
  if (entry == nullptr) return 0;
  const platform::IoResult r = entry->file.ReadAt(offset, buffer);
  if (!r.ok() || r.bytes <= 0) return 0;
  const size_t pages = static_cast<size_t>(r.bytes) / kPageSize;
  for (size_t p = 0; p < pages; ++p) RestoreTornBitsIfFlagged(buffer.subspan(p * kPageSize, kPageSize));
  return pages;
}

bool CTaskContext::ReadPages(const platform::File& file, int64_t offset, size_t count, std::span<uint8_t> buffer,
                             std::span<PageCheckWord> words) {
  if (count > buffer.size()) return false;
  platform::IoResult r = file.ReadAt(offset, buffer.first(count));
  if (!r.ok() || r.bytes != static_cast<int64_t>(count)) {
    // What was not read holds zeros, never bytes of an earlier block.
    const size_t got = r.ok() ? static_cast<size_t>(r.bytes) : 0;
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.begin() + static_cast<std::ptrdiff_t>(count),
              uint8_t{0});
    std::fill(words.begin(), words.end(), PageCheckWord::kNone);
    return false;
  }
  // Only whole pages carry their torn-bit word and their last sector.
  for (size_t p = 0; p + kPageSize <= count; p += kPageSize) {
    const std::span<uint8_t> page = buffer.subspan(p, kPageSize);
    if (p / kPageSize < words.size()) words[p / kPageSize] = CheckPageWord(page);
    RestoreTornBitsIfFlagged(page);
  }
  return true;
}

}  // namespace engine
