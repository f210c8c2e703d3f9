// What every catalog engine does the same way, whatever the version: the run
// frame (scan, then parse the system tables), building the object list from
// the catalog rows the parse found, the post phase, and reading or counting
// an object's rows through the page-run index.
//
// A version's engine derives from CatalogBuilder and supplies only what
// differs between versions: its system tables and their handlers (which
// hand version-neutral catalog rows to AddObjectRow, AddColumnRow,
// AddOwnerName and AddTypeName), how a table finds its storage and row count
// (AttachStorage), and where a column lies in the record (PlaceColumn). The
// rest of the differences are the data in EngineVersion.
//
// Lifecycle: made by the task context for one file set; Run scans the files
// into kxd.tak and parses the system tables into the rows below;
// BuildObjects and BuildOrphanTables turn them into ObjectInfo records and
// empty them; Clear empties the rest; the damaged set's engine then stays in
// the context to read rows (ReadObjectRows) until the next task.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "engine/catalog_engine.h"
#include "engine/row_extraction.h"
#include "engine/task_context.h"
#include "recovery/engine_common.h"
#include "recovery/iam_claims.h"
#include "recovery/page_runs.h"
#include "recovery/unplaced_tables.h"
#include "recovery/worked_out_positions.h"

namespace recovery {

using engine::ColumnInfo;
using engine::NameBuffer;
using engine::ObjectInfo;

// Where the versions differ besides their system tables and handlers.
struct EngineVersion {
  int versionCode;
  // 2000 keys pages by object id; 2005-2016 by allocation unit, whose tables
  // then own allocation units, get computed column positions and take part
  // in the lost-table search.
  RunKeyKind keyKind;
  // The owner of the system tables: dbo in 2000, sys later.
  const char* systemTableOwner;
  bool allocationUnits() const { return keyKind == RunKeyKind::AllocUnit; }
};

class CatalogBuilder : public engine::CatalogEngine {
 public:
  // One object row of the catalog (sysobjects, sysschobjs).
  struct ObjectRow {
    uint16_t type = 0;
    uint32_t ownerId = 0;      // user id (2000) or schema id (2005-2016)
    uint32_t columnCount = 0;
    NameBuffer name;
    bool ghost = false;        // read from a deleted (ghost) record
  };

  void Run(RunMode mode) final;
  void BuildObjects(RunMode mode) final;
  void BuildOrphanTables() final;
  void Clear() final;
  void FinishObjects() final;
  // Reads or counts the rows of the object's runs.
  void ReadObjectRows(ObjectInfo& object, engine::RowReadCursor& cursor) final;
  int64_t RecordedFilePages(uint32_t fileId) const final;
  // Counts the object's rows into recordCount (and dataPageCount).
  void CountObjectRows(ObjectInfo& object);
  // What the headers of the records of the object's runs say of its layout.
  engine::RecordShapes ReadRecordShapes(const ObjectInfo& object);
  // The null bits the data records of the object's runs have clear, read
  // until every one of `wanted` is found (engine::CollectValuedNullBits).
  engine::ValuedNullBits ReadValuedNullBits(const ObjectInfo& object, const engine::ValuedNullBits& wanted);
  // Whether pages of run key `key` belong to the object, as its runs do.
  bool OwnsKey(const ObjectInfo& object, uint64_t key) const;
  // Reads the free pages of the first `ownObjects` tables that have fewer
  // rows than their catalogs count where those pages' records are no more
  // than the rows missing, and counts those tables again (free_pages.h).
  void ReadFreePagesBelowCount(size_t ownObjects);
  // How the catalog places the table's pages (2005-2016; 2000 places every
  // table by its object id).
  TableStorage StorageOf(const ObjectInfo& table);

  CTaskContext& task() const { return task_; }
  int versionCode() const { return version_.versionCode; }
  bool runFailed() const { return runFailed_; }

 protected:
  CatalogBuilder(CTaskContext& task, const EngineVersion& version);

