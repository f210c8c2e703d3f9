// The post phase of a task: reference matching or plain defaults, validation
// and, where set, the lost-table search, run on the data engine after it has
// built the damaged-object list. One implementation serves every version;
// what differs is said by PostPhase.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/row_extraction.h"
#include "engine/task_context.h"
#include "recovery/unplaced_tables.h"
#include "recovery/worked_out_positions.h"

namespace recovery {

// The fixed owner and name of a system base table.
struct SystemTableName {
  std::string_view owner;
  std::string_view name;  // empty: no system base table the engine reads
};

struct PostPhase {
  engine::CTaskContext& task;
  // Counts one object's rows into recordCount (and dataPageCount).
  std::function<void(engine::ObjectInfo&)> countRows;
  // 2005-2016: allocation units, computed column positions and the lost-table
  // search; false for 2000.
  bool allocationUnits = false;
  // What the headers of an object's data records say of its layout; for
  // checking computed column positions (none: they are not checked).
  std::function<engine::RecordShapes(const engine::ObjectInfo&)> recordShapes = {};
  // The order the records of the database's clustered tables hold their
  // columns in, for computing column positions.
  ClusteredColumnOrder clusteredColumnOrder = ClusteredColumnOrder::kEither;
  // Whether pages of a run key belong to an object, as its runs do: for
  // the lines of the pages the scan kept by key (free pages left out or read,
  // pages whose check word fails). None: those are not said.
  std::function<bool(const engine::ObjectInfo&, uint64_t key)> ownsKey = {};
  // Once the tables are counted: reads the free pages that the first
  // `ownObjects` tables fall short of their catalog counts by, and counts
  // those tables again (none: nothing is read).
  std::function<void(size_t ownObjects)> readFreePagesBelowCount = {};
  // 2005-2016: how the catalog places a table's pages (none: every table
  // counts as placed).
  std::function<TableStorage(const engine::ObjectInfo&)> storageOf = {};
  // The rows a system table lacks, as the other system tables and the
  // scan's pages show them, as its error line says it; empty when none
  // (none: not said).
  std::function<std::string(const engine::ObjectInfo&)> missingSystemRows = {};
  // The system base table the engine reads under an object id, for an
  // object whose object row is lost (none: every such object is named by
  // its id).
  std::function<SystemTableName(uint32_t objectId)> systemTableName = {};
  // Whether the object's object row is lost: it is known from its column
  // rows alone (none: every object named by its id lost it).
  std::function<bool(const engine::ObjectInfo&)> objectRowLost = {};
  // The owner id (2000: user; 2005-2016: schema) of an object of the damaged
  // catalog whose owner the catalog names by an id it lost the name of; none
  // when its owner is known (none: no owner is lost).
  std::function<std::optional<uint32_t>(const engine::ObjectInfo&)> lostOwnerId = {};
  // The null bits the data records of an object have clear, read from the
  // pages of its runs as its count reads them, until every one of `wanted`
  // is found or a stop is asked: for the catalog's column positions that
  // only the records' null bitmaps can judge (none: no null bitmap judges a
  // position).
  std::function<engine::ValuedNullBits(const engine::ObjectInfo&, const engine::ValuedNullBits& wanted)>
      valuedNullBits = {};
};

void RunPostPhase(const PostPhase& phase);

// The lines of every counted table, each table's together:
// - an error line when it lost something: pages and records its count
//   skipped because they failed a check and, for the first `ownObjects`
//   objects (those of the damaged catalog), rows found below the row count
//   their catalog records, or above it by more than the table's deleted
//   (ghost) records (engine::MoreRowsThanItsOwn);
// - an error line when its definition lacks columns (engine::FindMissingColumns;
//   tables of the damaged catalog);
// - an information line when it shows more rows than its catalog records
//   only by deleted ones (engine::DeletedRowsLine);
// - an error line when data pages of it that the PFS marks free were read
//   after all, with the PFS pages and why (free_pages.h);
// - an information line when the scan left out records of it on data pages
//   the PFS marks free, so the user knows the bytes are there;
// - an error line when pages of it fail their checksum or torn-page bits
//   (read as they are), whose number it keeps (ObjectInfo::checkWordPages);
// - for the system tables of the damaged catalog, the rows they lack as the
//   other system tables show them (PostPhase::missingSystemRows), in the
//   table's loss line;
// - an error line for each table of `unplaced` and each the lost-table
//   search (`search`) gave a unit (`found`), saying why and what the search
//   found (UnplacedTableLine).
// Pages read for a reason, or failing their check word, that no table owns
// are said by their key at the end.
void ReportTables(const PostPhase& phase, size_t ownObjects, const std::vector<UnplacedTable>& unplaced = {},
                  LostTableSearchRun search = LostTableSearchRun::kNotSet, const LostTablesFound& found = {});

// Names a table whose name was lost: a system base table the engine reads
// (PostPhase::systemTableName) by its fixed owner and name, as a system
// table; any other by its object id (decimal), marked as a lost-name table
// unless it is a system table (one built from the column rows of a system
// table's id), which stays one.
void NameByObjectId(const PostPhase& phase, engine::ObjectInfo& object);

// Defaults for a task without reference files: names from object ids, the
// user-table kind, owner "dbo", type names; every table's rows are counted.
void FinishWithoutReference(const PostPhase& phase);

// The error line of the tables listed under their object ids (kind
// kNameLost, NameByObjectId) because their object rows are lost
// (PostPhase::objectRowLost), with what a reference can do for them; empty
// when there is none.
std::string NamedByObjectIdLine(const PostPhase& phase);

// The objects of the first `ownObjects` whose owner's name the catalog lost
// (PostPhase::lostOwnerId), in list order.
std::vector<const engine::ObjectInfo*> ObjectsOfLostOwners(const PostPhase& phase, size_t ownObjects);

// The error line of the objects shown under the default owner "dbo"
// because their owner's name is lost and no reference gave it (`shown`, as
// ObjectsOfLostOwners gave them, less those a reference named): the owner
// ids, the first objects and how many, the shown names one of them shares
// with another object of the catalog (a read of such a name is refused),
// and what a reference can do for them; empty when there is none.
std::string LostOwnersLine(const PostPhase& phase, const std::vector<const engine::ObjectInfo*>& shown);

// Marks objects without a usable definition (kUnusable; a system object
// whose definition SQL Server keeps outside the data file becomes a system
// table instead), fills owners and type names, takes the column positions
// no record can have for lost (impossible_positions.h; kept in the table's
// impossiblePositions) and (2005-2016) computes missing column positions
// (WorkOutPositions). Gives the tables whose
// positions it computed, for FitWorkedOutPositions once their storage is
// known.
std::vector<WorkedOutTable> ValidateObjects(const PostPhase& phase);

// Gives columns without a known position (offset 0) a leaf offset, null-bitmap
// position and bit position from their types, in cid order. With
// `uniquifier` the first variable position is the uniquifier's.
void ComputeColumnOffsets(std::span<engine::ColumnInfo> columns, bool uniquifier = false);

}  // namespace recovery
