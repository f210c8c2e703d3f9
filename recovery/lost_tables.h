// The lost-table search of SQL Server 2005 to 2016: tables whose catalog
// says they hold rows but for which no row was counted (the rows that link
// them to their allocation units were lost) are tried on every page run of an
// allocation unit that belongs to no known object. A unit fits a table when
// the first data record of one of its runs fits the table's definition; the
// fitting units' pages are then looked at once each, and every table takes
// the fitting unit that holds the most of its live records (a unit that
// holds exactly the row count the catalog records comes first). The table
// then owns the unit and is counted again.
//
// State: the candidates, the known units and ids and the fitting units live
// only during one search (FindLostTables).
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
// table-like object. kxd.tak is walked once; the candidates are tried on
// every run of an unknown allocation unit, and the pages of the runs that fit
// one are looked at for its live records. Once the walk is complete each
// candidate, in list order, takes its best unit not taken before and is
// counted again with `countRows`. Does nothing while the stop flag is set; a
// stop during the search places no further table. Candidates that find no
// unit keep the allocation units their catalog gave them.
void FindLostTables(engine::CTaskContext& task, const std::function<void(engine::ObjectInfo&)>& countRows);

// Whether the page's first primary or ghost data record fits the table.
PageFit PageMatchesTable(const engine::ObjectInfo& object, std::span<const uint8_t> page);

// Whether one data record fits the table as SQL Server lays out the table's
// records: its column count (the uniquifier of a non-unique clustered index
// and columns dropped from the definition but still stored counted), the end
// of its fixed part, and its variable columns, of which trailing ones may be
// left out (empty or NULL); every variable column the record holds must have
// a plausible value.
PageFit RecordMatchesTable(const engine::ObjectInfo& object, std::span<const uint8_t> page,
                           const engine::RecordHeaderInfo& record);

// Whether the record's value of a variable column (offset -k) is plausible
// for the column: present, not empty, and of a length its type allows.
bool VariableColumnPlausible(const engine::ColumnInfo& column, std::span<const uint8_t> page,
                             const engine::RecordHeaderInfo& record);

}  // namespace recovery
