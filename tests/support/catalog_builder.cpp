/*
 * Turns the table, partition and module definitions collected by CatalogBuilder into system-table
 * records and lays them out one page per system object id. SysRecord holds a zeroed fixed part
 * addressed by record offset, and every catalog record is built from it. The static record helpers
 * fill its fields. AddPages gathers their output in a map keyed by system object id, appends Extra
 * records, then numbers pages consecutively from firstPage. The constructor's version picks which
 * column-position records are written, and the stock namespace builds one two-partition table with
 * its matching data pages.
 */
#include "support/catalog_builder.h"

#include <algorithm>

#include "platform/byte_reader.h"

namespace testing_support {

// Offsets count the 4-byte header, so 4 is subtracted: U8(4, v) writes fixed_[0]. at() throws
// std::out_of_range for an offset at or past the constructor's fixedEnd, or below 4, where the
// subtraction wraps.
SysRecord& SysRecord::U8(uint32_t at, uint8_t v) { fixed_.at(at - 4) = v; return *this; }
SysRecord& SysRecord::U16(uint32_t at, uint16_t v) { platform::StoreU16Le(fixed_, at - 4, v); return *this; }
SysRecord& SysRecord::U32(uint32_t at, uint32_t v) { platform::StoreU32Le(fixed_, at - 4, v); return *this; }
SysRecord& SysRecord::U64(uint32_t at, uint64_t v) { platform::StoreU64Le(fixed_, at - 4, v); return *this; }

// The fixed bytes go in as built, then the name as the one variable column when Name was called;
// type_ stays 0 unless Ghost set it.
Bytes SysRecord::Build() const {
  RecordBuilder b;
  b.Type(type_).Fixed(fixed_).Columns(12);
  if (name_) b.VarUtf16(*name_);
  return b.Build();
}

Bytes CatalogBuilder::SchObjRecord(uint32_t objectId, uint16_t type, uint32_t columnCount, const std::string& name,
                                   uint32_t schemaId) {
  // SchObjRecord(1300, 0x2055, 3, "Stock") writes 1300 at offsets 4-7, schema 1 at 8-11, the type
  // at 17-18 and 3 at 24-27 of a 36-byte fixed part.
  return SysRecord(40).U32(4, objectId).U32(8, schemaId).U16(17, type).U32(24, columnCount).Name(name).Build();
}

Bytes CatalogBuilder::RowsetRecord(uint64_t rowsetId, uint32_t objectId, uint64_t rowCount, uint32_t indexId,
                                   uint32_t partition) {
  // The rowset id fills offsets 4-11 and the row count 31-38; no name is added.
  return SysRecord(40).U64(4, rowsetId).U32(13, objectId).U32(17, indexId).U32(21, partition).U64(31, rowCount).Build();
}

Bytes CatalogBuilder::ColParRecord(uint32_t objectId, uint32_t cid, uint8_t xtype, uint16_t length,
                                   const std::string& name, uint32_t status, uint32_t utype) {
  // A zero utype stores xtype in its place; status is written unchanged.
  return SysRecord(40)
      .U32(4, objectId)
      .U32(10, cid)
      .U8(14, xtype)
      .U32(15, utype ? utype : xtype)
      .U16(19, length)
      .U32(27, status)
      .Name(name)
      .Build();
}

// Index and column ids are written as given; the key ordinal is one byte, so callers narrow it.
Bytes CatalogBuilder::IndexColumnRecord(uint32_t objectId, uint32_t indexId, uint32_t indexColumnId,
                                        uint32_t columnId, uint8_t keyOrdinal) {
  // Status 0x3: a column of the index (0x2), with statistics (0x1).
  return SysRecord(26)
      .U32(4, objectId)
      .U32(8, indexId)
      .U32(12, indexColumnId)
      .U32(16, 0x3)
      .U32(20, columnId)
      .U8(24, keyOrdinal)
      .Build();
}

namespace {

// System pages carry index id 0, where UserDataPage uses 256; records keep the vector's order.
engine::Page SystemPage(uint32_t pageId, uint32_t systemObjectId, const std::vector<Bytes>& records) {
  PageBuilder b;
  b.PageId(pageId).ObjectId(systemObjectId).IndexId(0);
  for (const Bytes& r : records) b.AddRecord(r);
  return b.Build();
}

}  // namespace

// Every record is built before any page, so records added for one system object in different
// steps, and Extra records after them, all land on that object's single page.
void CatalogBuilder::AddPages(std::map<uint32_t, engine::Page>& pages, uint32_t firstPage) const {
  std::map<uint32_t, std::vector<Bytes>> rows;  // system object id -> records
  // Each entry becomes a record under system object 50 with the same number at offsets 4 and 12;
  // kNames.at throws for a listed type with no name.
  const uint8_t kTypes[] = {56, 167, 104, 175, 231, 36, 61, 60, 127, 165, 106, 35, 99, 34, 241, 98, 240};
  for (uint8_t t : kTypes) {
    static const std::map<uint8_t, const char*> kNames = {
        {56, "int"}, {167, "varchar"}, {104, "bit"}, {175, "char"}, {231, "nvarchar"}, {36, "uniqueidentifier"},
        {61, "datetime"}, {60, "money"}, {127, "bigint"}, {165, "varbinary"}, {106, "decimal"}, {35, "text"},
        {99, "ntext"}, {34, "image"}, {241, "xml"}, {98, "sql_variant"}, {240, "hierarchyid"}};
    rows[50].push_back(SysRecord(30).U32(4, t).U8(12, t).Name(kNames.at(t)).Build());
  }
  // One schema record named by the constructor's schemaName, default dbo; its fields are fixed and
  // do not follow TableDef::schemaId.
  rows[64].push_back(SysRecord(12).U8(4, 50).U32(5, 1).Name(schema_).Build());
  // Modules get column count 0 and the default schema id 1.
  for (const ModuleDef& m : modules_) rows[34].push_back(SchObjRecord(m.objectId, m.type, 0, m.name));
  // A cid of 0 means position + 1, so columns with cids {0, 0, 5} get ids 1, 2 and 5.
  auto cidOf = [](const ColumnDef& c, size_t i) { return c.cid ? c.cid : static_cast<uint32_t>(i + 1); };
  // The column-position rows of one rowset.
  auto addPositions = [&](uint64_t rowset, const std::vector<ColumnDef>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
      const ColumnDef& c = columns[i];
      const uint32_t cid = cidOf(c, i);
      // 2005 splits each column across two records linked by hobtColumnId: the first maps rowset
      // and cid to it, the second holds offset, bit position and null bit under it. With no
      // explicit id, cid 2 becomes 102.
      if (version_ == 2005) {
        const uint32_t hobtColumnId = c.hobtColumnId ? c.hobtColumnId : cid + 100;
        rows[4].push_back(SysRecord(20).U64(4, rowset).U32(12, cid).U32(16, hobtColumnId).Build());
        rows[13].push_back(SysRecord(40)
                               .U64(4, rowset)
                               .U32(12, hobtColumnId)
                               .U16(31, static_cast<uint16_t>(c.offset))
                               .U8(35, c.bitPos)
                               .U8(37, c.nullBit)
                               .Build());
      } else {
        // 2008+ keeps one record per column. The offset is sign-extended to 32 bits, so a variable
        // column at -1 becomes 0xFFFFFFFF, where the 2005 path stores 16 bits (0xFFFF).
        rows[3].push_back(SysRecord(56)
                              .U64(4, rowset)
                              .U32(12, cid)
                              .U32(16, c.hobtColumnId ? c.hobtColumnId : cid)
                              .U32(44, static_cast<uint32_t>(static_cast<int32_t>(c.offset)))
                              .U32(48, c.nullBit)
                              .U16(52, c.bitPos)
                              .Build());
      }
    }
  };
  // The sysallocunits row of an in-row unit.
  auto addAllocUnit = [&](uint64_t unit, uint64_t rowset, const TableDef* t) {
    // The real record's 69 bytes: its page pointers lie beyond the fields read before them.
    SysRecord au(69);
    au.U64(4, unit).U8(12, 1).U64(13, rowset);
    // Each page pointer is written only when set, as the page number and then file id 1; partition
    // units pass nullptr and get none.
    if (t && t->firstPage) au.U32(27, *t->firstPage).U16(31, 1);
    if (t && t->rootPage) au.U32(33, *t->rootPage).U16(37, 1);
    if (t && t->firstIamPage) au.U32(39, *t->firstIamPage).U16(43, 1);
    rows[7].push_back(au.Build());
  };
  // An explicit rowsetId wins. Otherwise partition 1 shares the table's rowset, and partition n
  // puts n in bits 32 and up: object 1300, partition 2 gives 0x0100000200000514.
  auto rowsetOf = [](const PartitionDef& p) { return p.rowsetId ? p.rowsetId : PartitionRowsetId(p.objectId, p.number); };
  for (const PartitionDef& p : partitions_) {
    // Partitions with rowsetRowFirst write their rowset records here, before any table's, and are
    // skipped for this in the table loop; rowsetRows 2 writes the same record twice.
    if (!p.rowsetRowFirst) continue;
    for (int i = 0; i < p.rowsetRows; ++i) rows[5].push_back(RowsetRecord(rowsetOf(p), p.objectId, p.rowCount, 1, p.number));
  }
  for (const TableDef& t : tables_) {
    const uint64_t rowset = RowsetId(t.objectId);
    uint32_t columnCount = 0;  // the highest column id, as sysschobjs keeps it after a column is dropped
    // Column ids 1 and 3 give 3, not the column count 2.
    for (size_t i = 0; i < t.columns.size(); ++i) columnCount = std::max(columnCount, cidOf(t.columns[i], i));
    rows[34].push_back(SchObjRecord(t.objectId, t.type, columnCount, t.name, t.schemaId));
    if (t.rowsetRow) rows[5].push_back(RowsetRecord(rowset, t.objectId, t.rowCount));
    // The unit key combines index id 256 with pageObjectId, the id the table's data pages carry,
    // not objectId.
    if (t.allocUnitRow) addAllocUnit(AllocUnitKey(256, t.pageObjectId), rowset, &t);
    // Status 0x8: a unique index.
    if (t.indexStatsRow)
      rows[54].push_back(SysRecord(40).U32(4, t.objectId).U32(8, 1).U32(12, t.uniqueIndex ? 0x8 : 0).U64(31, rowset).Build());
    // Skipping a column's record renumbers nothing, since cidOf still uses the column's position.
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const ColumnDef& c = t.columns[i];
      if (c.columnRow) rows[41].push_back(ColParRecord(t.objectId, cidOf(c, i), c.xtype, c.length, c.name, 0, c.utype));
    }
    if (t.positionRows) addPositions(rowset, t.columns);
    // Dropped columns are written only for 2008+ and only with position rows. They take ids
    // 0x4000001, 0x4000002 and on in list order, and their type info packs xtype and length: int
    // of length 4 gives 0x438.
    for (size_t i = 0; t.positionRows && version_ != 2005 && i < t.droppedColumns.size(); ++i) {
      const ColumnDef& c = t.droppedColumns[i];
      rows[3].push_back(SysRecord(56)
                            .U64(4, rowset)
                            .U32(12, 0x4000001 + static_cast<uint32_t>(i))
                            .U32(16, c.hobtColumnId)
                            .U32(28, c.xtype | (uint32_t{c.length} << 8))
                            .U32(40, 0x2)
                            .U32(44, static_cast<uint32_t>(static_cast<int32_t>(c.offset)))
                            .U32(48, c.nullBit)
                            .Build());
    }
    // Index column ids number the key's columns by column id.
    std::vector<uint32_t> byColumnId = t.clusteredKey;
    // Index column ids follow the sorted copy, while the ordinal is found in the original key
    // order. Key {3, 1} gives column 1 index column id 1 with ordinal 2, and column 3 id 2 with
    // ordinal 1.
    std::sort(byColumnId.begin(), byColumnId.end());
    for (size_t i = 0; i < byColumnId.size(); ++i) {
      const auto& key = t.clusteredKey;
      const auto ordinal = std::find(key.begin(), key.end(), byColumnId[i]) - key.begin() + 1;
      rows[55].push_back(
          IndexColumnRecord(t.objectId, 1, static_cast<uint32_t>(i + 1), byColumnId[i], static_cast<uint8_t>(ordinal)));
    }
    // Partitions are matched to a table by objectId, so a partition with no matching table writes
    // only its rowsetRowFirst records.
    for (const PartitionDef& p : partitions_) {
      if (p.objectId != t.objectId) continue;
      const uint64_t own = rowsetOf(p);
      if (!p.rowsetRowFirst)
        for (int i = 0; i < p.rowsetRows; ++i) rows[5].push_back(RowsetRecord(own, p.objectId, p.rowCount, 1, p.number));
      // nullptr leaves this unit without page pointers.
      if (p.allocUnitRow) addAllocUnit(AllocUnitKey(256, p.pageObjectId), own, nullptr);
      // An empty columns list reuses the table's column positions under the partition's own
      // rowset.
      if (p.columnRows) addPositions(own, p.columns.empty() ? t.columns : p.columns);
    }
  }
  for (const auto& [id, records] : extra_)
    for (const Bytes& r : records) rows[id].push_back(r);
  uint32_t page = firstPage;
  // The map iterates by ascending system object id, so firstPage holds the lowest id and each id
  // with records takes the next page. Existing entries in pages are overwritten.
  for (const auto& [id, records] : rows) pages[page] = SystemPage(page, id, records), ++page;
}

