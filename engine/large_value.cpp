// Large values: pointers, large-object records, the tree readers, the eight
// renderers and side files.
//
// Text pointer (in-row value of an out-of-row image, text or ntext; also of
// a max-type value in a table that keeps large values out of the row, as
// sys.plan_persist_plan does in the 2022 Ecommerce file: MaxTypeTextPointers
// tests):
//   offset  width  field
//   0       8      timestamp (not read; its first two bytes are 0 in every
//                  real pointer)
//   8       4      page number of the root record
//   12      2      file id
//   14      2      slot
//
// In-row root (in-row value of an out-of-row varbinary, varchar, nvarchar,
// type 240 or xml): 12 + 12 x link count bytes.
//   0       1      type, 4 (not read)
//   1       1      not read
//   2       1      level: 0 = links lead to data fragments, above 0 = to nodes of level - 1
//   3       9      not read; bytes 4-5 hold 1 in every real root, also in those
//                  with two and three links, so they are not a link count
//   12+12i  12     link i: size (4; the value's length up to the end of this
//                  link's data; not read), page (4), file id (2), slot (2)
// The link count is (length - 12) / 12: the real roots of the test files are
// 36 and 48 bytes long and every link is needed (InRowRootsOfRealFiles test).
//
// Large-object record (record type 4 on text pages; the length is checked
// against the slot array by ParseRecordHeader):
//   0       1      status byte (0x08)
//   2       2      record length
//   4       8      large-object id (not read)
//   12      2      kind: 0 small root; otherwise a large root (reached from a
//                  text pointer; 4 on 2000, 5 on 2005 and later) or an
//                  internal node (reached from a root or node; 2); not read
//                  in data fragments (3)
// Small root (kind 0):   14: data length n (2); 16: not read (4); 20: n data bytes
// Large root:            14: max links (2); 16: current links (2); 18: level (2);
//                        20: not read (4); 24 + 12i: link i as in the in-row root
// Internal node:         14: max links (2); 16: current links (2); 18: level (2),
//                        the parent's level - 1; 20 + 16i: link i: offset (8,
//                        not read), page (4), file id (2), slot (2)
// Data fragment:         14 to the record's end: data bytes
//
// The real pubs files (2000, 2008, 2014) hold these layouts: the long pr_info
// text of publisher 0736 is a large root of level 1, one internal node and
// nine fragments (LargeValueRealFile tests).
#include "engine/large_value.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "engine/binary_xml.h"
#include "engine/collation.h"
#include "engine/module_text.h"
#include "engine/page.h"
#include "engine/record_header.h"
#include "engine/row_extraction.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "platform/number_format.h"
#include "platform/text.h"

