#include "recovery/page_runs.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/page.h"
#include "engine/page_type_stats.h"
#include "engine/row_extraction.h"
#include "recovery/free_pages.h"
#include "platform/byte_reader.h"
#include "platform/number_format.h"

namespace recovery {
namespace {

constexpr const char* kWriteFailed = "写入任务文件失败 -> ";
constexpr const char* kBlockReadFailed = "读取失败 -> ";
constexpr const char* kTakReadFailed = "读取任务文件失败 -> ";
constexpr const char* kPfsNotValid =
    "分配页 (PFS, 第 %P 页) 无效 (%R): 第 %A 至 %B 页都按已分配的页读取, 表中可能有已释放的页上的旧记录 -> ";

// A page is a candidate for a run when it looks like a data page.
bool IsRunCandidate(std::span<const uint8_t> page) {
  const uint16_t slots = engine::PageSlotCount(page);
  return slots >= 1 && engine::SlotCountPossible(slots) && engine::PageHeaderVersion(page) == 1 &&
         engine::PageTypeOf(page) == engine::kDataPage && engine::PageObjectId(page) != 0;
}

// Reads the 1 MB blocks of one file ahead of the scan on a few reader
// threads, and tallies each block's candidate pages there (TallyPage), so
// that reading and tallying overlap each other and the scan's own work.
// Block i is read by reader i % readers into slot i % slots (two slots per
// reader); Next() hands the blocks to the scan in file order, and a slot goes
// back to its reader when the scan asks for the block after it. Memory stays
// at two blocks per reader whatever the file's size, and no more than the
// file: a block's buffer is made when its slot is first filled, no larger
// than the file, and left uninitialised (a read zeroes what it does not
// give). Destruction ends the readers (also in the middle of the file) and
// joins them.
class BlockPrefetch {
 public:
  static constexpr size_t kPagesPerBlock = kScanBlockSize / engine::kPageSize;

  struct Block {
    std::unique_ptr<uint8_t[]> buffer;  // made by the first read into the slot
    std::span<uint8_t> bytes;           // the buffer
    int64_t offset = 0;
    size_t size = 0;     // bytes of the file in the block
    bool whole = false;  // all of them were read (ReadPages)
    // With tallying: the tally of each whole candidate page of a whole block
    // (the others' are left empty and not used), and the check word of each
    // whole page as read (kNone where the block was not read whole).
    std::vector<engine::PageTally> tallies = std::vector<engine::PageTally>(kPagesPerBlock);
    std::vector<engine::PageCheckWord> words = std::vector<engine::PageCheckWord>(kPagesPerBlock);
  };

  BlockPrefetch(const platform::File& file, int64_t fileSize, bool tallying)
      : file_(file), fileSize_(fileSize), tallying_(tallying), blocks_(2 * ReaderCount(fileSize)),
        slots_(blocks_.size()) {
    const size_t readers = blocks_.size() / 2;
    for (size_t r = 0; r < readers; ++r) readers_.emplace_back([this, r, readers] { Read(r, readers); });
  }

  ~BlockPrefetch() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : readers_) t.join();
  }

  BlockPrefetch(const BlockPrefetch&) = delete;
  BlockPrefetch& operator=(const BlockPrefetch&) = delete;

  // The next block in file order, once it is read; the scan must not ask
  // past the file's end.
  const Block& Next() {
    std::unique_lock lock(mutex_);
    if (next_ > 0) {
      slots_[(next_ - 1) % slots_.size()].filled = -1;  // the block before goes back to its reader
      changed_.notify_all();
    }
    Slot& slot = slots_[next_ % slots_.size()];
    const int64_t wanted = next_++;
    changed_.wait(lock, [&] { return slot.filled == wanted; });
    return blocks_[static_cast<size_t>(wanted) % blocks_.size()];
  }

 private:
  struct Slot {
    int64_t filled = -1;  // index of the block the slot holds for the scan, or -1
    bool taken = false;   // a reader is filling it
  };

