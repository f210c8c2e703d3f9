// In-memory form of a rebuilt database catalog: objects, their columns, and
// the user-defined types found on the way.
//
// Catalog names (object, owner, column and type names) are the UTF-16LE bytes
// found in the catalog rows, without terminator, compared byte by byte. A
// NameBuffer owns its bytes; its length is its size. Buffers move from the
// engines' containers into an ObjectInfo and are released exactly once, by
// whoever holds them last (vector ownership makes this automatic).
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/iam_page.h"

namespace engine {

using NameBuffer = std::vector<uint8_t>;

// Object kinds: two ASCII characters of the catalog's type column read as a
// little-endian word, plus two marks of the post phase.
enum ObjectTypeCode : uint16_t {
  kObjectNotSet = 0,
  kUserTable = 0x2055,        // 'U '
  kSystemTable = 0x2053,      // 'S '
  kInternalTable = 0x5449,    // 'IT'
  kView = 0x2056,             // 'V '
  kProcedure = 0x2050,        // 'P '
  kScalarFunction = 0x4E46,   // 'FN'
  kTrigger = 0x5254,          // 'TR'
  kNameLost = 0xFFFE,         // a table whose name was lost
  kUnusable = 0xFFFF,         // an object without a usable definition
};

// Object ids below this are the system tables' (sysobjects 1 ... in SQL
// Server 2000, the system base tables of 2005 and later); user objects,
// views and procedures have larger ids.
inline constexpr uint32_t kFirstUserObjectId = 100;

// True for the module kinds (view, procedure, function, trigger): objects
// without columns whose text has a position (ObjectInfo::moduleTextPosition).
inline bool IsModuleKind(uint16_t type) {
  return type == kView || type == kProcedure || type == kScalarFunction || type == kTrigger;
}

struct ColumnInfo {
  uint32_t hid = 0;        // 1-based null-bitmap position; 0 = unknown (reads as NULL)
  uint32_t cid = 0;        // 1-based column id; slot in ObjectInfo::columns is cid - 1
  uint8_t xtype = 0;       // system type id
  uint32_t utype = 0;      // user type id as the catalog records it
  uint16_t length = 0;     // maximum length in bytes; 0xFFFF = max
  uint8_t prec = 0;
  uint8_t scale = 0;
  uint32_t status = 0;     // catalog status bits; bit 0 = NOT NULL
  int16_t offset = 0;      // >= 0: fixed offset in the record; -k: k-th variable column
  uint8_t bitposleaf = 0;  // bit position of a bit column inside its byte
  uint32_t collationId = 0;  // collation of a character column as the catalog records it; 0 = none known
  NameBuffer name;         // UTF-16LE, no terminator
  NameBuffer type;         // type name, UTF-16LE; empty = the slot holds no usable column

