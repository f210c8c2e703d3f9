// Values of the eight types that may lie outside their record: image (34),
// text (35), ntext (99), varbinary (165), varchar (167), nvarchar (231),
// type 240 and xml (241).
//
// Out of the row such a value is a tree of large-object records (roots,
// internal nodes, data fragments) reached from a pointer in the row. The
// readers walk the tree and collect the value's bytes in chunks, at most
// about 6 MB per pass; a value that reaches that limit is written, pass by
// pass, into a side file in the data folder (the limit is
// TaskSettings::lobChunkLimit).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/render.h"
#include "platform/file.h"

namespace engine {

// True for the eight large-value types.
constexpr bool IsLargeValueType(uint8_t xtype) {
  return xtype == 34 || xtype == 35 || xtype == 99 || xtype == 165 || xtype == 167 || xtype == 231 ||
         xtype == 240 || xtype == 241;
}

// How the pointer an out-of-row value keeps in its row leads to the value's
// tree, judged by the pointer's length:
//   image, text, ntext:      a 16-byte text pointer (to a root record);
//   the five max types:      an in-row root, 12 + 12 x links bytes (24 or
//                            more), or, in a table that keeps large values
//                            out of the row, a 16-byte text pointer as the
//                            three types above have. 16 is never the length
//                            of a root, so the two cannot be taken for each
//                            other (the first byte of a real root is 04, of
//                            a real text pointer 00).
// Any other length is malformed: the value cannot be followed.
enum class LobPointerForm : uint8_t { kTextPointer, kInRowRoot, kMalformed };
LobPointerForm PointerForm(uint8_t xtype, size_t length);

// Data bytes taken in one pass: TaskSettings::lobChunkLimit (task_context.h,
// kLobChunkLimit unless a test sets less); a pass stops after the link whose
// data brought the collected count to it or above.

// One piece of taken data, in value order.
struct LobChunk {
  std::vector<uint8_t> bytes;
};

// The state of one large-value read. A new pass walks the tree from its root
// again and skips the first `delivered` bytes: it goes straight down the
// links where the last pass stopped (`resume`) and reads nothing before them,
// so reading a value pass by pass costs one walk of its tree, not one per
// pass.
struct LobReadState {
  int64_t delivered = 0;  // data bytes handed on by earlier passes
  int64_t walked = 0;     // data bytes met in this pass, skipped or taken
  int64_t collected = 0;  // data bytes taken in this pass
  std::vector<LobChunk> chunks;
  // Records located in this pass; bounded so that a damaged tree whose links
  // fan out over and over cannot keep a read going for hours.
  int64_t visited = 0;
  // File offset of the page where the last read failed; -1 when none did.
  int64_t failedPageOffset = -1;
  // The link being followed at each level of the walk, from the root down.
  std::vector<uint32_t> path;
  // Where the next pass starts: the link to go down at each level, the last
  // one the first link not yet walked; empty: at the first link. Set by the
  // pass that stopped at the chunk limit (resumeSet), kept by the passes.
  std::vector<uint32_t> resume;
  bool resumeSet = false;
  // Every record located for this value, by file, page and slot: a tree that
  // links one record twice is damaged (a crafted tree could otherwise repeat
  // one piece without end). Kept across passes; the nodes on the way back
  // down to where the last pass stopped are the only records met again.
  std::unordered_set<uint64_t> seen;
  bool revisit = false;  // the next record located is one of those nodes
  // The value's length as its root declares it (the size field of the root's
  // last link); 0 when the root declares none. A tree that holds more is
  // damaged.
  int64_t declared = 0;
  // The read ended because the task's stop flag was set (tested every
  // kPagesPerRead records), not because of damage.
  bool stopped = false;
  // The tree was refused as crafted: a record linked a second time, more
  // data than the root declares, more records or bytes than any value has.
  // Nothing read from such a tree is kept. A read that failed without it (a
  // page or record that cannot be read) has taken, in order, every byte of
  // the value before the piece that failed, and that prefix is kept.
  bool refused = false;
};

// Results of the tree readers.
enum LobReadResult : int {
  kLobFailed = -1,    // damaged, unreadable or refused: the value is incomplete
  kLobFinished = 0,   // the rest of the value was walked
  kLobLimitReached = 1,  // the chunk limit was reached: hand on the chunks and read again
};

// Reads the root reached from a 16-byte text pointer.
[[nodiscard]] int ReadLobRoot(CTaskContext& task, LobReadState& state, uint32_t pageNo, uint16_t fileId,
                              uint16_t slot);
// Reads an internal node below a root or node of level `parentLevel`.
[[nodiscard]] int ReadLobNode(CTaskContext& task, uint16_t parentLevel, LobReadState& state, uint32_t pageNo,
                              uint16_t fileId, uint16_t slot);
// Takes (or skips) one data fragment; false when it cannot be read.
[[nodiscard]] bool ReadLobFragment(CTaskContext& task, LobReadState& state, uint32_t pageNo, uint16_t fileId,
                                   uint16_t slot);
// Reads the value behind the in-row root of a max-type value.
[[nodiscard]] int ReadMaxTypeRoot(CTaskContext& task, LobReadState& state, std::span<const uint8_t> inRowRoot);

// Reads whole a value of at most `maxBytes` bytes that is kept outside its
// row behind the in-row root `root` (a row-overflow value, such as a
// sql_variant's), into `bytes`. False when the root is none, the tree cannot
// be read whole or holds more than `maxBytes`: a line names the value then
// ("读取大数据失败 -> [object][column] ..."), but for a stopped read, and
// `bytes` is empty (a part of such a value is no value).
[[nodiscard]] bool ReadOutOfRowValue(CTaskContext& task, std::span<const uint8_t> root, size_t maxBytes,
                                     const std::string& objectName, const std::string& columnName,
                                     std::vector<uint8_t>& bytes);

// Literal kinds of ChunksToLiteral.
enum LobLiteralKind : uint8_t {
  kLiteralBinary = 1,  // "0x" + hex digits
  kLiteralAnsi = 2,    // ANSI text, quotes doubled
  kLiteralUtf16 = 3,   // UTF-16LE text, quotes doubled
};

// The chunks as a literal: 0x... for binary, the text's literal for text
// (TextLiteral: quoted, every zero character kept); empties the chunks and
// moves the pass's bytes to `delivered`.
// ANSI text is read with `codePage` (empty: the setting's).
std::string ChunksToLiteral(LobReadState& state, uint8_t kind, const std::string& codePage = {});
// Writes the chunks at `position` of `file` and advances it; empties the
// chunks and moves the pass's bytes to `delivered`. False when a write failed.
[[nodiscard]] bool AppendChunksToFile(LobReadState& state, const platform::File& file, int64_t& position);
// Frees the chunks and zeroes the counts.
void FreeChunkList(LobReadState& state);

// The name of a side file for the object, column and running number. Object
// and column names come from the damaged catalog: characters that could
// leave the folder or trouble the file system are replaced and long names
// cut, so the name never holds a path separator.
std::string SideFileName(const std::string& objectName, const std::string& columnName, int64_t number);

// Creates a new side file in the data folder of the task settings, never
// replacing an existing file: the running number is advanced past names in
// use. The side-file counter ends one past the number used. Returns 0 and
// sets `path`, or the errno of the last attempt; a data path that is not
// absolute gives ENOTDIR (with `path` the data path) and no file.
int CreateSideFile(CTaskContext& task, const std::string& objectName, const std::string& columnName,
                   platform::File& file, std::string& path);

// The eight renderers: they fill both the flag and the text of `out`. Text
// shown in a list cell ends at its first zero character (out.cutAtZero); a
// literal keeps every character (TextLiteral), so does a side file.
void RenderImage(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                 const ColumnValue& value, const std::string& objectName, RenderMode mode);
void RenderText(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                const ColumnValue& value, const std::string& objectName, RenderMode mode);
void RenderNText(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                 const ColumnValue& value, const std::string& objectName, RenderMode mode);
void RenderVarBinary(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                     const ColumnValue& value, const std::string& objectName, RenderMode mode);
void RenderVarChar(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                   const ColumnValue& value, const std::string& objectName, RenderMode mode);
void RenderNVarChar(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                    const ColumnValue& value, const std::string& objectName, RenderMode mode);
void RenderHierarchyId(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                       const ColumnValue& value, const std::string& objectName, RenderMode mode);
void RenderXml(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
               const ColumnValue& value, const std::string& objectName, RenderMode mode);

// Renders a value of one of the eight large-value types (RenderColumnValue
// dispatches here); in-row and out-of-row values alike. Another xtype gives
// empty text.
RenderedValue RenderLargeValue(CTaskContext& task, const ColumnInfo& column, const Row& row,
                               const ColumnValue& value, const std::string& objectName, RenderMode mode);

}  // namespace engine
