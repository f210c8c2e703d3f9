// Table definitions made by hand: the texts of the table-definition dialogs
// and .info files (info_file.h) turned into an ObjectInfo and back, the
// check of such a definition before its rows are read, and adding it to the
// task's object list.
//
// A hand-made definition is untrusted input, like a page: it may name any
// number of columns with any offsets and type codes. Reading rows with it
// stays inside each record whatever it says (the record decoder bounds every
// offset); what cannot be read at all is refused here, column by column,
// with a line that says what was found and what is allowed, and the refused
// columns are not read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/info_file.h"

namespace engine {

class CTaskContext;

// --- an object as text (the table-structure dialog, `kxd-inspect info`) ----

// "用户表" for 'U ', "系统表" for 'S ', empty for every other kind.
std::u16string InfoKindText(uint16_t type);
// name, type name, hid, cid, xtype, utype, length (unsigned), prec, scale,
// "NOT NULL" or "NULL" from status bit 0, offset (signed), bitposleaf.
InfoColumn InfoOfColumn(const ColumnInfo& column);
// The object's name, id (unsigned decimal), owner, kind text and columns.
InfoDefinition InfoOfObject(const ObjectInfo& object);

// --- text to a definition (the add-table dialog's submit) --------------------

// Decimal text as the dialogs read numbers: leading white space, one sign,
// digits up to the first other character; no digits give 0. Decimal64
// saturates at the 64-bit limits, Decimal32 at the 32-bit ones.
int64_t Decimal64(std::u16string_view text);
int32_t Decimal32(std::u16string_view text);
// 'U ' for exactly "用户表", 'S ' for exactly "系统表", otherwise 0.
uint16_t KindOfInfoText(std::u16string_view text);
ColumnInfo ColumnOfInfo(const InfoColumn& fields);

// Why a definition cannot be submitted.
enum class SubmitProblem { kNone, kNoName, kNoOwner, kNoObjectId, kUnknownKind, kNoColumns };
// A short text of the problem, for the command-line tool.
const char* SubmitProblemText(SubmitProblem problem);
// Fills `out` (a fresh object) from the texts, or leaves it untouched and
// returns the first problem: empty name or owner, an object id whose low 32
// bits are 0, a kind text other than the two above, no column.
SubmitProblem BuildObjectFromInfo(const InfoDefinition& info, ObjectInfo& out);

// --- the check ---------------------------------------------------------------

// SQL Server tables have at most this many columns in their records; columns
// of a hand-made definition beyond it are refused.
inline constexpr size_t kMaxHandMadeColumns = 1024;
// The largest row SQL Server stores in a page: no fixed column ends beyond it.
inline constexpr int32_t kMaxRecordBytes = 8060;

// Refuses the columns that cannot be read: beyond the first 1024, a type
// code the type table does not list, a fixed offset before the record's data
// or ending beyond the largest record, a fixed length of 0, a variable
// position beyond 1024, a bit position above 7, a decimal precision outside
// 1-38 or a scale above it, a time scale above 7. A refused column keeps its
// name and attributes and loses its type name, so it holds no usable column
// and is not read. Returns one line per refusal (columns beyond the first
// 1024 give one line together).
std::vector<std::string> RefuseUnreadableColumns(ObjectInfo& object);

// Adds a hand-made definition to the task as the tree command "添加表信息"
// does: refuses what cannot be read (an error line each), gives it the
// allocation units of the rebuilt table with the same object id, those of
// every partition with the partitions' own column positions (the 2005 to
// 2016 readers find a table's pages by them; without them only pages that
// carry the object id in their header are found, which no native user table
// has), counts its rows into recordCount, and appends it to the damaged-object
// list. An object id that names no table of the catalog and leads to no page
// gets an error line. Returns the list element, which keeps its address.
ObjectInfo& AddHandMadeTable(CTaskContext& task, ObjectInfo definition);

}  // namespace engine
