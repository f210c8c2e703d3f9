// CLogParser: reads a transaction-log file (.ldf) without a server, picks out
// the logged row inserts and deletes of the user tables of the task's
// catalog, attaches the begin and commit times of their transactions and
// writes one 56-byte record per row operation to a work file; afterwards it
// counts the records of one operation per table and selects one table's
// records. The task context owns it (CTaskContext::logParser) and drives it
// through logreader/log_operations.h.
//
// Lifecycle: one parser serves one Run. After a Run the log file stays open
// (the row-image decode reads it) and the work file too (summaries and
// selections read it); the destructor closes both.
//
// Table references are indexes into the parser's own table list (the user
// tables of the catalog when the parser collected them); a reference from
// another parser, or out of range, names no table. A table's ObjectInfo is
// looked up by object id in the task's object list at the time of use.
//
// Threads: Run runs on a worker; SummariseByTable and SelectRecords may run on
// a worker or the GUI thread but never while Run runs (the main window's busy
// flag keeps them apart). Reads of both files are positional. Inside Run, up
// to three walker threads walk VLFs (WalkVlf, which only reads the log and
// the parser's table lists) while Run's thread writes their records in log
// order and sends every status line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/log_types.h"
#include "engine/task_context.h"
#include "logreader/log_format.h"
#include "platform/file.h"

namespace logreader {

class WorkFileWriter;

// The first time logged for each transaction id among one VLF's begin (or
// commit) records. Open addressing in a table kept at least twice as large
// as the ids it holds; Clear empties it in constant time and keeps the table
// for the next VLF.
class XactTimes {
 public:
  void Clear();
  // Keeps `time` for `id` unless the id has a time already.
  void KeepFirst(uint32_t id, uint64_t time);
  // The time kept for `id`, or 0 when it has none.
  uint64_t Find(uint32_t id) const;
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint32_t id;
    uint32_t stamp;  // the slot is in use when it equals stamp_
    uint64_t time;
  };
  size_t IndexOf(uint32_t id) const;
  void Grow();

  std::vector<Slot> slots_;
  uint32_t stamp_ = 1;
  uint32_t shift_ = 32;
  size_t count_ = 0;
};

// What the walk of one VLF gives: its row operations in log order as
// work-file records, their operations and tables, and what it read.
struct VlfOutcome {
  std::vector<uint8_t> encoded;  // kWorkRecordSize bytes a record
  std::vector<uint64_t> tally;   // a record's table reference * 2, + 1 for a delete
  uint64_t blocksRead = 0;
  uint64_t rowRecords = 0;
  std::string readError;  // the line of a failed read, which ended the walk
};

// The state of one walker of VLFs: the read-ahead window, the transaction
// times of the VLF being walked, and its outcome.
struct VlfWalk {
  std::vector<uint8_t> window;
  uint64_t windowStart = 0;
  size_t windowLength = 0;
  XactTimes beginTimes;
  XactTimes commitTimes;
  std::vector<engine::LogSummaryRecord> pending;  // the VLF's row operations, times attached at its end
  VlfOutcome out;
  // The table key (object or partition id) looked up last and its reference.
  bool haveLastKey = false;
  uint64_t lastKey = 0;
  int64_t lastRef = -1;
};

class CLogParser : public engine::LogParserBase {
 public:
  enum class RunResult { Done, Failed, Stopped };

  explicit CLogParser(engine::CTaskContext& task);
  ~CLogParser() override;
  CLogParser(const CLogParser&) = delete;
  CLogParser& operator=(const CLogParser&) = delete;

  // Parses the log completely and appends the per-table summary of
  // `operation` to the task's table-summary list. Status lines report
  // progress and failures.
  RunResult Run(const std::string& logPath, const std::string& workPath, uint8_t operation);

  // The steps of Run.
  void Reset();
  void ClearMaps();
  bool CollectUserTables();
  void ScanVlfHeaders();
  static bool IsVlfHeader(ByteSpan header, uint64_t logLength);
  [[nodiscard]] bool ProcessVlfs();
  void ReadLogBlocks(const VlfDescriptor& vlf);
  void DecodeLogRecord(ByteSpan block, uint32_t offset, uint64_t blockPosition);
  bool ParseInsertRowsRecord(ByteSpan record, ParsedRowRecord& result) const;
  bool ParseDeleteRowsRecord(ByteSpan record, ParsedRowRecord& result) const;
  void AttachXactTimes();
  // Appends the VLF's row operations to the work file through `writer`
  // (which writes whole chunks), counts them per table and adds up what the
  // walk read.
  [[nodiscard]] bool FlushRecords(WorkFileWriter& writer);

