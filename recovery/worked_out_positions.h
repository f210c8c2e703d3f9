// Column positions worked out from column order, where the catalog's rows of
// column positions were lost (2005-2016), checked against the table's
// records. The catalog's positions stay as they are; a worked-out one is
// kept only where the records confirm it, and every other column is given
// no position (offset 0, hid 0: NULL in every row).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/catalog.h"
#include "engine/row_extraction.h"

namespace recovery {

// Where the catalog places a column: offset 0 when it does not.
struct CatalogPosition {
  int16_t offset = 0;
  uint32_t hid = 0;
  uint8_t bitposleaf = 0;
};

// A table whose column positions were worked out, and the positions its
// catalog gave its column slots before that (one per slot). The table is an
// element of the task's object list, which never moves its elements.
struct WorkedOutTable {
  engine::ObjectInfo* table = nullptr;
  std::vector<CatalogPosition> catalog;
};

// The positions the catalog gives the table's columns, one per slot.
std::vector<CatalogPosition> CatalogPositions(const engine::ObjectInfo& table);

// Works the table's positions out again under each form of uniquifier its
// index rows allow, keeps the layout its records fit best, keeps a
// worked-out position only where the records confirm it, and says what it
// found in table.workedOut. Without FixedVar records (none found, or all
// compressed) the positions stay as ComputeColumnOffsets gave them.
void FitWorkedOutPositions(engine::ObjectInfo& table, std::span<const CatalogPosition> catalog,
                           const engine::RecordShapes& shapes);

}  // namespace recovery
