// kxd-inspect pages FILE
//   the page-type counts of a data file, one NAME<TAB>COUNT line per counter
//   in this order: file_header data index text_mixed text_tree sort gam sgam
//   iam pfs boot dcm bcm unallocated damaged; then total<TAB>N, the file's
//   whole pages. Information and error lines go to standard error. Exit status 1 when the
//   file cannot be opened (nothing printed), a part of it cannot be read
//   (the counts are printed, its allocated pages counted as damaged) or it
//   is shorter than its file-header page records (the missing pages counted
//   as damaged and in the total), or it is no data file: not one whole page,
//   or not one page of a known type (the counts are printed).
#include <cstdio>

#include "command_usage.h"
#include "engine/page_type_stats.h"
#include "task_setup.h"

namespace tools {
namespace {

constexpr const char* kCounterNames[engine::kPageCounterCount] = {
    "file_header", "data", "index", "text_mixed", "text_tree", "sort",        "gam",     "sgam",
    "iam",         "pfs",  "boot",  "dcm",        "bcm",       "unallocated", "damaged",
};

}  // namespace

int PagesCommand(const Args& args) {
  if (args.size() != 1) return UsageError(UsageOf("pages"));
  StatusPrinter printer;
  engine::CTaskContext task;
  task.SetNotify(&printer);
  const engine::PageCheckResult r = engine::CountPageTypes(task, args[0]);
  task.SetNotify(nullptr);
  if (r.end == engine::PageCheckEnd::OpenFailed) return 1;
  for (size_t c = 0; c < engine::kPageCounterCount; ++c)
    std::printf("%s\t%llu\n", kCounterNames[c], static_cast<unsigned long long>(r.counts.counters[c]));
  std::printf("total\t%lld\n", static_cast<long long>(r.counts.totalPages));
  return r.unreadBlocks > 0 || printer.errors() ? 1 : 0;
}

}  // namespace tools