  // Up to three readers, no more than the file has blocks nor the machine
  // has cores besides the scan's.
  static size_t ReaderCount(int64_t fileSize) {
    const int64_t blocks = (fileSize + static_cast<int64_t>(kScanBlockSize) - 1) / static_cast<int64_t>(kScanBlockSize);
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<size_t>(std::clamp<int64_t>(std::min<int64_t>(blocks, cores > 1 ? cores - 1 : 1), 1, 3));
  }

  void Read(size_t first, size_t step) {
    engine::CompressionState compression;
    const int64_t blocks = (fileSize_ + static_cast<int64_t>(kScanBlockSize) - 1) / static_cast<int64_t>(kScanBlockSize);
    for (int64_t i = static_cast<int64_t>(first); i < blocks; i += static_cast<int64_t>(step)) {
      Slot& slot = slots_[static_cast<size_t>(i) % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        // The block before in this slot must have gone back from the scan.
        changed_.wait(lock, [&] { return quit_ || (slot.filled == -1 && !slot.taken); });
        if (quit_) return;
        slot.taken = true;
      }
      Block& b = blocks_[static_cast<size_t>(i) % blocks_.size()];
      if (b.buffer == nullptr) {
        const auto bytes = static_cast<size_t>(std::min<int64_t>(
            kScanBlockSize, (fileSize_ + engine::kPageSize - 1) / engine::kPageSize * engine::kPageSize));
        b.buffer = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        b.bytes = std::span<uint8_t>(b.buffer.get(), bytes);
      }
      b.offset = i * static_cast<int64_t>(kScanBlockSize);
      b.size = static_cast<size_t>(std::min<int64_t>(kScanBlockSize, fileSize_ - b.offset));
      // A last partial page is tested with zeros in place of its missing bytes.
      const size_t roundedUp = (b.size + engine::kPageSize - 1) / engine::kPageSize * engine::kPageSize;
      std::fill(b.bytes.begin() + static_cast<std::ptrdiff_t>(b.size),
                b.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(b.bytes.size(), roundedUp)), uint8_t{0});
      b.whole = CTaskContext::ReadPages(file_, b.offset, b.size, b.bytes,
                                        tallying_ ? std::span<engine::PageCheckWord>(b.words) : std::span<engine::PageCheckWord>());
      if (tallying_ && b.whole) {
        for (size_t p = 0; p + engine::kPageSize <= b.size; p += engine::kPageSize) {
          std::span<const uint8_t> page(b.bytes.data() + p, engine::kPageSize);
          b.tallies[p / engine::kPageSize] =
              IsRunCandidate(page) ? engine::TallyPage(page, b.offset + static_cast<int64_t>(p), compression)
                                   : engine::PageTally{};
        }
      }
      {
        std::lock_guard lock(mutex_);
        slot.taken = false;
        slot.filled = i;
      }
      changed_.notify_all();
    }
  }

  const platform::File& file_;
  const int64_t fileSize_;
  const bool tallying_;
  std::vector<Block> blocks_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool quit_ = false;
  int64_t next_ = 0;
  std::vector<std::thread> readers_;  // last: started once everything above is built
};

// The allocation maps of a file set as its PFS pages give them, read before
// the scan (one PFS page per interval of each file): a page is free where a
// sound PFS page marks it so (engine::TakePfsBytes). Every page of an
// interval whose PFS page is not sound is allocated, and the first data
// page the scan meets there sends the line that says so and why. One bit a
// page is kept, so that a link from a page to any other page of the set can
// be tested while the scan goes.
class AllocationMaps {
 public:
  AllocationMaps(CTaskContext& task, const std::vector<engine::DataFileEntry>& files) : task_(task) {
    for (const engine::DataFileEntry& entry : files) maps_.push_back(Load(entry));
  }

  // The free pages of every file of the set, one bit a page, by file id;
  // the maps are left empty.
  std::map<uint32_t, std::vector<uint64_t>> TakeFreeBits() {
    std::map<uint32_t, std::vector<uint64_t>> bits;
    for (FileMap& m : maps_) bits[m.fileId] = std::move(m.freeBits);
    maps_.clear();
    return bits;
  }

