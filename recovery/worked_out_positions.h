// Column positions worked out from the order the records hold the columns
// in, where the catalog's rows of column positions were lost (2005-2016),
// checked against the table's records. The catalog's positions stay as they
// are; a worked-out one is kept only where the records confirm it, and every
// other column is given no position (offset 0, hid 0: NULL in every row).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/catalog.h"
#include "engine/row_extraction.h"

namespace recovery {

// Where the catalog places a column: offset 0 when it does not.
using CatalogPosition = engine::ColumnPosition;

// A table whose column positions were worked out, and the positions its
// catalog gave its column slots before that (one per slot). The table is an
// element of the task's object list, which never moves its elements.
struct WorkedOutTable {
  engine::ObjectInfo* table = nullptr;
  std::vector<CatalogPosition> catalog;
};

// The order in which the records of a database's clustered tables hold
// their columns, as the version of SQL Server that created the database
// says (its boot page).
enum class ClusteredColumnOrder : uint8_t {
  // Created by SQL Server 2005 or later: every clustered table holds the
  // columns of its key first.
  kKeyFirst,
  // Created by an earlier version and upgraded, or not known: the tables
  // made before the upgrade hold their columns in column order, the others
  // their key first.
  kEither,
};

// The order of a database whose boot page gives the version word
// `versionWord` and the version word of the server that created it,
// `createdVersionWord`.
ClusteredColumnOrder ClusteredColumnOrderOf(uint16_t versionWord, uint16_t createdVersionWord);

// The positions the catalog gives the table's columns, one per slot.
std::vector<CatalogPosition> CatalogPositions(const engine::ObjectInfo& table);

// Gives the columns without a position (ComputeColumnOffsets) the places
// the records are first taken to hold them in: key first in a database of
// kKeyFirst where the table's key is known (the uniquifier then counted as
// a column), else column order; with the uniquifier where the index rows
// say the clustered index is not unique.
void WorkOutPositions(engine::ObjectInfo& table, ClusteredColumnOrder order);

// Works the table's positions out again in each order and under each form
// of uniquifier the database and the index rows allow, keeps the layout its
// records fit best, keeps a worked-out position only where the records
// confirm it, and says what it found in table.workedOut. Without FixedVar
// records (none found, or all compressed) the positions stay as
// WorkOutPositions gave them.
void FitWorkedOutPositions(engine::ObjectInfo& table, std::span<const CatalogPosition> catalog,
                           const engine::RecordShapes& shapes, ClusteredColumnOrder order);

}  // namespace recovery
