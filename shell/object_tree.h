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

#include <cstdint>
#include <optional>
#include <string>

#include "engine/catalog.h"
#include "shell/main_frame.h"

namespace shell {

// The category of an object's item; none for kinds without one.
std::optional<TreeCategory> CategoryOfObject(const engine::ObjectInfo& object);
bool IsTableCategory(TreeCategory c);
bool IsModuleCategory(TreeCategory c);

// "owner.name [ref] (count Record)" for tables, "owner.name [key]" for modules
// (the key being the object's recordCount); an empty owner shows as "dbo".
std::string ObjectItemText(const engine::ObjectInfo& object, int64_t reference);
// "dbo.name [ref]".
std::string UserTypeItemText(const engine::UserTypeInfo& type, int64_t reference);

// The number between the last '[' of the text and the ']' after it, read as
// a decimal integer (leading blanks and sign allowed, stops at the first
// non-digit); none when the text has no such brackets.
std::optional<int64_t> ParseItemReference(const std::string& text);

// The statistics line of the ten counters, in the order of TreeCategory.
std::string StatisticsLine(const int64_t (&counters)[kTreeCategoryCount]);

}  // namespace shell
