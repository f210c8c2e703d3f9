// Tables whose pages the catalog cannot place (SQL Server 2005 to 2016): a
// table to which the catalog links no allocation unit (its sysallocunits
// rows, or its rowsets', are lost), a partition of one without a unit, or a
// unit that leads to no page (its id in sysallocunits damaged: its pages
// carry another key). Such a table shows no row of those units, whatever its
// catalog counts, so it is named in an error line with the reason, and the
// lost-table search looks for its rows; the line then says what the search
// found. A table the search gave a unit for another reason (its own units
// hold none of its rows) is named too: rows placed by their fit alone are
// never certain to be the table's.
//
// And the system tables that link tables to their pages (sysrowsets,
// sysallocunits): one that lacks rows the other system tables, or the
// scan's pages, name in it is said with its count, also where no catalog
// row count is left to compare with (CatalogBuilder::MissingSystemRows).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "recovery/lost_tables.h"

namespace recovery {

struct PostPhase;

// How the catalog leaves a table without its pages.
enum class Unplaced : uint8_t {
  kPlaced,        // its units lead to pages, or its pages carry its object id
  kNoUnit,        // no allocation unit is linked to the rowsets the catalog names for it
  kNoRowset,      // the catalog names no rowset of it either (sysidxstats, sysrowsets)
  kUnitsMissing,  // partitionsWithoutUnits, unitsWithoutPages
};

struct TableStorage {
  Unplaced how = Unplaced::kPlaced;
  // kUnitsMissing: its partitions (by partition number) to which the catalog
  // links no unit, and its units of which no data page was found while the
  // pages their sysallocunits rows name are whole.
  std::vector<uint32_t> partitionsWithoutUnits;
  std::vector<int64_t> unitsWithoutPages;
};

// A table the catalog cannot place, as it was before the lost-table search.
struct UnplacedTable {
  engine::ObjectInfo* table;
  TableStorage storage;
};

// The tables of the damaged catalog that the catalog cannot place, in list
// order (PostPhase::storageOf); no object without a usable definition,
// whose rows cannot be read.
std::vector<UnplacedTable> FindUnplacedTables(const PostPhase& phase);

// The units the catalog links that lead to no page: the lost-table search
// looks for the rows of their partitions as of partitions without units.
std::set<int64_t> UnitsWithoutPages(const std::vector<UnplacedTable>& unplaced);

// Whether the lost-table search ran over the task's tables.
enum class LostTableSearchRun : uint8_t { kNotSet, kDone, kStopped };

// The error line of a table once the lost-table search is over (`found`:
// the tables it looked for and the units it gave them), saying why the
// catalog cannot place it (`storage`) and what the search found; empty for
// a table the catalog places and the search gave nothing, and for a system
// table without units the search gave nothing (its pages carry its object
// id, and the system table that lost its units says so).
std::string UnplacedTableLine(const engine::ObjectInfo& table, const TableStorage& storage, LostTableSearchRun search,
                              const LostTablesFound& found);

// The table's loss line (RowLossLine, may be empty) with the rows the
// system table lacks as the other system tables show them (`lacked`, the
// text PostPhase::missingSystemRows gives; empty: the line as it is).
std::string WithMissingSystemRows(const engine::ObjectInfo& table, const std::string& lossLine,
                                  const std::string& lacked);

}  // namespace recovery
