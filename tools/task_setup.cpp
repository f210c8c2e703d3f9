/*
 * Shared set-up for the commands that open a task: arguments are parsed into TaskOptions, the task
 * is opened with its data and reference files probed, a command body runs on it, and its outcome
 * becomes an exit code. Control runs WithTask, then ParseTaskOptions, then OpenTask, which calls
 * AddFile once per file, then the body. A StatusPrinter receives every status line throughout, and
 * any error line turns a body's 0 into 1. Output text is made tab-separated through Field and
 * Fields.
 */
#include "task_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/file_id_detect.h"
#include "engine/page.h"
#include "engine/render.h"
#include "recovery/engine_factory.h"
#include "temp_folder.h"

namespace tools {

// With escapeBackslash false, C:\x<TAB>y becomes C:\x\ty. With it true, the result is C:\\x\ty, so
// a literal backslash can be told apart from an escape.
std::string Field(const std::string& text, bool escapeBackslash) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += escapeBackslash ? "\\\\" : "\\";
        break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Only Info and Error codes are printed, and any other code is dropped. Once errors_ is set, it
// stays set for the printer's life.
void StatusPrinter::Send(engine::TaskStatus status) {
  if (status.code == engine::TaskStatusCode::Info) std::fprintf(stderr, "信息: %s\n", status.text.c_str());
  if (status.code == engine::TaskStatusCode::Error) {
    std::fprintf(stderr, "错误: %s\n", status.text.c_str());
    errors_ = true;
  }
}

int UsageError(const std::string& usage) {
  std::fprintf(stderr, "%s", usage.c_str());
  return 2;
}

namespace {

// The extra callback sees each argument first, so a command's own option can shadow a task option
// of the same name; a return of -1 makes the whole line a usage error.
bool ParseTaskOptions(const std::vector<std::string>& args, bool wantTable, const ExtraOptions& extra,
                      TaskOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (extra) {
      const int took = extra(args, i);
      if (took < 0) return false;
      if (took > 0) continue;
    }
    // Each of these options needs a following value. --version goes through atoi, so a non-numeric
    // value gives 0, the same as leaving the option out.
    if (a == "--task" || a == "--version" || a == "--ref" || a == "--data-path") {
      if (i + 1 >= args.size()) return false;
      const std::string& v = args[++i];
      if (a == "--task") o.taskFolder = v;
      else if (a == "--data-path") o.dataPath = v;
      else if (a == "--ref") o.refs.push_back(v);
      else o.version = std::atoi(v.c_str());
    } else if (a == "--") {
      // For {f.mdf, --, dbo.T}, i is 1 and i+2 equals 3, which passes. No name after "--", or two
      // names, is refused, and so is any "--" when no table is wanted.
      if (!wantTable || i + 2 != args.size()) return false;
      o.table = args[i + 1];
      break;
    } else {
      o.files.push_back(a);
    }
  }
  return !o.files.empty() && (!wantTable || !o.table.empty());
}

// Splits "FILE:ID" when the part after the last colon is a number.
void SplitFileId(const std::string& arg, std::string& path, int& id) {
  path = arg;
  id = -1;
  const size_t colon = arg.rfind(':');
  // For "data.mdf:3" the path becomes data.mdf and the id 3. "C:\db.mdf" keeps the whole string
  // because its tail is not all digits, and "x.mdf:" is kept whole too.
  if (colon == std::string::npos || colon + 1 >= arg.size()) return;
  const std::string tail = arg.substr(colon + 1);
  if (!std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
  path = arg.substr(0, colon);
  id = std::atoi(tail.c_str());
}

// A file given without its id takes the id the new-task dialog takes; a
// header page without an id, or pages that carry another, are said.
bool AddFile(engine::CTaskContext& task, const std::string& arg, bool primary,
             std::vector<engine::DataFileEntry>& table, int* release, uint16_t* versionWord) {
  std::string path;
  int id;
  SplitFileId(arg, path, id);
  engine::DataFileProbe probe;
  probe.skipBoot = primary ? 0 : 1;
  if (!engine::ProbeDataFile(path, probe)) {
    std::fprintf(stderr, "%s: cannot open the file or it is not a data file\n", path.c_str());
    return false;
  }
  // The release is taken from the probe only when --version left it at 0, so a given version is
  // never overwritten.
  if (release && *release == 0) *release = probe.releaseCode;
  if (versionWord) *versionWord = probe.versionWord;
  engine::DataFileEntry e;
  e.path = path;
  // An explicit id wins. Otherwise the id comes from the probed one, and any complaint from
  // TakenFileIdLine is sent as an error line, which later makes WithTask exit 1 even if the body
  // succeeds.
  e.fileId = id >= 0 ? static_cast<uint32_t>(id) : engine::TaskFileId(probe.fileId, primary);
  if (id < 0) {
    const std::string line = engine::TakenFileIdLine(task, path, probe.fileId, primary);
    if (!line.empty()) task.SendError(line);
  }
  e.size = probe.fileLength;
  table.push_back(std::move(e));
  return true;
}

}  // namespace

bool OpenTask(const TaskOptions& o, engine::CTaskContext& task, engine::StatusSink& sink,
              TemporaryTaskFolder& tempFolder) {
  // The sink is set first so that lines from every step below reach it.
  task.SetNotify(&sink);
  task.SetEngineFactory(&recovery::MakeCatalogEngine);
  task.settings = engine::TaskSettings::Defaults();
  // This run's key, as the program's start-up worker builds it.
  task.scrambleKey = engine::MakeScrambleKey();
  task.taskFolder = o.taskFolder;
  if (task.taskFolder.empty()) {
    if (!tempFolder.Make()) {
      std::fprintf(stderr, "cannot make a temporary task folder\n");
      return false;
    }
    task.taskFolder = tempFolder.path();
  }
  // Side files go to the task folder unless --data-path names another; a
  // relative folder is taken from the current one now, once.
  std::error_code ignored;
  // Making the path absolute here fixes where side files go, even if the current folder changes
  // later.
  task.settings.dataPath =
      std::filesystem::absolute(o.dataPath.empty() ? task.taskFolder : o.dataPath, ignored).string();
  task.InitTaskFiles();
  task.logFiles = o.logFiles;
  int release = o.version;
  uint16_t versionWord = 0;
  // Only the first file is primary, and only it supplies the release and the version word.
  // Reference files are never primary.
  for (size_t i = 0; i < o.files.size(); ++i) {
    if (!AddFile(task, o.files[i], i == 0, task.dataFiles, i == 0 ? &release : nullptr,
                 i == 0 ? &versionWord : nullptr))
      return false;
  }
  for (const std::string& r : o.refs)
    if (!AddFile(task, r, false, task.referenceFiles, nullptr, nullptr)) return false;
  // A release of 0 here means neither --version nor the probe gave one. A version word above
  // 2016's picks the hint to use --version 2016.
  if (release == 0) {
    if (versionWord > engine::kVersionWord2016) {
      std::fprintf(stderr,
                   "the release of %s is not known: give --version 2016 (its database version %u is later than "
                   "2016's %u; the files of SQL Server 2017 to 2025 are read as 2016)\n",
                   o.files[0].c_str(), static_cast<unsigned>(versionWord),
                   static_cast<unsigned>(engine::kVersionWord2016));
    } else {
      std::fprintf(stderr, "the release of %s is not known: give --version\n", o.files[0].c_str());
    }
    return false;
  }
  task.versionCode = release;
  task.referenceFlag = o.refs.empty() ? 0 : 1;
  // A failed open has sent its error line (printed on standard error).
  return task.OpenTask();
}

int WithTask(const std::vector<std::string>& args, bool wantName, const std::string& usage,
             const std::function<int(engine::CTaskContext&, const TaskOptions&)>& body, const ExtraOptions& extra,
             const std::vector<std::string>& logFiles) {
  TaskOptions o;
  if (!ParseTaskOptions(args, wantName, extra, o)) return UsageError(usage);
  o.logFiles = logFiles;
  StatusPrinter printer;
  // Its destructor runs after the inner block has destroyed the task and closed its files, so the
  // folder is removed only once nothing in it is open.
  TemporaryTaskFolder temp;  // goes after the task has closed its files
  int rc = 1;
  {
    engine::CTaskContext task;
    if (OpenTask(o, task, printer, temp)) {
      rc = body(task, o);
      // An error line turns a 0 into 1, but a non-zero code from the body is kept as it is.
      if (rc == 0 && printer.errors()) rc = 1;
    }
  }
  return rc;
}

std::string Name(const engine::NameBuffer& bytes) { return engine::Utf16BytesToString(bytes); }

std::string RowLine(engine::CTaskContext& task, const engine::ObjectInfo& table, const engine::Row& row, engine::RenderMode mode,
                    engine::HexShownColumns* hexShown) {
  return Fields(engine::RenderRowCells(task, table, row, mode, hexShown));
}

// Each text is escaped as a value, backslash included, and the texts are joined by tabs. An empty
// list gives an empty line.
std::string Fields(const std::vector<std::string>& texts) {
  std::string line;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) line += '\t';
    line += Field(texts[i], true);
  }
  return line;
}

