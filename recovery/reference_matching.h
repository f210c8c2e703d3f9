// Completing the damaged catalog from an intact reference database of the
// same schema: matching by name, matching by column names, and adoption of
// the reference objects that no damaged object claimed. One implementation
// serves every version; the 2000 family (no allocation-unit engine) never
// touches allocation-unit lists.
//
// The reference-object list is consumed: a reference matched by name is
// removed, one matched by column names is emptied in place, and adoption
// moves the named rest to the end of the damaged-object list and frees the
// nameless ones. Every table-like object handled is counted in the damaged
// files' page runs.
#pragma once

#include "engine/catalog.h"
#include "recovery/post_phase.h"

namespace recovery {

// The three steps, in their order.
void MatchReference(const PostPhase& phase);

// Step 1: every named damaged object takes what it lacks from the first
// reference object of the same name, one with the same owner first; every
// named table-like object's rows are counted, matched or not. Each
// allocation unit taken from the reference (here, in step 2 and by
// adoption) is said in an information line.
void MatchReferenceByName(const PostPhase& phase);

// Step 2: every nameless damaged object takes the definition of the reference
// object whose column names agree with its own, or else a name made from its
// object id; its rows are counted.
void MatchReferenceByColumns(const PostPhase& phase);

// Step 3: named reference objects left over are moved to the end of the
// damaged-object list (rows counted); nameless ones, and those whose object
// id a damaged object holds, are dropped.
void AdoptReferenceObjects(const PostPhase& phase);

// The reference object whose column names agree with the damaged object's:
// the one of the damaged object's own id, else one with as many columns, else
// the last with more, else the last with fewer (at least one). Null when none
// agrees or the damaged object has no columns.
engine::ObjectInfo* FindReferenceByColumns(engine::ObjectList& references, const engine::ObjectInfo& damaged);

// Widens the damaged object's column array to the reference's column count:
// named damaged columns keep their position, the others start empty.
void CopyReferenceColumns(engine::ObjectInfo& damaged, const engine::ObjectInfo& reference);

// Fills what the damaged column lacks (null-bitmap position, description when
// it has no name, record position, type name) from the reference column at
// the same position; buffers are moved out of the reference column.
void CompleteColumnFromReference(engine::ColumnInfo& damaged, engine::ColumnInfo& reference);

}  // namespace recovery
