// Module texts: from the catalog's text table into kxd.script and back.
//
// Columns of the text tables, found by name in the rebuilt catalog:
//   role          SQL Server 2000 syscomments   2005 and later sysobjvalues
//   object id     id                            objid
//   text          ctext (varbinary(8000))       imageval (varbinary(max))
//   status        status                        value (bit 0x02: ANSI text)
//   group         number (procedure number)     subobjid
//   sequence      colid (piece of a long text)  valnum
//   value class   -                             valclass (1 = definition)
// The two tables have the fixed object ids 6 and 60 (ModuleTextTableOf).
// Object id, text and status are required. The pieces of one module are
// joined in (group, sequence) order. Only rows of value class 1 hold a
// module's definition; rows of other classes are not its text: in the
// AdventureWorksLT 2012 file the indexed view vProductAndDescription also
// has a row of class 60 (statistics) under its object id.
//
// The real files show the layout: in the 2008 and 2014 pubs files every
// module text is one sysobjvalues row of value class 1, status 2 (ANSI),
// procedures with subobjid 1 and views and triggers with 0; the 2000 pubs
// file keeps its texts in single syscomments rows of status 2
// (ModuleTextRealFile tests).
#include "engine/module_text.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/catalog_engine.h"
#include "engine/page.h"
#include "engine/render.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "platform/text.h"

