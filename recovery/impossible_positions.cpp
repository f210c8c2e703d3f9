#include "recovery/impossible_positions.h"

#include <algorithm>
#include <tuple>

#include "engine/record_header.h"
#include "engine/types.h"

namespace recovery {

using engine::ColumnInfo;
using engine::ImpossiblePosition;
using engine::ObjectInfo;
using Why = ImpossiblePosition::Why;

namespace {

// A column read from the records at a place: offset 0 is no place, hid 0 no
// null bit (NULL in every record, never read).
bool Positioned(const ColumnInfo& c) { return c.IsUsable() && c.hid != 0 && c.offset != 0; }

bool IsBit(const ColumnInfo& c) { return engine::StorageClassOf(c.xtype) == engine::StorageClass::kBit; }

// The k of a variable column at -k.
uint32_t VariableIndex(const ColumnInfo& c) { return static_cast<uint32_t>(-int32_t{c.offset}); }

// Whether two positioned columns claim the same bytes of a record: fixed
// bytes that overlap (a bit column takes its byte, which other bit columns
// share), or one variable index.
bool Overlap(const ColumnInfo& a, const ColumnInfo& b) {
  if ((a.offset < 0) != (b.offset < 0)) return false;
  if (a.offset < 0) return a.offset == b.offset;
  if (IsBit(a) && IsBit(b)) return false;
  const int32_t aEnd = a.offset + (IsBit(a) ? 1 : int32_t{a.length});
  const int32_t bEnd = b.offset + (IsBit(b) ? 1 : int32_t{b.length});
  return a.offset < aEnd && b.offset < bEnd && a.offset < bEnd && b.offset < aEnd;
}

ImpossiblePosition Found(const ColumnInfo& c, Why why, uint32_t other, const engine::PartitionInfo* partition) {
  ImpossiblePosition p;
  p.cid = c.cid;
  p.offset = c.offset;
  p.why = why;
  p.other = other;
  if (partition != nullptr) {
    p.ofPartition = true;
    p.partition = partition->number;
  }
  return p;
}

// What the definition alone refuses: fixed offsets inside the record header,
// and columns that claim another's bytes. Of columns that overlap, the one
// that overlaps the most others is taken for the damaged one, again and
// again until none overlap; columns that overlap as many as each other
// (two that overlap only each other) are all refused, since nothing tells
// which is sound.
std::vector<ImpossiblePosition> DefinitionFaults(const std::vector<ColumnInfo>& columns,
                                                 const engine::PartitionInfo* partition) {
  std::vector<ImpossiblePosition> found;
  std::vector<size_t> placed;  // slots of positioned columns outside the record header
  for (size_t slot = 0; slot < columns.size(); ++slot) {
    const ColumnInfo& c = columns[slot];
    if (!Positioned(c)) continue;
    if (c.offset > 0 && static_cast<uint32_t>(c.offset) < engine::kRecordHeaderSize)
      found.push_back(Found(c, Why::kInRecordHeader, 0, partition));
    else
      placed.push_back(slot);
  }
  // Who overlaps whom, found once (at most 1024 columns a table).
  const size_t n = placed.size();
  std::vector<std::vector<size_t>> overlaps(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (Overlap(columns[placed[i]], columns[placed[j]])) {
        overlaps[i].push_back(j);
        overlaps[j].push_back(i);
      }
  std::vector<size_t> degree(n);
  for (size_t i = 0; i < n; ++i) degree[i] = overlaps[i].size();
  std::vector<bool> refused(n, false);
  while (n > 0) {
    const size_t most = *std::max_element(degree.begin(), degree.end());
    if (most == 0) break;
    std::vector<size_t> round;
    for (size_t i = 0; i < n; ++i)
      if (!refused[i] && degree[i] == most) round.push_back(i);
    for (size_t i : round) {
      // Named with the first column it overlaps that is still in place.
      size_t other = overlaps[i].front();
      for (size_t j : overlaps[i])
        if (!refused[j]) {
          other = j;
          break;
        }
      found.push_back(Found(columns[placed[i]], Why::kOverlaps, columns[placed[other]].cid, partition));
    }
    for (size_t i : round) {
      refused[i] = true;
      degree[i] = 0;
      for (size_t j : overlaps[i])
        if (!refused[j]) --degree[j];
    }
  }
  return found;
}

void InColumnOrder(std::vector<ImpossiblePosition>& found) {
  std::sort(found.begin(), found.end(), [](const ImpossiblePosition& a, const ImpossiblePosition& b) {
    return std::tie(a.ofPartition, a.partition, a.cid) < std::tie(b.ofPartition, b.partition, b.cid);
  });
}

// A variable column of the table that some record holds (its null bit
// within the record's columns), by the count's figures: the only ones whose
// index the records can judge.
bool HeldVariable(const ObjectInfo& table, const ColumnInfo& c) {
  return Positioned(c) && c.offset < 0 && table.recordColumns > 0 && c.hid <= table.recordColumns;
}

// A record of N columns holds at most N variable ones, N + 1 with a
// uniquifier left out of its column count.
bool PastEveryColumnCount(const ObjectInfo& table, const ColumnInfo& c) {
  return VariableIndex(c) > table.recordColumns + 1;
}

// Within the column count, but past every record's offset array: only the
// null bitmaps tell whether a value should be there.
bool PastEveryOffsetArray(const ObjectInfo& table, const ColumnInfo& c) {
  return !PastEveryColumnCount(table, c) && VariableIndex(c) > table.recordVariables;
}

}  // namespace

std::vector<ImpossiblePosition> ImpossiblePositions(const ObjectInfo& table, const engine::ValuedNullBits* valued) {
  std::vector<ImpossiblePosition> found = DefinitionFaults(table.columns, nullptr);
  auto refused = [&](const ColumnInfo& c) {
    return std::any_of(found.begin(), found.end(), [&](const ImpossiblePosition& p) { return p.cid == c.cid; });
  };
  for (const ColumnInfo& c : table.columns) {
    if (!HeldVariable(table, c) || refused(c)) continue;
    if (PastEveryColumnCount(table, c))
      found.push_back(Found(c, Why::kPastColumns, table.recordColumns, nullptr));
    else if (valued != nullptr && PastEveryOffsetArray(table, c) && valued->Holds(c.hid))
      found.push_back(Found(c, Why::kPastVariables, table.recordVariables, nullptr));
  }
  InColumnOrder(found);
  return found;
}

engine::ValuedNullBits NullBitsInDoubt(const ObjectInfo& table) {
  engine::ValuedNullBits inDoubt;
  for (const ColumnInfo& c : table.columns)
    if (HeldVariable(table, c) && PastEveryOffsetArray(table, c)) inDoubt.Set(c.hid);
  return inDoubt;
}

std::vector<ImpossiblePosition> ImpossiblePartitionPositions(const ObjectInfo& table,
                                                             const engine::PartitionInfo& partition) {
  std::vector<ImpossiblePosition> found =
      DefinitionFaults(engine::TableAsPartitionHoldsIt(table, partition).columns, &partition);
  InColumnOrder(found);
  return found;
}

}  // namespace recovery
