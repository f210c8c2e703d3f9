/*
 * Tests the system type table and its helpers: lookup by xtype, storage class, out-of-row pointer
 * size, the UTF-16 bytes of type names, moving name buffers, and AddUserType. AddUserType records
 * only rows that differ from a listed system type's own row, and lists each definition once. The
 * last test reads type rows from real data files found through TestDataDir. It parses each record
 * header and passes the name and the fields at the offsets of a TypeRowLayout to AddUserType. It
 * expects three user types from every file.
 */
#include "engine/types.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/record_header.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "support/page_builder.h"
#include "support/real_pages.h"

namespace engine {
namespace {

using testing_support::Bytes;
using testing_support::Utf16;

TEST(TypeTableTest, EveryRowIsUniqueNamedAndFoundByItsKey) {
  std::set<uint8_t> keys;
  std::set<std::string_view> names;
  for (const SystemType& t : kSystemTypes) {
    SCOPED_TRACE(static_cast<int>(t.xtype));
    EXPECT_TRUE(keys.insert(t.xtype).second) << "xtype listed twice";
    EXPECT_FALSE(t.name.empty());
    EXPECT_TRUE(names.insert(t.name).second) << "name listed twice";
    EXPECT_EQ(FindSystemType(t.xtype), &t);
    // Only variable-length types can lie out of row.
    if (t.pointerSize != 0) {
      EXPECT_EQ(t.storage, StorageClass::kVariable);
    }
    // A variable-length value has no size of its type.
    if (t.fixedSize != 0) {
      EXPECT_NE(t.storage, StorageClass::kVariable);
    }
  }
  // Every byte value absent from the table falls back to no entry, fixed storage and no out-of-row
  // pointer.
  for (int x = 0; x < 256; ++x)
    if (!keys.count(static_cast<uint8_t>(x))) {
      EXPECT_EQ(FindSystemType(static_cast<uint8_t>(x)), nullptr) << x;
      EXPECT_EQ(StorageClassOf(static_cast<uint8_t>(x)), StorageClass::kFixed) << x;
      EXPECT_EQ(OutOfRowPointerSize(static_cast<uint8_t>(x)), 0) << x;
    }
}

TEST(TypeTableTest, VariantAndType240AreVariableLength) {
  // Both are stored behind the variable-offset array of a record.
  EXPECT_EQ(StorageClassOf(98), StorageClass::kVariable);
  EXPECT_EQ(StorageClassOf(240), StorageClass::kVariable);
  EXPECT_EQ(OutOfRowPointerSize(98), 24);
  EXPECT_EQ(OutOfRowPointerSize(240), 24);
  // 104 is stored as a bit, not as a fixed value. Of the listed character types, 167 can lie out
  // of row with a 24-byte pointer, while 175 cannot.
  EXPECT_EQ(StorageClassOf(104), StorageClass::kBit);
  EXPECT_EQ(OutOfRowPointerSize(35), 16);
  EXPECT_EQ(OutOfRowPointerSize(167), 24);
  EXPECT_EQ(OutOfRowPointerSize(175), 0);
}

TEST(TypeNameBytesTest, ListedAndUnlistedTypes) {
  // Names are UTF-16LE bytes without a terminator; xtype 0 and the unlisted 200 give no bytes.
  EXPECT_EQ(TypeNameBytes(56), (Bytes{'i', 0, 'n', 0, 't', 0}));
  EXPECT_EQ(TypeNameBytes(241), Utf16("xml"));
  EXPECT_TRUE(TypeNameBytes(0).empty());
  EXPECT_TRUE(TypeNameBytes(200).empty());
  EXPECT_EQ(DefaultSchemaBytes(), (Bytes{'d', 0, 'b', 0, 'o', 0}));
}

// An empty source does not clear the destination; the old value stays.
TEST(TransferByteBufferTest, EmptySourceLeavesBothAlone) {
  NameBuffer source;
  NameBuffer destination = Utf16("keep");
  TransferByteBuffer(source, destination);
  EXPECT_EQ(destination, Utf16("keep"));
  EXPECT_TRUE(source.empty());
}

// The source gives up its storage, with capacity 0, not just its contents.
TEST(TransferByteBufferTest, SourceMovesAndEndsEmpty) {
  NameBuffer source = Utf16("name");
  NameBuffer destination = Utf16("previous value");
  TransferByteBuffer(source, destination);
  EXPECT_EQ(destination, Utf16("name"));
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(source.capacity(), 0u);
}

TEST(AddUserTypeTest, WhichRowsAreUserTypes) {
  struct Case {
    const char* name;
    uint8_t xtype;
    bool recorded;
    const char* baseName;
  };
  // A row is skipped when its name matches its system type exactly or its xtype is unlisted. The
  // two names given for 240 are skipped too. A recorded row takes the base name of its xtype.
  const Case kCases[] = {
      {"int", 56, false, ""},          // a system type's own row
      {"Int", 56, true, "int"},        // names compare case-sensitively
      {"sysname", 231, false, ""},
      {"geography", 240, false, ""},
      {"geometry", 240, false, ""},
      {"udt", 0, false, ""},           // xtype not in the table
      {"udt", 200, false, ""},
      {"id", 167, true, "varchar"},
      {"empid", 175, true, "char"},
      {"", 56, true, "int"},           // a nameless row of a known type still differs from its base
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name + std::string("/") + std::to_string(c.xtype));
    CTaskContext task;
    const NameBuffer name = Utf16(c.name);
    // The arguments after the type are status 7, prec 10, scale 2 and length 11, each checked
    // below.
    EXPECT_EQ(AddUserType(task, c.xtype, 7, 10, 2, 11, name), c.recorded);
    ASSERT_EQ(task.userTypes.size(), c.recorded ? 1u : 0u);
    if (!c.recorded) continue;
    const UserTypeInfo& t = task.userTypes.front();
    EXPECT_EQ(t.typeName, c.name);
    EXPECT_EQ(t.baseTypeName, c.baseName);
    EXPECT_EQ(t.status, 7u);
    EXPECT_EQ(t.xtype, c.xtype);
    EXPECT_EQ(t.prec, 10);
    EXPECT_EQ(t.scale, 2);
    EXPECT_EQ(t.length, 11);
  }
}

// A repeat is matched on xtype, name, prec, scale and length; status takes no part in it.
TEST(AddUserTypeTest, TypeMetInBothFileSetsIsListedOnce) {
  CTaskContext task;
  EXPECT_TRUE(AddUserType(task, 167, 1, 0, 0, 11, Utf16("id")));
  const UserTypeInfo* first = &task.userTypes.front();
  EXPECT_FALSE(AddUserType(task, 167, 3, 0, 0, 11, Utf16("id")));  // status does not make it another type
  // Same name with another definition is a different type.
  EXPECT_TRUE(AddUserType(task, 167, 1, 0, 0, 12, Utf16("id")));
  EXPECT_TRUE(AddUserType(task, 175, 1, 0, 0, 11, Utf16("id")));
  EXPECT_TRUE(AddUserType(task, 106, 1, 10, 2, 9, Utf16("amount")));
  EXPECT_TRUE(AddUserType(task, 106, 1, 10, 3, 9, Utf16("amount")));
  EXPECT_TRUE(AddUserType(task, 106, 1, 11, 2, 9, Utf16("amount")));
  EXPECT_EQ(task.userTypes.size(), 6u);
  EXPECT_EQ(&task.userTypes.front(), first);  // entries never move
}

// The type rows of the real pubs databases, read through the field offsets
// of TypeRowLayout, give the three types of instpubs.sql:
//   sp_addtype id 'varchar(11)', tid 'varchar(6)', empid 'char(9)'.
TEST(UserTypeRealFileTest, PubsTypeRowsGiveTheScriptsTypes) {
  const std::string dir = testing_support::TestDataDir();
  if (dir.empty()) GTEST_SKIP() << "real data files not found (KXD_TESTDATA_DIR)";
  struct Case {
    const char* file;
    uint32_t objectId;  // systypes (2000) or sysscalartypes (2005 and later)
    TypeRowLayout layout;
  };
  const Case kCases[] = {
      {"sql2000-pubs/PUBS.MDF", 4, kSysTypesRow},
      {"sql2005-pubs/pubs.mdf", 50, kSysScalarTypesRow},
      {"sql2008-pubs/pubs.mdf", 50, kSysScalarTypesRow},
      {"sql2014-pubs/Pubs.mdf", 50, kSysScalarTypesRow},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    CTaskContext task;
    int rows = 0;
    ASSERT_TRUE(testing_support::ForEachPage(dir + "/" + c.file, [&](uint32_t, Page& page) {
      if (!testing_support::IsDataPageOf(page, c.objectId)) return;
      const uint32_t slots = PageSlotCount(page);
      for (uint32_t s = 0; s < slots; ++s) {
        RecordHeaderInfo h;
        // Records that fail to parse, carry cdFlag or have no variable column are skipped; 2*slots
        // is passed as the size of the slot array.
        if (!ParseRecordHeader(h, 2 * slots, page, s) || h.cdFlag || h.variableCount < 1) continue;
        if (h.recordType != kPrimaryRecord) continue;
        const uint32_t r = h.recordOffset;
        // The name runs from just past the variable offset array to the end offset of the first
        // variable column, taken from the low 15 bits of its entry.
        const uint32_t nameStart = h.VariableArrayStart() + 2 * h.variableCount;
        const uint32_t nameEnd = r + (platform::LoadU16Le(page, h.VariableArrayStart()) & 0x7FFF);
        // A stored end before the start would give a negative length, so such rows are skipped.
        if (nameEnd < nameStart) continue;
        const auto name = std::span<const uint8_t>(page).subspan(nameStart, nameEnd - nameStart);
        const TypeRowLayout& l = c.layout;
        // The layout says whether status is a 4-byte word or a single byte.
        const uint32_t status =
            l.statusWidth == 4 ? platform::LoadU32Le(page, r + l.status) : page[r + l.status];
        AddUserType(task, page[r + l.xtype], status, page[r + l.prec], page[r + l.scale],
                    platform::LoadU16Le(page, r + l.length), name);
        ++rows;
      }
    }));
    // The system types' own rows are counted here but not recorded, so only the user types reach
    // the set.
    EXPECT_GT(rows, 25);  // the system types' own rows are there too
    std::set<std::tuple<std::string, std::string, int>> found;
    for (const UserTypeInfo& t : task.userTypes) found.insert({t.typeName, t.baseTypeName, t.length});
    const std::set<std::tuple<std::string, std::string, int>> expected = {
        {"id", "varchar", 11}, {"tid", "varchar", 6}, {"empid", "char", 9}};
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
}  // namespace engine