  // Appends one LogTableSummary per table with records of `operation`, in
  // ascending order of the table reference, from the counts Run kept while
  // writing the work file; after a failed write, from the work file itself.
  // False when the work file cannot be read (an error line was sent). When no table has records of the
  // operation, an information line (NothingFoundText) says why.
  bool SummariseByTable(uint8_t operation);
  // Why a parsed log lists no table for `operation`: how much of the log was
  // read, how many row records it held, how many of those were rows of user
  // tables of the catalog and of the operation.
  std::string NothingFoundText(uint8_t operation) const;
  // Appends the records of one table and operation, in log order.
  bool SelectRecords(int64_t tableRef, uint8_t operation);
  // Every record of the work file in log order.
  bool ForEachRecord(const std::function<void(const engine::LogSummaryRecord&)>& visit) const;

  // The `length` bytes of the log record at `logOffset` as the parse saw
  // them (sector bytes put back), read from its block again; none when the
  // record does not lie inside one block of a VLF of the log. The length is
  // bounded before anything is allocated.
  std::optional<std::vector<uint8_t>> ReadRecordBytes(uint64_t logOffset, uint32_t length);

  // The table of a reference made by this parser, looked up in the task's
  // object list; null when there is none.
  const engine::ObjectInfo* TableObject(int64_t tableRef) const;

  // The open log (for the row-image decode) and what Run learnt about it.
  const platform::File& logFile() const { return logFile_; }
  int64_t logLength() const { return logLength_; }
  const RecordLayout& layout() const { return *layout_; }
  // The VLF headers found by the last ScanVlfHeaders, in file order (kept
  // after Run: they describe the log, not the parse).
  const std::vector<VlfDescriptor>& vlfs() const { return vlfs_; }
  // Differs between any two parsers of the program's run, so that a view
  // can tell whether its references came from the current parser.
  uint64_t serial() const { return serial_; }

 private:
  struct UserTable {
    uint32_t objectId;
    int64_t rowsetId;
  };

  bool OpenFiles(const std::string& logPath, const std::string& workPath);
  bool WorkPathIsOpenFile(const std::string& workPath) const;
  // Cuts the work file, opened without emptying it, to the records written.
  void CutWorkFile();
  // The table reference of a parsed row record; -1 when it is no user row.
  int64_t TableOfRowRecord(const ParsedRowRecord& row, ByteSpan record, VlfWalk& walk) const;
  bool ReadAt(uint64_t position, MutableByteSpan buffer);
  // True when `error` (0 or the errno of a work-file write) is 0; otherwise
  // sends the error line and stops counting per table.
  bool WorkWriteSucceeded(int error);
  // The walk of one VLF's blocks into `walk` (ReadLogBlocks and
  // DecodeLogRecord on the parser's own walk). Reads the log at explicit
  // positions and changes nothing but `walk`.
  void WalkVlf(const VlfDescriptor& vlf, VlfWalk& walk) const;
  static void AttachTimes(VlfWalk& walk);
  // Moves the walk's pending records, times attached, into its outcome.
  static void EncodeOutcome(VlfWalk& walk);
  // FlushRecords of any outcome: sends its read error, adds up its counts
  // and writes its records; leaves it empty.
  [[nodiscard]] bool TakeOutcome(VlfOutcome& out, WorkFileWriter& writer);
  // The VLFs of `order` walked by up to kMaxWalkers threads while this one
  // writes their outcomes in order; false when no thread could be started.
  bool WalkInParallel(const std::vector<VlfDescriptor>& order, WorkFileWriter& writer, bool& written);
  void DecodeRecord(ByteSpan block, uint32_t offset, uint64_t blockPosition, VlfWalk& walk) const;
  // Bytes of the log from the walk's read-ahead window; empty when they
  // cannot be read (a failed read leaves its line in the walk).
  MutableByteSpan LogBytes(uint64_t position, size_t length, uint64_t limit, VlfWalk& walk) const;

  engine::CTaskContext& task_;
  platform::File logFile_;
  platform::File workFile_;
  int64_t logLength_ = 0;
  int64_t workLength_ = 0;
  const RecordLayout* layout_ = &LayoutOf(LogFamily::k2005);  // of the log's family
  uint64_t serial_;
  bool failed_ = false;  // a read or write failed during Run
  // What the last Run read: VLFs in use, log blocks, insert and delete
  // records of data pages (of any table), and those written (user tables).
  uint64_t vlfsRead_ = 0;
  uint64_t blocksRead_ = 0;
  uint64_t rowRecords_ = 0;
  uint64_t recordsWritten_ = 0;

  std::vector<VlfDescriptor> vlfs_;
  VlfWalk walk_;
  std::vector<UserTable> tables_;
  std::unordered_map<uint32_t, int64_t> tableByObjectId_;
  std::unordered_map<int64_t, int64_t> tableByRowset_;
  // Records written to the work file by the last Run, per operation (insert,
  // delete) and table reference; the summaries count from these unless a
  // write failed, when they read the work file back.
  std::vector<uint64_t> writtenCounts_[2];
  bool countsKept_ = false;
};

}  // namespace logreader