  // Whether a page of the file at `fileIndex` in the set is free by a sound PFS page.
  bool Free(size_t fileIndex, int64_t pageNo) const {
    const FileMap& m = maps_[fileIndex];
    if (pageNo < 0 || pageNo >= m.pages) return false;
    const auto bit = static_cast<uint64_t>(pageNo);
    return (m.freeBits[bit / 64] >> (bit % 64)) & 1;
  }

  // The same for a page a link names by its file id; a file the set does
  // not hold has no free page.
  bool Free(const engine::PageLink& link) const {
    for (size_t f = 0; f < maps_.size(); ++f)
      if (maps_[f].fileId == link.fileId) return Free(f, link.pageNo);
    return false;
  }

  // Free() for a data page the scan met; the first such page of an interval
  // whose PFS page is not sound sends the line that says so.
  bool FreeDataPage(size_t fileIndex, int64_t pageNo) {
    FileMap& m = maps_[fileIndex];
    const auto interval = static_cast<size_t>(pageNo / engine::kPfsIntervalPages);
    if (interval < m.intervals.size()) {
      Interval& i = m.intervals[interval];
      if (i.judgement.fault != engine::PfsFault::kNone && !i.said) {
        i.said = true;
        SendNotSound(m, static_cast<int64_t>(interval) * engine::kPfsIntervalPages, i.judgement);
      }
    }
    return Free(fileIndex, pageNo);
  }

 private:
  struct Interval {
    engine::PfsJudgement judgement;
    bool said = false;
  };
  struct FileMap {
    uint32_t fileId = 0;
    std::string path;
    int64_t pages = 0;  // a last partial page included: the scan tests it
    std::vector<uint64_t> freeBits;
    std::vector<Interval> intervals;
  };

  FileMap Load(const engine::DataFileEntry& entry) {
    FileMap m;
    m.fileId = entry.fileId;
    m.path = entry.path;
    const int64_t size = entry.open ? entry.file.Length() : 0;
    m.pages = std::max<int64_t>(size, 0) / engine::kPageSize + (size % engine::kPageSize != 0 ? 1 : 0);
    m.freeBits.assign(static_cast<size_t>((m.pages + 63) / 64), 0);
    const int64_t wholePages = std::max<int64_t>(size, 0) / engine::kPageSize;
    const engine::PageReader readPage = engine::ReadingHeaderOnce([&](int64_t pageNo, std::span<uint8_t> page) {
      return pageNo < wholePages &&
             CTaskContext::ReadPages(entry.file, pageNo * engine::kPageSize, engine::kPageSize, page);
    });
    engine::Page pfsPage{};
    std::array<uint8_t, engine::kPfsIntervalPages> bytes{};
    for (int64_t start = 0; start < m.pages; start += engine::kPfsIntervalPages) {
      const int64_t pfsPageNo = engine::PfsPageOf(start);
      Interval interval;
      pfsPage.fill(0);
      // Read as it is in the file: the check word is tested before torn bits go back.
      const bool read = pfsPageNo < wholePages &&
                        entry.file.ReadAt(pfsPageNo * engine::kPageSize, pfsPage).bytes == engine::kPageSize;
      if (read) interval.judgement = engine::TakePfsBytes(pfsPage, pfsPageNo, readPage, bytes);
      else interval.judgement.fault = engine::PfsFault::kUnread;
      if (interval.judgement.fault == engine::PfsFault::kNone) {
        const int64_t end = std::min(start + engine::kPfsIntervalPages, m.pages);
        for (int64_t p = start; p < end; ++p)
          if ((bytes[static_cast<size_t>(p - start)] & engine::kPfsAllocated) == 0)
            m.freeBits[static_cast<size_t>(p / 64)] |= uint64_t{1} << (p % 64);
      }
      m.intervals.push_back(interval);
    }
    return m;
  }

  void SendNotSound(const FileMap& m, int64_t start, const engine::PfsJudgement& judgement) {
    const int64_t pfsPageNo = engine::PfsPageOf(start);
    std::string line = kPfsNotValid;
    auto put = [&line](const char* mark, const std::string& value) { line.replace(line.find(mark), 2, value); };
    put("%P", platform::FormatInt(pfsPageNo));
    put("%R", engine::PfsFaultText(judgement, pfsPageNo));
    put("%A", platform::FormatInt(start));
    put("%B", platform::FormatInt(std::min(start + engine::kPfsIntervalPages, m.pages) - 1));
    task_.SendError(line + m.path);
  }

