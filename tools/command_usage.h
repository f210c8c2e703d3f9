// The usage text of one command, for its own usage errors.
#pragma once

#include <string>

#include "commands.h"

namespace tools {

inline std::string UsageOf(const char* name) {
  for (const Command& c : AllCommands())
    if (std::string(name) == c.name) return std::string("usage: ") + c.usage;
  return {};
}

}  // namespace tools
