// kxd-inspect module [task options] FILE... -- OWNER.NAME
//   the stored source text of a view, procedure, function or trigger,
//   exactly as stored (line ends kept), in UTF-8, with nothing added; a
//   module without a stored text prints nothing and exits with 1.
#include <cstdio>

#include "command_usage.h"
#include "task_setup.h"

namespace tools {
namespace {

int PrintModule(engine::CTaskContext& task, const TaskOptions& o) {
  task.LoadModuleTexts();
  const engine::ObjectInfo* module = FindNamed(task, o.table, true);
  std::string text;
  if (module == nullptr) {
    std::fprintf(stderr, "module %s not found\n", o.table.c_str());
    return 1;
  }
  if (!task.ReadModuleText(module->moduleTextPosition(), text)) {
    std::fprintf(stderr, "module %s has no stored text\n", o.table.c_str());
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int ModuleCommand(const Args& args) { return WithTask(args, true, UsageOf("module"), PrintModule); }

}  // namespace tools
