// The commands of kxd-inspect. Each takes the arguments after its name and
// returns the exit status; each lives in its own file, NAME_command.cpp, whose
// top comment gives its usage and output format.
#pragma once

#include <string>
#include <vector>

namespace tools {

using Args = std::vector<std::string>;

int ProbeCommand(const Args& args);
int CatalogCommand(const Args& args);
int RowsCommand(const Args& args);
int ModuleCommand(const Args& args);
int DamageCommand(const Args& args);
int ServerCommand(const Args& args);
int InfoCommand(const Args& args);
int PagesCommand(const Args& args);
int FileIdCommand(const Args& args);
int LogCommand(const Args& args);

struct Command {
  const char* name;
  int (*run)(const Args& args);
  const char* usage;  // one or more lines, each ending with '\n'
};

// Every command, in the order the usage text lists them.
const std::vector<Command>& AllCommands();

}  // namespace tools
