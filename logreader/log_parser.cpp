// The transaction-log parser: VLF chain, block walk and record picking. The
// log layout is stated in log_format.cpp, the work file's in log_work_file.cpp.
//
// Which records become row operations: insert-rows and delete-rows records of
// the data-page contexts (kDataContexts), whose row image is a primary data
// record and whose table is a user table of the catalog: in 2000 logs by the
// record's object id, in later logs by its partition id (the rowset of the
// table's partition that holds the row).
#include "logreader/log_parser.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "logreader/log_work_file.h"
#include "platform/number_format.h"

namespace logreader {
namespace {

// Status texts of the parser.
constexpr const char* kParsing = "解析日志文件...";
constexpr const char* kOpenLogFailed = "打开日志文件失败 -> ";
constexpr const char* kCreateWorkFailed = "创建任务文件失败 -> ";
constexpr const char* kWorkIsOpenFile = "任务文件不能是日志文件或任务已打开的文件 -> ";
constexpr const char* kLogTooShort = "日志文件太短, 不是日志文件 -> ";
constexpr const char* kNoVlf = "没有找到VLF头, 不是日志文件 -> ";
constexpr const char* kNoUserTables = "目录中没有用户表, 无法解析日志";
constexpr const char* kReadLogFailed = "读取日志失败 -> ";
constexpr const char* kWriteWorkFailed = "写入任务文件失败 -> ";
constexpr const char* kReadWorkFailed = "读取任务文件失败 -> ";
// The line of a summary without tables, with what the log held.
constexpr const char* kNothingOf[] = {"日志中没有用户表的插入事物", "日志中没有用户表的删除事物"};

// The contexts in which a row of a table's data page is logged: inserts into
// heaps and clustered tables, deletes from heaps and clustered tables, and
// deletes that mark a row as a ghost (how a clustered table's rows are
// deleted). The real logs hold inserts of context 1 only for 2000 heaps.
struct DataContext {
  uint8_t operation;
  uint8_t context;
};
constexpr DataContext kDataContexts[] = {
    {kOpInsertRows, kContextHeap},   {kOpInsertRows, kContextClustered}, {kOpDeleteRows, kContextHeap},
    {kOpDeleteRows, kContextClustered}, {kOpDeleteRows, kContextMarkGhost},
};

bool IsDataContext(uint8_t operation, uint8_t context) {
  return std::any_of(std::begin(kDataContexts), std::end(kDataContexts),
                     [&](const DataContext& c) { return c.operation == operation && c.context == context; });
}

std::atomic<uint64_t> nextSerial{1};

// Blocks are read in chunks of this size (a block never spans more than one
// refill: the chunk is larger than the longest block).
constexpr size_t kReadAheadBytes = 1 << 18;
static_assert(kReadAheadBytes >= kMaxBlockLength);

// Threads that walk VLFs while the parser's own thread writes the work file.
constexpr size_t kMaxWalkers = 3;
// Log bytes of the VLFs walked ahead of the writing: their records wait in
// memory (a VLF larger than this is walked alone).
constexpr uint64_t kInFlightLogBytes = 64 << 20;
// Records whose room a walk keeps for the next VLF; more is given back.
constexpr size_t kKeptRecords = 1 << 16;

}  // namespace

CLogParser::CLogParser(engine::CTaskContext& task)
    : task_(task), serial_(nextSerial.fetch_add(1)) {}

CLogParser::~CLogParser() { Reset(); }

void CLogParser::Reset() {
  logFile_.Close();
  workFile_.Close();
  logLength_ = 0;
  workLength_ = 0;
  failed_ = false;
  vlfsRead_ = blocksRead_ = rowRecords_ = recordsWritten_ = 0;
  vlfs_.clear();
  tables_.clear();
  tableByObjectId_.clear();
  tableByRowset_.clear();
  for (std::vector<uint64_t>& counts : writtenCounts_) counts.clear();
  countsKept_ = false;
  walk_ = VlfWalk();
}

void CLogParser::ClearMaps() {
  walk_.beginTimes.Clear();
  walk_.commitTimes.Clear();
}

void XactTimes::Clear() {
  count_ = 0;
  if (++stamp_ == 0) {  // every stamp used once: forget them all
    for (Slot& slot : slots_) slot.stamp = 0;
    stamp_ = 1;
  }
}

size_t XactTimes::IndexOf(uint32_t id) const {
  // Fibonacci hashing: consecutive ids spread over the table.
  return static_cast<size_t>((id * 0x9E3779B9u) >> shift_);
}

void XactTimes::KeepFirst(uint32_t id, uint64_t time) {
  if (2 * (count_ + 1) > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = IndexOf(id);; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.stamp != stamp_) {
      slot = {id, stamp_, time};
      ++count_;
      return;
    }
    if (slot.id == id) return;
  }
}