  CTaskContext& task_;
  std::vector<FileMap> maps_;
};

// The pages an allocated page links to in its level: a data page's previous
// and next pages, an index page's children (above the leaf level). Links
// that name no page (0:0) are left out.
//
// An index record of a level above the leaf: a status byte whose bits 1-3
// say 3 (index record), the fixed part, then the child's page number (4)
// and file id (2), ending at the page's minimum record length; every level-1
// index page of the real files of 2000 to 2022 holds its children there.
template <class Visit>
void ForEachLink(std::span<const uint8_t> page, Visit&& visit) {
  const uint8_t type = engine::PageTypeOf(page);
  if (type == engine::kDataPage) {
    for (uint32_t at : {engine::page_header::kPrevPage, engine::page_header::kNextPage})
      if (const engine::PageLink l = engine::PageLinkAt(page, at); l.Names()) visit(l);
    return;
  }
  if (type != engine::kIndexPage || platform::LoadU8(page, engine::page_header::kLevel) == 0) return;
  constexpr uint32_t kChildBytes = 6;
  constexpr uint8_t kIndexRecordType = 3;
  const uint32_t slots = engine::PageSlotCount(page);
  const uint32_t minLength = platform::LoadU16Le(page, engine::page_header::kMinRecordLen);
  if (!engine::SlotCountPossible(slots) || minLength < 1 + kChildBytes) return;
  const uint32_t dataEnd = engine::kPageSize - engine::SlotArraySize(slots);
  for (uint32_t s = 0; s < slots; ++s) {
    const uint32_t record = platform::LoadU16Le(page, engine::SlotEntryOffset(s));
    if (record < engine::kPageHeaderSize || record >= dataEnd || minLength > dataEnd - record) continue;
    if (((page[record] >> 1) & 7) != kIndexRecordType) continue;
    if (const engine::PageLink l = engine::PageLinkAt(page, record + minLength - kChildBytes); l.Names()) visit(l);
  }
}

}  // namespace

uint64_t PageRunKey(std::span<const uint8_t> page, RunKeyKind kind) {
  const uint64_t objectId = engine::PageObjectId(page);
  if (kind == RunKeyKind::ObjectId) return objectId;
  return (static_cast<uint64_t>(engine::PageIndexId(page)) << 48) | (objectId << 16);
}

void EncodePageRun(const PageRunRecord& run, const std::array<uint8_t, 8>& key, std::span<uint8_t> out) {
  platform::StoreU32Le(out, 0, run.fileId);
  platform::StoreU64Le(out, 4, static_cast<uint64_t>(run.firstPageOffset));
  platform::StoreU64Le(out, 12, static_cast<uint64_t>(run.length));
  platform::StoreU64Le(out, 20, run.key);
  for (size_t i = 0; i < PageRunRecord::kSize; ++i) out[i] ^= key[i % 8];
}

PageRunRecord DecodePageRun(std::span<const uint8_t> bytes, const std::array<uint8_t, 8>& key) {
  std::array<uint8_t, PageRunRecord::kSize> plain;
  for (size_t i = 0; i < PageRunRecord::kSize; ++i) plain[i] = bytes[i] ^ key[i % 8];
  PageRunRecord run;
  run.fileId = platform::LoadU32Le(plain, 0);
  run.firstPageOffset = static_cast<int64_t>(platform::LoadU64Le(plain, 4));
  run.length = static_cast<int64_t>(platform::LoadU64Le(plain, 12));
  run.key = platform::LoadU64Le(plain, 20);
  return run;
}

