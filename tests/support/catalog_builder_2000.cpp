/*
 * Builds SQL Server 2000 catalog records and pages for tests. The Fixed helper holds a zeroed
 * fixed part addressed by record offset, and Named and IndexRecord wrap it with a column count and
 * variable columns. AddPages gathers built-in and user types, users, modules, and each table's
 * object, index and column records, then Extra records. They sit in a map keyed by system object
 * id, and Page2000 writes one page per id.
 */
#include "support/catalog_builder_2000.h"

#include "platform/byte_reader.h"

namespace testing_support {
namespace {

// Fixed part of a record from offset 4 to `fixedEnd`, zeros but for the fields set.
class Fixed {
 public:
  // A fixedEnd of 4 or less gives an empty part instead of wrapping the size, so no field fits.
  explicit Fixed(uint16_t fixedEnd) : bytes_(fixedEnd > 4 ? fixedEnd - 4 : 0, 0) {}
  // Offset 4 maps to bytes_[0], since the 4-byte header precedes the fixed part.
  Fixed& U8(uint32_t at, uint8_t v) { bytes_.at(at - 4) = v; return *this; }
  Fixed& U16(uint32_t at, uint16_t v) { platform::StoreU16Le(bytes_, at - 4, v); return *this; }
  Fixed& U32(uint32_t at, uint32_t v) { platform::StoreU32Le(bytes_, at - 4, v); return *this; }
  Fixed& U64(uint32_t at, uint64_t v) { platform::StoreU64Le(bytes_, at - 4, v); return *this; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The name is always the first variable column.
Bytes Named(const Fixed& fixed, uint16_t columns, const std::string& name) {
  return RecordBuilder().Fixed(fixed.bytes()).Columns(columns).VarUtf16(name).Build();
}

engine::Page SystemPage(uint32_t pageId, uint32_t systemObjectId, const std::vector<Bytes>& records) {
  return Page2000(pageId, systemObjectId, records);
}

struct BuiltInType {
  uint8_t xtype;
  uint16_t length;
  const char* name;
};
constexpr BuiltInType kBuiltInTypes[] = {
    {127, 8, "bigint"},    {173, 8000, "binary"},     {104, 1, "bit"},        {175, 8000, "char"},
    {61, 8, "datetime"},   {106, 17, "decimal"},      {62, 8, "float"},       {34, 16, "image"},
    {56, 4, "int"},        {60, 8, "money"},          {239, 8000, "nchar"},   {99, 16, "ntext"},
    {108, 17, "numeric"},  {231, 8000, "nvarchar"},   {59, 4, "real"},        {58, 4, "smalldatetime"},
    {52, 2, "smallint"},   {122, 4, "smallmoney"},    {98, 8016, "sql_variant"}, {35, 16, "text"},
    {189, 8, "timestamp"}, {48, 1, "tinyint"},        {36, 16, "uniqueidentifier"}, {165, 8000, "varbinary"},
    {167, 8000, "varchar"},
};

}  // namespace

Bytes Catalog2000Builder::ObjectRecord(uint32_t objectId, uint16_t type, uint16_t ownerId, uint16_t columnCount,
                                       const std::string& name, uint16_t fixedEnd) {
  // Type lies at 8-9, owner at 12-13 and column count at 14-15, all 16-bit.
  return Named(Fixed(fixedEnd).U32(4, objectId).U16(8, type).U16(12, ownerId).U16(14, columnCount), 25, name);
}

Bytes Catalog2000Builder::IndexRecord(uint32_t objectId, uint16_t indexId, int64_t rowCount,
                                      std::optional<std::string> name, uint16_t fixedEnd) {
  Fixed f(fixedEnd);
  // rowCount is stored as its 64-bit two's-complement bits, so -1 becomes all ones.
  f.U32(4, objectId).U16(18, indexId).U64(44, static_cast<uint64_t>(rowCount));
  RecordBuilder b;
  // These keys-column bytes are the same for every index record; with no name they form the only
  // variable column.
  b.Fixed(f.bytes()).Columns(27).Var({0x01, 0x00, 0x04, 0x01});  // the keys column comes first
  if (name) b.VarUtf16(*name);
  return b.Build();
}

Bytes Catalog2000Builder::ColumnRecord(uint32_t tableId, uint16_t columnId, uint8_t xtype, uint16_t length,
                                       int16_t offset, const std::string& name, uint16_t utype, uint8_t bitPos,
                                       uint16_t fixedEnd) {
  // A zero utype stores xtype. The offset is stored as 16 bits, so a variable column at -1 becomes
  // 0xFFFF.
  return Named(Fixed(fixedEnd)
                   .U32(4, tableId)
                   .U8(8, xtype)
                   .U8(9, 1)
                   .U16(10, utype ? utype : xtype)
                   .U16(12, length)
                   .U16(16, columnId)
                   .U16(18, static_cast<uint16_t>(offset))
                   .U8(20, bitPos),
               28, name);
}

Bytes Catalog2000Builder::TypeRecord(uint8_t xtype, uint16_t userTypeId, uint16_t length, const std::string& name,
                                     uint16_t fixedEnd) {
  return Named(Fixed(fixedEnd).U8(4, xtype).U16(6, userTypeId).U16(8, length), 20, name);
}

Bytes Catalog2000Builder::UserRecord(uint16_t userId, const std::string& name, uint16_t fixedEnd) {
  return Named(Fixed(fixedEnd).U16(4, userId), 20, name);
}

void Catalog2000Builder::AddPages(std::map<uint32_t, engine::Page>& pages, uint32_t firstPage) const {
  std::map<uint32_t, std::vector<Bytes>> rows;  // system object id -> records
  // Built-in types use their xtype as user type id; user types follow in the order given.
  for (const BuiltInType& t : kBuiltInTypes) rows[4].push_back(TypeRecord(t.xtype, t.xtype, t.length, t.name));
  for (const TypeDef& t : userTypes_) rows[4].push_back(TypeRecord(t.xtype, t.userTypeId, t.length, t.name));
  // User overrides the defaults by id, so User(1, "x") renames dbo; records go in ascending user
  // id.
  std::map<uint16_t, std::string> users = {{1, "dbo"}, {2, "guest"}};
  for (const auto& [id, name] : users_) users[id] = name;
  for (const auto& [id, name] : users) rows[10].push_back(UserRecord(id, name));
  for (const ModuleDef& m : modules_) rows[1].push_back(ObjectRecord(m.objectId, m.type, m.ownerId, 0, m.name));
  for (const Table2000& t : tables_) {
    // The column count includes columns whose record is skipped below.
    rows[1].push_back(ObjectRecord(t.objectId, t.type, t.ownerId, static_cast<uint16_t>(t.columns.size()), t.name));
    // A heap's row (index 0) carries the table's name, a clustered index's the index's.
    Bytes index = IndexRecord(t.objectId, t.indexName.empty() ? 0 : 1, t.rowCount,
                              t.indexName.empty() ? t.name : t.indexName);
    // first page at 12, root page at 20, first IAM page at 68: page number, then file id 1
    for (auto [at, page] : {std::pair{12u, t.firstPage}, std::pair{20u, t.rootPage}, std::pair{68u, t.firstIamPage}}) {
      if (!page) continue;
      // These offsets count from the record's start, header included, because index is the built
      // record, unlike Fixed's offsets; unset pages leave zeros.
      platform::StoreU32Le(index, at, *page);
      platform::StoreU16Le(index, at + 4, 1);
    }
    rows[2].push_back(std::move(index));
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const Column2000& c = t.columns[i];
      // Column ids come from position, so a skipped record leaves a gap in the ids.
      if (!c.columnRow) continue;
      rows[3].push_back(ColumnRecord(t.objectId, static_cast<uint16_t>(i + 1), c.xtype, c.length, c.offset, c.name,
                                     c.utype, c.bitPos));
    }
  }
  for (const auto& [id, records] : extra_)
    for (const Bytes& r : records) rows[id].push_back(r);
  uint32_t page = firstPage;
  // Pages follow ascending system object id from firstPage and overwrite existing entries.
  for (const auto& [id, records] : rows) pages[page] = SystemPage(page, id, records), ++page;
}

// Every page gets index id 0, whether system or user.
engine::Page Page2000(uint32_t pageId, uint32_t objectId, const std::vector<Bytes>& records) {
  PageBuilder b;
  b.PageId(pageId).ObjectId(objectId).IndexId(0);
  for (const Bytes& r : records) b.AddRecord(r);
  return b.Build();
}

}  // namespace testing_support
