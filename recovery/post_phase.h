// The post phase of a task: reference matching or plain defaults, validation
// and, where set, the lost-table search, run on the data engine after it has
// built the damaged-object list.
#pragma once

#include <cstdint>
#include <span>

#include "engine/catalog.h"

namespace recovery {

class AllocUnitEngine;

void RunPostPhase(AllocUnitEngine& engine);

// Defaults for a task without reference files: names from object ids, the
// user-table kind, owner "dbo", type names; every table's rows are counted.
void FinishWithoutReference(AllocUnitEngine& engine);

// Marks objects without a usable definition, fills owners and type names and
// computes missing column positions.
void ValidateObjects(AllocUnitEngine& engine);

// Gives columns without a known position (offset 0) a leaf offset, null-bitmap
// position and bit position from their types, in cid order.
void ComputeColumnOffsets(std::span<engine::ColumnInfo> columns);

}  // namespace recovery
