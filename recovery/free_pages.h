// Data pages that the PFS pages mark free, read where the file contradicts
// the PFS byte.
//
// The scan keeps such pages out of every run (page_runs.h) and lists them
// (CTaskContext::freePages): as a rule they hold an old copy of a table, left
// by a rebuild, or rows deleted since. But a PFS page is the page a server
// rewrites most, and a damaged one can mark a table's live pages free. So a
// PFS byte does not decide alone: the pages it marks free are read where
// the file says otherwise,
//   - an allocated page of the same unit links to the page (its previous or
//     next page, or an index page naming it as a child), and so on from the
//     pages read that way (no intact real file links an allocated page to a
//     free one);
//   - without the pages, a table has fewer rows than its catalog counts, and
//     their records are no more than those missing;
//   - without the pages of the catalog's own tables, the catalog has no
//     objects, or a table no definition.
// A page read this way joins the runs of kxd.tak at its place in file order,
// and its key's tally says why (CTaskContext::readFreePageTallies), for the
// table's line.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/page_run.h"
#include "engine/task_context.h"

namespace recovery {

// A link from an allocated page of unit `key` to a free page.
struct LinkToFreePage {
  engine::PageLink target;
  uint64_t key = 0;
};

// Makes the tallies by key of the free pages left out and of those read
// (freePageTallies, readFreePageTallies) from CTaskContext::freePages.
void TallyFreePages(engine::CTaskContext& task);

// Reads the free pages (by their index in CTaskContext::freePages) that
// `take` chooses among those not read yet, for `reason`: their runs are
// added to kxd.tak and the tallies made again. True when a page was added;
// false when none was chosen, or kxd.tak could not be written (a line says
// so; the task then keeps the runs it had).
bool ReadFreePages(engine::CTaskContext& task, const std::function<bool(size_t index)>& take,
                   engine::FreePageReason reason);

// Reads the free pages that `links` reach with the key of the page linking
// to them, and those that the links of such a page reach in turn.
void ReadLinkedFreePages(engine::CTaskContext& task, const std::vector<LinkToFreePage>& links);

}  // namespace recovery