bool FlushPageRuns(CTaskContext& task, std::list<PageRunRecord>& pendingRuns,
                   std::vector<engine::RunTally>* pendingTallies) {
  engine::TaskWorkFile& tak = task.pageRunFile;
  // Tallies stay beside kxd.tak only while every record has one.
  const bool tallied = pendingTallies != nullptr && pendingTallies->size() == pendingRuns.size() &&
                       static_cast<int64_t>(task.pageRunTallies.size() * PageRunRecord::kSize) == tak.position;
  std::vector<engine::RunTally> tallies;
  if (pendingTallies != nullptr) tallies.swap(*pendingTallies);
  std::vector<uint8_t> buffer(pendingRuns.size() * PageRunRecord::kSize, 0);
  size_t k = 0;
  for (const PageRunRecord& run : pendingRuns)
    EncodePageRun(run, task.scrambleKey, std::span<uint8_t>(buffer).subspan(PageRunRecord::kSize * k++, PageRunRecord::kSize));
  pendingRuns.clear();
  if (buffer.empty()) return true;
  platform::IoResult r = tak.file.WriteAt(tak.position, buffer);
  if (!r.ok()) {
    // Keep the file consistent: whole records only, up to the old end.
    task.pageRunTallies.clear();
    task.SendError(kWriteFailed + tak.path + " (" + platform::ErrorText(r.error) + ")");
    return false;
  }
  tak.position += static_cast<int64_t>(buffer.size());
  if (tallied)
    task.pageRunTallies.insert(task.pageRunTallies.end(), tallies.begin(), tallies.end());
  else
    task.pageRunTallies.clear();
  return true;
}

namespace {

// What the scan notes of an allocated page of the damaged set besides its
// runs: a check word that fails (the page is read all the same), its links
// to pages that a sound PFS page marks free, and where an IAM page is.
void NoteAllocatedPage(CTaskContext& task, const AllocationMaps& maps, std::span<const uint8_t> page,
                       uint32_t fileId, int64_t pageOffset, RunKeyKind kind, engine::PageCheckWord word,
                       int64_t records, std::vector<LinkToFreePage>& links) {
  // Only a page that is a page at its place speaks for its owner.
  if (engine::PageHeaderVersion(page) != 1 || !engine::PageIdMatchesOffset(pageOffset, engine::PagePageId(page)))
    return;
  const uint64_t key = PageRunKey(page, kind);
  // The pages that hold a table's values: data, index and large-value pages.
  const uint8_t type = engine::PageTypeOf(page);
  if (type == engine::kIamPage) {
    const auto pageNo = static_cast<uint32_t>(pageOffset / engine::kPageSize);
    task.iamPages.push_back({PageRunKey(page, RunKeyKind::AllocUnit), {pageNo, static_cast<uint16_t>(fileId)}, word});
  }
  const bool holdsValues = type == engine::kDataPage || type == engine::kIndexPage || type == engine::kTextMixPage ||
                           type == engine::kTextTreePage;
  if ((word == engine::PageCheckWord::kChecksum || word == engine::PageCheckWord::kTorn) && holdsValues &&
      engine::IsPlausiblePage(page)) {
    engine::CheckWordTally& t = task.checkWordTallies[key];
    ++(word == engine::PageCheckWord::kChecksum ? t.checksumPages : t.tornPages);
    t.records += records;
  }
  ForEachLink(page, [&](const engine::PageLink& target) {
    if (maps.Free(target)) links.push_back({target, key});
  });
}

}  // namespace

