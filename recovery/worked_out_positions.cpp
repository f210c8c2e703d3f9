// What the records of a table say of column positions worked out from the
// order in which the records hold the columns.
//
// That order: a table made by SQL Server 2005 or later with a clustered
// index holds the columns of its key first, in key order, then every other
// column in column-id order; a heap holds them in column-id order. A table
// made by SQL Server 2000 or earlier keeps column-id order when its database
// is upgraded, and so do the system base tables (object ids below 100) of
// every version. The key is read from the catalog's index-column rows
// (sysiscols), the version that created the database from its boot page.
// On the real files of 2005 to 2022, for every table with a clustered index,
// this gives the positions of the intact catalog: key first for every user
// and internal table of a database made by 2005 or later (pubs 2008 and 2014:
// employee, clustered on lname, fname, minit, and sales; aspnetdb: four
// tables; the tables of the other files have their key first in column order
// too) and for pubs 2005's sysdiagrams (made after that database was
// upgraded from SQL Server 2000), column order for pubs 2005's employee and
// sales (made by 2000) and for every system base table (86 of them have a key
// that does not lead, as sysrscols, clustered on columns 1 and 3); the tables
// it does not reproduce are those whose columns were dropped or altered
// (below). Below, a column's id means its place in that order: the key's
// columns take 1 to k, the others k + 1 on in column-id order, an id no
// listed column has (a gap) included.
//
// A record laid out in that order holds: the fixed columns from offset 4 on
// (bit columns eight to a byte, the byte taken where the first of them
// comes), the variable columns from variable position 1 on, and one null bit
// per column, the column's hid. A non-unique clustered index adds its
// uniquifier before them all: the first variable column, 0 bytes for the
// first row of a key and 4 for the others. A table that holds its key first
// counts it as column 1 (it takes null bit 1, every column's hid is one
// higher); a table made by SQL Server 2000 leaves it out of the column count
// (pubs 2005's employee).
//
// Columns the definition does not list may still be stored: a dropped column
// keeps its place, its null bit and its bytes in the records until the table
// is rebuilt, and leaves a gap in the column ids (so does a column whose
// catalog row was lost); an altered column keeps its old bytes where they
// were and stores its new value behind every other column, under its old
// column id. A column the table computes is stored nowhere and leaves a gap
// too. (No key column can be dropped or altered while its index stands.)
//
// The records' headers say (RecordShapes): the most columns a record holds
// (N), the end of the fixed part of such records (F), the most variable
// columns (V), whether every first variable value has the form of a
// uniquifier, and the longest value at each variable position. Against a
// layout worked out in one order (its fixed end D, its variable positions):
//   - No gap in the column ids: the records fit when they hold the
//     definition's columns, a record's fixed part ending where the layout's
//     does for the columns it holds (records written before a column was
//     added hold fewer), and no more variable columns than the layout has;
//     columns held past the last one (a slot beyond the last column the
//     catalog lists) may add bytes at the end. Every position is then as
//     certain as the order can make it.
//   - Gaps whose columns the records do not hold (N = the listed columns):
//     the columns lie as if the gaps were not there, null bits counted
//     without them; the same test.
//   - Gaps whose columns the records hold (N reaches the highest column id):
//     what lies at a gap is not known. A column before the first gap is
//     where the layout puts it. A fixed column (not bit) after it is placed
//     only where no bit column follows it (a stored bit column at a gap may
//     share its byte with a later one, which moves the fixed columns between
//     them): where the records' fixed part is as long as the layout's (the
//     gaps hold no fixed bytes), or, behind the last gap, counted back from
//     the end of the fixed part (F - D further on) when nothing is stored
//     past the last column. Variable and bit columns after the first gap are
//     not placed.
//   - Other counts (more columns than the definition's slots, as an altered
//     column leaves; some gaps stored and others not), records with the most
//     columns whose fixed parts differ, or a uniquifier the first variable
//     values cannot be: only what lies before the first gap, or nothing, is
//     placed.
//   - A variable column placed where a record holds a value longer than the
//     column allows (in the row; the large types allow any length) is not
//     there, so no worked-out variable column is placed. (Where the key is
//     not known, this finds a table that holds its key first where the key's
//     variable columns are the longer ones.)
// A column not placed has no position (offset 0, hid 0): NULL in every row.
// The layout is worked out in each order the table may have and under each
// form of uniquifier that order and the index rows allow:
//   - key first, the uniquifier none or counted, where the key is known and
//     the table is no system base table;
//   - column order, the uniquifier none or not counted, besides, where the
//     database was not made by SQL Server 2005 or later (upgraded, or its
//     boot page lost);
//   - column order alone, the uniquifier none, counted or not counted, where
//     the key is not known (its index-column rows lost: a key that does not
//     lead is then not known, and the table's line says its positions are
//     not certain) or the table is a system base table.
// A non-unique index (its index rows say so) leaves out the forms without a
// uniquifier, a unique one those with one; where the index rows are lost any
// form is tried. The layout that leaves the fewest columns unplaced is kept
// (on a tie, one in which the widest record holds every column), and where
// another fits as well but places a column elsewhere, that column is not
// placed either: in an upgraded database, the columns that a table's key
// moves are NULL unless its records tell the two orders apart.
#include "recovery/worked_out_positions.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "engine/record_header.h"
#include "engine/types.h"
#include "recovery/post_phase.h"

