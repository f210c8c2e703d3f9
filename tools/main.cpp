// kxd-inspect: runs the engine headless on data files. One command per file
// (NAME_command.cpp); this file only dispatches.
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/leak_check.h"
#include "platform/settings.h"

namespace tools {

// Built once on first call and shared by UsageOf and the dispatch loop in main; its order is the
// order in which the combined usage text lists the commands, and each usage string ends with '\n'.
const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"probe", ProbeCommand, "kxd-inspect probe FILE...\n"},
      {"catalog", CatalogCommand, "kxd-inspect catalog [--task DIR] [--version V] [--ref FILE]... FILE[:ID]...\n"},
      {"rows", RowsCommand,
       "kxd-inspect rows [--literal] [--info DEF.info] [--task DIR] [--version V] [--ref FILE]... FILE[:ID]... -- OWNER.TABLE\n"},
      {"damage", DamageCommand,
       "kxd-inspect damage --out COPY [--zero-key KEY]... [--zero-object ID]... [--version V]\n"
       "                   [--zero-pages N,N,...] [--random-pages N,N,... --random-key S] FILE\n"},
      {"module", ModuleCommand,
       "kxd-inspect module [--task DIR] [--version V] [--ref FILE]... FILE[:ID]... -- OWNER.NAME\n"},
      {"info", InfoCommand,
       "kxd-inspect info [--task DIR] [--version V] [--ref FILE]... FILE[:ID]... -- OWNER.TABLE\n"},
      {"server", ServerCommand,
       "kxd-inspect server tables|repair|empty --server HOST[,PORT|\\INSTANCE] [--user U] --database DB [--yes]\n"
       "                   [--version V] DATAFILE... [-- OWNER.TABLE...]   (password from KXD_PASSWORD)\n"},
      {"pages", PagesCommand, "kxd-inspect pages FILE\n"},
      {"fileid", FileIdCommand, "kxd-inspect fileid FILE\n"},
      {"log", LogCommand,
       "kxd-inspect log --ldf LOG [--work FILE] [--op insert|delete] [--rows] [--task DIR] [--version V] FILE[:ID]...\n"},
  };
  return commands;
}

}  // namespace tools

namespace {

int Usage() {
  std::string text;
  // The first command's lines begin with "usage: " and each later one with seven spaces, so all
  // line up; a command's continuation lines carry their own indentation.
  for (const tools::Command& c : tools::AllCommands()) text += std::string(text.empty() ? "usage: " : "       ") + c.usage;
  std::fprintf(stderr, "%s", text.c_str());
  return 2;
}

}  // namespace

// Without a command name, prints every command's usage and exits with 2.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // The settings file the program reads, for the code page of single-byte
  // text that no collation names.
  platform::Settings settings;
  settings.Load(platform::Settings::DefaultPath());
  // A warning from applying the code-page setting is only printed; the command still runs.
  if (const std::string warning = platform::ApplyAnsiCodePageSetting(settings); !warning.empty())
    std::fprintf(stderr, "%s\n", warning.c_str());
  const std::string command = argv[1];
  const tools::Args args(argv + 2, argv + argc);
  // Names must match exactly; the command receives only the arguments after its name.
  for (const tools::Command& c : tools::AllCommands()) {
    if (command != c.name) continue;
    const int code = c.run(args);
    // The sanitizer build's leak check, before the libraries' destructors.
    platform::RunLeakCheckNow();
    // The command's own exit status is passed through unchanged.
    return code;
  }
  // An unmatched name gets this line, then the full usage and exit status 2.
  std::fprintf(stderr, "kxd-inspect: unknown command '%s'\n", command.c_str());
  return Usage();
}
