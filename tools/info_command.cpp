// kxd-inspect info [task options] FILE... -- OWNER.TABLE
//   the rebuilt definition of a table as a .info file (UTF-16LE with the
//   byte-order mark FF FE and CR LF line ends; layout in engine/info_file.h),
//   exactly as the table-structure dialog exports it, on standard output.
#include <cstdio>

#include "command_usage.h"
#include "engine/info_file.h"
#include "engine/table_definition.h"
#include "task_setup.h"

namespace tools {
namespace {

int PrintInfo(engine::CTaskContext& task, const TaskOptions& o) {
  const engine::ObjectInfo* table = FindNamed(task, o.table, false);
  if (table == nullptr) return 1;
  const std::vector<uint8_t> bytes = engine::WriteInfo(engine::InfoOfObject(*table));
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "cannot write to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace

int InfoCommand(const Args& args) { return WithTask(args, true, UsageOf("info"), PrintInfo); }

}  // namespace tools