namespace recovery {

using engine::ColumnInfo;
using engine::ObjectInfo;
using engine::RecordShape;
using engine::RecordShapes;
using engine::StorageClass;

namespace {

constexpr uint16_t kMaxLength = 0xFFFF;    // the length of a max type
// The version word of SQL Server 2005, the first version to store a
// clustered table's key first.
constexpr uint16_t kFirstKeyFirstVersionWord = 0x263;

enum class UniquifierForm : uint8_t {
  kNone,
  kCounted,     // column 1, null bit 1 (tables that hold their key first)
  kNotCounted,  // outside the column count (tables made by SQL Server 2000)
};

// One order the records may hold the columns in (column ids, the record's
// first column first) and one form of uniquifier.
struct Candidate {
  std::vector<uint32_t> order;
  UniquifierForm form;
};

// The column ids 1 to `slots` in the order a record holds them: those of
// `key` first, in key order, then the others ascending.
std::vector<uint32_t> RecordOrder(size_t slots, std::span<const uint32_t> key) {
  std::vector<uint32_t> order(key.begin(), key.end());
  for (uint32_t id = 1; id <= slots; ++id)
    if (std::find(key.begin(), key.end(), id) == key.end()) order.push_back(id);
  return order;
}

// The order of a table whose records hold its key first; none where the key
// is not known, names a column id the table has no slot for or one twice,
// or the table is a system base table (those keep column order).
std::optional<std::vector<uint32_t>> KeyFirstOrder(const ObjectInfo& table) {
  if (!table.clusteredKeyKnown || table.objectId < engine::kFirstUserObjectId) return std::nullopt;
  const std::vector<uint32_t>& key = table.clusteredKey;
  for (auto it = key.begin(); it != key.end(); ++it)
    if (*it == 0 || *it > table.columns.size() || std::find(key.begin(), it, *it) != it) return std::nullopt;
  return RecordOrder(table.columns.size(), key);
}

// The orders and forms of uniquifier the table's records may have.
std::vector<Candidate> Candidates(const ObjectInfo& table, ClusteredColumnOrder databaseOrder) {
  auto allowed = [&](UniquifierForm form) {
    switch (table.uniquifier) {
      case engine::Uniquifier::kAbsent: return form == UniquifierForm::kNone;
      case engine::Uniquifier::kPresent: return form != UniquifierForm::kNone;
      case engine::Uniquifier::kNotKnown: break;
    }
    return true;
  };
  std::vector<Candidate> candidates;
  auto add = [&](const std::vector<uint32_t>& order, std::initializer_list<UniquifierForm> forms) {
    for (UniquifierForm form : forms) {
      const bool known = std::any_of(candidates.begin(), candidates.end(),
                                     [&](const Candidate& c) { return c.order == order && c.form == form; });
      if (allowed(form) && !known) candidates.push_back({order, form});
    }
  };
  const std::vector<uint32_t> columnOrder = RecordOrder(table.columns.size(), {});
  const std::optional<std::vector<uint32_t>> keyFirst = KeyFirstOrder(table);
  if (!keyFirst) {
    add(columnOrder, {UniquifierForm::kNone, UniquifierForm::kCounted, UniquifierForm::kNotCounted});
    return candidates;
  }
  add(*keyFirst, {UniquifierForm::kNone, UniquifierForm::kCounted});
  if (databaseOrder != ClusteredColumnOrder::kKeyFirst)
    add(columnOrder, {UniquifierForm::kNone, UniquifierForm::kNotCounted});
  return candidates;
}

// The columns in `order`: slot i holds the column the records hold i-th,
// under column id i + 1 (a slot without a column stays without one).
std::vector<ColumnInfo> InRecordOrder(const std::vector<ColumnInfo>& columns, const std::vector<uint32_t>& order) {
  std::vector<ColumnInfo> held(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    held[i] = columns[order[i] - 1];
    if (held[i].cid != 0) held[i].cid = static_cast<uint32_t>(i + 1);
  }
  return held;
}

// The catalog's positions in `order`, as the columns are laid out above.
std::vector<CatalogPosition> InRecordOrder(std::span<const CatalogPosition> catalog,
                                           const std::vector<uint32_t>& order) {
  std::vector<CatalogPosition> held(order.size());
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] - 1 < catalog.size()) held[i] = catalog[order[i] - 1];
  return held;
}