uint64_t XactTimes::Find(uint32_t id) const {
  if (count_ == 0) return 0;
  const size_t mask = slots_.size() - 1;
  // The table is never more than half full: the probe meets a free slot.
  for (size_t i = IndexOf(id);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.stamp != stamp_) return 0;
    if (slot.id == id) return slot.time;
  }
}

void XactTimes::Grow() {
  std::vector<Slot> old = std::move(slots_);
  const uint32_t oldStamp = stamp_;
  const size_t capacity = old.empty() ? 1024 : 2 * old.size();
  slots_.assign(capacity, Slot{0, 0, 0});
  shift_ = 32 - static_cast<uint32_t>(std::countr_zero(capacity));
  stamp_ = 1;
  count_ = 0;
  for (const Slot& slot : old)
    if (slot.stamp == oldStamp) KeepFirst(slot.id, slot.time);
}

CLogParser::RunResult CLogParser::Run(const std::string& logPath, const std::string& workPath, uint8_t operation) {
  Reset();
  task_.SendInfo(kParsing);
  if (!OpenFiles(logPath, workPath)) return RunResult::Failed;
  logLength_ = logFile_.Length();
  if (logLength_ < static_cast<int64_t>(kMinLogLength)) {
    CutWorkFile();
    logFile_.Close();
    workFile_.Close();
    logLength_ = 0;
    task_.SendError(kLogTooShort + logPath);
    return RunResult::Failed;
  }
  if (!CollectUserTables()) {
    CutWorkFile();
    task_.SendError(kNoUserTables);
    return RunResult::Failed;
  }
  layout_ = &LayoutOf(LogFamilyOfVersion(task_.versionCode));
  ScanVlfHeaders();
  if (vlfs_.empty()) {
    CutWorkFile();
    task_.SendError(kNoVlf + logPath);
    return RunResult::Failed;
  }
  const bool written = ProcessVlfs();
  CutWorkFile();
  const bool stopped = task_.StopRequested();
  if (!SummariseByTable(operation) || !written || failed_) return RunResult::Failed;
  return stopped ? RunResult::Stopped : RunResult::Done;
}

bool CLogParser::OpenFiles(const std::string& logPath, const std::string& workPath) {
  if (logFile_.OpenRead(logPath) != 0) {
    task_.SendError(kOpenLogFailed + logPath);
    return false;
  }
  // Creating the work file empties it: it must not be a file the task reads.
  if (platform::SameFile(workPath, logPath) || WorkPathIsOpenFile(workPath)) {
    logFile_.Close();
    task_.SendError(kWorkIsOpenFile + workPath);
    return false;
  }
  // Written over and cut to its new length when the parse ends (CutWorkFile).
  if (workFile_.OpenReadWrite(workPath) != 0) {
    logFile_.Close();
    task_.SendError(kCreateWorkFailed + workPath);
    return false;
  }
  return true;
}

void CLogParser::CutWorkFile() {
  // Only the records written are ever read (up to workLength_); a file that
  // cannot be cut has the summaries read it back, as after a failed write.
  if (workFile_.Truncate(workLength_) != 0) countsKept_ = false;
}

bool CLogParser::WorkPathIsOpenFile(const std::string& workPath) const {
  for (const auto* table : {&task_.dataFiles, &task_.referenceFiles})
    for (const engine::DataFileEntry& e : *table)
      if (e.open && platform::SameFile(workPath, e.path)) return true;
  for (const engine::TaskWorkFile* w : {&task_.pageRunFile, &task_.exportLogFile, &task_.moduleTextFile})
    if (w->open && platform::SameFile(workPath, w->path)) return true;
  return false;
}