  // --- the catalog rows, as the handlers find them --------------------------
  // The first row of an object id stands for it; a live row replaces a
  // deleted (ghost) one, and ghosts only fill gaps.
  void AddObjectRow(uint32_t objectId, ObjectRow row);
  // An object row of a kind the engine does not read (an internal table of
  // 2005): the object, if its column rows make a table, has its row all the
  // same.
  void AddUnreadObjectRow(uint32_t objectId);
  // Every column row is kept, in the order found.
  void AddColumnRow(uint32_t objectId, ColumnInfo column);
  // The first name of an owner id wins.
  void AddOwnerName(uint32_t ownerId, NameBuffer name);
  // The name of a type by user type id and system type; the first one wins.
  void AddTypeName(uint32_t userTypeId, uint8_t xtype, NameBuffer name);
  // The size in pages a file row records for a data file; the first row of
  // a file id wins.
  void AddFileSize(uint32_t fileId, int64_t pages);

  // A page as the catalog's allocation records name it: six bytes, the page
  // number (4) and the file id (2). 0:0 names no page.
  struct PagePointer {
    uint32_t pageId = 0;
    uint16_t fileId = 0;
    bool operator==(const PagePointer&) const = default;
  };
  // The pages the catalog's allocation records give to an allocation unit
  // (2005-2016) or a table (2000): its first data page, root page and first
  // IAM page. The first record of an owner wins.
  void AddAllocationPages(uint64_t owner, std::initializer_list<PagePointer> pages);

  // --- what the version supplies ------------------------------------------
  // Hands the records of the version's system tables to their handlers:
  // those of kxd.tak's runs, or with `only` those of these runs.
  virtual void ParseSystemTables(RunMode mode, const std::vector<PageRunRecord>* only = nullptr) = 0;
  // The name of the version's system table of this object id whose records
  // the parse reads (its dispatch table's); empty when none.
  virtual std::string_view ParsedSystemTableName(uint32_t objectId) const = 0;
  // Catalog row count, rowset and allocation units of a table (or, for a
  // table without a name, the name its storage row gives).
  virtual void AttachStorage(ObjectInfo& table) const = 0;
  // Whether the catalog holds a storage row of the object: a sysindexes row
  // of index 0 or 1 (2000), a rowset (2005-2016).
  virtual bool HasCatalogStorage(uint32_t objectId) const = 0;
  // Whether the catalog's index rows name the object (2005-2016: the
  // index-column rows; only a table has an index or statistics). Between
  // the parse and Clear.
  virtual bool HasIndexRows(uint32_t /*objectId*/) const { return false; }
  // hid, offset and bit position of a column placed in the table's slots.
  virtual void PlaceColumn(const ObjectInfo& table, ColumnInfo& column) const = 0;
  // Once the table's columns are placed: the column positions of its other
  // partitions where they are not the table's (engine::PartitionInfo).
  virtual void PlacePartitionColumns(ObjectInfo& /*table*/) const {}
  // The columns the catalog records as dropped from the table's records
  // (ObjectInfo::droppedColumns).
  virtual void PlaceDroppedColumns(ObjectInfo& /*table*/) const {}
  // The column ids the catalog's column-position rows of the table's first
  // partition place, dropped columns not included (ObjectInfo::positionedColumnIds).
  virtual std::vector<uint32_t> PositionedColumnIds(const ObjectInfo& /*table*/) const { return {}; }
  // The system tables that lack rows the other system tables (or the
  // scan's pages, `runs`) name in them, by object id, with what names them
  // as the table's error line says it (2005-2016: sysrowsets and
  // sysallocunits, which link tables to their pages). Between the parse and
  // Clear.
  virtual std::map<uint32_t, std::string> MissingSystemRows(std::span<const PageRunRecord> /*runs*/) const {
    return {};
  }
  // Empties the version's own system-table rows.
  virtual void ClearSystemTables() = 0;