// The positions of columns laid out in `order` (InRecordOrder) given to
// the columns in their own slots.
void TakePositions(std::vector<ColumnInfo>& columns, const std::vector<ColumnInfo>& held,
                   const std::vector<uint32_t>& order) {
  for (size_t i = 0; i < order.size(); ++i) engine::SetPosition(columns[order[i] - 1], engine::PositionOf(held[i]));
}

// A layout worked out under one order and form of uniquifier, as the records judge it.
struct Verdict {
  std::vector<ColumnInfo> columns;
  uint32_t uncertain = 0;
  bool misfit = false;
  bool valuesTooLong = false;
  // The widest record holds every column listed (else the newest records
  // were written before the last columns were added).
  bool holdsAll = true;
  RecordShape workedOut;

  // Fewer columns unplaced, then the layout that needs no record older than
  // a column.
  bool operator<(const Verdict& other) const {
    return uncertain != other.uncertain ? uncertain < other.uncertain : holdsAll && !other.holdsAll;
  }
};

// Whether the position of the column in `slot` was worked out: the catalog gave none.
bool WorkedOut(std::span<const CatalogPosition> catalog, size_t slot) {
  return slot >= catalog.size() || catalog[slot].offset == 0;
}

void Unplace(ColumnInfo& column) { engine::SetPosition(column, {}); }