bool CLogParser::CollectUserTables() {
  for (const engine::ObjectInfo& o : task_.objects) {
    if (o.type != engine::kUserTable) continue;
    const int64_t ref = static_cast<int64_t>(tables_.size());
    if (!tableByObjectId_.try_emplace(o.objectId, ref).second) continue;  // the first object of an id wins
    tables_.push_back({o.objectId, o.rowsetId});
    if (o.rowsetId != 0) tableByRowset_.try_emplace(o.rowsetId, ref);
    // A row is logged under the rowset of the partition it lies in.
    for (const engine::PartitionInfo& partition : o.partitions)
      if (partition.rowsetId != 0) tableByRowset_.try_emplace(partition.rowsetId, ref);
  }
  return !tables_.empty();
}

bool CLogParser::ReadAt(uint64_t position, MutableByteSpan buffer) {
  const platform::IoResult r = logFile_.ReadAt(static_cast<int64_t>(position), buffer);
  if (!r.ok()) {
    task_.SendError(kReadLogFailed + platform::FormatUInt(position) + " " + logFile_.path() + ": " +
                    platform::ErrorText(r.error));
    failed_ = true;
    return false;
  }
  // A file cut shorter since its length was read ends the walk quietly.
  return r.bytes == static_cast<int64_t>(buffer.size());
}

bool CLogParser::IsVlfHeader(ByteSpan header, uint64_t logLength) {
  return ParseVlfHeader(header, logLength).has_value();
}

void CLogParser::ScanVlfHeaders() {
  vlfs_.clear();
  const uint64_t length = static_cast<uint64_t>(logLength_);
  // Every VLF is at least one header long, so no chain is longer than this.
  const uint64_t maxCount = length / kVlfHeaderSize;
  uint8_t header[kSectorSize];
  for (uint64_t position = kFirstVlfOffset; position < length && vlfs_.size() < maxCount;) {
    std::fill(std::begin(header), std::end(header), uint8_t{0});
    if (!ReadAt(position, header)) break;
    const std::optional<VlfDescriptor> vlf = ParseVlfHeader(header, length);
    if (!vlf) break;
    // The header is the first part of its VLF: one naming another start is
    // damaged, and one that does not move the chain forward would loop it.
    const uint64_t next = vlf->start + vlf->size;  // inside the file: ParseVlfHeader checked it
    if (vlf->start != position || next <= position) break;
    vlfs_.push_back(*vlf);
    position = next;
  }
}

bool CLogParser::ProcessVlfs() {
  std::vector<VlfDescriptor> order;
  for (const VlfDescriptor& v : vlfs_)
    if (v.IsUsed()) order.push_back(v);
  std::stable_sort(order.begin(), order.end(),
                   [](const VlfDescriptor& a, const VlfDescriptor& b) { return a.sequence < b.sequence; });
  task_.SendStatus(engine::TaskStatusCode::ProgressRange, platform::FormatUInt(order.size()));
  for (std::vector<uint64_t>& counts : writtenCounts_) counts.assign(tables_.size(), 0);
  countsKept_ = true;
  WorkFileWriter writer(workFile_, workLength_, kWorkChunkRecords);
  bool written = true;
  // Walked in order on this thread only when no walker thread can start.
  if (!WalkInParallel(order, writer, written)) {
    for (size_t i = 0; i < order.size(); ++i) {
      ++vlfsRead_;
      ReadLogBlocks(order[i]);
      AttachXactTimes();
      written = FlushRecords(writer);
      ClearMaps();
      task_.SendStatus(engine::TaskStatusCode::ProgressPos, platform::FormatUInt(i + 1));
      if (!written || task_.StopRequested()) break;
    }
  }
  if (written) written = WorkWriteSucceeded(writer.Flush());
  tableByObjectId_.clear();
  tableByRowset_.clear();
  return written;
}

