#include "recovery/catalog_builder.h"

#include <algorithm>
#include <climits>
#include <tuple>
#include <unordered_set>

#include "engine/module_text.h"
#include "engine/page.h"
#include "engine/row_extraction.h"
#include "platform/text.h"
#include "recovery/free_pages.h"
#include "recovery/post_phase.h"

namespace recovery {

CatalogBuilder::CatalogBuilder(CTaskContext& task, const EngineVersion& version) : task_(task), version_(version) {}

void CatalogBuilder::Clear() {
  pendingRuns_.clear();
  objectRows_.clear();
  unreadObjectRows_.clear();
  columnRows_.clear();
  ownerNames_.clear();
  typeNames_.clear();
  moduleObjectIds_.clear();
  tablesWithoutColumns_.clear();
  filePages_.clear();
  ClearSystemTables();
}

// --- run frame -----------------------------------------------------------------

void CatalogBuilder::Run(RunMode mode) {
  runIndex_.Clear();
  allocationPages_.clear();
  missingSystemRows_.clear();
  lostObjectRows_.clear();
  lostOwners_.clear();
  runFailed_ = !ScanForRun(task_, mode, version_.keyKind, pendingRuns_);
  if (runFailed_) return;
  ParseSystemTables(mode);
  if (mode == RunMode::Damaged && !task_.StopRequested()) ReadFreeCatalogPages(mode);
  // A stopped parse lacks what it did not read.
  if (mode == RunMode::Damaged && !task_.StopRequested() && runIndex_.Load(task_))
    missingSystemRows_ = MissingSystemRows(runIndex_.runs());
}

// The catalog's own tables are never lost to a PFS byte: where the records
// on the system tables' pages that the PFS pages mark free give the catalog
// its objects, an object its object row or a table its columns, those pages
// are read. Other free pages of the system tables are old copies (every
// real file has some): they stay out.
void CatalogBuilder::ReadFreeCatalogPages(RunMode mode) {
  const CatalogGaps gaps = FindCatalogGaps();
  if (!gaps.Any()) return;
  const RunKeyKind kind = version_.keyKind;
  // The free pages of each system table, by key.
  std::map<uint64_t, std::vector<PageRunRecord>> freeRuns;
  for (const engine::FreePage& page : task_.freePages)
    if (page.readFor == 0 && SystemTableOfRun(kind, page.key) != 0)
      freeRuns[page.key].push_back({page.fileId, int64_t{page.pageNo} * engine::kPageSize, engine::kPageSize, page.key});
  if (freeRuns.empty()) return;
  // A trial for each system table: its free pages' records on top of those
  // parsed, then the rows parsed again without them. The user types the
  // parse adds to the task go back to what they were.
  const engine::UserTypeList userTypes = task_.userTypes;
  const std::unordered_set<std::string> userTypeKeys = task_.userTypeKeys;
  auto parseAgain = [&] {
    allocationPages_.clear();
    Clear();
    ParseSystemTables(mode);
  };
  std::vector<uint64_t> filling;
  for (const auto& [key, runs] : freeRuns) {
    ParseSystemTables(mode, &runs);
    if (FillsGap(gaps)) filling.push_back(key);
    task_.userTypes = userTypes;
    task_.userTypeKeys = userTypeKeys;
    parseAgain();
  }
  if (filling.empty()) return;
  if (!ReadFreePages(
          task_, [&](size_t i) { return std::count(filling.begin(), filling.end(), task_.freePages[i].key) > 0; },
          engine::kFreePageCatalog))
    return;
  // Parsed again from kxd.tak, with the pages read in their places.
  runIndex_.Clear();
  parseAgain();
}

namespace {

// Object ids of user objects: SQL Server's own objects defined outside the
// file carry negative ids.
bool UserObjectId(uint32_t objectId) {
  return static_cast<int32_t>(objectId) >= static_cast<int32_t>(engine::kFirstUserObjectId);
}

// The owners every database has under the same ids and names (2000: users;
// 2005-2016: schemas); their names stand where the catalog lost their rows.
std::string_view FixedOwnerName(const EngineVersion& version, uint32_t ownerId) {
  switch (ownerId) {
    case 1: return "dbo";
    case 2: return "guest";
    case 3: return "INFORMATION_SCHEMA";
    case 4: return version.allocationUnits() ? "sys" : "system_function_schema";
    default: return {};
  }
}

}  // namespace

CatalogBuilder::CatalogGaps CatalogBuilder::FindCatalogGaps() const {
  CatalogGaps gaps;
  gaps.noObjects = objectRows_.empty();
  for (auto it = columnRows_.begin(); it != columnRows_.end(); it = columnRows_.upper_bound(it->first))
    if (UserObjectId(it->first) && !objectRows_.count(it->first)) gaps.withoutObjectRow.push_back(it->first);
  for (const auto& [objectId, row] : objectRows_)
    if (UserObjectId(objectId) && row.type == engine::kUserTable && row.columnCount > 0 && !columnRows_.count(objectId))
      gaps.withoutColumns.push_back(objectId);
  return gaps;
}

bool CatalogBuilder::FillsGap(const CatalogGaps& gaps) const {
  if (gaps.noObjects && !objectRows_.empty()) return true;
  for (uint32_t id : gaps.withoutObjectRow)
    if (objectRows_.count(id)) return true;
  for (uint32_t id : gaps.withoutColumns)
    if (columnRows_.count(id)) return true;
  return false;
}

// --- catalog rows ----------------------------------------------------------------

void CatalogBuilder::AddObjectRow(uint32_t objectId, ObjectRow row) {
  auto [it, inserted] = objectRows_.try_emplace(objectId, std::move(row));
  if (!inserted && it->second.ghost && !row.ghost) it->second = std::move(row);
}

void CatalogBuilder::AddUnreadObjectRow(uint32_t objectId) { unreadObjectRows_.insert(objectId); }

void CatalogBuilder::AddColumnRow(uint32_t objectId, ColumnInfo column) { columnRows_.emplace(objectId, std::move(column)); }

void CatalogBuilder::AddOwnerName(uint32_t ownerId, NameBuffer name) { ownerNames_.try_emplace(ownerId, std::move(name)); }

void CatalogBuilder::AddTypeName(uint32_t userTypeId, uint8_t xtype, NameBuffer name) {
  typeNames_.try_emplace(std::pair{userTypeId, xtype}, std::move(name));
}

void CatalogBuilder::AddFileSize(uint32_t fileId, int64_t pages) { filePages_.try_emplace(fileId, pages); }

void CatalogBuilder::AddAllocationPages(uint64_t owner, std::initializer_list<PagePointer> pages) {
  std::vector<PagePointer> named;
  for (const PagePointer& p : pages)
    if (p != PagePointer{}) named.push_back(p);
  if (!named.empty()) allocationPages_.try_emplace(owner, std::move(named));
}

int64_t CatalogBuilder::RecordedFilePages(uint32_t fileId) const {
  const auto it = filePages_.find(fileId);
  return it == filePages_.end() ? -1 : it->second;
}

// --- building --------------------------------------------------------------------

ObjectInfo& CatalogBuilder::Append(ObjectInfo&& object, RunMode mode) {
  engine::ObjectList& list = mode == RunMode::Damaged ? task_.objects : task_.referenceObjects;
  list.push_back(std::move(object));
  return list.back();
}

uint32_t CatalogBuilder::HighestColumnId(uint32_t objectId) const {
  uint32_t highest = 0;
  auto [lo, hi] = columnRows_.equal_range(objectId);
  for (auto it = lo; it != hi; ++it) highest = std::max(highest, it->second.cid);
  return highest;
}

// Moves the column rows of the object into its column slots by column id (a
// later row of one id replaces an earlier one); rows outside 1..columnCount
// are dropped.
void CatalogBuilder::PlaceColumnRows(ObjectInfo& object) {
  auto [lo, hi] = columnRows_.equal_range(object.objectId);
  for (auto it = lo; it != hi; it = columnRows_.erase(it)) {
    const uint32_t cid = it->second.cid;
    if (cid < 1 || cid > object.columns.size()) continue;
    ColumnInfo& slot = object.columns[cid - 1];
    slot = std::move(it->second);
    PlaceColumn(object, slot);
    if (auto t = typeNames_.find({slot.utype, slot.xtype}); t != typeNames_.end() && !t->second.empty())
      slot.type = t->second;
  }
  PlacePartitionColumns(object);
  PlaceDroppedColumns(object);
  object.positionedColumnIds = PositionedColumnIds(object);
}

void CatalogBuilder::BuildObjects(RunMode mode) {
  for (auto it = objectRows_.begin(); it != objectRows_.end(); it = objectRows_.erase(it)) {
    ObjectRow& row = it->second;
    ObjectInfo object;
    object.objectId = it->first;
    object.type = row.type;
    object.name = std::move(row.name);
    const bool module = engine::IsModuleKind(row.type);
    if (module) {
      moduleObjectIds_.insert(object.objectId);
    } else {
      object.columns.resize(row.columnCount);
      AttachStorage(object);
      NoteLostCount(object, mode);
    }
    if (auto owner = ownerNames_.find(row.ownerId); owner != ownerNames_.end() && !owner->second.empty())
      object.owner = owner->second;
    else if (const std::string_view fixed = FixedOwnerName(version_, row.ownerId); !fixed.empty())
      object.owner = platform::Utf8ToUtf16Le(fixed);
    else if (mode == RunMode::Damaged)
      lostOwners_[object.objectId] = row.ownerId;
    // Without a column count the rows stay; BuildOrphanTables places them.
    const bool withoutColumns = !module && object.columns.empty();
    if (!module && !withoutColumns) PlaceColumnRows(object);
    ObjectInfo& built = Append(std::move(object), mode);
    if (withoutColumns && mode == RunMode::Damaged) tablesWithoutColumns_[built.objectId] = &built;
  }
}

void CatalogBuilder::BuildOrphanTables() {
  while (!columnRows_.empty()) {
    const uint32_t objectId = columnRows_.begin()->first;
    // One object per object id: a table whose object row gave no column
    // count takes its column rows itself.
    if (auto known = tablesWithoutColumns_.find(objectId); known != tablesWithoutColumns_.end()) {
      known->second->columns.resize(HighestColumnId(objectId));
      PlaceColumnRows(*known->second);
      continue;
    }
    ObjectInfo object;
    object.objectId = objectId;
    object.type = objectId < engine::kFirstUserObjectId ? engine::kSystemTable : engine::kUserTable;
    // Parameters and result columns of views, procedures and functions are
    // no table, also when their object row is lost: only an object with
    // storage of its own is, or one without an object row whose catalog
    // rows show a table's.
    if (moduleObjectIds_.count(objectId) ||
        (!HasStorage(object) && (unreadObjectRows_.count(objectId) || !ColumnRowsOfATable(objectId)))) {
      columnRows_.erase(objectId);
      continue;
    }
    AttachStorage(object);
    NoteLostCount(object, RunMode::Damaged);
    object.columns.resize(HighestColumnId(objectId));
    PlaceColumnRows(object);
    if (!unreadObjectRows_.count(objectId)) lostObjectRows_.insert(objectId);
    Append(std::move(object), RunMode::Damaged);
  }
}

bool CatalogBuilder::ColumnRowsOfATable(uint32_t objectId) const {
  auto [lo, hi] = columnRows_.equal_range(objectId);
  return std::any_of(lo, hi, [](const auto& row) { return row.second.offset != 0; }) || HasIndexRows(objectId);
}

void CatalogBuilder::NoteLostCount(ObjectInfo& table, RunMode mode) const {
  // SQL Server's own objects defined outside the file (negative ids) have
  // no count row in it.
  table.catalogCountLost =
      mode == RunMode::Damaged && table.catalogRowCount < 0 && static_cast<int32_t>(table.objectId) >= 0;
}

bool CatalogBuilder::HasStorage(const ObjectInfo& object) {
  if (HasCatalogStorage(object.objectId)) return true;
  return runIndex_.Load(task_) && !RunPositions(object).empty();
}

void CatalogBuilder::FinishObjects() {
  PostPhase phase{task_, [this](ObjectInfo& object) { CountObjectRows(object); }, version_.allocationUnits(),
                  [this](const ObjectInfo& object) { return ReadRecordShapes(object); }, DatabaseColumnOrder(),
                  [this](const ObjectInfo& object, uint64_t key) { return OwnsKey(object, key); },
                  [this](size_t ownObjects) { ReadFreePagesBelowCount(ownObjects); }};
  phase.objectRowLost = [this](const ObjectInfo& object) { return lostObjectRows_.count(object.objectId) != 0; };
  phase.lostOwnerId = [this](const ObjectInfo& object) {
    const auto it = lostOwners_.find(object.objectId);
    return it == lostOwners_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
  };
  phase.valuedNullBits = [this](const ObjectInfo& object, const engine::ValuedNullBits& wanted) {
    return ReadValuedNullBits(object, wanted);
  };
  phase.systemTableName = [this](uint32_t objectId) {
    SystemTableName named{version_.systemTableOwner, ParsedSystemTableName(objectId)};
    // The module texts are read from their table by its name.
    const engine::ModuleTextTable texts = engine::ModuleTextTableOf(version_.versionCode);
    if (named.name.empty() && objectId == texts.objectId) named.name = texts.name;
    return named;
  };
  if (version_.allocationUnits()) {
    phase.storageOf = [this](const ObjectInfo& table) { return StorageOf(table); };
    phase.missingSystemRows = [this](const ObjectInfo& table) {
      const auto it = missingSystemRows_.find(table.objectId);
      return table.type == engine::kSystemTable && it != missingSystemRows_.end() ? it->second : std::string();
    };
  }
  RunPostPhase(phase);
}

TableStorage CatalogBuilder::StorageOf(const ObjectInfo& table) {
  TableStorage storage;
  if (!version_.allocationUnits() || !runIndex_.Load(task_)) return storage;
  const std::vector<uint32_t> positions = RunPositions(table);
  const std::list<int64_t>& units = table.allocUnits;
  if (units.empty()) {
    if (positions.empty())
      storage.how = table.rowsetId != 0 || !table.partitions.empty() ? Unplaced::kNoUnit : Unplaced::kNoRowset;
    return storage;
  }
  // Pages found by the object id they carry place the table (an upgraded
  // 2000 table's pages carry it, not its units' ids).
  for (uint32_t at : positions)
    if (std::find(units.begin(), units.end(), static_cast<int64_t>(runIndex_.runs()[at].key)) == units.end())
      return storage;
  // Each partition has its in-row unit. One without a unit whose rowset is
  // not the table's, where the table's rowset has one, may be that rowset
  // under a damaged id: only fewer units than partitions show one lost.
  if (units.size() < table.partitions.size())
    for (const engine::PartitionInfo& partition : table.partitions)
      if (partition.allocUnits.empty()) storage.partitionsWithoutUnits.push_back(partition.number);
  // A unit whose catalog row names no page holds none (an empty table's); one
  // whose named pages are lost says so by the table's skipped pages. One
  // whose named pages are whole holds pages of another key: its id is not
  // the one its pages carry.
  for (int64_t unit : units) {
    if (!allocationPages_.count(static_cast<uint64_t>(unit)) || !runIndex_.RunsWithKey(static_cast<uint64_t>(unit)).empty())
      continue;
    ObjectInfo alone;
    alone.allocUnits.push_back(unit);
    if (LostAllocationPages(alone, {}).pages == 0) storage.unitsWithoutPages.push_back(unit);
  }
  if (!storage.partitionsWithoutUnits.empty() || !storage.unitsWithoutPages.empty())
    storage.how = Unplaced::kUnitsMissing;
  return storage;
}

bool CatalogBuilder::OwnsKey(const ObjectInfo& object, uint64_t key) const {
  if (!version_.allocationUnits()) return key == object.objectId;
  // The key pages have in a run: owned as the run readers own runs; and the
  // pages of its values outside its rows: its value units, or for a system
  // table the large-value unit its object id makes with index id 255.
  PageRunRecord run;
  run.key = key;
  if (RunBelongsToObject(run, object)) return true;
  if (std::find(object.valueUnits.begin(), object.valueUnits.end(), static_cast<int64_t>(key)) != object.valueUnits.end())
    return true;
  constexpr uint64_t kSystemValueIndex = 255;
  return object.objectId < engine::kFirstUserObjectId && (key >> 48) == kSystemValueIndex &&
         ((key >> 16) & 0xFFFFFFFF) == object.objectId && (key & 0xFFFF) == 0;
}

void CatalogBuilder::ReadFreePagesBelowCount(size_t ownObjects) {
  if (task_.freePageTallies.empty()) return;
  // Tables the free pages of their units could bring up to their catalog
  // counts, no further: their rows were lost to the PFS byte. A count taken
  // from the reference set is no guide. (A system table's count can be
  // stale, but in none of the real files above the rows found by as many
  // records as its free pages hold.)
  std::vector<ObjectInfo*> tables;
  std::vector<uint64_t> keys;
  size_t index = 0;
  for (ObjectInfo& object : task_.objects) {
    if (index++ >= ownObjects) break;
    if (engine::IsModuleKind(object.type) || object.catalogRowCount < 0 ||
        object.recordCount >= object.catalogRowCount)
      continue;
    int64_t records = 0;
    std::vector<uint64_t> owned;
    for (const auto& [key, free] : task_.freePageTallies) {
      if (!OwnsKey(object, key)) continue;
      records += free.records;
      owned.push_back(key);
    }
    if (records == 0 || records > object.catalogRowCount - object.recordCount) continue;
    tables.push_back(&object);
    keys.insert(keys.end(), owned.begin(), owned.end());
  }
  if (tables.empty()) return;
  std::sort(keys.begin(), keys.end());
  const bool read = ReadFreePages(
      task_, [&](size_t i) { return std::binary_search(keys.begin(), keys.end(), task_.freePages[i].key); },
      engine::kFreePageBelowCount);
  if (!read) return;
  for (ObjectInfo* table : tables) CountObjectRows(*table);
}

ClusteredColumnOrder CatalogBuilder::DatabaseColumnOrder() const {
  // The boot page: page 9 of the primary file, file id 1. A page that cannot
  // be read is said by no line: the order is then not known.
  constexpr int64_t kBootPageOffset = 9 * engine::kPageSize;
  engine::Page page{};
  engine::BootPageRecord boot;
  if (task_.ReadDataPages(1, kBootPageOffset, page) != 1 ||
      !engine::PageIdMatchesOffset(kBootPageOffset, engine::PagePageId(page)) || !engine::ParseBootPage(page, boot))
    return ClusteredColumnOrder::kEither;
  return ClusteredColumnOrderOf(boot.versionWord, boot.createdVersionWord);
}

// --- row reading -------------------------------------------------------------------

void CatalogBuilder::ReadObjectRows(ObjectInfo& object, engine::RowReadCursor& cursor) {
  if (!runIndex_.Load(task_)) {
    cursor.done = 1;
    return;
  }
  const std::vector<uint32_t> positions = RunPositions(object);
  ReadRunsInBlocks(task_, object, cursor, runIndex_.runs(), positions, runIndex_.Tallies(task_));
  // A page the catalog gives the table that is no page is in none of its
  // runs: said once, by a count or by the read that starts the table. A
  // count looks at those pages; a read takes what the count found.
  if ((cursor.mode == engine::RowReadCursor::kCount || cursor.firstPageWanted == 0) && !task_.StopRequested()) {
    if (cursor.mode == engine::RowReadCursor::kCount || object.lostAllocationPages < 0) {
      LostPages lost = LostAllocationPages(object, positions);
      cursor.skippedPages += lost.pages;
      object.damagedIamPages = std::move(lost.damagedIamPages);
      // A count cut short by a stop found only some of them.
      object.lostAllocationPages = task_.StopRequested() ? -1 : lost.pages;
    } else {
      cursor.skippedPages += object.lostAllocationPages;
    }
  }
}

bool CatalogBuilder::IamGivesItsRows(uint64_t unit, const ObjectInfo& object) const {
  // The IAM pages of the heap or clustered index: those of its nonclustered
  // indexes and of its values kept outside the rows give no data page.
  // 2005-2016: its in-row units, or for a table without them (a system
  // table) the units its object id makes with index id 0 or 1; 2000: its
  // object id with index id 0 or 1.
  const auto objectId = static_cast<uint32_t>(unit >> 16);
  const bool heapOrClustered = (unit >> 48) <= 1 && (unit & 0xFFFF) == 0 && objectId == object.objectId;
  if (!version_.allocationUnits()) return heapOrClustered;
  return std::find(object.allocUnits.begin(), object.allocUnits.end(), static_cast<int64_t>(unit)) !=
             object.allocUnits.end() ||
         heapOrClustered;
}

const IamClaims& CatalogBuilder::ClaimsOf(uint64_t unit) const {
  auto [at, added] = iamClaims_.try_emplace(unit);
  if (added) at->second = GatherIamClaims(task_, unit);
  return at->second;
}

CatalogBuilder::LostPages CatalogBuilder::LostAllocationPages(const ObjectInfo& object,
                                                              const std::vector<uint32_t>& positions) const {
  LostPages lost;
  // The pages the catalog's allocation records name, each once; a
  // partitioned table has a unit per partition.
  std::set<std::pair<uint32_t, uint32_t>> named;  // (file id, page number)
  auto add = [&](uint64_t owner) {
    if (const auto it = allocationPages_.find(owner); it != allocationPages_.end())
      for (const PagePointer& p : it->second) named.insert({p.fileId, p.pageId});
  };
  if (version_.allocationUnits()) {
    for (int64_t unit : object.allocUnits) add(static_cast<uint64_t>(unit));
  } else {
    add(object.objectId);
  }
  // Without a count to hold its rows against, a table's lost pages are
  // found through its sound IAM pages: the pages they give it that no sound
  // PFS page marks free. Each unit's are gathered once a task.
  std::vector<PageRange> claimed;
  if (object.catalogCountLost) {
    std::set<uint64_t> units;
    for (const engine::IamPageRef& ref : task_.iamPages)
      if (IamGivesItsRows(ref.unit, object)) units.insert(ref.unit);
    for (uint64_t unit : units) {
      const IamClaims& claims = ClaimsOf(unit);
      claimed.insert(claimed.end(), claims.ranges.begin(), claims.ranges.end());
      lost.damagedIamPages.insert(lost.damagedIamPages.end(), claims.damaged.begin(), claims.damaged.end());
    }
    claimed = MergePageRanges(std::move(claimed));
  }
  if (named.empty() && claimed.empty()) return lost;
  // The table's runs as page ranges: their pages are read, and checked, by
  // the read itself.
  std::vector<PageRange> runs;
  for (uint32_t at : positions) {
    const PageRunRecord& run = runIndex_.runs()[at];
    if (run.firstPageOffset < 0 || run.length <= 0) continue;
    const int64_t first = run.firstPageOffset / engine::kPageSize;
    const int64_t end = first + (run.length + engine::kPageSize - 1) / engine::kPageSize;
    if (first > UINT32_MAX) continue;
    runs.push_back({run.fileId, static_cast<uint32_t>(first), static_cast<uint32_t>(std::min<int64_t>(end, UINT32_MAX))});
  }
  runs = MergePageRanges(std::move(runs));
  auto inRanges = [](const std::vector<PageRange>& ranges, uint32_t fileId, uint32_t pageNo) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), PageRange{fileId, pageNo, UINT32_MAX});
    return after != ranges.begin() && std::prev(after)->fileId == fileId && pageNo >= std::prev(after)->first &&
           pageNo < std::prev(after)->end;
  };
  // Whether the page at `offset` of the file is one of the table's, as far
  // as a page of this owner can be (`allocated`: an allocation map gives it
  // to the table, so it must be its own; a page of any owner is no loss
  // where the catalog's allocation records name it: a unit's first page is
  // not kept up to date by SQL Server, and may name a page since given to
  // another unit).
  auto isLost = [&](std::span<const uint8_t> page, int64_t offset, bool allocated) {
    if (!engine::PageIdMatchesOffset(offset, engine::PagePageId(page)) || !engine::IsPlausiblePage(page) ||
        engine::PageObjectId(page) == 0)
      return true;
    return allocated && !OwnsKey(object, PageRunKey(page, version_.keyKind));
  };
  // The claimed pages outside the runs, and not marked free, in blocks of
  // consecutive pages.
  std::vector<uint8_t> buffer;
  auto lookAt = [&](uint32_t fileId, uint32_t first, uint32_t count) {
    const int64_t offset = int64_t{first} * engine::kPageSize;
    buffer.assign(size_t{count} * engine::kPageSize, 0);
    const size_t got = task_.ReadDataPages(fileId, offset, buffer);
    for (uint32_t k = 0; k < count; ++k) {
      std::span<uint8_t> page(buffer.data() + size_t{k} * engine::kPageSize, engine::kPageSize);
      const int64_t at = offset + int64_t{k} * engine::kPageSize;
      // A page the block's read did not give, read alone.
      if (k >= got && task_.ReadDataPages(fileId, at, page) != 1) {
        ++lost.pages;
        continue;
      }
      if (isLost(page, at, true)) ++lost.pages;
    }
  };
  // Each claimed range less the runs, walked page by page; runs and ranges
  // are both sorted, so the runs are passed over once.
  constexpr uint32_t kBlockPages = static_cast<uint32_t>(engine::kPagesPerRead);
  auto run = runs.begin();
  for (const PageRange& range : claimed) {
    uint32_t blockFirst = 0, blockCount = 0;
    auto flush = [&] {
      if (blockCount > 0) lookAt(range.fileId, blockFirst, blockCount);
      blockCount = 0;
    };
    for (uint32_t p = range.first; p < range.end;) {
      while (run != runs.end() && std::tie(run->fileId, run->end) <= std::tie(range.fileId, p)) ++run;
      if (run != runs.end() && run->fileId == range.fileId && run->first <= p) {
        flush();
        p = std::min(run->end, range.end);
        continue;
      }
      if (task_.StopRequested()) return lost;
      if (task_.PfsMarksFree({p, static_cast<uint16_t>(range.fileId)})) {
        flush();
      } else if (blockCount > 0 && blockFirst + blockCount == p && blockCount < kBlockPages) {
        ++blockCount;
      } else {
        flush();
        blockFirst = p;
        blockCount = 1;
      }
      ++p;
    }
    flush();
  }
  engine::Page page{};
  for (const auto& [fileId, pageId] : named) {
    if (task_.StopRequested()) break;
    if (inRanges(runs, fileId, pageId)) continue;
    // Looked at above where an IAM page gives it.
    if (inRanges(claimed, fileId, pageId) && !task_.PfsMarksFree({pageId, static_cast<uint16_t>(fileId)})) continue;
    // A file the task does not hold, or a page past its end (a file cut
    // short says so itself, and the catalog's first page of a unit may name
    // a page beyond the end of an intact file), cannot be looked at.
    const int64_t offset = int64_t{pageId} * engine::kPageSize;
    const auto file = std::find_if(task_.dataFiles.begin(), task_.dataFiles.end(),
                                   [&](const engine::DataFileEntry& e) { return e.open && e.fileId == fileId; });
    if (file == task_.dataFiles.end() || offset + int64_t{engine::kPageSize} > file->size) continue;
    page.fill(0);
    if (task_.ReadDataPages(fileId, offset, page) != 1 || isLost(page, offset, false)) ++lost.pages;
  }
  return lost;
}