// The fixed-part end and the variable positions of the columns whose hid
// is at most `limit`, the uniquifier's position included.
RecordShape Measure(const std::vector<ColumnInfo>& columns, uint32_t limit, uint32_t uniquifierPositions) {
  RecordShape shape{0, engine::kRecordHeaderSize, uniquifierPositions};
  for (const ColumnInfo& c : columns) {
    if (!c.IsUsable() || c.hid > limit) continue;
    switch (engine::StorageClassOf(c.xtype)) {
      case StorageClass::kFixed:
        shape.fixedEnd = std::max<uint32_t>(shape.fixedEnd, static_cast<uint32_t>(std::max<int32_t>(c.offset, 0)) + c.length);
        break;
      case StorageClass::kBit:
        shape.fixedEnd = std::max<uint32_t>(shape.fixedEnd, static_cast<uint32_t>(std::max<int32_t>(c.offset, 0)) + 1);
        break;
      case StorageClass::kVariable:
        if (c.offset < 0) shape.variables = std::max<uint32_t>(shape.variables, static_cast<uint32_t>(-int32_t{c.offset}));
        break;
    }
  }
  return shape;
}

// The columns, in the order their slots give, laid out under one form of
// uniquifier: the catalog's positions kept, the others worked out, null bits
// by column id (one further on where the uniquifier is counted).
std::vector<ColumnInfo> LaidOut(std::vector<ColumnInfo> columns, std::span<const CatalogPosition> catalog,
                                UniquifierForm form) {
  for (size_t i = 0; i < columns.size() && i < catalog.size(); ++i) engine::SetPosition(columns[i], catalog[i]);
  ComputeColumnOffsets(columns, form != UniquifierForm::kNone);
  if (form == UniquifierForm::kCounted)
    for (size_t i = 0; i < columns.size(); ++i)
      if (WorkedOut(catalog, i) && columns[i].hid != 0) ++columns[i].hid;
  return columns;
}

// Lays the columns out, in the order their slots give, under one form of
// uniquifier and unplaces what the records' shape does not confirm.
void Place(Verdict& v, const std::vector<ColumnInfo>& columns, std::span<const CatalogPosition> catalog,
           UniquifierForm form, const RecordShapes& shapes) {
  v.columns = LaidOut(columns, catalog, form);
  const uint32_t counted = form == UniquifierForm::kCounted ? 1 : 0;
  const uint32_t uniquifierPositions = form == UniquifierForm::kNone ? 0 : 1;
  auto workedOut = [&](size_t slot) { return WorkedOut(catalog, slot); };

  // The listed columns (slot = column id - 1) and the gaps between them.
  std::vector<size_t> listed;
  uint32_t firstGap = 0, lastGap = 0, lastBit = 0;  // column ids; 0: none
  for (size_t slot = 0; slot < v.columns.size(); ++slot) {
    const ColumnInfo& c = v.columns[slot];
    const auto cid = static_cast<uint32_t>(slot + 1);
    if (!c.IsUsable()) continue;
    for (uint32_t gap = listed.empty() ? 1 : static_cast<uint32_t>(listed.back() + 2); gap < cid; ++gap) {
      if (firstGap == 0) firstGap = gap;
      lastGap = gap;
    }
    listed.push_back(slot);
    if (engine::StorageClassOf(c.xtype) == StorageClass::kBit) lastBit = cid;
  }
  if (listed.empty()) return;
  const auto highest = static_cast<uint32_t>(listed.back() + 1);
  const RecordShape& records = shapes.widest;
  const bool gapsNotStored = firstGap != 0 && records.columns == listed.size() + counted;
  // Null bits: by column id, or, where no gap is stored, one after another.
  uint32_t rank = 0;
  for (size_t slot : listed) {
    ++rank;
    if (workedOut(slot)) v.columns[slot].hid = (gapsNotStored ? rank : static_cast<uint32_t>(slot + 1)) + counted;
  }
  v.workedOut = Measure(v.columns, UINT32_MAX, uniquifierPositions);
  v.workedOut.columns = (gapsNotStored ? static_cast<uint32_t>(listed.size()) : highest) + counted;

  auto unplace = [&](size_t slot) {
    Unplace(v.columns[slot]);
    ++v.uncertain;
  };
  auto unplaceFrom = [&](uint32_t fromCid) {
    v.misfit = true;
    for (size_t slot : listed)
      if (workedOut(slot) && slot + 1 >= fromCid) unplace(slot);
  };
  if (!shapes.firstVariableLikeUniquifier && form != UniquifierForm::kNone) {
    unplaceFrom(1);
    return;
  }
  if (records.columns > v.columns.size() + counted) {  // more columns than the definition has slots for
    unplaceFrom(1);
    return;
  }

  if (firstGap == 0 || gapsNotStored) {
    // Columns held past the last listed one (negative: the newest records
    // were written before the last columns were added).
    const int64_t listedColumns = firstGap == 0 ? int64_t{highest} : static_cast<int64_t>(listed.size());
    const int64_t past = int64_t{records.columns} - listedColumns - counted;
    v.holdsAll = past >= 0;
    const RecordShape held = Measure(v.columns, records.columns, uniquifierPositions);
    const bool fixedFits = past > 0 ? records.fixedEnd >= held.fixedEnd : records.fixedEnd == held.fixedEnd;
    if (shapes.fixedEndsDiffer || !fixedFits || records.variables > held.variables + std::max<int64_t>(past, 0))
      unplaceFrom(1);
    return;
  }

  v.misfit = true;
  if (records.columns < highest + counted) {  // some gaps stored, others not: the null bits after them are not known
    v.holdsAll = false;
    unplaceFrom(firstGap);
    return;
  }
  const uint32_t storedGaps = records.columns - static_cast<uint32_t>(listed.size()) - counted;
  const int64_t shift = int64_t{records.fixedEnd} - v.workedOut.fixedEnd;
  const bool storedPastLast = records.columns > highest + counted;
  if (shapes.fixedEndsDiffer || shift < 0 || records.variables > v.workedOut.variables + storedGaps) {
    unplaceFrom(firstGap);
    return;
  }
  for (size_t slot : listed) {
    const auto cid = static_cast<uint32_t>(slot + 1);
    if (!workedOut(slot) || cid < firstGap) continue;
    ColumnInfo& c = v.columns[slot];
    const bool fixed = engine::StorageClassOf(c.xtype) == StorageClass::kFixed;
    if (fixed && lastBit < cid && shift == 0) continue;
    if (fixed && lastBit < cid && cid > lastGap && !storedPastLast) {
      c.offset = static_cast<int16_t>(c.offset + shift);
      continue;
    }
    unplace(slot);
  }
}

