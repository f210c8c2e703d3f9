// kxd-inspect: runs the engine headless on data files.
//
//   kxd-inspect probe FILE...
//     one line per file, tab-separated:
//     PATH  file_id=N  release=R  length=BYTES  name=DATABASE NAME
//
//   kxd-inspect catalog [options] FILE...
//     the rebuilt object list, objects sorted by owner.name:
//     OBJECT  id  kind  owner.name  rows=N  pages=N
//     COLUMN  cid  name  type  length  prec  scale  offset  hid  bitposleaf
//
//   kxd-inspect rows [options] FILE... -- OWNER.TABLE
//     a line of column names, then one line per row in display text;
//     NULL as NULL; tab, CR, LF and backslash escaped as \t \r \n \\.
//
//   kxd-inspect damage --out COPY [--zero-key KEY]... [--zero-object ID]...
//                      [--zero-pages N,N,...] [--random-pages N,N,... --random-key S] FILE
//     a damaged copy of a data file (tools/damage_command.h)
//
//   kxd-inspect module [options] FILE... -- OWNER.NAME
//     the stored source text of a view, procedure, function or trigger,
//     exactly as stored (line ends kept), in UTF-8, with nothing added; a
//     module without a stored text prints nothing and exits with 1.
//
//   options: --task DIR   task folder (default: a temporary folder)
//            --version V  2000, 2005, 2008, 2012, 2014 or 2016 (default: the
//                         release the probe reads from the first file)
//            --ref FILE   a reference data file (repeatable)
//            FILE:ID      sets the file id of a data file (default: probed)
//
// Status lines go to standard error; errors end with a non-zero exit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalog_engine.h"
#include "engine/page.h"
#include "engine/render.h"
#include "engine/task_context.h"
#include "platform/number_format.h"
#include "recovery/engine_factory.h"
#include "damage_command.h"

