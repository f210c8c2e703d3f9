/*
 * Gives each job its own temporary folder, then runs every damage command in one RunInspectEach
 * call. ok() stays true only if each command exits with code zero.
 */
#include "support/damaged_copies.h"

#include "support/tool_runner.h"

namespace testing_support {

DamagedCopies::DamagedCopies(const std::vector<Job>& jobs) {
  std::vector<std::string> args;
  for (const Job& job : jobs) {
    dirs_.push_back(std::make_unique<TempDir>());
    args.push_back("damage --out '" + Path(dirs_.size() - 1) + "' " + job.options + " '" + job.original + "'");
  }
  for (const InspectOutput& o : RunInspectEach(args)) ok_ = ok_ && o.exitCode == 0;
}

}  // namespace testing_support
