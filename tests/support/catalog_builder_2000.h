// Builder of small SQL Server 2000 databases for tests: rows of sysobjects,
// sysindexes, syscolumns, systypes and sysusers laid out as in the pubs
// database of SQL Server 2000 (fixed parts of 42, 82, 46, 28 and 26 bytes),
// and data pages of user tables, whose headers carry the table's object id.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/page_builder.h"

namespace testing_support {

struct Column2000 {
  std::string name;
  uint8_t xtype;
  uint16_t length;
  int16_t offset;       // fixed offset, or -k for the k-th variable column
  uint16_t utype = 0;   // 0: same as xtype
  uint8_t bitPos = 0;
  bool columnRow = true;  // false: its syscolumns row is lost
};

struct Table2000 {
  uint32_t objectId;
  std::string name;
  std::vector<Column2000> columns;
  int64_t rowCount = 0;          // as sysindexes records it
  uint16_t ownerId = 1;
  uint16_t type = 0x2055;        // 'U '
  std::string indexName = "";    // name of its clustered index; empty: a heap (its sysindexes row carries the table's name)
  // The pages (of file 1) its sysindexes row names; none when not set.
  std::optional<uint32_t> firstPage = {};
  std::optional<uint32_t> rootPage = {};
  std::optional<uint32_t> firstIamPage = {};
};

class Catalog2000Builder {
 public:
  Catalog2000Builder& Table(Table2000 table) { tables_.push_back(std::move(table)); return *this; }
  Catalog2000Builder& Module(uint32_t objectId, uint16_t type, const std::string& name, uint16_t ownerId = 1) {
    modules_.push_back({objectId, type, name, ownerId});
    return *this;
  }
  Catalog2000Builder& User(uint16_t userId, const std::string& name) { users_[userId] = name; return *this; }
  // A user-defined type `name` over the system type `xtype`.
  Catalog2000Builder& UserType(const std::string& name, uint8_t xtype, uint16_t userTypeId, uint16_t length) {
    userTypes_.push_back({name, xtype, userTypeId, length});
    return *this;
  }
  // Extra raw records for a system table (by its object id), after the built ones.
  Catalog2000Builder& Extra(uint32_t systemObjectId, Bytes record) {
    extra_[systemObjectId].push_back(std::move(record));
    return *this;
  }
  // Adds one page per system table to `pages` from `firstPage` on. The
  // built-in types and the users dbo (1) and guest (2) are always there.
  void AddPages(std::map<uint32_t, engine::Page>& pages, uint32_t firstPage) const;

  // Records as the handlers read them; `fixedEnd` shortens the fixed part
  // (it must still hold every field read).
  static Bytes ObjectRecord(uint32_t objectId, uint16_t type, uint16_t ownerId, uint16_t columnCount,
                            const std::string& name, uint16_t fixedEnd = 42);
  static Bytes IndexRecord(uint32_t objectId, uint16_t indexId, int64_t rowCount, std::optional<std::string> name,
                           uint16_t fixedEnd = 82);
  static Bytes ColumnRecord(uint32_t tableId, uint16_t columnId, uint8_t xtype, uint16_t length, int16_t offset,
                            const std::string& name, uint16_t utype = 0, uint8_t bitPos = 0, uint16_t fixedEnd = 46);
  static Bytes TypeRecord(uint8_t xtype, uint16_t userTypeId, uint16_t length, const std::string& name,
                          uint16_t fixedEnd = 28);
  static Bytes UserRecord(uint16_t userId, const std::string& name, uint16_t fixedEnd = 26);

 private:
  struct ModuleDef {
    uint32_t objectId;
    uint16_t type;
    std::string name;
    uint16_t ownerId;
  };
  struct TypeDef {
    std::string name;
    uint8_t xtype;
    uint16_t userTypeId;
    uint16_t length;
  };
  std::vector<Table2000> tables_;
  std::vector<ModuleDef> modules_;
  std::map<uint16_t, std::string> users_;
  std::vector<TypeDef> userTypes_;
  std::map<uint32_t, std::vector<Bytes>> extra_;
};

// A page of a SQL Server 2000 table: its header carries the object id and
// index id 0.
engine::Page Page2000(uint32_t pageId, uint32_t objectId, const std::vector<Bytes>& records);

}  // namespace testing_support