bool ScanPages(CTaskContext& task, RunMode mode, RunKeyKind kind, std::list<PageRunRecord>& pendingRuns) {
  std::vector<engine::DataFileEntry>& files = mode == RunMode::Damaged ? task.dataFiles : task.referenceFiles;
  // Counts read the damaged files' pages, so only their runs are tallied;
  // free pages, check words and links are kept of them alone too.
  const bool tallying = mode == RunMode::Damaged;
  AllocationMaps maps(task, files);
  std::vector<LinkToFreePage> links;
  std::vector<engine::RunTally> pendingTallies;
  for (size_t fileIndex = 0; fileIndex < files.size(); ++fileIndex) {
    engine::DataFileEntry& entry = files[fileIndex];
    PageRunRecord open;
    engine::RunTally openTally;
    open.fileId = entry.fileId;
    // The opened file's own length: a failed probe may have left the entry's
    // size at 0.
    const int64_t size = entry.open ? entry.file.Length() : 0;
    task.SendStatus(engine::TaskStatusCode::ProgressRange, platform::FormatInt(std::max<int64_t>(size, 0) / kScanBlockSize));
    int64_t blockCounter = 0;
    bool stopped = false;
    std::optional<BlockPrefetch> blocks;
    if (size > 0) blocks.emplace(entry.file, size, tallying);
    engine::CompressionState freePageCompression;
    for (int64_t offset = 0; offset < size; offset += kScanBlockSize) {
      const BlockPrefetch::Block& read = blocks->Next();
      const std::span<const uint8_t> block = read.bytes;
      const size_t n = read.size;
      const bool wholeBlock = read.whole;
      if (!wholeBlock) {
        // The block is scanned with what it holds (zeros where nothing was read).
        task.SendError(kBlockReadFailed + platform::FormatInt(offset) + " " + entry.path);
      }
      for (size_t p = 0; p < n; p += engine::kPageSize) {
        std::span<const uint8_t> page(block.data() + p, engine::kPageSize);
        const int64_t pageOffset = offset + static_cast<int64_t>(p);
        const int64_t pageNo = pageOffset / static_cast<int64_t>(engine::kPageSize);
        const size_t inBlock = p / engine::kPageSize;
        // A page of the tallies: whole, of a block read whole.
        const bool tallied = wholeBlock && p + engine::kPageSize <= n;
        const bool candidate = IsRunCandidate(page);
        if (tallying && !maps.Free(fileIndex, pageNo))
          NoteAllocatedPage(task, maps, page, entry.fileId, pageOffset, kind,
                            tallied ? read.words[inBlock] : engine::PageCheckWord::kNone,
                            candidate && tallied ? read.tallies[inBlock].records : 0, links);
        if (!candidate) continue;
        const uint64_t key = PageRunKey(page, kind);
        // A page a sound PFS page marks free holds, as a rule, no rows: it
        // is left out of every run (and so of every read and count), and
        // kept aside in case the file says otherwise.
        if (maps.FreeDataPage(fileIndex, pageNo)) {
          if (tallying) {
            engine::FreePage free;
            free.key = key;
            free.fileId = static_cast<uint16_t>(entry.fileId);
            free.pageNo = static_cast<uint32_t>(pageNo);
            free.records = static_cast<int32_t>(
                tallied ? read.tallies[inBlock].records : engine::TallyPage(page, pageOffset, freePageCompression).records);
            free.prev = engine::PageLinkAt(page, engine::page_header::kPrevPage);
            free.next = engine::PageLinkAt(page, engine::page_header::kNextPage);
            task.freePages.push_back(free);
          }
          continue;
        }
        if (open.length > 0 && open.key == key && open.firstPageOffset + open.length == pageOffset) {
          open.length += engine::kPageSize;
        } else {
          if (open.length > 0) {
            pendingRuns.push_back(open);
            if (tallying) pendingTallies.push_back(openTally);
          }
          open.firstPageOffset = pageOffset;
          open.length = engine::kPageSize;
          open.key = key;
          openTally = {};
        }
        if (!tallying) continue;
        // A page not read whole here is counted by reading it, as before.
        if (tallied) {
          engine::AddPageTally(openTally, read.tallies[inBlock]);
        } else
          openTally.exact = false;
      }
      if (pendingRuns.size() > kMaxPendingRuns &&
          !FlushPageRuns(task, pendingRuns, tallying ? &pendingTallies : nullptr))
        return false;
      task.SendStatus(engine::TaskStatusCode::ProgressPos, platform::FormatInt(blockCounter++));
      if (task.StopRequested()) {
        stopped = true;
        break;
      }
    }
    if (open.length > 0) {
      pendingRuns.push_back(open);
      if (tallying) pendingTallies.push_back(openTally);
    }
    if (!FlushPageRuns(task, pendingRuns, tallying ? &pendingTallies : nullptr)) return false;
    if (stopped || task.StopRequested()) return false;
  }
  if (tallying) {
    TallyFreePages(task);
    ReadLinkedFreePages(task, links);
    task.freePageBits = maps.TakeFreeBits();
  }
  return true;
}