bool CLogParser::WalkInParallel(const std::vector<VlfDescriptor>& order, WorkFileWriter& writer, bool& written) {
  // Every VLF is walked on its own (its transaction times are its own), so
  // walkers take the VLFs in turn and this thread writes their outcomes in
  // log order: the work file is the one a walk in order writes. At most
  // `slots` outcomes wait to be written, so memory does not grow with the
  // log.
  const size_t n = order.size();
  const size_t walkers = std::min<size_t>({kMaxWalkers, std::max(1u, std::thread::hardware_concurrency()), n});
  const size_t slots = 2 * walkers;
  std::vector<VlfOutcome> outcomes(slots);
  std::vector<uint8_t> ready(slots, 0);
  std::mutex mutex;
  std::condition_variable walked;  // an outcome is ready (this thread waits)
  std::condition_variable freed;   // a slot is free or the walk ends (walkers wait)
  size_t next = 0;     // the next VLF to walk
  size_t taken = 0;    // VLFs whose outcomes were written
  uint64_t inFlight = 0;  // bytes of the VLFs taken by walkers and not yet written
  bool quit = false;
  const auto walk = [&] {
    VlfWalk w;
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock lock(mutex);
        // A VLF is taken while a slot is free and the VLFs walked but not
        // written stay within kInFlightLogBytes (any one VLF when none is).
        freed.wait(lock, [&] {
          return quit || next >= n ||
                 (next < taken + slots && (inFlight == 0 || inFlight + order[next].size <= kInFlightLogBytes));
        });
        if (quit || next >= n) return;
        i = next++;
        inFlight += order[i].size;
      }
      WalkVlf(order[i], w);
      AttachTimes(w);
      w.beginTimes.Clear();
      w.commitTimes.Clear();
      EncodeOutcome(w);  // here, so that the writing thread only writes
      {
        std::lock_guard lock(mutex);
        std::swap(outcomes[i % slots], w.out);  // hands over the outcome, takes back an empty one
        ready[i % slots] = 1;
      }
      walked.notify_one();
    }
  };
  std::vector<std::thread> threads;
  for (size_t t = 0; t < walkers; ++t) {
    try {
      threads.emplace_back(walk);
    } catch (const std::system_error&) {
      break;  // the threads started do the walking
    }
  }
  if (threads.empty()) return false;
  for (size_t i = 0; i < n; ++i) {
    {
      std::unique_lock lock(mutex);
      walked.wait(lock, [&] { return ready[i % slots] != 0; });
    }
    // Until `taken` moves past it, no walker touches this outcome.
    ++vlfsRead_;
    written = TakeOutcome(outcomes[i % slots], writer);
    {
      std::lock_guard lock(mutex);
      ready[i % slots] = 0;
      ++taken;
      inFlight -= order[i].size;
    }
    freed.notify_all();
    task_.SendStatus(engine::TaskStatusCode::ProgressPos, platform::FormatUInt(i + 1));
    if (!written || task_.StopRequested()) break;
  }
  {
    std::lock_guard lock(mutex);
    quit = true;
  }
  freed.notify_all();
  for (std::thread& t : threads) t.join();
  return true;
}

MutableByteSpan CLogParser::LogBytes(uint64_t position, size_t length, uint64_t limit, VlfWalk& walk) const {
  if (position >= walk.windowStart && position - walk.windowStart <= walk.windowLength &&
      length <= walk.windowLength - (position - walk.windowStart))
    return MutableByteSpan(walk.window).subspan(static_cast<size_t>(position - walk.windowStart), length);
  // Read ahead from `position`, never past `limit` (the VLF's end).
  walk.windowStart = position;
  walk.windowLength = 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(walk.window.size(), limit - position));
  const platform::IoResult r = logFile_.ReadAt(static_cast<int64_t>(position), MutableByteSpan(walk.window).first(want));
  if (!r.ok()) {
    walk.out.readError = kReadLogFailed + platform::FormatUInt(position) + " " + logFile_.path() + ": " +
                     platform::ErrorText(r.error);
    return {};
  }
  walk.windowLength = static_cast<size_t>(r.bytes);
  // A file cut shorter since its length was read ends the walk quietly.
  if (length > walk.windowLength) return {};
  return MutableByteSpan(walk.window).first(length);
}

void CLogParser::ReadLogBlocks(const VlfDescriptor& vlf) { WalkVlf(vlf, walk_); }

