#include "recovery/free_pages.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/page_type_stats.h"
#include "recovery/page_runs.h"

namespace recovery {
namespace {

constexpr const char* kRewriteFailed = "写入任务文件失败 -> ";

// Where a file's runs stand in kxd.tak: files in the order of the task's
// file table.
size_t FileOrder(const engine::CTaskContext& task, uint32_t fileId) {
  for (size_t i = 0; i < task.dataFiles.size(); ++i)
    if (task.dataFiles[i].fileId == fileId) return i;
  return task.dataFiles.size();
}

// Writes `runs` (with `tallies`, one per run, or none) as the whole of
// kxd.tak.
bool RewritePageRuns(engine::CTaskContext& task, const std::vector<PageRunRecord>& runs,
                     std::vector<engine::RunTally> tallies) {
  engine::TaskWorkFile& tak = task.pageRunFile;
  std::vector<uint8_t> buffer(runs.size() * PageRunRecord::kSize);
  for (size_t k = 0; k < runs.size(); ++k)
    EncodePageRun(runs[k], task.scrambleKey, std::span<uint8_t>(buffer).subspan(PageRunRecord::kSize * k, PageRunRecord::kSize));
  // The file only grows: records already there are written over with the
  // same or later ones, so a failed write leaves whole records up to the old
  // end, as before.
  const platform::IoResult r = tak.file.WriteAt(0, buffer);
  if (!r.ok()) {
    task.pageRunTallies.clear();
    task.SendError(kRewriteFailed + tak.path + " (" + platform::ErrorText(r.error) + ")");
    return false;
  }
  tak.position = static_cast<int64_t>(buffer.size());
  task.pageRunTallies = std::move(tallies);
  return true;
}

}  // namespace

void TallyFreePages(engine::CTaskContext& task) {
  task.freePageTallies.clear();
  task.readFreePageTallies.clear();
  for (const engine::FreePage& page : task.freePages) {
    const int64_t pfsPage = engine::PfsPageOf(page.pageNo);
    if (page.readFor == 0) {
      task.freePageTallies[page.key].Add(page.records, pfsPage);
    } else {
      engine::FreePageTally& t = task.readFreePageTallies[page.key];
      t.Add(page.records, pfsPage);
      t.reasons |= page.readFor;
    }
  }
}

bool ReadFreePages(engine::CTaskContext& task, const std::function<bool(size_t index)>& take,
                   engine::FreePageReason reason) {
  // The runs of the pages chosen: consecutive pages of one key in one file.
  std::vector<PageRunRecord> added;
  std::vector<size_t> chosen;
  for (size_t i = 0; i < task.freePages.size(); ++i) {
    const engine::FreePage& page = task.freePages[i];
    if (page.readFor != 0 || !take(i)) continue;
    chosen.push_back(i);
    const int64_t offset = int64_t{page.pageNo} * engine::kPageSize;
    if (!added.empty()) {
      PageRunRecord& last = added.back();
      if (last.fileId == page.fileId && last.key == page.key && last.firstPageOffset + last.length == offset) {
        last.length += engine::kPageSize;
        continue;
      }
    }
    added.push_back({page.fileId, offset, engine::kPageSize, page.key});
  }
  if (added.empty()) return false;

  // kxd.tak holds its runs by file in table order, within a file by offset;
  // the scan lists free pages in the same order.
  std::vector<PageRunRecord> runs;
  const WalkEnd end = WalkPageRuns(
      task,
      [&runs](const PageRunRecord& run) {
        runs.push_back(run);
        return true;
      },
      {}, false);
  if (end != WalkEnd::Completed) return false;
  const bool tallied = task.pageRunTallies.size() == runs.size();
  auto before = [&task](const PageRunRecord& a, const PageRunRecord& b) {
    return std::pair(FileOrder(task, a.fileId), a.firstPageOffset) < std::pair(FileOrder(task, b.fileId), b.firstPageOffset);
  };
  std::vector<PageRunRecord> merged;
  std::vector<engine::RunTally> tallies;
  merged.reserve(runs.size() + added.size());
  size_t a = 0;
  for (size_t r = 0; r <= runs.size(); ++r) {
    for (; a < added.size() && (r == runs.size() || before(added[a], runs[r])); ++a) {
      merged.push_back(added[a]);
      // The scan did not tally a free page as a run: a count reads it.
      engine::RunTally unread;
      unread.exact = false;
      if (tallied) tallies.push_back(unread);
    }
    if (r == runs.size()) break;
    merged.push_back(runs[r]);
    if (tallied) tallies.push_back(task.pageRunTallies[r]);
  }
  if (!RewritePageRuns(task, merged, tallied ? std::move(tallies) : std::vector<engine::RunTally>())) return false;
  for (size_t i : chosen) task.freePages[i].readFor = reason;
  TallyFreePages(task);
  return true;
}

void ReadLinkedFreePages(engine::CTaskContext& task, const std::vector<LinkToFreePage>& links) {
  if (links.empty()) return;
  std::map<engine::PageLink, size_t> byPlace;
  for (size_t i = 0; i < task.freePages.size(); ++i)
    byPlace.emplace(engine::PageLink{task.freePages[i].pageNo, task.freePages[i].fileId}, i);
  std::vector<bool> linked(task.freePages.size(), false);
  std::vector<LinkToFreePage> pending = links;
  while (!pending.empty()) {
    const LinkToFreePage link = pending.back();
    pending.pop_back();
    const auto it = byPlace.find(link.target);
    if (it == byPlace.end() || linked[it->second]) continue;
    const engine::FreePage& page = task.freePages[it->second];
    if (page.key != link.key) continue;
    linked[it->second] = true;
    for (const engine::PageLink& next : {page.prev, page.next})
      if (next.pageNo != 0 || next.fileId != 0) pending.push_back({next, page.key});
  }
  ReadFreePages(task, [&linked](size_t i) { return linked[i]; }, engine::kFreePageLinked);
}

}  // namespace recovery