std::vector<uint32_t> CatalogBuilder::RunPositions(const ObjectInfo& object) const {
  return version_.allocationUnits() ? runIndex_.RunsOf(object) : runIndex_.RunsWithKey(object.objectId);
}

void CatalogBuilder::ForEachRunOf(const ObjectInfo& object, const std::function<bool(const PageRunRecord&)>& read) {
  if (!runIndex_.Load(task_)) return;
  for (uint32_t at : RunPositions(object))
    if (task_.StopRequested() || !read(runIndex_.runs()[at])) return;
}

engine::RecordShapes CatalogBuilder::ReadRecordShapes(const ObjectInfo& object) {
  engine::RecordShapes shapes;
  ForEachRunOf(object, [&](const PageRunRecord& run) {
    engine::CollectRecordShapes(task_, run, shapes);
    return true;
  });
  return shapes;
}

engine::ValuedNullBits CatalogBuilder::ReadValuedNullBits(const ObjectInfo& object,
                                                          const engine::ValuedNullBits& wanted) {
  engine::ValuedNullBits valued;
  ForEachRunOf(object, [&](const PageRunRecord& run) {
    engine::CollectValuedNullBits(task_, run, wanted, valued);
    return !valued.HoldsAll(wanted);
  });
  return valued;
}

void CatalogBuilder::CountObjectRows(ObjectInfo& object) {
  engine::RowReadCursor cursor;
  cursor.mode = engine::RowReadCursor::kCount;
  // Each count starts afresh, so counting an object twice gives the same figures.
  object.dataPageCount = 0;
  ReadObjectRows(object, cursor);
  object.recordCount = cursor.counter;
  object.skippedPages = cursor.skippedPages;
  object.skippedRecords = cursor.skippedRecords;
  object.ghostRecords = cursor.ghostRecords;
  object.recordColumns = cursor.widestColumns;
  object.recordVariables = cursor.widestVariables;
}

}  // namespace recovery