void CLogParser::WalkVlf(const VlfDescriptor& vlf, VlfWalk& walk) const {
  // Never more than the log: every block lies inside it.
  walk.window.resize(static_cast<size_t>(std::min<uint64_t>(kReadAheadBytes, static_cast<uint64_t>(logLength_))));
  const uint64_t end = vlf.start + vlf.size;
  walk.windowLength = 0;  // sector bytes are put back in place: never reuse bytes of an earlier walk
  for (uint64_t position = vlf.start + kVlfHeaderSize; position < end;) {
    if (end - position < kSectorSize) break;
    const MutableByteSpan first = LogBytes(position, kSectorSize, end, walk);
    if (first.empty()) break;
    const std::optional<BlockHeader> header = ParseBlockHeader(first, end - position, vlf.parity);
    if (!header) break;
    const MutableByteSpan block = LogBytes(position, header->length, end, walk);  // inside the VLF: the header said so
    if (block.empty()) break;
    // A sector of an older write: the VLF's log ends before this block.
    if (!SectorsCarryParity(block, vlf.parity)) break;
    RestoreSectorBytes(block);
    ++walk.out.blocksRead;
    // RecordOffset's tests, hoisted out of the loop: the slot entry of record
    // i lies at slotEnd - 2i, inside the block (slotEnd < length) as long as
    // it is not below 0, so i runs up to slotEnd / 2.
    const uint32_t lastSlot = std::min<uint32_t>(header->recordCount, header->slotEnd / 2u);
    const uint32_t headerSize = BlockHeaderSize(BlockFormat(block));
    const uint64_t blockSize = block.size();
    for (uint32_t i = 1; i <= lastSlot; ++i) {
      const uint32_t offset = platform::LoadU16Le(block, header->slotEnd - 2 * i);
      if (offset < headerSize || offset + kRecordHeadSize >= blockSize) continue;
      DecodeRecord(block, offset, position, walk);
    }
    position += header->length;
    if (task_.StopRequested()) break;
  }
}

std::optional<std::vector<uint8_t>> CLogParser::ReadRecordBytes(uint64_t logOffset, uint32_t length) {
  // A record never leaves its block: nothing longer than a block is read.
  if (length == 0 || length > kMaxBlockLength || !platform::FitsIn(logOffset, length, static_cast<uint64_t>(logLength_)))
    return std::nullopt;
  const auto vlf = std::find_if(vlfs_.begin(), vlfs_.end(), [&](const VlfDescriptor& v) {
    return v.IsUsed() && logOffset >= v.start + kVlfHeaderSize && logOffset - v.start < v.size;
  });
  if (vlf == vlfs_.end()) return std::nullopt;
  // Hop from block header to block header up to the record's block.
  const uint64_t end = vlf->start + vlf->size;
  uint8_t first[kSectorSize];
  for (uint64_t position = vlf->start + kVlfHeaderSize; position <= logOffset && end - position >= kSectorSize;) {
    if (!ReadAt(position, first)) return std::nullopt;
    const std::optional<BlockHeader> header = ParseBlockHeader(first, end - position, vlf->parity);
    if (!header) return std::nullopt;
    if (logOffset - position >= header->length) {
      position += header->length;
      continue;
    }
    if (!platform::FitsIn(logOffset - position, length, header->length)) return std::nullopt;
    std::vector<uint8_t> block(header->length);
    if (!ReadAt(position, block) || !SectorsCarryParity(block, vlf->parity)) return std::nullopt;
    RestoreSectorBytes(block);
    const auto from = block.begin() + static_cast<std::ptrdiff_t>(logOffset - position);
    return std::vector<uint8_t>(from, from + length);
  }
  return std::nullopt;
}

void CLogParser::DecodeLogRecord(ByteSpan block, uint32_t offset, uint64_t blockPosition) {
  DecodeRecord(block, offset, blockPosition, walk_);
}