// A variable column placed where the records hold values longer than the
// column allows is not there: then no worked-out variable column is placed.
// (Out-of-row pointers are not counted; text, ntext and image, and the max
// types, allow any length.)
void RefuseTooLongValues(Verdict& v, std::span<const CatalogPosition> catalog, const RecordShapes& shapes) {
  auto workedOut = [&](size_t slot) { return WorkedOut(catalog, slot); };
  auto tooLong = [&](const ColumnInfo& c) {
    if (c.hid == 0 || c.offset >= 0 || c.length == kMaxLength || c.xtype == 34 || c.xtype == 35 || c.xtype == 99)
      return false;
    const auto k = static_cast<size_t>(-int32_t{c.offset});
    return k <= shapes.longestValues.size() && shapes.longestValues[k - 1] > c.length;
  };
  bool refused = false;
  for (size_t slot = 0; slot < v.columns.size(); ++slot)
    refused = refused || (v.columns[slot].IsUsable() && workedOut(slot) && tooLong(v.columns[slot]));
  if (!refused) return;
  v.misfit = v.valuesTooLong = true;
  for (size_t slot = 0; slot < v.columns.size(); ++slot) {
    ColumnInfo& c = v.columns[slot];
    if (!c.IsUsable() || !workedOut(slot) || c.hid == 0 || c.offset >= 0) continue;
    Unplace(c);
    ++v.uncertain;
  }
}

