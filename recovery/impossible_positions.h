// Column positions of a catalog that no record of their table can have: a
// damaged catalog field (a syscolumns xoffset, a sysrscols offset), never a
// place to read a value from.
//
// A record holds its fixed columns from byte 4 on, behind the 4-byte header,
// each in bytes of its own (bit columns share theirs, eight to a byte), and
// its variable columns each at one place of its offset array, which holds at
// most as many entries as the record has columns (one more where a
// uniquifier is left out of the column count, as SQL Server 2000 made such
// tables). So a position fails:
//   - a fixed offset 1 to 3 (0 is no position: a computed or sparse column);
//   - fixed bytes that another column's overlap (not a bit column's byte
//     shared with other bit columns), or a variable index another column has
//     too: where one column overlaps more columns than any other it is the
//     damaged one, else (two that overlap only each other) neither is known
//     sound;
//   - a variable index past the column count of every record that holds the
//     column (its null bit within the record's columns) plus one;
//   - a variable index that no record's offset array reaches while the null
//     bitmap of a record that holds the column gives it a value (trailing
//     NULL variable columns are left out of the array, values are not).
// Sound layouts pass: dropped columns leave gaps in the positions (a
// variable index may pass the count of the columns the table still has),
// a column added later is missing from older records (its null bit is past
// their column count), and computed and sparse columns have no position.
#pragma once

#include <vector>

#include "engine/catalog.h"
#include "engine/row_extraction.h"

namespace recovery {

// The positions of the table's columns that no record can have, as the
// definition and the count's figures of its records (recordColumns,
// recordVariables) show them, and, given `valued` (the null bits its records
// have clear), as their null bitmaps do.
std::vector<engine::ImpossiblePosition> ImpossiblePositions(const engine::ObjectInfo& table,
                                                            const engine::ValuedNullBits* valued);

// The null bits of the columns whose positions only the null bitmaps of the
// table's records decide, the count's figures leaving them open: a variable
// index past the most variable columns a record holds (as a sound table's
// last variable columns have when they are NULL in every record). Empty when
// some record's offset array reaches every variable index: no record need
// then be read.
engine::ValuedNullBits NullBitsInDoubt(const engine::ObjectInfo& table);

// The positions of a partition laid out on its own (Layout::kOwn) that no
// record can have, by its definition alone (the table's columns at the
// partition's positions).
std::vector<engine::ImpossiblePosition> ImpossiblePartitionPositions(const engine::ObjectInfo& table,
                                                                     const engine::PartitionInfo& partition);

}  // namespace recovery
