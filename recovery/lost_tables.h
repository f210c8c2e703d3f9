// The lost-table search of SQL Server 2005 to 2016: tables whose catalog
// says they hold rows but for which none, or fewer, were counted (the rows
// that link them or some of their partitions to their allocation units were
// lost) are tried on every page run of an allocation unit that belongs to no
// known object. A unit fits a partition of a table (or the table, where the
// catalog names no partition) when the first data record of one of its runs
// fits its definition; the fitting units' pages are then looked at once
// each, and every unit goes to the partition it fits best, where that is one
// table's: a unit that fits two tables equally well goes to neither. The
// tables that took units own them and are counted again.
//
// State: the candidates, their partitions looking for units, the known units
// and ids and the fitting units live only during one search
// (FindLostTables).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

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

// The tables a search looked for, each with the units it gave the table
// (none where it found none, or was stopped first).
using LostTablesFound = std::map<const engine::ObjectInfo*, std::vector<int64_t>>;

// The whole search over the task's objects: the candidates are the tables
// still looking for the data of some of their partitions, known are the
// units and ids of every other table-like object. kxd.tak is walked once;
// the candidates' definitions are tried on every run of an unknown
// allocation unit, and the pages of the runs that fit one are looked at for
// its live records. Once the walk is complete the units go to the
// partitions they fit best (lost_tables.cpp says how), and the candidates,
// in list order, take theirs and are counted again with `countRows`. Does
// nothing while the stop flag is set; a stop during the search places no
// further table. Candidates, and partitions of them, that find no unit keep
// the allocation units their catalog gave them; the rows they lack are said
// by the table's row-loss line. A partition whose units are all among
// `unitsWithoutPages` (units the catalog links that lead to no page) is
// looked for as one without units.
LostTablesFound FindLostTables(engine::CTaskContext& task, const std::function<void(engine::ObjectInfo&)>& countRows,
                               const std::set<int64_t>& unitsWithoutPages = {});

// Whether the page's first primary or ghost data record fits the table.
PageFit PageMatchesTable(const engine::ObjectInfo& object, std::span<const uint8_t> page);

// Whether one data record fits the table as SQL Server lays out the table's
// records: its column count (the uniquifier of a non-unique clustered index
// and columns dropped from the definition but still stored counted), its
// fixed part, as long as the table's fixed columns and those the catalog
// records as dropped need (longer only where a column the definition does
// not name explains it), and its variable columns, of which trailing ones
// may be left out (empty or NULL); every variable column the record holds
// must have a plausible value.
PageFit RecordMatchesTable(const engine::ObjectInfo& object, std::span<const uint8_t> page,
                           const engine::RecordHeaderInfo& record);

// Whether the record's value of a variable column (offset -k) is plausible
// for the column: present, not empty, and of a length its type allows.
bool VariableColumnPlausible(const engine::ColumnInfo& column, std::span<const uint8_t> page,
                             const engine::RecordHeaderInfo& record);

}  // namespace recovery