WalkEnd WalkPageRuns(CTaskContext& task, const std::function<bool(const PageRunRecord&)>& consumer,
                     const std::function<void()>& afterBlock, bool stoppable) {
  engine::TaskWorkFile& tak = task.pageRunFile;
  std::vector<uint8_t> buffer;
  for (int64_t position = 0; position < tak.position; position += kReadBlockSize) {
    if (stoppable && task.StopRequested()) return WalkEnd::Stopped;
    const size_t n = static_cast<size_t>(std::min<int64_t>(kReadBlockSize, tak.position - position));
    buffer.assign(n, 0);
    platform::IoResult r = tak.file.ReadAt(position, buffer);
    if (!r.ok() || r.bytes != static_cast<int64_t>(n)) {
      task.SendError(kTakReadFailed + tak.path);
      return WalkEnd::ReadFailed;
    }
    for (size_t at = 0; at + PageRunRecord::kSize <= n; at += PageRunRecord::kSize) {
      if (!consumer(DecodePageRun(std::span<const uint8_t>(buffer).subspan(at, PageRunRecord::kSize), task.scrambleKey)))
        return WalkEnd::EndedByConsumer;
    }
    if (afterBlock) afterBlock();
  }
  return WalkEnd::Completed;
}

bool RunBelongsToObject(const PageRunRecord& run, const engine::ObjectInfo& object) {
  for (int64_t unit : object.allocUnits)
    if (static_cast<uint64_t>(unit) == run.key) return true;
  return (run.key >> 48) <= 1 && static_cast<uint32_t>(run.key >> 16) == object.objectId;
}

std::span<const engine::RunTally> PageRunIndex::Tallies(const CTaskContext& task) const {
  if (loadedLength_ != task.pageRunFile.position || task.pageRunTallies.size() != runs_.size()) return {};
  return task.pageRunTallies;
}

void PageRunIndex::Clear() {
  loadedLength_ = -1;
  runs_.clear();
  byKey_.clear();
  byObjectId_.clear();
}

bool PageRunIndex::Load(CTaskContext& task) {
  if (loadedLength_ == task.pageRunFile.position) return true;
  Clear();
  // The index must be whole, so this walk does not stop for the stop flag;
  // it reads only kxd.tak, a few bytes per run.
  WalkEnd end = WalkPageRuns(
      task,
      [this](const PageRunRecord& run) {
        runs_.push_back(run);
        return true;
      },
      {}, false);
  if (end != WalkEnd::Completed) {
    Clear();
    return false;
  }
  for (uint32_t i = 0; i < runs_.size(); ++i) {
    byKey_.emplace_back(runs_[i].key, i);
    if ((runs_[i].key >> 48) <= 1) byObjectId_.emplace_back(static_cast<uint32_t>(runs_[i].key >> 16), i);
  }
  std::sort(byKey_.begin(), byKey_.end());
  std::sort(byObjectId_.begin(), byObjectId_.end());
  loadedLength_ = task.pageRunFile.position;
  return true;
}

namespace {

// Appends the positions stored under `value` in a sorted (value, position) list.
template <class Pairs, class Value>
void CollectPositions(const Pairs& sorted, Value value, std::vector<uint32_t>& out) {
  using Pair = typename Pairs::value_type;
  auto lo = std::lower_bound(sorted.begin(), sorted.end(), Pair{value, 0});
  for (; lo != sorted.end() && lo->first == value; ++lo) out.push_back(lo->second);
}

}  // namespace

std::vector<uint32_t> PageRunIndex::RunsWithKey(uint64_t key) const {
  std::vector<uint32_t> out;
  CollectPositions(byKey_, key, out);  // positions of one key are already ascending
  return out;
}

std::vector<uint32_t> PageRunIndex::RunsOf(const engine::ObjectInfo& object) const {
  std::vector<uint32_t> out;
  auto collect = [&out](const auto& sorted, auto value) { CollectPositions(sorted, value, out); };
  for (int64_t unit : object.allocUnits) collect(byKey_, static_cast<uint64_t>(unit));
  collect(byObjectId_, object.objectId);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace recovery