// The verdict on one candidate, its columns in the table's own slots.
Verdict Evaluate(const ObjectInfo& table, std::span<const CatalogPosition> catalog, const Candidate& candidate,
                 const RecordShapes& shapes) {
  const std::vector<CatalogPosition> heldCatalog = InRecordOrder(catalog, candidate.order);
  Verdict v;
  Place(v, InRecordOrder(table.columns, candidate.order), heldCatalog, candidate.form, shapes);
  RefuseTooLongValues(v, heldCatalog, shapes);
  std::vector<ColumnInfo> columns = table.columns;
  TakePositions(columns, v.columns, candidate.order);
  v.columns = std::move(columns);
  return v;
}

bool SamePlace(const ColumnInfo& a, const ColumnInfo& b) {
  return a.offset == b.offset && a.hid == b.hid && a.bitposleaf == b.bitposleaf;
}

}  // namespace

ClusteredColumnOrder ClusteredColumnOrderOf(uint16_t versionWord, uint16_t createdVersionWord) {
  // A database is never made by a newer server than the one that last wrote it.
  return createdVersionWord >= kFirstKeyFirstVersionWord && createdVersionWord <= versionWord
             ? ClusteredColumnOrder::kKeyFirst
             : ClusteredColumnOrder::kEither;
}

std::vector<CatalogPosition> CatalogPositions(const ObjectInfo& table) {
  std::vector<CatalogPosition> positions;
  positions.reserve(table.columns.size());
  for (const ColumnInfo& c : table.columns) positions.push_back(engine::PositionOf(c));
  return positions;
}

void WorkOutPositions(ObjectInfo& table, ClusteredColumnOrder order) {
  const std::optional<std::vector<uint32_t>> keyFirst =
      order == ClusteredColumnOrder::kKeyFirst ? KeyFirstOrder(table) : std::nullopt;
  const bool uniquifier = table.uniquifier == engine::Uniquifier::kPresent;
  const Candidate first{keyFirst.value_or(RecordOrder(table.columns.size(), {})),
                        !uniquifier ? UniquifierForm::kNone
                        : keyFirst  ? UniquifierForm::kCounted
                                    : UniquifierForm::kNotCounted};
  const std::vector<CatalogPosition> catalog = InRecordOrder(CatalogPositions(table), first.order);
  TakePositions(table.columns, LaidOut(InRecordOrder(table.columns, first.order), catalog, first.form), first.order);
}

void FitWorkedOutPositions(ObjectInfo& table, std::span<const CatalogPosition> catalog, const RecordShapes& shapes,
                           ClusteredColumnOrder order) {
  table.workedOut = {};
  table.workedOut.used = true;
  if (shapes.records == 0) return;
  table.workedOut.records = shapes.widest;
  std::vector<Verdict> verdicts;
  for (const Candidate& candidate : Candidates(table, order))
    verdicts.push_back(Evaluate(table, catalog, candidate, shapes));
  Verdict& kept = *std::min_element(verdicts.begin(), verdicts.end());
  const uint32_t fewest = kept.uncertain;
  const bool holdsAll = kept.holdsAll;
  // A column another layout places elsewhere, fitting the records as well,
  // is not certain.
  for (const Verdict& other : verdicts) {
    if (&other == &kept || other.uncertain != fewest || other.holdsAll != holdsAll) continue;
    for (size_t slot = 0; slot < kept.columns.size(); ++slot) {
      ColumnInfo& c = kept.columns[slot];
      if (!c.IsUsable() || c.hid == 0 || SamePlace(c, other.columns[slot])) continue;
      Unplace(c);
      ++kept.uncertain;
    }
  }
  for (size_t slot = 0; slot < table.columns.size(); ++slot)
    engine::SetPosition(table.columns[slot], engine::PositionOf(kept.columns[slot]));
  table.workedOut.misfit = kept.misfit;
  table.workedOut.valuesTooLong = kept.valuesTooLong;
  table.workedOut.workedOut = kept.workedOut;
  table.workedOut.uncertainColumns = kept.uncertain;
}

}  // namespace recovery