 private:
  ObjectInfo& Append(ObjectInfo&& object, RunMode mode);
  // Where the catalog rows parsed leave the catalog without objects, a
  // user object without its object row, or a user table without columns.
  struct CatalogGaps {
    bool noObjects = false;
    std::vector<uint32_t> withoutObjectRow;  // user objects known from column rows alone
    std::vector<uint32_t> withoutColumns;    // user tables whose object rows give columns and none is found
    bool Any() const { return noObjects || !withoutObjectRow.empty() || !withoutColumns.empty(); }
  };
  CatalogGaps FindCatalogGaps() const;
  // Whether the rows parsed now fill one of `gaps`.
  bool FillsGap(const CatalogGaps& gaps) const;
  // Reads the system tables' free pages (free_pages.h) where the records on
  // them fill a gap the catalog rows parsed leave, and parses again.
  void ReadFreeCatalogPages(RunMode mode);
  uint32_t HighestColumnId(uint32_t objectId) const;
  // Whether the column rows of an object are a table's, where nothing else
  // says so (no object row, no storage found): one places its column in a
  // record (2000: the syscolumns offset; those of views, procedures and
  // functions place none), or the catalog's index rows name the object.
  bool ColumnRowsOfATable(uint32_t objectId) const;
  // Marks a table of the damaged set whose count row AttachStorage did not
  // find (ObjectInfo::catalogCountLost).
  void NoteLostCount(ObjectInfo& table, RunMode mode) const;
  void PlaceColumnRows(ObjectInfo& object);
  // How the database's clustered tables order their columns, as its boot
  // page says; kEither when it says nothing.
  ClusteredColumnOrder DatabaseColumnOrder() const;
  // Positions in runIndex_ of the runs the object's rows are read from.
  std::vector<uint32_t> RunPositions(const ObjectInfo& object) const;
  // Hands the object's runs to `read` in turn, until a stop is asked or
  // `read` returns false; none when the run index cannot be loaded.
  void ForEachRunOf(const ObjectInfo& object, const std::function<bool(const PageRunRecord&)>& read);
  // Whether the object has storage of its own: a storage row in the catalog
  // or data pages the row reader finds by its id.
  bool HasStorage(const ObjectInfo& object);
  // How many of the pages the catalog's allocation records give to the
  // object are no page at all (zeroed, foreign bytes, a page id that is not
  // its place), and, its count row lost, of those its sound IAM pages give
  // it are no page of it: pages its runs (`positions`) never reach, so that
  // the read of the runs cannot count them. One look at each page outside
  // the runs; its IAM pages that fail their check give none and are listed.
  struct LostPages {
    int64_t pages = 0;
    std::vector<engine::DamagedIamPage> damagedIamPages;
  };
  LostPages LostAllocationPages(const ObjectInfo& object, const std::vector<uint32_t>& positions) const;
  // Whether the IAM pages of `unit` give the object's data pages: those of
  // its heap or clustered index.
  bool IamGivesItsRows(uint64_t unit, const ObjectInfo& object) const;
  // What the IAM pages of `unit` give it, gathered at the first ask.
  const IamClaims& ClaimsOf(uint64_t unit) const;

  CTaskContext& task_;
  const EngineVersion version_;
  std::list<PageRunRecord> pendingRuns_;
  PageRunIndex runIndex_;
  bool runFailed_ = false;

  std::map<uint32_t, ObjectRow> objectRows_;                     // object id -> its row
  std::set<uint32_t> unreadObjectRows_;                          // ids of object rows of kinds not read
  std::multimap<uint32_t, ColumnInfo> columnRows_;                // object id -> column rows, in the order found
  std::map<uint32_t, NameBuffer> ownerNames_;                     // owner id -> name
  std::map<std::pair<uint32_t, uint8_t>, NameBuffer> typeNames_;  // (user type id, system type) -> name
  std::set<uint32_t> moduleObjectIds_;  // ids of the views, procedures, functions and triggers built
  // Tables of the damaged set built from an object row without a column
  // count: their column rows are placed by BuildOrphanTables.
  std::map<uint32_t, ObjectInfo*> tablesWithoutColumns_;
  std::map<uint32_t, int64_t> filePages_;  // data file id -> size in pages, from the catalog's file rows
  // Allocation unit (2005-2016) or object id (2000) -> the pages its
  // allocation records name. Kept after Clear, like the run index, for the
  // row reads of the task.
  std::map<uint64_t, std::vector<PagePointer>> allocationPages_;
  // Allocation unit -> what the damaged set's IAM pages give it; gathered
  // once a task, where a table whose count row is lost asks.
  mutable std::map<uint64_t, IamClaims> iamClaims_;
  // The damaged catalog's system tables that lack rows (MissingSystemRows),
  // found by the run, said by the post phase.
  std::map<uint32_t, std::string> missingSystemRows_;
  // The tables of the damaged set built from column rows whose object row
  // is lost (no row of any kind found), for the post phase.
  std::set<uint32_t> lostObjectRows_;
  // The objects of the damaged set whose owner id no owner row names (nor
  // is one of the fixed ids): object id -> owner id, for the post phase.
  std::map<uint32_t, uint32_t> lostOwners_;
};

}  // namespace recovery