void CLogParser::DecodeRecord(ByteSpan block, uint32_t offset, uint64_t blockPosition, VlfWalk& walk) const {
  if (offset >= block.size()) return;
  const ByteSpan record = block.subspan(offset);
  const std::optional<RecordHead> head = ReadRecordHead(record, layout());
  if (!head) return;
  switch (head->operation) {
    case kOpInsertRows:
    case kOpDeleteRows: {
      if (!IsDataContext(head->operation, head->context)) return;
      const std::optional<ParsedRowRecord> row = ParseRowRecord(record, layout());
      if (!row) return;  // its operation is the head's: the insert and delete parses agree
      ++walk.out.rowRecords;
      const int64_t ref = TableOfRowRecord(*row, record, walk);
      if (ref < 0) return;
      // Filled in place: a record built aside and copied in stalls on its
      // partly written bytes.
      engine::LogSummaryRecord& s = walk.pending.emplace_back();
      s.transactionId = head->transactionId;
      s.operation = head->operation;
      s.context = head->context;
      s.logOffset = blockPosition + offset;
      s.objectId = tables_[static_cast<size_t>(ref)].objectId;
      s.tableRef = ref;
      s.recordLength = row->parsedLength;
      return;
    }
    case kOpBeginXact:
    case kOpCommitXact: {
      if (head->context != kContextNone || head->transactionId == 0) return;
      const std::optional<uint64_t> time = ReadXactTime(record, head->operation);
      if (!time) return;
      // The first record of an id keeps its time.
      (head->operation == kOpBeginXact ? walk.beginTimes : walk.commitTimes).KeepFirst(head->transactionId, *time);
      return;
    }
    default:
      return;
  }
}

bool CLogParser::ParseInsertRowsRecord(ByteSpan record, ParsedRowRecord& result) const {
  std::optional<ParsedRowRecord> p = ParseRowRecord(record, layout());
  if (!p || p->head.operation != kOpInsertRows) return false;
  result = *p;
  return true;
}

bool CLogParser::ParseDeleteRowsRecord(ByteSpan record, ParsedRowRecord& result) const {
  std::optional<ParsedRowRecord> p = ParseRowRecord(record, layout());
  if (!p || p->head.operation != kOpDeleteRows) return false;
  result = *p;
  return true;
}

int64_t CLogParser::TableOfRowRecord(const ParsedRowRecord& row, ByteSpan record, VlfWalk& walk) const {
  if (!IsDataRowImage(record.subspan(row.imageOffset, row.imageLength))) return -1;
  // Runs of records of one table are usual: the last key's answer is kept.
  const bool byObject = layout().objectIdAt != 0;
  const uint64_t key = byObject ? row.objectId : row.partitionId;
  if (walk.haveLastKey && walk.lastKey == key) return walk.lastRef;
  int64_t ref = -1;
  if (byObject) {
    if (const auto it = tableByObjectId_.find(row.objectId); it != tableByObjectId_.end()) ref = it->second;
  } else if (const auto it = tableByRowset_.find(static_cast<int64_t>(row.partitionId)); it != tableByRowset_.end()) {
    ref = it->second;
  }
  walk.haveLastKey = true;
  walk.lastKey = key;
  walk.lastRef = ref;
  return ref;
}

void CLogParser::AttachXactTimes() { AttachTimes(walk_); }

void CLogParser::AttachTimes(VlfWalk& walk) {
  for (engine::LogSummaryRecord& r : walk.pending) {
    r.beginTime = walk.beginTimes.Find(r.transactionId);
    r.commitTime = walk.commitTimes.Find(r.transactionId);
  }
}

void CLogParser::EncodeOutcome(VlfWalk& walk) {
  VlfOutcome& out = walk.out;
  out.encoded.resize(walk.pending.size() * kWorkRecordSize);
  out.tally.resize(walk.pending.size());
  for (size_t i = 0; i < walk.pending.size(); ++i) {
    const engine::LogSummaryRecord& r = walk.pending[i];
    EncodeWorkRecord(r, platform::MutableByteSpan(out.encoded).subspan(i * kWorkRecordSize, kWorkRecordSize));
    out.tally[i] = static_cast<uint64_t>(r.tableRef) * 2 + (r.operation == kOpInsertRows ? 0 : 1);
  }
  walk.pending.clear();
  // A large VLF's room is given back rather than kept for the next.
  if (walk.pending.capacity() > kKeptRecords) std::vector<engine::LogSummaryRecord>().swap(walk.pending);
}