namespace engine {
namespace {

// --- layout -------------------------------------------------------------------
constexpr uint32_t kTextPointerSize = 16;
constexpr uint32_t kPointerPage = 8;
constexpr uint32_t kPointerFile = 12;
constexpr uint32_t kPointerSlot = 14;

constexpr uint32_t kInRowLevel = 2;
constexpr uint32_t kInRowLinkSize = 12;  // also the size of the fixed part before link 0

constexpr uint32_t kLobKind = 12;
constexpr uint32_t kSmallRootLength = 14;
constexpr uint32_t kSmallRootData = 20;
constexpr uint32_t kMaxLinks = 14;
constexpr uint32_t kCurLinks = 16;
constexpr uint32_t kLevel = 18;
constexpr uint32_t kRootLinks = 24;
constexpr uint32_t kRootLinkSize = 12;
constexpr uint32_t kNodeLinks = 20;
constexpr uint32_t kNodeLinkSize = 16;
constexpr uint32_t kFragmentData = 14;

constexpr uint32_t kMinRootLength = 24;
constexpr uint32_t kMinNodeLength = 20;
constexpr uint32_t kMinFragmentLength = 14;

// Trees of real values are a few levels deep; deeper ones are damage, and
// refusing them keeps the recursion bounded.
constexpr uint32_t kMaxLobLevel = 16;
// No large value is longer; a walk that meets more data is going in circles.
constexpr int64_t kMaxValueBytes = 0x7FFFFFFF;
// Records one pass may visit: a 2 GB value has about 270,000 fragments and a
// few hundred nodes; a pass stops at the chunk limit long before.
constexpr int64_t kMaxRecordsPerPass = 1 << 20;

// --- status texts ---------------------------------------------------------------
constexpr const char* kRootCompressed = "index1行压缩: ";
constexpr const char* kNodeCompressed = "index2行压缩: ";
constexpr const char* kLeafCompressed = "leaf行压缩: ";
constexpr const char* kReadFailed = "读取大数据失败 -> ";
constexpr const char* kSideFileCreateFailed = "建立大数据文件失败 -> ";
constexpr const char* kSideFileWriteFailed = "写入大数据文件失败 -> ";
constexpr const char* kSideFileRemoved = "大数据文件不完整, 已删除 -> ";
constexpr const char* kSideFilePartial = "大数据文件不完整, 只含读出的部分 -> ";
constexpr const char* kRecovered = ", 已恢复 ";
constexpr const char* kPointerMalformed = ", 指针无效 (";
constexpr const char* kLongerThan = ", 超过 ";
constexpr const char* kBytes = " 字节";
constexpr const char* kScriptWriteFailed = "写入管理文件失败 -> ";
constexpr const char* kScriptValueTooLong = "管理信息超过长度限制 -> ";
constexpr const char* kXmlTooLong = "XML文本超过长度限制 -> ";

// An in-row root holds its fixed part and at least one whole link.
constexpr bool IsInRowRootLength(size_t length) {
  return length >= 2 * kInRowLinkSize && length % kInRowLinkSize == 0;
}

struct LobLink {
  uint32_t page = 0;
  uint16_t file = 0;
  uint16_t slot = 0;
};

// A link that does not fit in `bytes` reads as zeros (page 0, which holds no
// large-object record).
LobLink LinkAt(std::span<const uint8_t> bytes, size_t at) {
  platform::ByteReader r(bytes, at);
  const uint32_t page = r.U32Le();
  const uint16_t file = r.U16Le();
  const uint16_t slot = r.U16Le();
  return r ? LobLink{page, file, slot} : LobLink{};
}

// A located large-object record: its page (owned) and its extent.
struct LobRecord {
  std::unique_ptr<Page> page;
  int64_t pageOffset = 0;
  uint32_t offset = 0;  // of the record in the page
  uint32_t length = 0;  // record length
  uint32_t space = 0;   // bytes from the record's start to the slot array
  // The record's bytes (length, which lies before the slot array); every
  // field is read from here.
  std::span<const uint8_t> Bytes() const { return std::span<const uint8_t>(*page).subspan(offset, length); }
};

// The fields at the start of a root or node record.
struct LobNodeHeader {
  uint16_t kind = 0;      // 0: a small root holding its data
  uint16_t maxLinks = 0;
  uint16_t curLinks = 0;
  uint16_t level = 0;
};
static_assert(kMaxLinks == kLobKind + 2 && kCurLinks == kMaxLinks + 2 && kLevel == kCurLinks + 2);

// The header of a located root or node. The least record lengths of both
// (kMinRootLength, kMinNodeLength) cover it, so the reads do not fail.
LobNodeHeader ReadNodeHeader(const LobRecord& rec) {
  platform::ByteReader r(rec.Bytes(), kLobKind);
  LobNodeHeader h;
  h.kind = r.U16Le();
  h.maxLinks = r.U16Le();
  h.curLinks = r.U16Le();
  h.level = r.U16Le();
  return h;
}
static_assert(kLevel + 2 <= kMinNodeLength && kMinNodeLength <= kMinRootLength);

int64_t ChunkLimit(const CTaskContext& task) { return std::max<int64_t>(1, task.settings.lobChunkLimit); }

bool Fail(LobReadState& state, int64_t pageOffset) {
  state.failedPageOffset = pageOffset;
  return false;
}

// A failure that marks the tree as crafted: nothing of the value is kept.
bool Refuse(LobReadState& state, int64_t pageOffset) {
  state.refused = true;
  return Fail(state, pageOffset);
}

// Finds the large-object record (pageNo, fileId, slot). `compressedText` is
// the line sent when the record is in the compressed format.
bool LocateLobRecord(CTaskContext& task, LobReadState& state, uint32_t pageNo, uint16_t fileId, uint16_t slot,
                     uint32_t minLength, const char* compressedText, LobRecord& rec) {
  rec.pageOffset = static_cast<int64_t>(pageNo) * kPageSize;
  const bool revisit = std::exchange(state.revisit, false);
  if (++state.visited > kMaxRecordsPerPass) return Refuse(state, rec.pageOffset);
  // One page read per record: the stop flag is tested once per
  // kPagesPerRead records.
  if ((state.visited - 1) % kPagesPerRead == 0 && task.StopRequested()) {
    state.stopped = true;
    return Fail(state, rec.pageOffset);
  }
  // A record met twice in one value is a link of a damaged tree.
  const uint64_t key = (uint64_t{fileId} << 48) | (uint64_t{pageNo} << 16) | slot;
  if (!state.seen.insert(key).second && !revisit) return Refuse(state, rec.pageOffset);
  rec.page = std::make_unique<Page>();
  if (!task.ReadPage(fileId, rec.pageOffset, *rec.page)) return Fail(state, rec.pageOffset);
  const PageSpan page(*rec.page);
  if (!PageIdMatchesOffset(rec.pageOffset, PagePageId(page))) return Fail(state, rec.pageOffset);
  if (PageIsCompressed(page)) return Fail(state, rec.pageOffset);
  const uint32_t slotCount = PageSlotCount(page);
  if (slot >= slotCount || !SlotCountPossible(slotCount)) return Fail(state, rec.pageOffset);
  RecordHeaderInfo h;
  if (!ParseRecordHeader(h, SlotArraySize(slotCount), page, slot)) return Fail(state, rec.pageOffset);
  if (h.cdFlag) {
    task.SendError(compressedText + platform::FormatInt(rec.pageOffset));
    return Fail(state, rec.pageOffset);
  }
  if (h.bitmapFlag || h.variableFlag || h.fixedPartEnd < minLength) return Fail(state, rec.pageOffset);
  rec.offset = h.recordOffset;
  rec.length = h.fixedPartEnd;
  rec.space = h.RecordDataEnd() - h.recordOffset;
  if (rec.length > rec.space) return Fail(state, rec.pageOffset);
  return true;
}

// Takes n data bytes into the state, or skips them when an earlier pass
// delivered them. A piece is taken or skipped whole. False when the piece
// ends past the length the root declares (nothing is taken then, and the
// tree is refused).
[[nodiscard]] bool Take(LobReadState& state, std::span<const uint8_t> bytes) {
  state.walked += static_cast<int64_t>(bytes.size());
  if (state.declared > 0 && state.walked > state.declared) {
    state.refused = true;
    return false;
  }
  if (state.walked > state.delivered) {
    state.chunks.push_back(LobChunk{std::vector<uint8_t>(bytes.begin(), bytes.end())});
    state.collected += static_cast<int64_t>(bytes.size());
  }
  return true;
}

// The data of a small root: finished, or failed when it runs past the record.
int ReadSmallRoot(LobReadState& state, const LobRecord& rec) {
  platform::ByteReader r(rec.Bytes(), kSmallRootLength);
  const uint32_t n = r.U16Le();
  if (n == 0) return kLobFinished;
  r.Seek(kSmallRootData);
  const std::span<const uint8_t> data = r.Bytes(n);
  if (!r || !Take(state, data)) {
    state.failedPageOffset = rec.pageOffset;
    return kLobFailed;
  }
  return kLobFinished;
}

// Follows one link of a root or node of level `level`: a fragment at level 0,
// a node below otherwise. Then tests the limit.
int FollowLink(CTaskContext& task, LobReadState& state, uint16_t level, const LobLink& link) {
  if (level == 0) {
    if (!ReadLobFragment(task, state, link.page, link.file, link.slot)) return kLobFailed;
  } else if (ReadLobNode(task, level, state, link.page, link.file, link.slot) == kLobFailed) {
    return kLobFailed;
  }
  if (state.delivered + state.collected > kMaxValueBytes || state.walked > kMaxValueBytes) {
    state.refused = true;
    return kLobFailed;
  }
  if (state.collected < ChunkLimit(task)) return kLobFinished;
  // The deepest link that reached the limit says where the next pass starts:
  // down the same links, then at the link after this one.
  if (!state.resumeSet) {
    state.resume = state.path;
    ++state.resume.back();
    state.resumeSet = true;
  }
  return kLobLimitReached;
}

// Follows the links of a root or node of level `level`, `count` of them,
// link i given by `linkAt(i)`. A pass that resumes an earlier one starts at
// the link where that one stopped: the records before it are not read again.
template <typename LinkAtIndex>
int FollowLinks(CTaskContext& task, LobReadState& state, uint16_t level, uint32_t count, LinkAtIndex linkAt) {
  const size_t depth = state.path.size();
  const uint32_t first = depth < state.resume.size() ? state.resume[depth] : 0;
  for (uint32_t i = first; i < count; ++i) {
    state.path.push_back(i);
    // Going back down to where the last pass stopped: the node there was
    // read by that pass.
    state.revisit = i == first && depth + 1 < state.resume.size();
    const int r = FollowLink(task, state, level, linkAt(i));
    state.path.pop_back();
    // Below this level the resume point lies behind.
    if (!state.resumeSet && state.resume.size() > depth) state.resume.resize(depth);
    if (r != kLobFinished) return r;
  }
  return kLobFinished;
}

// Every chunk's bytes in one buffer: the characters of a text are counted
// from the value's start, also across chunks.
std::vector<uint8_t> JoinChunks(const LobReadState& state) {
  std::vector<uint8_t> joined;
  joined.reserve(static_cast<size_t>(state.collected));
  for (const LobChunk& c : state.chunks) joined.insert(joined.end(), c.bytes.begin(), c.bytes.end());
  return joined;
}

// Moves the pass's bytes to `delivered` and frees the chunks.
void EndPass(LobReadState& state) {
  state.chunks.clear();
  state.delivered += state.collected;
  // A pass that resumes where this one stopped has walked what was delivered.
  state.walked = state.resume.empty() ? 0 : state.delivered;
  state.collected = 0;
  state.visited = 0;
  state.path.clear();
  state.resumeSet = false;
  state.revisit = false;
}

std::string DoubleQuotes(std::string text) {
  if (text.find('\'') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

std::string Hex(std::span<const uint8_t> bytes, const char* prefix) {
  std::string out(prefix);
  platform::AppendHex(out, bytes);
  return out;
}

// --- the renderer family ------------------------------------------------------

enum class InRowText : uint8_t { Hex0x, HexBare, Ansi, Utf16, Xml };
enum class Wrap : uint8_t { None, Quote, NQuote };

struct LargeType {
  uint8_t xtype;
  bool textPointer;       // read by ReadLobRoot from a text pointer; else by ReadMaxTypeRoot
  const char* emptyText;  // text of a value of length 0
  InRowText inRow;
  const char* prefix;     // display mode, out of the row
  uint8_t inlineKind;     // LobLiteralKind of an inline SQL literal
  Wrap wrap;              // SQL-literal wrapping
};

constexpr LargeType kLargeTypes[] = {
    {34, true, "0x00", InRowText::Hex0x, "IMAGE: ", kLiteralBinary, Wrap::None},
    {35, true, "", InRowText::Ansi, "TEXT: ", kLiteralAnsi, Wrap::Quote},
    {99, true, "", InRowText::Utf16, "NTEXT: ", kLiteralUtf16, Wrap::NQuote},
    {165, false, "0x", InRowText::Hex0x, "VARBINARY: ", kLiteralBinary, Wrap::None},
    {167, false, "", InRowText::Ansi, "VARCHAR: ", kLiteralAnsi, Wrap::Quote},
    {231, false, "", InRowText::Utf16, "NVARCHAR: ", kLiteralUtf16, Wrap::NQuote},
    {240, false, "", InRowText::HexBare, "HIERARCHYID: ", kLiteralBinary, Wrap::None},
    {241, false, "", InRowText::Xml, "XML: ", kLiteralBinary, Wrap::NQuote},
};
constexpr uint8_t kXmlType = 241;
constexpr uint8_t kVarBinaryType = 165;

const LargeType* FindLargeType(uint8_t xtype) {
  for (const LargeType& t : kLargeTypes)
    if (t.xtype == xtype) return &t;
  return nullptr;
}

std::string Wrapped(const LargeType& type, std::string text) {
  switch (type.wrap) {
    case Wrap::None: return text;
    case Wrap::Quote: return "'" + text + "'";
    case Wrap::NQuote: return "N'" + text + "'";
  }
  return text;
}

// The in-row text of a value, in SQL-literal mode its whole literal; nothing
// for an xml value whose text would be longer than its bound
// (BinaryXmlTextLimit). `cutAtZero` is set for a text shown up to its first
// zero character.
std::optional<std::string> InRow(const LargeType& type, std::span<const uint8_t> bytes, RenderMode mode,
                                 const std::string& codePage, bool& cutAtZero) {
  switch (type.inRow) {
    case InRowText::Hex0x: return Hex(bytes, "0x");
    case InRowText::HexBare: return Hex(bytes, "");
    // Quotes are doubled only inside a literal; a list cell shows the text
    // as it is stored.
    case InRowText::Ansi:
    case InRowText::Utf16: {
      const TextUnit unit = type.inRow == InRowText::Ansi ? TextUnit::kAnsi : TextUnit::kUtf16;
      if (mode == kRenderSql) return TextLiteral(bytes, unit, codePage);
      return TextUpToZero(bytes, unit, codePage, cutAtZero);
    }
    case InRowText::Xml: {
      std::string xml;
      if (!DecodeBinaryXml(bytes, xml)) return std::nullopt;
      if (mode == kRenderSql) return Wrapped(type, DoubleQuotes(std::move(xml)));
      return xml;
    }
  }
  return std::string();
}

std::string XmlTooLongLine(const std::string& objectName, const std::string& columnName) {
  return kXmlTooLong + std::string("[") + objectName + "][" + columnName + "]";
}

// The SQL literal of a value of which nothing is kept: the literal of an
// empty value.
std::string UnreadableLiteral(const LargeType& type) {
  if (type.inlineKind == kLiteralBinary && type.xtype != kXmlType) return "0x00";
  return Wrapped(type, "");
}

// Whether what a failed read took before the failure is kept: not after a
// stop, nor from a tree refused as crafted.
bool KeepsPrefix(const LobReadState& state) { return !state.stopped && !state.refused; }

// The line of a failed read: the value and the page where it failed; for a
// kept prefix also the bytes recovered, of the value's length when its root
// declares one.
// "读取大数据失败 -> [object][column]", the start of a failed value's line.
std::string ReadFailedStart(const std::string& objectName, const std::string& columnName) {
  return kReadFailed + std::string("[") + objectName + "][" + columnName + "]";
}

std::string ReadFailedLine(const std::string& objectName, const std::string& columnName, const LobReadState& state) {
  std::string line = ReadFailedStart(objectName, columnName);
  if (state.failedPageOffset >= 0) line.append(" ").append(platform::FormatInt(state.failedPageOffset));
  if (KeepsPrefix(state)) {
    line.append(kRecovered).append(platform::FormatInt(state.delivered + state.collected));
    if (state.declared > 0) line.append(" / ").append(platform::FormatInt(state.declared));
    line.append(kBytes);
  }
  return line;
}

// The line of a pointer that leads nowhere because of its length.
std::string MalformedPointerLine(const std::string& objectName, const std::string& columnName, size_t length) {
  std::string line = ReadFailedStart(objectName, columnName);
  line.append(kPointerMalformed).append(platform::FormatInt(static_cast<int64_t>(length)));
  return line.append(kBytes).append(")");
}

// One pass of the value's reader, by the form of its pointer.
int ReadPass(CTaskContext& task, const LargeType& type, LobReadState& state, std::span<const uint8_t> pointer) {
  const LobPointerForm form = PointerForm(type.xtype, pointer.size());
  if (form == LobPointerForm::kInRowRoot) return ReadMaxTypeRoot(task, state, pointer);
  if (form != LobPointerForm::kTextPointer) return kLobFailed;
  const uint32_t pageNo = platform::LoadU32Le(pointer, kPointerPage);
  const uint16_t fileId = platform::LoadU16Le(pointer, kPointerFile);
  const uint16_t slot = platform::LoadU16Le(pointer, kPointerSlot);
  if (pageNo == 0 || slot >= kMaxSlotCount) return kLobFailed;
  return ReadLobRoot(task, state, pageNo, fileId, slot);
}

// Reads an out-of-row value whole as an SQL literal, or into a side file
// when it reaches the chunk limit. A value cut short by a piece that cannot
// be read keeps what came before that piece, in the literal or in the side
// file, with lines that say so; a stopped read or a refused tree keeps
// nothing.
void SqlLiteralOfOutOfRow(CTaskContext& task, RenderedValue& out, const LargeType& type,
                          std::span<const uint8_t> pointer, const std::string& objectName,
                          const std::string& columnName, const std::string& codePage) {
  LobReadState state;
  platform::File side;
  std::string sidePath;
  int64_t sidePosition = 0;
  std::string literal;
  bool ok = true;        // the value is whole, or a prefix that is kept
  bool partial = false;  // a piece could not be read: the value ends before it
  for (;;) {
    const int result = ReadPass(task, type, state, pointer);
    if (result == kLobFailed) {
      if (!state.stopped) task.SendError(ReadFailedLine(objectName, columnName, state));
      if (!KeepsPrefix(state)) {
        ok = false;
        break;
      }
      partial = true;
    }
    const bool toSideFile = result == kLobLimitReached || (partial && state.collected >= ChunkLimit(task));
    if (toSideFile && !side.IsOpen()) {
      const int err = CreateSideFile(task, objectName, columnName, side, sidePath);
      if (err != 0) {
        task.SendError(kSideFileCreateFailed + sidePath + " " + platform::ErrorText(err));
        ok = false;
        break;
      }
    }
    if (side.IsOpen()) {
      if (!AppendChunksToFile(state, side, sidePosition)) {
        task.SendError(kSideFileWriteFailed + sidePath);
        ok = false;
        break;
      }
    } else if (type.xtype == kXmlType) {
      // An xml value is shown as its XML text, like an in-row one.
      std::string xml;
      const bool decoded = DecodeBinaryXml(JoinChunks(state), xml);
      EndPass(state);
      if (!decoded) {
        task.SendError(XmlTooLongLine(objectName, columnName));
        ok = false;
        break;
      }
      literal = Wrapped(type, DoubleQuotes(std::move(xml)));
    } else {
      literal = ChunksToLiteral(state, type.inlineKind, codePage);
    }
    if (result != kLobLimitReached) break;
  }
  // A value of which nothing is kept leaves no side file behind.
  if (!ok && side.IsOpen()) {
    side.Close();
    std::error_code removed;
    std::filesystem::remove(sidePath, removed);
    task.SendError(kSideFileRemoved + sidePath);
    sidePath.clear();
  }
  if (ok && partial && side.IsOpen()) task.SendError(kSideFilePartial + sidePath);
  side.Close();
  FreeChunkList(state);
  if (!ok) {
    out.flag = 0;
    out.text = UnreadableLiteral(type);
  } else if (!sidePath.empty()) {
    out.flag = 1;
    out.text = type.wrap == Wrap::None ? sidePath : Wrapped(type, DoubleQuotes(sidePath));
  } else {
    out.flag = 0;
    out.text = std::move(literal);
  }
}

// Raw mode of varbinary: the value's bytes appended to kxd.script. A value
// cut short by a piece that cannot be read keeps what came before that piece.
// A value that cannot be written, whose read was stopped or whose tree was
// refused, or that is longer than a module text can be, leaves kxd.script as
// it was: the append position where it was, and nothing of the value in the
// file.
void StreamToScript(CTaskContext& task, const LargeType& type, std::span<const uint8_t> bytes, bool outOfRow,
                    const std::string& objectName, const std::string& columnName) {
  TaskWorkFile& script = task.moduleTextFile;
  const int64_t start = script.position;
  if (!outOfRow) {
    const platform::IoResult r = script.file.WriteAt(script.position, bytes);
    if (!r.ok()) {
      task.SendError(kScriptWriteFailed + script.path);
      (void)script.file.Truncate(start);
      return;
    }
    script.position += static_cast<int64_t>(bytes.size());
    return;
  }
  LobReadState state;
  int result = kLobLimitReached;
  bool keep = true;
  while (result == kLobLimitReached) {
    result = ReadPass(task, type, state, bytes);
    if (result == kLobFailed) {
      if (!state.stopped) task.SendError(ReadFailedLine(objectName, columnName, state));
      if (!KeepsPrefix(state)) {
        keep = false;
        break;
      }
    }
    if (!AppendChunksToFile(state, script.file, script.position)) {
      task.SendError(kScriptWriteFailed + script.path);
      keep = false;
      break;
    }
    if (script.position - start > kMaxModuleTextBytes) {
      task.SendError(kScriptValueTooLong + std::string("[") + objectName + "][" + columnName + "]");
      keep = false;
      break;
    }
  }
  FreeChunkList(state);
  if (!keep) {
    script.position = start;
    (void)script.file.Truncate(start);
  }
}

void RenderLarge(CTaskContext& task, RenderedValue& out, const LargeType& type, const ColumnInfo& column,
                 const Row& row, const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  out = RenderedValue{};
  const std::span<const uint8_t> bytes = platform::FitsIn(value.offset, value.length, row.data.size())
                                             ? row.Bytes(value)
                                             : std::span<const uint8_t>();
  if (bytes.empty()) {
    out.text = type.emptyText;
    if (mode == kRenderSql && type.xtype != kXmlType) out.text = Wrapped(type, out.text);
    return;
  }
  if (!value.IsComplex()) {
    if (mode == kRenderRaw && type.xtype == kVarBinaryType) {
      StreamToScript(task, type, bytes, false, objectName, Utf16BytesToString(column.name));
      return;
    }
    std::optional<std::string> text = InRow(type, bytes, mode, ColumnCodePage(column), out.cutAtZero);
    if (!text) {
      // Refused whole: an empty value, not a part of it.
      task.SendError(XmlTooLongLine(objectName, Utf16BytesToString(column.name)));
      text = mode == kRenderSql ? UnreadableLiteral(type) : std::string();
    }
    out.text = std::move(*text);
    return;
  }
  // A pointer that is neither a root nor a text pointer is named where the
  // value would be shown or read; the list shows its bytes as it shows every
  // pointer, a literal is the one of a value of which nothing is kept.
  const bool shown =
      mode == kRenderDisplay || mode == kRenderSql || (mode == kRenderRaw && type.xtype == kVarBinaryType);
  if (shown && PointerForm(type.xtype, bytes.size()) == LobPointerForm::kMalformed) {
    task.SendError(MalformedPointerLine(objectName, Utf16BytesToString(column.name), bytes.size()));
    if (mode == kRenderDisplay) out.text = Hex(bytes, type.prefix);
    if (mode == kRenderSql) out.text = UnreadableLiteral(type);
    return;
  }
  switch (mode) {
    case kRenderDisplay:
      out.text = Hex(bytes, type.prefix);
      return;
    case kRenderSql:
      SqlLiteralOfOutOfRow(task, out, type, bytes, objectName, Utf16BytesToString(column.name), ColumnCodePage(column));
      return;
    case kRenderRaw:
      if (type.xtype == kVarBinaryType)
        StreamToScript(task, type, bytes, true, objectName, Utf16BytesToString(column.name));
      return;
    default:
      return;
  }
}

void RenderByType(uint8_t xtype, CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                  const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderLarge(task, out, *FindLargeType(xtype), column, row, value, objectName, mode);
}

}  // namespace

LobPointerForm PointerForm(uint8_t xtype, size_t length) {
  const LargeType* type = FindLargeType(xtype);
  if (type == nullptr) return LobPointerForm::kMalformed;
  if (type->textPointer) return length >= kTextPointerSize ? LobPointerForm::kTextPointer : LobPointerForm::kMalformed;
  if (length == kTextPointerSize) return LobPointerForm::kTextPointer;
  if (IsInRowRootLength(length)) return LobPointerForm::kInRowRoot;
  return LobPointerForm::kMalformed;
}

// --- tree readers ---------------------------------------------------------------

int ReadLobRoot(CTaskContext& task, LobReadState& state, uint32_t pageNo, uint16_t fileId, uint16_t slot) {
  LobRecord rec;
  // Every pass after the first starts at the root again.
  state.revisit = state.delivered > 0;
  if (!LocateLobRecord(task, state, pageNo, fileId, slot, kMinRootLength, kRootCompressed, rec)) return kLobFailed;
  const auto bytes = rec.Bytes();
  const LobNodeHeader node = ReadNodeHeader(rec);
  if (node.kind == 0) return ReadSmallRoot(state, rec);
  const uint16_t curLinks = node.curLinks;
  const uint16_t level = node.level;
  if (curLinks > node.maxLinks || level > kMaxLobLevel ||
      !platform::FitsIn(kRootLinks, uint64_t{curLinks} * kRootLinkSize, rec.length)) {
    state.failedPageOffset = rec.pageOffset;
    return kLobFailed;
  }
  state.declared = curLinks == 0 ? 0 : platform::LoadU32Le(bytes, kRootLinks + (curLinks - 1u) * kRootLinkSize);
  return FollowLinks(task, state, level, curLinks,
                     [&](uint32_t i) { return LinkAt(bytes, kRootLinks + i * kRootLinkSize + 4); });
}

int ReadLobNode(CTaskContext& task, uint16_t parentLevel, LobReadState& state, uint32_t pageNo, uint16_t fileId,
                uint16_t slot) {
  LobRecord rec;
  if (!LocateLobRecord(task, state, pageNo, fileId, slot, kMinNodeLength, kNodeCompressed, rec)) return kLobFailed;
  const auto bytes = rec.Bytes();
  const LobNodeHeader node = ReadNodeHeader(rec);
  if (node.kind == 0) return ReadSmallRoot(state, rec);
  const uint16_t curLinks = node.curLinks;
  const uint16_t level = node.level;
  if (parentLevel == 0 || level != parentLevel - 1 || curLinks > node.maxLinks ||
      !platform::FitsIn(kNodeLinks, uint64_t{curLinks} * kNodeLinkSize, rec.length)) {
    state.failedPageOffset = rec.pageOffset;
    return kLobFailed;
  }
  return FollowLinks(task, state, level, curLinks,
                     [&](uint32_t i) { return LinkAt(bytes, kNodeLinks + i * kNodeLinkSize + 8); });
}

bool ReadLobFragment(CTaskContext& task, LobReadState& state, uint32_t pageNo, uint16_t fileId, uint16_t slot) {
  LobRecord rec;
  if (!LocateLobRecord(task, state, pageNo, fileId, slot, kMinFragmentLength, kLeafCompressed, rec)) return false;
  const std::span<const uint8_t> data = rec.Bytes().subspan(kFragmentData);  // kMinFragmentLength covers kFragmentData
  if (data.empty() || !Take(state, data)) return Fail(state, rec.pageOffset);
  return true;
}

int ReadMaxTypeRoot(CTaskContext& task, LobReadState& state, std::span<const uint8_t> inRowRoot) {
  if (!IsInRowRootLength(inRowRoot.size())) return kLobFailed;
  const uint8_t level = inRowRoot[kInRowLevel];
  const size_t count = inRowRoot.size() / kInRowLinkSize - 1;
  if (level > kMaxLobLevel) return kLobFailed;
  state.declared = platform::LoadU32Le(inRowRoot, kInRowLinkSize * count);
  auto linkAt = [&](uint32_t i) { return LinkAt(inRowRoot, kInRowLinkSize * (i + 1) + 4); };
  if (level > 0) {
    const int r = FollowLinks(task, state, level, static_cast<uint32_t>(count), linkAt);
    if (r != kLobFinished) return r;
    return state.collected >= ChunkLimit(task) ? kLobLimitReached : kLobFinished;
  }
  // Fragments of a level-0 root are all taken in one pass.
  const uint32_t first = state.resume.empty() ? 0 : state.resume[0];
  for (uint32_t i = first; i < count; ++i) {
    const LobLink link = linkAt(i);
    if (!ReadLobFragment(task, state, link.page, link.file, link.slot)) return kLobFailed;
    if (state.delivered + state.collected > kMaxValueBytes) {
      state.refused = true;
      return kLobFailed;
    }
  }
  if (state.collected < ChunkLimit(task)) return kLobFinished;
  state.resume.assign(1, static_cast<uint32_t>(count));
  state.resumeSet = true;
  return kLobLimitReached;
}

bool ReadOutOfRowValue(CTaskContext& task, std::span<const uint8_t> root, size_t maxBytes,
                       const std::string& objectName, const std::string& columnName, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (!IsInRowRootLength(root.size())) {
    task.SendError(MalformedPointerLine(objectName, columnName, root.size()));
    return false;
  }
  LobReadState state;
  int result = kLobLimitReached;
  while (result == kLobLimitReached && bytes.size() <= maxBytes) {
    result = ReadMaxTypeRoot(task, state, root);
    for (const LobChunk& c : state.chunks) bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    EndPass(state);
  }
  const bool tooLong = bytes.size() > maxBytes || state.declared > static_cast<int64_t>(maxBytes);
  std::string line;
  if (result == kLobFailed && !state.stopped) {
    line = ReadFailedStart(objectName, columnName);
    if (state.failedPageOffset >= 0) line.append(" ").append(platform::FormatInt(state.failedPageOffset));
  } else if (result != kLobFailed && tooLong) {
    line = ReadFailedStart(objectName, columnName) + kLongerThan +
           platform::FormatInt(static_cast<int64_t>(maxBytes)) + kBytes;
  }
  FreeChunkList(state);
  if (!line.empty()) task.SendError(line);
  if (result == kLobFailed || tooLong) {
    bytes.clear();
    return false;
  }
  return true;
}

// --- chunks -----------------------------------------------------------------------

std::string ChunksToLiteral(LobReadState& state, uint8_t kind, const std::string& codePage) {
  std::string text;
  switch (kind) {
    case kLiteralBinary:
      if (state.collected == 0) {
        text = "0x00";
      } else {
        text.reserve(2 + 2 * static_cast<size_t>(state.collected));
        text.append("0x");
        for (const LobChunk& c : state.chunks) platform::AppendHex(text, c.bytes);
      }
      break;
    case kLiteralAnsi: text = TextLiteral(JoinChunks(state), TextUnit::kAnsi, codePage); break;
    case kLiteralUtf16: text = TextLiteral(JoinChunks(state), TextUnit::kUtf16); break;
    default: break;
  }
  EndPass(state);
  return text;
}

bool AppendChunksToFile(LobReadState& state, const platform::File& file, int64_t& position) {
  bool ok = true;
  for (const LobChunk& c : state.chunks) {
    if (!ok) break;
    const platform::IoResult r = file.WriteAt(position, c.bytes);
    if (!r.ok()) {
      ok = false;
      break;
    }
    position += static_cast<int64_t>(c.bytes.size());
  }
  EndPass(state);
  return ok;
}

void FreeChunkList(LobReadState& state) {
  state.seen.clear();
  state.revisit = false;
  state.declared = 0;
  state.stopped = false;
  state.refused = false;
  state.chunks.clear();
  state.delivered = 0;
  state.walked = 0;
  state.collected = 0;
  state.visited = 0;
  state.path.clear();
  state.resume.clear();
  state.resumeSet = false;
}

// --- side files ---------------------------------------------------------------------

namespace {

constexpr size_t kMaxNamePartBytes = 96;

// A catalog name as part of a file name: no path separators, drive colons or
// control characters, and not longer than kMaxNamePartBytes (cut at a
// character boundary).
std::string FileNamePart(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c & 0xC0) != 0x80 && out.size() >= kMaxNamePartBytes) break;
    const bool bad = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':';
    out.push_back(bad ? '_' : static_cast<char>(c));
  }
  // A cut inside a character would leave a partial sequence: drop it.
  size_t end = out.size();
  size_t lead = end;
  while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const unsigned char c = static_cast<unsigned char>(out[lead - 1]);
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (end - (lead - 1) < need) out.resize(lead - 1);
  }
  return out;
}