  bool IsUsable() const { return !type.empty(); }
};

// Where a column lies in the records of one partition of its table: the
// ColumnInfo fields of that name, by column id.
struct ColumnPosition {
  uint32_t cid = 0;
  uint32_t hid = 0;
  int16_t offset = 0;
  uint8_t bitposleaf = 0;
};

// Where the column lies.
inline ColumnPosition PositionOf(const ColumnInfo& column) {
  return {column.cid, column.hid, column.offset, column.bitposleaf};
}
// Puts the column at `position` (its hid, offset and bit position; the
// column keeps its cid).
inline void SetPosition(ColumnInfo& column, const ColumnPosition& position) {
  column.hid = position.hid;
  column.offset = position.offset;
  column.bitposleaf = position.bitposleaf;
}

// A column the records of a table still hold though the table no longer
// lists it: dropped, or left behind when its type was changed (2008-2016: a
// sysrscols row of the table's rowset marked dropped). The records keep its
// null bit and its bytes until the table is rebuilt.
struct DroppedColumn {
  uint32_t hid = 0;      // its null bit
  int16_t offset = 0;    // >= 0: its offset in the fixed part; -k: the k-th variable column
  uint16_t length = 0;   // its bytes in the fixed part; 0 where its type does not say
};

// One partition of a table (2005-2016): a sysrowsets row of its heap or
// clustered index. A table that was never split has one, partition 1.
struct PartitionInfo {
  int64_t rowsetId = 0;
  uint32_t number = 0;              // partition number as sysrowsets records it
  int64_t catalogRowCount = 0;      // rows sysrowsets records for the partition
  std::vector<int64_t> allocUnits;  // its allocation units, as sysallocunits links them
  // Which column positions its records are decoded with. A column added or
  // dropped after a partition was written (and the partition not rebuilt
  // with the others) leaves its records laid out otherwise than the table's
  // first partition, whose positions the table's columns hold.
  enum class Layout : uint8_t {
    kTable,    // the table's columns (also when its catalog rows place no column)
    kOwn,      // the table's columns at `positions`
    kUnknown,  // they differ from the table's and not all are known: its records
               // are not decoded, its pages count as skipped
  };
  Layout layout = Layout::kTable;
  std::vector<ColumnPosition> positions;  // kOwn: of every column its catalog rows place
};

// Whether a table's records carry the uniquifier of a non-unique clustered
// index (a hidden variable column, the first one), as the catalog's index
// rows say (2005-2016).
enum class Uniquifier : uint8_t { kNotKnown, kAbsent, kPresent };

// What a data record holds, as its header says.
struct RecordShape {
  uint32_t columns = 0;    // column count
  uint32_t fixedEnd = 0;   // end of the fixed part (the record's 4-byte header included)
  uint32_t variables = 0;  // variable columns
};

// Column positions worked out from column order because the catalog's rows
// of column positions were lost (2005-2016), and what the table's records
// said of them. Such positions are never certain: two columns of one length
// may have traded places in the record, which no record can show.
struct WorkedOutPositions {
  bool used = false;
  bool misfit = false;           // the records do not fit the worked-out layout
  bool valuesTooLong = false;    // a variable column's place holds values longer than the column allows
  RecordShape records;           // the widest record: most columns, its fixed part, most variable columns
  RecordShape workedOut;         // a record as the worked-out positions lay it out
  uint32_t uncertainColumns = 0; // columns whose place the records do not confirm: NULL in every row
};

// A column position the catalog gives that no record of the table can have:
// a damaged catalog field. The column is not read there; the post phase
// takes its position for lost (ColumnInfo offset 0, hid 0): worked out from
// the records where the engine can (2005-2016), NULL in every row where it
// cannot. A partition's own position that fails (PartitionInfo::positions)
// reads as NULL in that partition's records.
struct ImpossiblePosition {
  enum class Why : uint8_t {
    kInRecordHeader,  // a fixed offset inside the record's 4-byte header
    kOverlaps,        // fixed bytes that another column's overlap, or a variable index another column has
    kPastColumns,     // a variable index past the column count of every record that holds the column
    kPastVariables,   // a variable index no record's offset array reaches, though a null bitmap gives it a value
  };
  uint32_t cid = 0;
  bool ofPartition = false;  // a partition's own position (else the table's)
  uint32_t partition = 0;    // that partition's number
  int16_t offset = 0;        // the position the catalog gives
  Why why = Why::kInRecordHeader;
  // kOverlaps: the other column's cid; kPastColumns: the most columns a
  // record holds; kPastVariables: the most variable columns one holds.
  uint32_t other = 0;
};

struct ObjectInfo {
  uint32_t objectId = 0;
  uint16_t type = kObjectNotSet;   // ObjectTypeCode
  NameBuffer name;                 // UTF-16LE; empty = no name
  NameBuffer owner;                // UTF-16LE; empty = no owner known (shown as "dbo")
  int64_t rowsetId = 0;
  int64_t recordCount = 0;         // tables: counted records; modules: see moduleTextPosition()
  int64_t catalogRowCount = -1;    // row count the catalog records; -1 when none
  // A table of the damaged catalog whose row-count row is lost (2000: its
  // sysindexes row of index 0 or 1; 2005-2016: its sysrowsets rows): its
  // rows found cannot be held against a count, so it is never shown as
  // complete.
  bool catalogCountLost = false;
  int64_t dataPageCount = 0;       // page positions visited by the last count
  // Pages and records the last count passed over because they failed a check
  // (RowReadCursor says which); 0 until counted.
  int64_t skippedPages = 0;
  int64_t skippedRecords = 0;
  // Of skippedPages, the pages its catalog's allocation records and (its
  // count row lost) its IAM pages give it that none of its runs holds and
  // that are no page of it; -1 until a count has looked. A read that starts
  // the table says them again without looking again.
  int64_t lostAllocationPages = -1;
  // Its IAM pages that fail their check, as the last count found them where
  // its count row is lost: they give it no page, and its line says so.
  std::vector<DamagedIamPage> damagedIamPages;
  // Of the records the last count found, the ghost data records (rows
  // deleted since, counted as rows), and the most columns and the most
  // variable columns a data record holds (0 when none was found).
  int64_t ghostRecords = 0;
  uint32_t recordColumns = 0;
  uint32_t recordVariables = 0;
  // Pages of it whose checksum or torn-page bits fail, as the scan found
  // them (read as they are: their values may be changed); set with the
  // table's lines when the task opens.
  int64_t checkWordPages = 0;
  std::vector<ColumnInfo> columns; // slot i is the column with cid i + 1
  std::list<int64_t> allocUnits;   // allocation units holding the in-row data (2005-2016)
  // Allocation units holding its values kept outside its rows: large-value
  // and row-overflow pages (2005-2016).
  std::vector<int64_t> valueUnits;
  // The columns the catalog records as dropped from its first partition's records.
  std::vector<DroppedColumn> droppedColumns;
  // The column ids (ascending) that the catalog's column-position rows of
  // its first partition place in its records, dropped columns not included
  // (2005-2016; empty for 2000 and where those rows are lost). A column
  // placed there without a column row of its own lost its definition.
  std::vector<uint32_t> positionedColumnIds;
  // 2005-2016: every partition of the heap or clustered index, by partition
  // number; allocUnits holds the units of all of them. Empty for 2000.
  std::vector<PartitionInfo> partitions;
  Uniquifier uniquifier = Uniquifier::kNotKnown;
  // The columns of the clustered index's key, by column id in key order, as
  // the catalog's index-column rows give them (2005-2016); empty for a heap.
  // Not known (clusteredKeyKnown false) when those rows are lost or out of
  // step, or nothing says whether the table is a heap.
  std::vector<uint32_t> clusteredKey;
  bool clusteredKeyKnown = false;
  WorkedOutPositions workedOut;
  // Column positions of its catalog that no record can have, in column order
  // (the table's, then each partition's); empty for an intact catalog.
  std::vector<ImpossiblePosition> impossiblePositions;