// Data pages carry index id 256; fileId defaults to 1.
engine::Page UserDataPage(uint32_t pageId, uint32_t pageObjectId, const std::vector<Bytes>& records, uint16_t fileId) {
  PageBuilder b;
  b.PageId(pageId).ObjectId(pageObjectId).IndexId(256).FileId(fileId);
  for (const Bytes& r : records) b.AddRecord(r);
  return b.Build();
}

namespace stock {

// Fields run name, xtype, length, offset, null bit; qty's trailing 3 is its cid, leaving the gap
// of the dropped column 2. In partition 1 qty lies at 12 with null bit 3.
std::vector<ColumnDef> FirstPartitionColumns() { return {{"id", 56, 4, 4, 1}, {"qty", 56, 4, 12, 3, 0, 0, 3}}; }
// In partition 2 qty lies at 8 with null bit 2 but keeps cid 3.
std::vector<ColumnDef> SecondPartitionColumns() { return {{"id", 56, 4, 4, 1}, {"qty", 56, 4, 8, 2, 0, 0, 3}}; }

// The table's own rowset is partition 1, with the first layout, pages of kFirstPageObjectId and
// row count 2.
TableDef Table() { return {kObjectId, "Stock", FirstPartitionColumns(), kFirstPageObjectId, 2}; }

PartitionDef SecondPartition() {
  // Partition 2, on pages of kSecondPageObjectId, with row count 2.
  PartitionDef p{kObjectId, 2, kSecondPageObjectId, 2};
  p.columns = SecondPartitionColumns();
  return p;
}

Bytes FirstPartitionRow(uint32_t id, uint32_t qty) {
  // 0xDEAD fills the dropped column's slot at offset 8; reading these records with partition 2's
  // positions returns it as qty.
  return RecordBuilder().FixedU32(id).FixedU32(0xDEAD).FixedU32(qty).Columns(3).Build();
}

Bytes SecondPartitionRow(uint32_t id, uint32_t qty) { return RecordBuilder().FixedU32(id).FixedU32(qty).Columns(2).Build(); }

void AddDataPages(std::map<uint32_t, engine::Page>& pages, bool rebuilt) {
  // Page 40 always holds partition 1's layout; page 41's layout follows rebuilt.
  pages[40] = UserDataPage(40, kFirstPageObjectId, {FirstPartitionRow(1, 10), FirstPartitionRow(2, 20)});
  pages[41] = UserDataPage(41, kSecondPageObjectId,
                           rebuilt ? std::vector<Bytes>{SecondPartitionRow(3, 30), SecondPartitionRow(4, 40)}
                                   : std::vector<Bytes>{FirstPartitionRow(3, 30), FirstPartitionRow(4, 40)});
}

}  // namespace stock

}  // namespace testing_support
