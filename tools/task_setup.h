// What the task-opening commands of kxd-inspect share: the task options,
// opening a task as the program does, the status printer and the text of
// tab-separated output lines.
//
//   options: --task DIR   task folder (default: a temporary folder)
//            --version V  2000, 2005, 2008, 2012, 2014 or 2016 (default: the
//                         release the probe reads from the first file)
//            --ref FILE   a reference data file (repeatable)
//            --data-path DIR  folder of side files (default: the task folder)
//            FILE:ID      sets the file id of a data file (default: probed)
//            -- NAME      the object a command works on (rows, module, ...)
//
// Information and error lines go to standard error; errors end with a
// non-zero exit, information lines do not change it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/render.h"
#include "engine/row.h"
#include "engine/status.h"
#include "engine/task_context.h"

namespace tools {

// A field of a tab-separated line: tab, CR and LF are escaped so that text
// from a damaged file cannot break the line format. Value fields escape the
// backslash too; names keep it, as database names are often Windows paths.
std::string Field(const std::string& text, bool escapeBackslash = false);

// Prints information and error lines to standard error ("信息: text",
// "错误: text"); remembers whether an error came. Progress, result and count
// lines are the window's and are not printed.
class StatusPrinter : public engine::StatusSink {
 public:
  void Send(engine::TaskStatus status) override;
  bool errors() const { return errors_; }

 private:
  bool errors_ = false;
};

struct TaskOptions {
  std::string taskFolder;
  std::string dataPath;
  int version = 0;
  std::vector<std::string> files;
  std::vector<std::string> refs;
  std::string table;  // the object after "--": OWNER.NAME
  // Transaction logs the command reads once the task is open: no work file
  // of the task may be one of them.
  std::vector<std::string> logFiles;
};

// A command's own options, looked at before the task options: given the
// arguments and the index of the current one, returns 1 when it took the
// option (moving `i` past any value it took), 0 when the option is not its
// own, -1 when the option is malformed.
using ExtraOptions = std::function<int(const std::vector<std::string>& args, size_t& i)>;

class TemporaryTaskFolder;

// Opens the task of `o` the way the program does, its lines going to `sink`;
// a temporary task folder is made in `tempFolder` where `o` names none.
// False on a setup error (said on standard error) or when the open failed.
bool OpenTask(const TaskOptions& o, engine::CTaskContext& task, engine::StatusSink& sink,
              TemporaryTaskFolder& tempFolder);

// Opens the task that the arguments describe, runs `body` on it and removes
// a temporary task folder. The exit code is the body's, or 1 when the task
// could not be opened or an error line came; 2 on a usage error (after
// printing `usage`). `logFiles` are the transaction logs the body reads.
int WithTask(const std::vector<std::string>& args, bool wantName, const std::string& usage,
             const std::function<int(engine::CTaskContext&, const TaskOptions&)>& body,
             const ExtraOptions& extra = nullptr, const std::vector<std::string>& logFiles = {});

// Prints the usage lines to standard error; returns 2.
int UsageError(const std::string& usage);

std::string Name(const engine::NameBuffer& bytes);
using engine::QualifiedName;
// The kind code as two characters, or FFFE / FFFF / 0000.
std::string KindText(uint16_t type);
// One row of `table` as the rows command prints it: its cells
// (engine::RenderRowCells) in render `mode`, tab-separated value Fields.
std::string RowLine(engine::CTaskContext& task, const engine::ObjectInfo& table, const engine::Row& row, engine::RenderMode mode,
                    engine::HexShownColumns* hexShown = nullptr);
// Texts as value Fields, tab-separated.
std::string Fields(const std::vector<std::string>& texts);
// The object named OWNER.NAME that is a module (or not). Null when there
// is none, or when more than one is (the default owner shown for objects
// whose owner's name is lost can give two objects one name, and reading
// either would be a guess): both are said on standard error.
engine::ObjectInfo* FindNamed(engine::CTaskContext& task, const std::string& qualifiedName, bool module);

}  // namespace tools
