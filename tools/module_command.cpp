// kxd-inspect module [task options] FILE... -- OWNER.NAME
//   the stored source text of a view, procedure, function or trigger,
//   exactly as stored (line ends kept), in UTF-8, with nothing added; a
//   module without a stored text prints nothing and exits with 1; where its
//   text could not be read because the text table could not be, an error
//   line says why.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "command_usage.h"
#include "engine/module_text.h"
#include "task_setup.h"

namespace tools {
namespace {

int PrintModule(engine::CTaskContext& task, const TaskOptions& o) {
  task.LoadModuleTexts();
  const engine::ObjectInfo* module = FindNamed(task, o.table, true);
  std::string text;
  if (module == nullptr) return 1;
  if (!task.ReadModuleText(module->moduleTextPosition(), text)) {
    if (std::optional<std::string> reason = engine::ModuleTextUnreadableLine(task, *module))
      task.SendError(std::move(*reason));
    else
      std::fprintf(stderr, "module %s has no stored text\n", o.table.c_str());
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int ModuleCommand(const Args& args) { return WithTask(args, true, UsageOf("module"), PrintModule); }

}  // namespace tools
