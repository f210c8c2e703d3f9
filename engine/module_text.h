// Source texts of views, procedures, functions and triggers.
//
// Right after a task is opened, CTaskContext::LoadModuleTexts reads the
// catalog's text table (syscomments on SQL Server 2000, sysobjvalues later)
// from the damaged files and writes every module's text into kxd.script of
// the task folder; the module's ObjectInfo::moduleTextPosition() then gives the
// offset of its record there. CTaskContext::ReadModuleText reads a text back
// by that offset. The texts stay on disk, never all in memory.
//
// kxd.script: records one after the other from offset 0, little-endian.
//   offset  width  field
//   0       4      status of the text's row: bit 0x02 set = ANSI text in
//                  the configured code page, clear = UTF-16LE
//   4       8      length of the record, this 12-byte header included
//   12      n      the text's bytes as stored (out-of-row data followed)
//
// A text stored in several rows (a long SQL Server 2000 text is cut into
// rows numbered by colid; numbered procedures have one text per number) is
// written piece by piece as the rows come, then joined in order into one
// further record, to which the module refers. A later row of the same piece
// (a stale copy of a row) replaces the earlier one. A module without any
// stored row refers to no record (kNoModuleText) and has no text.
//
// Where the text table itself cannot be read (the catalog has no usable
// definition of it, or not one of its rows is found), no module has a text;
// where some of its rows are lost, or some of its pages fail their checksum
// or torn-page bits (read as they are, a row there may name another
// object), a module's text may be among them. The task keeps which
// (CTaskContext::moduleTextFault): a module without a text then has
// ModuleTextUnreadableLine to say so in place of "no stored text".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/catalog.h"

namespace engine {

class CTaskContext;
struct ModuleTextPieces;

inline constexpr int64_t kModuleTextHeaderSize = 12;
// Texts longer than this are not read back (a damaged length).
inline constexpr int64_t kMaxModuleTextBytes = 0xC800000;
// moduleTextPosition() of a module for which no text was stored.
inline constexpr int64_t kNoModuleText = -1;
// Status bit of a text in the ANSI code page.
inline constexpr int32_t kModuleTextAnsi = 0x02;

// The catalog's text table of a version, syscomments (2000) or sysobjvalues
// (2005 and later), by its fixed object id and name.
struct ModuleTextTable {
  uint32_t objectId;
  const char* name;
};
ModuleTextTable ModuleTextTableOf(int versionCode);

// The first object of the damaged-object list whose name is `name` (UTF-8),
// compared exactly; nullptr when none.
ObjectInfo* FindObjectByName(CTaskContext& task, std::string_view name);

// Finds the text table of the task's version and feeds its rows, batch by
// batch, to StoreModuleTexts; sets task.moduleTextFault where the table
// cannot be read. Used by CTaskContext::LoadModuleTexts.
void ReadModuleSourceTable(CTaskContext& task, ModuleTextPieces& pieces);

// Stores the texts of the rows in task.rows, read from `source`, that belong
// to a module of task.moduleTextMap. False when `source` lacks the object
// id, text or status column (nothing is stored then).
bool StoreModuleTexts(CTaskContext& task, const ObjectInfo& source, ModuleTextPieces& pieces);

// Why `module` has no text when the task knows that its text could not be
// read, as a line: "[OWNER.NAME] 模块的文本不能读取: " and the reason (the text
// table's definition lost, none or not all of its rows found, pages of it
// damaged). Nothing for a module with a stored text, or when the whole text
// table was read sound: a module without a text then has none stored
// (ModuleNoStoredTextLine).
std::optional<std::string> ModuleTextUnreadableLine(const CTaskContext& task, const ObjectInfo& module);
// "[OWNER.NAME] 模块没有存储的文本".
std::string ModuleNoStoredTextLine(const ObjectInfo& module);

}  // namespace engine
