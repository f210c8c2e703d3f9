// kxd-inspect fileid FILE
//   the file id detected in the file's sampled pages, or -1 when none was
//   found. Information and error lines go to standard error. Exit status 1 when the file
//   cannot be opened or read (-1 is printed all the same), else 0.
#include <cstdio>

#include "command_usage.h"
#include "engine/file_id_detect.h"
#include "task_setup.h"

namespace tools {

int FileIdCommand(const Args& args) {
  if (args.size() != 1) return UsageError(UsageOf("fileid"));
  StatusPrinter printer;
  engine::CTaskContext task;
  task.SetNotify(&printer);
  bool unreadable = false;
  const int32_t id = engine::DetectFileId(task, args[0], &unreadable);
  task.SetNotify(nullptr);
  std::printf("%d\n", id);
  return unreadable ? 1 : 0;
}

}  // namespace tools
