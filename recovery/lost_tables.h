// The lost-table search of SQL Server 2005 to 2016: tables whose catalog
// says they hold rows but for which no row was counted (the rows that link
// them to their allocation units were lost) are tried, in list order, on the
// first data record of every page run of an allocation unit that belongs to
// no known object. A run goes to the first table whose definition fits that
// record; the table then owns the run's allocation unit and is counted again.
//
// State: the candidates and the known units and ids live only during one
// search (FindLostTables).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/catalog.h"
#include "engine/record_header.h"
#include "engine/task_context.h"

namespace recovery {

// Results of the fit tests.
enum class PageFit : uint8_t {
  kFits = 0,
  kNoDataRecord = 1,  // no primary or ghost data record on the page
  kNoFit = 0xFF,
};

// The whole search over the task's objects: the candidates are the tables
// still looking for their data, known are the units and ids of every other
// table-like object. kxd.tak is walked and the candidates are tried on every
// run of an unknown allocation unit, until no candidate is left or the stop
// flag is set; a candidate that takes a run is counted again with
// `countRows`. Does nothing while the stop flag is set. Candidates that find
// no run keep the allocation units their catalog gave them.
void FindLostTables(engine::CTaskContext& task, const std::function<void(engine::ObjectInfo&)>& countRows);

// Whether the page's first primary or ghost data record fits the table.
PageFit PageMatchesTable(const engine::ObjectInfo& object, std::span<const uint8_t> page);

// Whether one data record fits the table: its column count, the end of its
// fixed part and its variable columns.
PageFit RecordMatchesTable(const engine::ObjectInfo& object, std::span<const uint8_t> page,
                           const engine::RecordHeaderInfo& record);

// Whether the record's value of a variable column (offset -k) is plausible
// for the column: present, not empty, and of a length its type allows.
bool VariableColumnPlausible(const engine::ColumnInfo& column, std::span<const uint8_t> page,
                             const engine::RecordHeaderInfo& record);

}  // namespace recovery
