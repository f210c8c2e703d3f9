#include "recovery/reference_matching.h"

#include <algorithm>
#include <unordered_set>

#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/number_format.h"

namespace recovery {

using engine::ColumnInfo;
using engine::NameBuffer;
using engine::ObjectInfo;
using engine::ObjectList;

namespace {

// Allocation-unit lists are copied from the reference only by the 2005-2016
// family, and only when the user asked for it ("参照匹配").
bool TakesReferenceAllocUnits(const PostPhase& phase) {
  return phase.allocationUnits && phase.task.settings.referenceMatching != 0;
}

// Says which allocation units the object holds from the reference: a
// reference that is not a copy of the same database has other ids, and its
// units then hold other data or none.
void SayReferenceUnits(const PostPhase& phase, const ObjectInfo& object) {
  for (int64_t unit : object.allocUnits)
    phase.task.SendInfo("[" + engine::QualifiedName(object) + "] 采用参照数据库的分配单元 " + platform::FormatInt(unit));
}

// A damaged object without allocation units takes the reference's (those of
// every partition), when the user asked for it. The units keep their
// partitions, so that each is read as its partition lays its records out:
// a partition of the damaged catalog takes the units of the reference's
// partition of its rowset; a table whose catalog kept no partition takes
// the reference's partitions.
void TakeReferenceUnits(const PostPhase& phase, ObjectInfo& damaged, const ObjectInfo& reference) {
  if (!TakesReferenceAllocUnits(phase) || !damaged.allocUnits.empty()) return;
  damaged.allocUnits = reference.allocUnits;
  if (damaged.partitions.empty()) damaged.partitions = reference.partitions;
  for (engine::PartitionInfo& partition : damaged.partitions) {
    const engine::PartitionInfo* same = engine::PartitionOfRowset(reference, partition.rowsetId);
    if (same != nullptr && partition.allocUnits.empty()) partition.allocUnits = same->allocUnits;
  }
  SayReferenceUnits(phase, damaged);
}

void CompleteColumns(ObjectInfo& damaged, ObjectInfo& reference) {
  const size_t n = std::min(damaged.columns.size(), reference.columns.size());
  for (size_t i = 0; i < n; ++i) CompleteColumnFromReference(damaged.columns[i], reference.columns[i]);
}

void CountUnlessModule(const PostPhase& phase, ObjectInfo& object) {
  if (!engine::IsModuleKind(object.type)) phase.countRows(object);
}

// The first reference object named `name`; with `owner` given, only one of
// that owner.
ObjectList::iterator FindByName(ObjectList& references, const NameBuffer& name, const NameBuffer* owner) {
  return std::find_if(references.begin(), references.end(), [&](const ObjectInfo& r) {
    return r.name == name && (owner == nullptr || r.owner == *owner);
  });
}

}  // namespace

void CompleteColumnFromReference(ColumnInfo& damaged, ColumnInfo& reference) {
  if (damaged.hid == 0) damaged.hid = reference.hid;
  if (damaged.name.empty()) {
    damaged.cid = reference.cid;
    damaged.xtype = reference.xtype;
    damaged.utype = reference.utype;
    damaged.length = reference.length;
    damaged.prec = reference.prec;
    damaged.scale = reference.scale;
    damaged.status = reference.status;
    damaged.collationId = reference.collationId;
    engine::TransferByteBuffer(reference.name, damaged.name);
  }
  if (damaged.offset == 0 && damaged.bitposleaf == 0) {
    damaged.offset = reference.offset;
    damaged.bitposleaf = reference.bitposleaf;
  }
  if (damaged.type.empty()) {
    // A type name fits only a column of the same system type.
    if (!reference.type.empty() && reference.xtype == damaged.xtype)
      engine::TransferByteBuffer(reference.type, damaged.type);
    else
      damaged.type = engine::TypeNameBytes(damaged.xtype);
  }
}

void MatchReference(const PostPhase& phase) {
  MatchReferenceByName(phase);
  MatchReferenceByColumns(phase);
  AdoptReferenceObjects(phase);
}

void MatchReferenceByName(const PostPhase& phase) {
  ObjectList& references = phase.task.referenceObjects;
  auto take = [&](ObjectInfo& damaged, ObjectList::iterator reference) {
    if (damaged.owner.empty()) {
      engine::TransferByteBuffer(reference->owner, damaged.owner);
      if (damaged.owner.empty()) damaged.owner = engine::DefaultSchemaBytes();
    }
    TakeReferenceUnits(phase, damaged, *reference);
    CompleteColumns(damaged, *reference);
    // Consumed: no other damaged object can match it, and it is not adopted.
    engine::FreeObjectInfo(*reference);
    references.erase(reference);
  };

  // Two tables of one name may live in two schemas: objects whose owner is
  // known take a reference of the same owner first, so that neither takes
  // the other's definition; the rest then take the first of their name.
  std::unordered_set<const ObjectInfo*> matched;
  for (ObjectInfo& damaged : phase.task.objects) {
    if (damaged.name.empty() || damaged.owner.empty()) continue;
    auto reference = FindByName(references, damaged.name, &damaged.owner);
    if (reference == references.end()) continue;
    take(damaged, reference);
    matched.insert(&damaged);
  }
  for (ObjectInfo& damaged : phase.task.objects) {
    if (damaged.name.empty() || matched.count(&damaged)) continue;
    auto reference = FindByName(references, damaged.name, nullptr);
    if (reference != references.end()) take(damaged, reference);
  }
  // Every named table-like object is counted, matched or not.
  for (ObjectInfo& damaged : phase.task.objects)
    if (!damaged.name.empty()) CountUnlessModule(phase, damaged);
}

ObjectInfo* FindReferenceByColumns(ObjectList& references, const ObjectInfo& damaged) {
  ObjectInfo* sameCount = nullptr;
  ObjectInfo* more = nullptr;
  ObjectInfo* fewer = nullptr;
  const size_t n = damaged.columns.size();
  if (n == 0) return nullptr;
  for (ObjectInfo& reference : references) {
    const size_t m = reference.columns.size();
    if (m == 0) continue;
    bool agree = true;
    for (size_t i = 0; i < std::min(n, m) && agree; ++i)
      agree = damaged.columns[i].name == reference.columns[i].name;
    if (!agree) continue;
    // A candidate of the damaged object's own id is that object (tables of
    // one shape, such as sysmultiobjrefs and syssingleobjrefs, would
    // otherwise take each other's names).
    if (reference.objectId == damaged.objectId) return &reference;
    // The last candidate of each class wins.
    if (n == m) sameCount = &reference;
    else if (n < m) more = &reference;
    else fewer = &reference;
  }
  if (sameCount) return sameCount;
  return more ? more : fewer;
}

void CopyReferenceColumns(ObjectInfo& damaged, const ObjectInfo& reference) {
  std::vector<ColumnInfo> widened(reference.columns.size());
  const size_t n = std::min(damaged.columns.size(), widened.size());
  for (size_t i = 0; i < n; ++i)
    if (!damaged.columns[i].name.empty()) widened[i] = std::move(damaged.columns[i]);
  damaged.columns = std::move(widened);
}

void MatchReferenceByColumns(const PostPhase& phase) {
  ObjectList& references = phase.task.referenceObjects;
  for (ObjectInfo& damaged : phase.task.objects) {
    if (!damaged.name.empty()) continue;
    ObjectInfo* reference = FindReferenceByColumns(references, damaged);
    if (reference == nullptr) {
      damaged.owner = engine::DefaultSchemaBytes();
      NameByObjectId(phase, damaged);  // a system base table takes its own owner
      for (ColumnInfo& column : damaged.columns)
        if (column.xtype != 0 && column.type.empty()) column.type = engine::TypeNameBytes(column.xtype);
    } else {
      if (damaged.columns.size() < reference->columns.size()) CopyReferenceColumns(damaged, *reference);
      if (reference->type != engine::kObjectNotSet) damaged.type = reference->type;
      engine::TransferByteBuffer(reference->name, damaged.name);
      damaged.owner.clear();
      engine::TransferByteBuffer(reference->owner, damaged.owner);
      if (damaged.owner.empty()) damaged.owner = engine::DefaultSchemaBytes();
      TakeReferenceUnits(phase, damaged, *reference);
      CompleteColumns(damaged, *reference);
      // Emptied but left in the list; adoption drops it.
      engine::FreeObjectInfo(*reference);
    }
    CountUnlessModule(phase, damaged);
  }
}

void AdoptReferenceObjects(const PostPhase& phase) {
  ObjectList& references = phase.task.referenceObjects;
  const bool keepUnits = TakesReferenceAllocUnits(phase);
  // One object per object id: a reference object whose id the damaged list
  // holds already is that object (its rows, read by the same id or units,
  // are counted there), whatever name each gave it.
  std::unordered_set<uint32_t> ids;
  for (const ObjectInfo& damaged : phase.task.objects) ids.insert(damaged.objectId);
  for (auto it = references.begin(); it != references.end(); it = references.erase(it)) {
    if (it->name.empty() || !ids.insert(it->objectId).second) {
      engine::FreeObjectInfo(*it);
      continue;
    }
    ObjectInfo adopted = std::move(*it);
    // Without its allocation units an adopted table's rows are found by its
    // object id alone.
    if (phase.allocationUnits && !keepUnits) {
      adopted.allocUnits.clear();
      for (engine::PartitionInfo& partition : adopted.partitions) partition.allocUnits.clear();
    }
    if (phase.allocationUnits && keepUnits) SayReferenceUnits(phase, adopted);
    CountUnlessModule(phase, adopted);
    phase.task.objects.push_back(std::move(adopted));
  }
}

}  // namespace recovery
