// Code pages of SQL Server collations, for the single-byte text (char,
// varchar, text) stored under them.
//
// The catalog records a column's collation as a 32-bit id (syscolumns at
// offset 38 in 2000, syscolpars at offset 23 in 2005-2016):
//
//   bits    meaning
//   0-9     Windows collation designator (8 = Latin1_General, ...)
//   10-11   not read (seen set on a column of an internal table)
//   12-17   comparison: 0x1000 case-insensitive, 0x2000 accent-insensitive,
//           0x4000 kana-insensitive, 0x8000 width-insensitive, 0x10000
//           binary, 0x20000 binary code point; they do not change the
//           code page
//   24-31   sort order id of an SQL collation (SQL_...), 0 for a Windows
//           collation
//
// Real files show it: SQL_Latin1_General_CP1_CI_AS is 0x3400D008 (sort
// order 52 over Latin1_General, case-, kana- and width-insensitive),
// Latin1_General_CI_AS 0xD008, Latin1_General_BIN 0x10008 (tests/engine/
// collation_test.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "engine/catalog.h"

namespace engine {

// The iconv name of the code page of a collation ("CP1252", ...); empty when
// the collation is none (0) or not one this table knows.
std::string CollationCodePage(uint32_t collationId);

// The code page to read the column's single-byte text with: its collation's,
// or empty (the setting, platform::AnsiCodePage) when it has none known.
inline std::string ColumnCodePage(const ColumnInfo& column) { return CollationCodePage(column.collationId); }

}  // namespace engine