std::string KindText(uint16_t type) {
  if (type == engine::kNameLost) return "FFFE";
  if (type == engine::kUnusable) return "FFFF";
  if (type == 0) return "0000";
  // The low byte comes first: 0x4241 gives "AB".
  return std::string{static_cast<char>(type & 0xFF), static_cast<char>(type >> 8)};
}

engine::ObjectInfo* FindNamed(engine::CTaskContext& task, const std::string& qualifiedName, bool module) {
  std::vector<engine::ObjectInfo*> named;
  for (engine::ObjectInfo& obj : task.objects)
    if (engine::IsModuleKind(obj.type) == module && QualifiedName(obj) == qualifiedName) named.push_back(&obj);
  if (named.size() == 1) return named.front();
  if (named.empty()) {
    std::fprintf(stderr, "%s %s not found\n", module ? "module" : "table", qualifiedName.c_str());
    return nullptr;
  }
  std::string ids;
  // For matches with object ids 5 and 9 this builds "5, 9". No match is picked, because either one
  // would be a guess.
  for (const engine::ObjectInfo* obj : named) ids += (ids.empty() ? "" : ", ") + std::to_string(obj->objectId);
  std::fprintf(stderr, "%s names %zu objects (object ids %s): which one is meant cannot be told, none is read\n",
               qualifiedName.c_str(), named.size(), ids.c_str());
  return nullptr;
}

}  // namespace tools