// Attempts before giving up on finding a free name.
constexpr int kMaxNameAttempts = 100000;

}  // namespace

std::string SideFileName(const std::string& objectName, const std::string& columnName, int64_t number) {
  std::string name = "[";
  name.append(FileNamePart(objectName)).append("][").append(FileNamePart(columnName)).append("][");
  name.append(platform::FormatInt(number)).append("].kxd");
  return name;
}

int CreateSideFile(CTaskContext& task, const std::string& objectName, const std::string& columnName,
                   platform::File& file, std::string& path) {
  // A relative data path (the Windows default "C:\" is one here) would put
  // the file under whatever folder the program runs in: no side file then.
  if (!std::filesystem::path(task.settings.dataPath).is_absolute()) {
    path = task.settings.dataPath;
    return ENOTDIR;
  }
  int err = EEXIST;
  for (int attempt = 0; attempt < kMaxNameAttempts && err == EEXIST; ++attempt) {
    path = (std::filesystem::path(task.settings.dataPath) /
            SideFileName(objectName, columnName, task.sideFileCounter))
               .string();
    err = file.CreateNew(path);
    if (err == 0 || err == EEXIST) ++task.sideFileCounter;
  }
  return err;
}

// --- renderers ----------------------------------------------------------------------

void RenderImage(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                 const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderByType(34, task, out, column, row, value, objectName, mode);
}
void RenderText(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderByType(35, task, out, column, row, value, objectName, mode);
}
void RenderNText(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                 const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderByType(99, task, out, column, row, value, objectName, mode);
}
void RenderVarBinary(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                     const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderByType(165, task, out, column, row, value, objectName, mode);
}
void RenderVarChar(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                   const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderByType(167, task, out, column, row, value, objectName, mode);
}
void RenderNVarChar(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                    const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderByType(231, task, out, column, row, value, objectName, mode);
}
void RenderHierarchyId(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                       const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderByType(240, task, out, column, row, value, objectName, mode);
}
void RenderXml(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
               const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderByType(241, task, out, column, row, value, objectName, mode);
}

RenderedValue RenderLargeValue(CTaskContext& task, const ColumnInfo& column, const Row& row,
                               const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderedValue out;
  if (const LargeType* type = FindLargeType(column.xtype))
    RenderLarge(task, out, *type, column, row, value, objectName, mode);
  return out;
}

}  // namespace engine