namespace engine {

struct ModuleTextPieces {
  struct Piece {
    int64_t offset = 0;  // of the piece's record in kxd.script
    int64_t length = 0;  // text bytes after the header
    int32_t status = 0;
  };
  using Key = std::pair<int64_t, int64_t>;  // (group, sequence)
  std::map<uint32_t, std::map<Key, Piece>> byModule;
};

namespace {

constexpr const char* kScriptWriteFailed = "写入管理文件失败 -> ";
constexpr const char* kTextUnreadable = " 模块的文本不能读取: ";
constexpr const char* kNoStoredText = " 模块没有存储的文本";
// The reason of a fault, around the text table's name.
struct FaultText {
  ModuleTextFault fault;
  const char* before;
  const char* after;
};
constexpr FaultText kFaultTexts[] = {
    {ModuleTextFault::kDefinitionLost, "存放模块文本的系统表 ", " 的表定义已丢失"},
    {ModuleTextFault::kRowsNotFound, "没有找到存放模块文本的系统表 ", " 的记录"},
    {ModuleTextFault::kRowsLost, "存放模块文本的系统表 ", " 的记录不全, 模块的文本可能在丢失的记录中"},
    {ModuleTextFault::kDamagedPages, "存放模块文本的系统表 ", " 有校验和不符或没有写完整的页, 模块的文本可能在这些页上"},
    {ModuleTextFault::kCountLost, "存放模块文本的系统表 ", " 的目录记录数已丢失, 不能确定其记录是否完整, 模块的文本可能在丢失的记录中"},
};

// Whether the count of the text table passed over pages or records, or
// found fewer rows than its catalog counts: what its own loss line says.
bool RowsLost(const ObjectInfo& source) {
  return source.skippedPages > 0 || source.skippedRecords > 0 ||
         (source.catalogRowCount >= 0 && source.recordCount < source.catalogRowCount);
}

constexpr int32_t kDefinitionClass = 1;
// Bytes copied at a time when pieces are joined.
constexpr size_t kCopyBlock = 1 << 20;

struct ColumnNames {
  const char* id;
  const char* text;
  const char* status;
  const char* group;
  const char* sequence;
  const char* valueClass;  // nullptr: the table has none
};
constexpr ColumnNames kSyscomments = {"id", "ctext", "status", "number", "colid", nullptr};
constexpr ColumnNames kSysobjvalues = {"objid", "imageval", "value", "subobjid", "valnum", "valclass"};

// Slot of the column named `name` in `source`, or -1.
int64_t FindColumn(const ObjectInfo& source, const char* name) {
  if (name == nullptr) return -1;
  const std::vector<uint8_t> wanted = platform::Utf8ToUtf16Le(name);
  for (size_t i = 0; i < source.columns.size(); ++i)
    if (source.columns[i].name == wanted) return static_cast<int64_t>(i);
  return -1;
}

struct SourceColumns {
  int64_t id = -1, text = -1, status = -1, group = -1, sequence = -1, valueClass = -1;
  // The object id, text and status columns are there.
  bool usable() const { return id >= 0 && text >= 0 && status >= 0; }
};

SourceColumns ColumnsOf(const CTaskContext& task, const ObjectInfo& source) {
  const ColumnNames& names = task.versionCode == 2000 ? kSyscomments : kSysobjvalues;
  SourceColumns c;
  c.id = FindColumn(source, names.id);
  c.text = FindColumn(source, names.text);
  c.status = FindColumn(source, names.status);
  c.group = FindColumn(source, names.group);
  c.sequence = FindColumn(source, names.sequence);
  c.valueClass = FindColumn(source, names.valueClass);
  return c;
}

// The values of one row by role; a row holds a value only for the columns it
// could decode, so the values are matched by column index, not position.
struct RowValues {
  const ColumnValue* id = nullptr;
  const ColumnValue* text = nullptr;
  const ColumnValue* status = nullptr;
  const ColumnValue* group = nullptr;
  const ColumnValue* sequence = nullptr;
  const ColumnValue* valueClass = nullptr;
};

RowValues ValuesOf(const Row& row, const SourceColumns& c) {
  RowValues v;
  for (const ColumnValue& value : row.values) {
    const auto index = static_cast<int64_t>(value.columnIndex);
    const ColumnValue** slot = index == c.id         ? &v.id
                               : index == c.text     ? &v.text
                               : index == c.status   ? &v.status
                               : index == c.group    ? &v.group
                               : index == c.sequence ? &v.sequence
                               : index == c.valueClass ? &v.valueClass
                                                       : nullptr;
    if (slot != nullptr && *slot == nullptr) *slot = &value;
  }
  return v;
}

// The leading decimal integer of `text` ("-12" gives -12); 0 when there is
// none, as for "NULL".
int64_t LeadingInteger(const std::string& text) {
  int64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// A value rendered as text and read as a number. Its text in a list cell:
// a sql_variant's literal is a CAST, its text the number alone.
int64_t NumberOf(CTaskContext& task, const ObjectInfo& source, const Row& row, const ColumnValue& value,
                 const std::string& sourceName) {
  return LeadingInteger(
      RenderColumnValue(task, source.columns[value.columnIndex], row, value, sourceName, kRenderDisplay).text);
}

bool WriteHeader(CTaskContext& task, int64_t offset, int32_t status, int64_t total) {
  uint8_t header[kModuleTextHeaderSize] = {};
  platform::StoreU32Le(header, 0, static_cast<uint32_t>(status));
  platform::StoreU64Le(header, 4, static_cast<uint64_t>(total));
  const platform::IoResult r = task.moduleTextFile.file.WriteAt(offset, header);
  if (!r.ok()) task.SendError(kScriptWriteFailed + task.moduleTextFile.path);
  return r.ok();
}

// Length of `bytes` up to the first zero character (a byte in ANSI text, a
// code unit in UTF-16LE); `found` tells whether there was one.
size_t UpToZero(std::span<const uint8_t> bytes, bool ansi, bool& found) {
  const size_t unit = ansi ? 1 : 2;
  for (size_t i = 0; i + unit <= bytes.size(); i += unit) {
    if (bytes[i] == 0 && (ansi || bytes[i + 1] == 0)) {
      found = true;
      return i;
    }
  }
  found = false;
  return ansi ? bytes.size() : bytes.size() & ~size_t{1};
}

// Appends one piece's text to kxd.script at `position`. A zero character
// ends the rest of its piece only; UTF-16 pieces keep whole code units. An
// ANSI piece is turned into UTF-16LE when `toUtf16` is set.
bool AppendPiece(CTaskContext& task, const ModuleTextPieces::Piece& piece, bool toUtf16, int64_t& position) {
  const platform::File& file = task.moduleTextFile.file;
  const bool ansi = (piece.status & kModuleTextAnsi) != 0;
  if (ansi && toUtf16) {
    if (piece.length > kMaxModuleTextBytes) return true;
    std::vector<uint8_t> bytes(static_cast<size_t>(piece.length));
    const platform::IoResult r = file.ReadAt(piece.offset + kModuleTextHeaderSize, bytes);
    if (!r.ok()) return false;
    bytes.resize(static_cast<size_t>(r.bytes));
    bool zero = false;
    bytes.resize(UpToZero(bytes, true, zero));
    const std::vector<uint8_t> utf16 = platform::Utf8ToUtf16Le(platform::AnsiToUtf8(bytes));
    if (!file.WriteAt(position, utf16).ok()) return false;
    position += static_cast<int64_t>(utf16.size());
    return true;
  }
  std::vector<uint8_t> block(kCopyBlock);
  for (int64_t done = 0; done < piece.length;) {
    if (task.StopRequested()) return false;
    // Whole code units per block, so that a zero unit is never split.
    const size_t want = static_cast<size_t>(std::min<int64_t>(piece.length - done, kCopyBlock));
    const platform::IoResult r = file.ReadAt(piece.offset + kModuleTextHeaderSize + done, {block.data(), want});
    if (!r.ok()) return false;
    if (r.bytes <= 0) return true;  // the file ends early: keep what there was
    bool zero = false;
    const size_t keep = UpToZero({block.data(), static_cast<size_t>(r.bytes)}, ansi, zero);
    if (!file.WriteAt(position, {block.data(), keep}).ok()) return false;
    position += static_cast<int64_t>(keep);
    if (zero || keep == 0) return true;
    done += static_cast<int64_t>(keep);
  }
  return true;
}

// Writes the pieces of one module, in order, as one further record; its
// offset, or -1 when writing failed.
int64_t JoinPieces(CTaskContext& task, const std::map<ModuleTextPieces::Key, ModuleTextPieces::Piece>& pieces) {
  TaskWorkFile& script = task.moduleTextFile;
  const int32_t firstStatus = pieces.begin()->second.status;
  bool mixed = false;
  for (const auto& [key, piece] : pieces)
    mixed = mixed || ((piece.status ^ firstStatus) & kModuleTextAnsi) != 0;
  // Texts in both encodings are joined as UTF-16, which holds either.
  const int32_t status = mixed ? firstStatus & ~kModuleTextAnsi : firstStatus;
  const int64_t offset = script.position;
  int64_t position = offset + kModuleTextHeaderSize;
  for (const auto& [key, piece] : pieces) {
    if (!AppendPiece(task, piece, mixed, position)) {
      // A stop is no write failure; either way nothing of the record stays.
      if (!task.StopRequested()) task.SendError(kScriptWriteFailed + script.path);
      (void)script.file.Truncate(offset);
      return -1;
    }
  }
  if (!WriteHeader(task, offset, status, position - offset)) {
    (void)script.file.Truncate(offset);
    return -1;
  }
  script.position = position;
  return offset;
}

// Points every module that got rows at its text. After a stop the texts
// stored whole stay (pointing at them reads nothing); the pieces of a longer
// text are not joined any more, and such a module keeps no text.
void FinishModuleTexts(CTaskContext& task, const ModuleTextPieces& pieces) {
  for (const auto& [id, modulePieces] : pieces.byModule) {
    const auto it = task.moduleTextMap.find(id);
    if (it == task.moduleTextMap.end() || modulePieces.empty()) continue;
    int64_t offset = modulePieces.begin()->second.offset;
    if (modulePieces.size() > 1) {
      if (task.StopRequested()) continue;
      const int64_t joined = JoinPieces(task, modulePieces);
      if (joined >= 0)
        offset = joined;
      else if (task.StopRequested())
        continue;
    }
    it->second->SetModuleTextPosition(offset);
  }
}

}  // namespace

ModuleTextTable ModuleTextTableOf(int versionCode) {
  return versionCode == 2000 ? ModuleTextTable{6, "syscomments"} : ModuleTextTable{60, "sysobjvalues"};
}

ObjectInfo* FindObjectByName(CTaskContext& task, std::string_view name) {
  const std::vector<uint8_t> wanted = platform::Utf8ToUtf16Le(name);
  for (ObjectInfo& o : task.objects)
    if (o.name == wanted) return &o;
  return nullptr;
}

bool StoreModuleTexts(CTaskContext& task, const ObjectInfo& source, ModuleTextPieces& pieces) {
  const SourceColumns c = ColumnsOf(task, source);
  if (!c.usable()) return false;

  const std::string sourceName = Utf16BytesToString(source.name);
  TaskWorkFile& script = task.moduleTextFile;
  for (const Row& row : task.rows) {
    if (task.StopRequested()) break;
    const RowValues v = ValuesOf(row, c);
    if (v.id == nullptr || v.id->IsNull()) continue;
    // The id column is a signed int; the catalog keeps ids as their 32 bits.
    const int64_t id = NumberOf(task, source, row, *v.id, sourceName);
    if (id < INT32_MIN || id > UINT32_MAX) continue;
    const auto module = task.moduleTextMap.find(static_cast<uint32_t>(id));
    if (module == task.moduleTextMap.end()) continue;
    if (v.valueClass != nullptr && NumberOf(task, source, row, *v.valueClass, sourceName) != kDefinitionClass)
      continue;
    if (v.text == nullptr || v.text->IsNull() || v.text->length == 0) continue;
    const int64_t status = v.status == nullptr ? -1 : NumberOf(task, source, row, *v.status, sourceName);
    if (status == -1) continue;
    const ModuleTextPieces::Key key{v.group ? NumberOf(task, source, row, *v.group, sourceName) : 0,
                                    v.sequence ? NumberOf(task, source, row, *v.sequence, sourceName) : 0};

    // The text goes straight to the file behind room for its header.
    const int64_t offset = script.position;
    script.position += kModuleTextHeaderSize;
    RenderColumnValue(task, source.columns[v.text->columnIndex], row, *v.text, sourceName, kRenderRaw);
    const int64_t length = script.position - offset - kModuleTextHeaderSize;
    // Nothing written: not a binary column, or a value of which nothing could
    // be kept (its error line is sent). A text cut short by a piece that
    // cannot be read keeps its beginning, and its line says how much.
    if (length <= 0 || !WriteHeader(task, offset, static_cast<int32_t>(status), script.position - offset)) {
      // Nothing of the value stays in the file.
      script.position = offset;
      (void)script.file.Truncate(offset);
      continue;
    }
    pieces.byModule[module->first][key] = {offset, length, static_cast<int32_t>(status)};
  }
  return true;
}

void ReadModuleSourceTable(CTaskContext& task, ModuleTextPieces& pieces) {
  if (task.DataEngine() == nullptr) return;
  ObjectInfo* source = FindObjectByName(task, ModuleTextTableOf(task.versionCode).name);
  // Without its columns no row of the table could give a text: it is not read.
  if (source == nullptr || !ColumnsOf(task, *source).usable()) {
    task.moduleTextFault = ModuleTextFault::kDefinitionLost;
    return;
  }
  RowReadCursor cursor;
  cursor.mode = RowReadCursor::kRead;
  bool anyRow = false;
  for (;;) {
    ReadTableRows(task, *source, cursor);
    anyRow = anyRow || !task.rows.empty();
    if (!StoreModuleTexts(task, *source, pieces)) break;
    if (cursor.done != 0) break;
    // A batch that passed no page position would be read again forever.
    if (cursor.counter <= cursor.firstPageWanted) break;
    cursor.firstPageWanted = cursor.counter;
    cursor.counter = 0;
  }
  task.FreeRows();
  // A stopped read found no rows because it was stopped, which its own line says.
  if (task.StopRequested()) return;
  if (!anyRow) task.moduleTextFault = ModuleTextFault::kRowsNotFound;
  else if (RowsLost(*source)) task.moduleTextFault = ModuleTextFault::kRowsLost;
  // A page whose check word fails is read as it is: a text row on it may
  // carry a changed object id, and so belong to no module.
  else if (source->checkWordPages > 0) task.moduleTextFault = ModuleTextFault::kDamagedPages;
  // Without its count nothing says the rows read are all it holds.
  else if (source->catalogCountLost) task.moduleTextFault = ModuleTextFault::kCountLost;
}

void CTaskContext::LoadModuleTexts() {
  moduleTextMap.clear();
  moduleTextFault = ModuleTextFault::kNone;
  for (ObjectInfo& o : objects) {
    if (!IsModuleKind(o.type)) continue;
    // Until a row is stored the module has no text (offset 0 would name the
    // text of whichever module was stored first).
    o.SetModuleTextPosition(kNoModuleText);
    moduleTextMap.emplace(o.objectId, &o);
  }
  if (moduleTextFile.open && !moduleTextMap.empty()) {
    // Written once per task: a second call starts the file again.
    moduleTextFile.file.Truncate(0);
    moduleTextFile.position = 0;
    ModuleTextPieces pieces;
    ReadModuleSourceTable(*this, pieces);
    FinishModuleTexts(*this, pieces);
  }
  moduleTextMap.clear();
}

std::optional<std::string> ModuleTextUnreadableLine(const CTaskContext& task, const ObjectInfo& module) {
  if (module.moduleTextPosition() != kNoModuleText) return std::nullopt;
  const char* table = ModuleTextTableOf(task.versionCode).name;
  for (const FaultText& f : kFaultTexts)
    if (f.fault == task.moduleTextFault)
      return "[" + QualifiedName(module) + "]" + kTextUnreadable + f.before + table + f.after;
  return std::nullopt;
}

std::string ModuleNoStoredTextLine(const ObjectInfo& module) { return "[" + QualifiedName(module) + "]" + kNoStoredText; }

bool CTaskContext::ReadModuleText(int64_t position, std::string& text) const {
  text.clear();
  if (position < 0 || !moduleTextFile.open) return false;
  uint8_t header[kModuleTextHeaderSize] = {};
  const platform::IoResult h = moduleTextFile.file.ReadAt(position, header);
  if (!h.ok() || h.bytes != kModuleTextHeaderSize) return false;
  const int32_t status = static_cast<int32_t>(platform::LoadU32Le(header, 0));
  const int64_t total = static_cast<int64_t>(platform::LoadU64Le(header, 4));
  const int64_t n = total - kModuleTextHeaderSize;
  if (total < kModuleTextHeaderSize || n <= 0 || n > kMaxModuleTextBytes) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  const platform::IoResult r = moduleTextFile.file.ReadAt(position + kModuleTextHeaderSize, bytes);
  if (!r.ok() || r.bytes != n) return false;  // the record runs past the file's end
  const bool ansi = (status & kModuleTextAnsi) != 0;
  bool zero = false;
  bytes.resize(UpToZero(bytes, ansi, zero));
  text = ansi ? platform::AnsiToUtf8(bytes) : platform::Utf16LeToUtf8(bytes);
  return true;
}

std::string CTaskContext::ReadModuleText(int64_t position) const {
  std::string text;
  ReadModuleText(position, text);
  return text;
}

}  // namespace engine
