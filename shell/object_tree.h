// Texts of the object tree's items and the numbers they carry.
//
// Every item under a category stands for one object, module or user type and
// carries a bracketed decimal number that the handlers read back:
//   table   "owner.name [N] (COUNT Record)"  N = the object's index in the
//                                            task's object list
//   module  "owner.name [KEY]"               KEY = position of its text
//   type    "dbo.name [N]"                   N = the entry's index in the
//                                            task's user-type list
// An index is looked up with a bounds check against the lists of the tree
// fill that made it, so a stale or typed number never reaches freed memory.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "shell/main_frame.h"

namespace shell {

// The category of an object's item; none for kinds without one. A user or
// internal table goes under 空表 only when it is empty by its catalog too: one
// whose catalog counts rows, none of which could be read, or whose count row
// is lost and of which no row was found, is a damaged table (its kind
// stays); so is a table listed by its object id (隐藏对象) of which no row
// was found where its catalog counts some or lost its count row.
std::optional<TreeCategory> CategoryOfObject(const engine::ObjectInfo& object);
bool IsTableCategory(TreeCategory c);
bool IsModuleCategory(TreeCategory c);

// "owner.name [ref] (count Record)" for tables, "owner.name [key]" for modules
// (the key being the position of the module's text); an empty owner shows as "dbo".
std::string ObjectItemText(const engine::ObjectInfo& object, int64_t reference);
// "dbo.name [ref]".
std::string UserTypeItemText(const engine::UserTypeInfo& type, int64_t reference);

// The number between the last '[' of the text and the ']' after it, read as
// a decimal integer (leading blanks and sign allowed, stops at the first
// non-digit); none when the text has no such brackets.
std::optional<int64_t> ParseItemReference(const std::string& text);

// The information line for a selected table under 损坏表: its rows cannot be
// read, and the error lines the task sent about it (which start with its
// bracketed name) say why.
std::string UnreadableTableLine(const engine::ObjectInfo& table);

// The statistics line of the ten counters, in the order of TreeCategory.
std::string StatisticsLine(const int64_t (&counters)[kTreeCategoryCount]);

// --- sorting and finding (the texts above) -----------------------------------

// The name part of an item text: after its first '.' up to, not including,
// its last '[' (so with the blank before the bracket), lower-cased; none when
// the text is empty or has no '.' or no '[', when its first '.' stands at
// position 0, or when its last '[' does not come after its first '.'.
std::optional<QString> ItemNameKey(const QString& text);
// The record count of a table item's text: between its last '(' and its last
// ' ', read as a decimal number; none when either is missing, at position 0,
// or the ' ' does not come after the '('.
std::optional<int64_t> ItemCountKey(const QString& text);

enum class TreeSort { kByName, kByRecordCount };
// The order of items with these texts after a sort: positions into `texts`
// in key order; texts without a key are left out; equal keys keep their
// previous order. Names compare as UTF-16 code units.
std::vector<int> SortedOrder(const QStringList& texts, TreeSort sort);

}  // namespace shell