  int32_t columnCount() const { return static_cast<int32_t>(columns.size()); }
  // A module (view, procedure, function, trigger) has no rows to count: its
  // recordCount holds the position of its text in kxd.script instead
  // (kNoModuleText when none was stored), which is the key its object-tree
  // item shows.
  int64_t moduleTextPosition() const { return recordCount; }
  void SetModuleTextPosition(int64_t position) { recordCount = position; }
};

// Releases what the object owns (name, owner, columns, allocation units,
// dropped columns, partitions) and keeps its id, kind and counts. Harmless when applied twice.
void FreeObjectInfo(ObjectInfo& object);

// The table's partition whose rowset is `rowsetId`; null when none is.
const PartitionInfo* PartitionOfRowset(const ObjectInfo& table, int64_t rowsetId);

// The table as the records of one of its partitions hold it: a copy whose
// columns lie at the partition's own positions (Layout::kOwn; a column the
// partition does not place keeps the table's), or a plain copy.
ObjectInfo TableAsPartitionHoldsIt(const ObjectInfo& table, const PartitionInfo& partition);

// The columns a table's definition lacks, as the catalog and the records
// show them: the ids of columns the column-position rows place whose column
// row is lost (2005-2016), or the empty slots below the column count of its
// object row (2000, where a column's row is both); and the columns its
// records hold when they hold more than the definition can account for: its
// column count, the highest null bit of its columns and of those the catalog
// records as dropped, and a uniquifier; where the catalog lost the columns'
// places, the highest column it lists (not for a system table, whose
// definition is the server's own). A slot left empty that the catalog does
// not place holds a dropped column (SQL Server keeps the highest column id
// it gave, and never gives a dropped column's id again); where the catalog
// lost the places (2005-2016), such a slot may be either and is said as
// such.
struct MissingColumns {
  std::vector<uint32_t> ids;
  // 2005-2016 where the catalog lost the columns' places too: the ids up to
  // the column count of its object row that no column row defines, lost or
  // dropped (nothing tells which).
  std::vector<uint32_t> undefinedIds;
  uint32_t recordColumns = 0;      // 0: the records hold no more than the definition can
  uint32_t definitionColumns = 0;  // the most columns a record of the definition holds
  bool any() const { return !ids.empty() || !undefinedIds.empty() || recordColumns > 0; }
};
// `columnIdsAreNullBits`: SQL Server 2000, whose catalog keeps no
// column-position rows apart from the column rows.
MissingColumns FindMissingColumns(const ObjectInfo& table, bool columnIdsAreNullBits);

// How many columns a record of the table holds at the most, as its
// definition accounts for them (MissingColumns above), without and with
// the uniquifier of a clustered index that may not be unique.
uint32_t DefinitionColumns(const ObjectInfo& table, bool columnIdsAreNullBits);
uint32_t MostRecordColumns(const ObjectInfo& table, bool columnIdsAreNullBits);

// The error line of a table whose definition lacks columns; empty when it
// lacks none.
std::string MissingColumnsLine(const ObjectInfo& table, const MissingColumns& missing);

// A table none of whose rows was found while its catalog counts some, or
// lost the row that counts them: nothing says it is empty, and the object
// tree lists it among the damaged tables.
bool NoneOfItsRowsFound(const ObjectInfo& table);

// The owner shown for an object whose owner is not known.
inline constexpr const char* kDefaultOwner = "dbo";

// The object's owner as text; kDefaultOwner when it has none.
std::string OwnerText(const ObjectInfo& object);
// "owner.name" as text, the owner as OwnerText gives it.
std::string QualifiedName(const ObjectInfo& object);
// The names of the columns that hold values (those with a type), in slot
// order: the headers of a list of the table's rows.
std::vector<std::string> UsableColumnNames(const ObjectInfo& object);

// A list with stable element addresses: the object tree and the log reader
// refer to a table by its element.
using ObjectList = std::list<ObjectInfo>;

struct UserTypeInfo {
  std::string baseTypeName;  // UTF-8
  std::string typeName;      // UTF-8
  uint32_t status = 0;
  uint8_t xtype = 0;
  uint8_t prec = 0;
  uint8_t scale = 0;
  uint16_t length = 0;
};

// The object tree refers to an entry by its address: elements never move.
using UserTypeList = std::list<UserTypeInfo>;

}  // namespace engine