bool CLogParser::FlushRecords(WorkFileWriter& writer) {
  EncodeOutcome(walk_);
  return TakeOutcome(walk_.out, writer);
}

bool CLogParser::TakeOutcome(VlfOutcome& out, WorkFileWriter& writer) {
  if (!out.readError.empty()) {
    task_.SendError(out.readError);
    failed_ = true;
  }
  blocksRead_ += out.blocksRead;
  rowRecords_ += out.rowRecords;
  recordsWritten_ += out.tally.size();
  const int error = writer.AppendEncoded(out.encoded);
  if (error == 0)
    for (const uint64_t t : out.tally) ++writtenCounts_[t % 2][static_cast<size_t>(t / 2)];
  out.encoded.clear();
  out.tally.clear();
  if (out.tally.capacity() > kKeptRecords) {
    std::vector<uint8_t>().swap(out.encoded);
    std::vector<uint64_t>().swap(out.tally);
  }
  out.blocksRead = out.rowRecords = 0;
  out.readError.clear();
  return WorkWriteSucceeded(error);
}

bool CLogParser::WorkWriteSucceeded(int error) {
  if (error == 0) return true;
  countsKept_ = false;  // what reached the file is not known: the summaries read it back
  task_.SendError(kWriteWorkFailed + workFile_.path() + ": " + platform::ErrorText(error));
  return false;
}

bool CLogParser::ForEachRecord(const std::function<void(const engine::LogSummaryRecord&)>& visit) const {
  if (!workFile_.IsOpen()) return true;
  const int error = ForEachWorkRecord(workFile_, workLength_, visit);
  if (error != 0) {
    task_.SendError(kReadWorkFailed + workFile_.path() + ": " + platform::ErrorText(error));
    return false;
  }
  return true;
}

bool CLogParser::SummariseByTable(uint8_t operation) {
  // References are indexes into the table list: one counter each, read in
  // ascending order.
  std::vector<uint64_t> counts(tables_.size());
  bool ok = true;
  if (countsKept_) {
    // Every record written is an insert or a delete of a table of the list.
    if (operation == kOpInsertRows || operation == kOpDeleteRows)
      counts = writtenCounts_[operation == kOpInsertRows ? 0 : 1];
  } else {
    ok = ForEachRecord([&](const engine::LogSummaryRecord& r) {
      if (r.operation == operation && r.tableRef >= 0 && static_cast<uint64_t>(r.tableRef) < counts.size())
        ++counts[static_cast<size_t>(r.tableRef)];
    });
  }
  bool any = false;
  for (size_t ref = 0; ref < counts.size(); ++ref) {
    if (counts[ref] == 0) continue;
    task_.logTableSummaries.push_back({0, counts[ref], static_cast<int64_t>(ref)});
    any = true;
  }
  if (ok && !any) task_.SendInfo(NothingFoundText(operation));
  return ok;
}

std::string CLogParser::NothingFoundText(uint8_t operation) const {
  using platform::FormatUInt;
  return std::string(kNothingOf[operation == kOpDeleteRows ? 1 : 0]) + ": 读取 " + FormatUInt(vlfsRead_) +
         " 个VLF, " + FormatUInt(blocksRead_) + " 个日志块; 数据页的行插入/删除记录 " + FormatUInt(rowRecords_) +
         " 条, 属于用户表的 " + FormatUInt(recordsWritten_) + " 条";
}

bool CLogParser::SelectRecords(int64_t tableRef, uint8_t operation) {
  return ForEachRecord([&](const engine::LogSummaryRecord& r) {
    if (r.operation == operation && r.tableRef == tableRef) task_.selectedLogRecords.push_back(r);
  });
}

const engine::ObjectInfo* CLogParser::TableObject(int64_t tableRef) const {
  if (tableRef < 0 || static_cast<uint64_t>(tableRef) >= tables_.size()) return nullptr;
  const uint32_t objectId = tables_[static_cast<size_t>(tableRef)].objectId;
  for (const engine::ObjectInfo& o : task_.objects)
    if (o.type == engine::kUserTable && o.objectId == objectId) return &o;
  return nullptr;
}

}  // namespace logreader
