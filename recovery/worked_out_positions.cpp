// What the records of a table say of column positions worked out from column
// order.
//
// A record laid out from column order holds, in column-id order: the fixed
// columns from offset 4 on (bit columns eight to a byte, the byte taken where
// the first of them comes), the variable columns from variable position 1
// on, and one null bit per column, the column's hid. A non-unique clustered
// index adds its uniquifier before them all: the first variable column, 0
// bytes for the first row of a key and 4 for the others. Files made by SQL
// Server 2005 and later count it as column 1 (it takes null bit 1, every
// column's hid is one higher); files upgraded from SQL Server 2000 leave it
// out of the column count (pubs' employee).
//
// Columns the definition does not list may still be stored: a dropped column
// keeps its place, its null bit and its bytes in the records until the table
// is rebuilt, and leaves a gap in the column ids (so does a column whose
// catalog row was lost); an altered column keeps its old bytes where they
// were and stores its new value behind every other column, under its old
// column id. A column the table computes is stored nowhere and leaves a gap
// too.
//
// The records' headers say (RecordShapes): the most columns a record holds
// (N), the end of the fixed part of such records (F), the most variable
// columns (V), whether every first variable value has the form of a
// uniquifier, and the longest value at each variable position. Against a layout worked out from column order (its fixed end
// D, its variable positions):
//   - No gap in the column ids: the records fit when they hold the
//     definition's columns, a record's fixed part ending where the layout's
//     does for the columns it holds (records written before a column was
//     added hold fewer), and no more variable columns than the layout has;
//     columns held past the last one (a slot beyond the last column the
//     catalog lists) may add bytes at the end. Every position is then as
//     certain as column order can make it.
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
//     there, so no worked-out variable column is placed. (A table created
//     by SQL Server 2005 or later stores the columns of its clustered key
//     first, which column order does not know: this finds it where the key's
//     variable columns are the longer ones.)
// A column not placed has no position (offset 0, hid 0): NULL in every row.
// The layout is worked out under each form of uniquifier the index rows
// allow (none, counted, not counted; any of them when the index rows are
// lost); the one that leaves the fewest columns unplaced is kept (on a tie,
// one in which the widest record holds every column), and where another
// fits as well but places a column elsewhere, that column is not placed
// either.
#include "recovery/worked_out_positions.h"

#include <algorithm>

#include "engine/types.h"
#include "recovery/post_phase.h"

namespace recovery {

using engine::ColumnInfo;
using engine::ObjectInfo;
using engine::RecordShape;
using engine::RecordShapes;
using engine::StorageClass;

namespace {

constexpr uint32_t kRecordHeaderSize = 4;  // status bytes and fixed-part end, before the fixed columns
constexpr uint16_t kMaxLength = 0xFFFF;    // the length of a max type

enum class UniquifierForm : uint8_t {
  kNone,
  kCounted,     // column 1, null bit 1 (SQL Server 2005 and later)
  kNotCounted,  // outside the column count (tables upgraded from SQL Server 2000)
};

// A layout worked out under one form of uniquifier, as the records judge it.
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

void Unplace(ColumnInfo& column) {
  column.offset = 0;
  column.hid = 0;
  column.bitposleaf = 0;
}

// The fixed-part end and the variable positions of the columns whose hid
// is at most `limit`, the uniquifier's position included.
RecordShape Measure(const std::vector<ColumnInfo>& columns, uint32_t limit, uint32_t uniquifierPositions) {
  RecordShape shape{0, kRecordHeaderSize, uniquifierPositions};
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

// Lays the columns out under one form of uniquifier and unplaces what the
// records' shape does not confirm.
void Place(Verdict& v, const ObjectInfo& table, std::span<const CatalogPosition> catalog, UniquifierForm form,
           const RecordShapes& shapes) {
  v.columns = table.columns;
  for (size_t i = 0; i < v.columns.size() && i < catalog.size(); ++i) {
    v.columns[i].offset = catalog[i].offset;
    v.columns[i].hid = catalog[i].hid;
    v.columns[i].bitposleaf = catalog[i].bitposleaf;
  }
  ComputeColumnOffsets(v.columns, form != UniquifierForm::kNone);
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

Verdict Evaluate(const ObjectInfo& table, std::span<const CatalogPosition> catalog, UniquifierForm form,
                 const RecordShapes& shapes) {
  Verdict v;
  Place(v, table, catalog, form, shapes);
  RefuseTooLongValues(v, catalog, shapes);
  return v;
}

bool SamePlace(const ColumnInfo& a, const ColumnInfo& b) {
  return a.offset == b.offset && a.hid == b.hid && a.bitposleaf == b.bitposleaf;
}

}  // namespace

std::vector<CatalogPosition> CatalogPositions(const ObjectInfo& table) {
  std::vector<CatalogPosition> positions;
  positions.reserve(table.columns.size());
  for (const ColumnInfo& c : table.columns) positions.push_back({c.offset, c.hid, c.bitposleaf});
  return positions;
}

void FitWorkedOutPositions(ObjectInfo& table, std::span<const CatalogPosition> catalog, const RecordShapes& shapes) {
  table.workedOut = {};
  table.workedOut.used = true;
  if (shapes.records == 0) return;
  table.workedOut.records = shapes.widest;
  std::vector<UniquifierForm> forms;
  switch (table.uniquifier) {
    case engine::Uniquifier::kAbsent: forms = {UniquifierForm::kNone}; break;
    case engine::Uniquifier::kPresent: forms = {UniquifierForm::kCounted, UniquifierForm::kNotCounted}; break;
    case engine::Uniquifier::kNotKnown:
      forms = {UniquifierForm::kNone, UniquifierForm::kCounted, UniquifierForm::kNotCounted};
      break;
  }
  std::vector<Verdict> verdicts;
  for (UniquifierForm form : forms) verdicts.push_back(Evaluate(table, catalog, form, shapes));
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
  for (size_t slot = 0; slot < table.columns.size(); ++slot) {
    table.columns[slot].offset = kept.columns[slot].offset;
    table.columns[slot].hid = kept.columns[slot].hid;
    table.columns[slot].bitposleaf = kept.columns[slot].bitposleaf;
  }
  table.workedOut.misfit = kept.misfit;
  table.workedOut.valuesTooLong = kept.valuesTooLong;
  table.workedOut.workedOut = kept.workedOut;
  table.workedOut.uncertainColumns = kept.uncertain;
}

}  // namespace recovery