namespace {

// A field of a tab-separated line: tab, CR and LF are escaped so that text
// from a damaged file cannot break the line format. Value fields escape the
// backslash too; names keep it, as database names are often Windows paths.
std::string Field(const std::string& text, bool escapeBackslash = false) {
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

int Usage() {
  std::fprintf(stderr,
               "usage: kxd-inspect probe FILE...\n"
               "       kxd-inspect catalog [--task DIR] [--version V] [--ref FILE]... FILE[:ID]...\n"
               "       kxd-inspect rows [--task DIR] [--version V] [--ref FILE]... FILE[:ID]... -- OWNER.TABLE\n"
               "       kxd-inspect damage --out COPY [--zero-key KEY]... [--zero-object ID]...\n"
               "                          [--zero-pages N,N,...] [--random-pages N,N,... --random-key S] FILE\n"
               "       kxd-inspect module [--task DIR] [--version V] [--ref FILE]... FILE[:ID]... -- OWNER.NAME\n");
  return 2;
}

int Probe(const std::vector<std::string>& files) {
  if (files.empty()) return Usage();
  int rc = 0;
  for (const std::string& path : files) {
    engine::DataFileProbe probe;
    if (!engine::ProbeDataFile(path, probe)) {
      if (probe.fileLength > 0)
        std::fprintf(stderr, "%s: file too short for a data file (%lld bytes, at least 81920 needed)\n", path.c_str(),
                     static_cast<long long>(probe.fileLength));
      else
        std::fprintf(stderr, "%s: cannot open the file\n", path.c_str());
      rc = 1;
      continue;
    }
    std::printf("%s\tfile_id=%u\trelease=%u\tlength=%lld\tname=%s\n", path.c_str(), probe.fileId, probe.releaseCode,
                static_cast<long long>(probe.fileLength), Field(probe.databaseName).c_str());
  }
  return rc;
}

// Prints status lines to standard error; remembers whether an error came.
class ErrorPrinter : public engine::StatusSink {
 public:
  void Send(engine::TaskStatus status) override {
    if (status.code == engine::TaskStatusCode::Error) {
      std::fprintf(stderr, "错误: %s\n", status.text.c_str());
      errors_ = true;
    }
  }
  bool errors() const { return errors_; }

 private:
  bool errors_ = false;
};

struct TaskOptions {
  std::string taskFolder;
  int version = 0;
  std::vector<std::string> files;
  std::vector<std::string> refs;
  std::string table;  // rows and module: OWNER.NAME
};

bool ParseTaskOptions(const std::vector<std::string>& args, bool wantTable, TaskOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--task" || a == "--version" || a == "--ref") {
      if (i + 1 >= args.size()) return false;
      const std::string& v = args[++i];
      if (a == "--task") o.taskFolder = v;
      else if (a == "--ref") o.refs.push_back(v);
      else o.version = std::atoi(v.c_str());
    } else if (a == "--") {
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
  if (colon == std::string::npos || colon + 1 >= arg.size()) return;
  const std::string tail = arg.substr(colon + 1);
  if (!std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
  path = arg.substr(0, colon);
  id = std::atoi(tail.c_str());
}

bool AddFile(const std::string& arg, bool skipBoot, std::vector<engine::DataFileEntry>& table, int* release) {
  std::string path;
  int id;
  SplitFileId(arg, path, id);
  engine::DataFileProbe probe;
  probe.skipBoot = skipBoot ? 1 : 0;
  if (!engine::ProbeDataFile(path, probe)) {
    std::fprintf(stderr, "%s: cannot open the file or it is not a data file\n", path.c_str());
    return false;
  }
  if (release && *release == 0) *release = probe.releaseCode;
  engine::DataFileEntry e;
  e.path = path;
  e.fileId = id >= 0 ? static_cast<uint32_t>(id) : probe.fileId;
  e.size = probe.fileLength;
  table.push_back(std::move(e));
  return true;
}

// Opens the task the way the program does; returns false on a setup error.
bool OpenTask(const TaskOptions& o, engine::CTaskContext& task, ErrorPrinter& printer, std::string& tempFolder) {
  task.SetNotify(&printer);
  task.SetEngineFactory(&recovery::MakeCatalogEngine);
  task.settings = engine::TaskSettings::Defaults();
  task.taskFolder = o.taskFolder;
  if (task.taskFolder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxd-inspect-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "cannot make a temporary task folder\n");
      return false;
    }
    tempFolder = task.taskFolder = pattern;
  }
  task.InitTaskFiles();
  int release = o.version;
  for (size_t i = 0; i < o.files.size(); ++i)
    if (!AddFile(o.files[i], i > 0, task.dataFiles, i == 0 ? &release : nullptr)) return false;
  for (const std::string& r : o.refs)
    if (!AddFile(r, true, task.referenceFiles, nullptr)) return false;
  if (release == 0) {
    std::fprintf(stderr, "the release of %s is not known: give --version\n", o.files[0].c_str());
    return false;
  }
  task.versionCode = release;
  task.referenceFlag = o.refs.empty() ? 0 : 1;
  task.OpenTask();
  return true;
}

std::string Name(const engine::NameBuffer& bytes) { return engine::Utf16BytesToString(bytes); }

std::string QualifiedName(const engine::ObjectInfo& o) {
  return (o.owner.empty() ? std::string("dbo") : Name(o.owner)) + "." + Name(o.name);
}

std::string KindText(uint16_t type) {
  if (type == engine::kNameLost) return "FFFE";
  if (type == engine::kUnusable) return "FFFF";
  if (type == 0) return "0000";
  return std::string{static_cast<char>(type & 0xFF), static_cast<char>(type >> 8)};
}

// Opens the task that the arguments describe, runs `body` on it and removes
// a temporary task folder. The exit code is the body's, or 1 when the task
// could not be opened or an error line came.
int WithTask(const std::vector<std::string>& args, bool wantName,
             const std::function<int(engine::CTaskContext&, const TaskOptions&)>& body) {
  TaskOptions o;
  if (!ParseTaskOptions(args, wantName, o)) return Usage();
  ErrorPrinter printer;
  std::string temp;
  int rc = 1;
  {
    engine::CTaskContext task;
    if (OpenTask(o, task, printer, temp)) {
      rc = body(task, o);
      if (rc == 0 && printer.errors()) rc = 1;
    }
  }
  if (!temp.empty()) std::filesystem::remove_all(temp);
  return rc;
}

// The first object named OWNER.NAME that is a module (or not).
engine::ObjectInfo* FindNamed(engine::CTaskContext& task, const std::string& qualifiedName, bool module) {
  for (engine::ObjectInfo& obj : task.objects)
    if (engine::IsModuleKind(obj.type) == module && QualifiedName(obj) == qualifiedName) return &obj;
  return nullptr;
}

int PrintCatalog(engine::CTaskContext& task, const TaskOptions&) {
  std::vector<const engine::ObjectInfo*> objects;
  for (const engine::ObjectInfo& obj : task.objects) objects.push_back(&obj);
  std::stable_sort(objects.begin(), objects.end(),
                   [](const auto* a, const auto* b) { return QualifiedName(*a) < QualifiedName(*b); });
  for (const engine::ObjectInfo* obj : objects) {
    std::printf("OBJECT\t%u\t%s\t%s\trows=%lld\tpages=%lld\n", obj->objectId, KindText(obj->type).c_str(),
                Field(QualifiedName(*obj)).c_str(), static_cast<long long>(obj->recordCount),
                static_cast<long long>(obj->dataPageCount));
    for (const engine::ColumnInfo& c : obj->columns) {
      std::printf("COLUMN\t%u\t%s\t%s\t%u\t%u\t%u\t%d\t%u\t%u\n", c.cid, Field(Name(c.name)).c_str(),
                  Field(Name(c.type)).c_str(), c.length, c.prec, c.scale, c.offset, c.hid, c.bitposleaf);
    }
  }
  return 0;
}

int PrintRows(engine::CTaskContext& task, const TaskOptions& o) {
  engine::ObjectInfo* table = FindNamed(task, o.table, false);
  if (table == nullptr) {
    std::fprintf(stderr, "table %s not found\n", o.table.c_str());
    return 1;
  }
  std::string header;
  for (const engine::ColumnInfo& c : table->columns) {
    if (!c.IsUsable()) continue;
    if (!header.empty()) header += '\t';
    header += Field(Name(c.name), true);
  }
  std::printf("%s\n", header.c_str());
  // Batches of pages keep memory bounded on large tables.
  constexpr int32_t kBatch = 64;
  task.settings.dataPagesPerBatch = kBatch;
  const std::string objectName = Name(table->name);
  for (int64_t first = 0;; first += kBatch) {
    engine::RowReadCursor cursor;
    cursor.mode = engine::RowReadCursor::kRead;
    cursor.firstPageWanted = first;
    engine::ReadTableRows(task, *table, cursor);
    for (const engine::Row& row : task.rows) {
      std::string line;
      for (size_t i = 0; i < row.values.size(); ++i) {
        const engine::ColumnValue& v = row.values[i];
        if (i) line += '\t';
        if (v.IsNull() || v.columnIndex >= table->columns.size()) {
          line += "NULL";
          continue;
        }
        engine::RenderedValue r =
            engine::RenderColumnValue(task, table->columns[v.columnIndex], row, v, objectName, engine::kRenderDisplay);
        line += Field(r.text, true);
      }
      std::printf("%s\n", line.c_str());
    }
    if (cursor.done || task.StopRequested()) break;
  }
  task.FreeRows();
  return 0;
}

int PrintModule(engine::CTaskContext& task, const TaskOptions& o) {
  task.LoadModuleTexts();
  const engine::ObjectInfo* module = FindNamed(task, o.table, true);
  std::string text;
  if (module == nullptr) {
    std::fprintf(stderr, "module %s not found\n", o.table.c_str());
    return 1;
  }
  if (!task.ReadModuleText(module->recordCount, text)) {
    std::fprintf(stderr, "module %s has no stored text\n", o.table.c_str());
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "probe") return Probe(args);
  if (command == "catalog") return WithTask(args, false, PrintCatalog);
  if (command == "rows") return WithTask(args, true, PrintRows);
  if (command == "damage") return tools::DamageCommand(args);
  if (command == "module") return WithTask(args, true, PrintModule);
  std::fprintf(stderr, "kxd-inspect: unknown command '%s'\n", command.c_str());
  return Usage();
}
