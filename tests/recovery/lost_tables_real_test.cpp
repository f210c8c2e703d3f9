// The lost-table search over real databases whose sysallocunits pages are
// destroyed (kxd-inspect damage --zero-object 7, in a temporary folder): every
// user table must come back with the rows of its own allocation unit, as the
// intact file's catalog links them.
//
// Findings in the real files:
// - pubs' employee (2005, 2008, 2014) has a non-unique clustered index: its
//   records hold the uniquifier at variable position 1 (2008 and 2014 count
//   it in the column count, with null bit 1; the 2005 file, upgraded from
//   2000, does not).
// - MvcMusicStore's Genres, Ecommerce's AspNetRoles: trailing NULL columns
//   are left out of the records. AdventureWorksLT's Address and Customer:
//   NULL columns inside the variable part. SalesOrderDetail and
//   SalesOrderHeader: slots of computed columns that are not stored.
// - AdventureWorksLT keeps freed pages of older copies of Product (13 pages,
//   41 rows) and of another table before the live ones; the PFS marks them
//   free.
// - Chef-Zilla's Ingredients and ExtraIngredients (and OrderProducts and
//   OrderProductExtraItems) have the same record shape; only the catalog's
//   row counts (8 and 6, 9 and 12) tell their units apart.
// - Tables whose only records are ghosts (Chef-Zilla's Carts, Ecommerce's
//   Orders, QL_QUANCAFE's BILL) have catalog row count 0: the catalog calls
//   them empty, so the search leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "engine/catalog.h"
#include "engine/task_context.h"
#include "platform/text.h"
#include "recovery/engine_factory.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"
#include "support/task_setup.h"

namespace {

using engine::ObjectInfo;
using testing_support::StatusRecorder;
using testing_support::TempDir;

struct Database {
  const char* file;  // below the test data folder
  int version;
};

const Database kDatabases[] = {
    {"/sql2005-pubs/pubs.mdf", 2005},
    {"/sql2008-pubs/pubs.mdf", 2008},
    {"/sql2014-pubs/Pubs.mdf", 2014},
    {"/sql2012-musicstore/MvcMusicStore.mdf", 2012},
    {"/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 2012},
    {"/sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 2016},
    {"/sql2022-ecommerce/Ecommerce.mdf", 2016},
};

struct OpenedTask {
  StatusRecorder status;
  engine::CTaskContext task;

  OpenedTask(const TempDir& dir, const std::string& data, int version) {
    testing_support::PrepareTask(task, status, dir.path(), data, version);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings.fuzzyMatching = 1;
    task.OpenTask();
  }
  // Table-like objects by object id.
  std::map<uint32_t, const ObjectInfo*> Tables() const {
    std::map<uint32_t, const ObjectInfo*> out;
    for (const ObjectInfo& o : task.objects)
      if (!engine::IsModuleKind(o.type)) out[o.objectId] = &o;
    return out;
  }
};

TEST(LostTableRealTest, EveryUserTableComesBackFromItsOwnUnitWhenSysallocunitsIsLost) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.file);
    TempDir dir;
    const std::string copy = dir.File("damaged.mdf");
    const std::string cmd = std::string(KXD_INSPECT_PATH) + " damage --out '" + copy + "' --zero-object 7 '" + root +
                            db.file + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TempDir intactDir;
    TempDir damagedDir;
    const OpenedTask intact(intactDir, root + db.file, db.version);
    const OpenedTask damaged(damagedDir, copy, db.version);
    const auto before = intact.Tables();
    const auto after = damaged.Tables();
    int userTables = 0;
    for (const auto& [id, table] : before) {
      if (table->type != engine::kUserTable) continue;
      const std::string name = platform::Utf16LeToUtf8(table->name);
      SCOPED_TRACE(name);
      ++userTables;
      ASSERT_TRUE(after.count(id));
      const ObjectInfo& found = *after.at(id);
      // A table its catalog calls empty holds only deleted rows: no candidate.
      const int64_t rows = table->catalogRowCount == 0 ? 0 : table->recordCount;
      EXPECT_EQ(found.recordCount, rows);
      // (Tables of the 2005 file upgraded from 2000 are found by the object id
      // their pages carry, without a unit.)
      for (int64_t unit : found.allocUnits)
        EXPECT_NE(std::find(table->allocUnits.begin(), table->allocUnits.end(), unit), table->allocUnits.end())
            << "the rows of another unit";
    }
    EXPECT_GT(userTables, 0);
    // No table, user or system, took rows that are not its own.
    for (const auto& [id, table] : after) {
      if (table->recordCount == 0) continue;
      ASSERT_TRUE(before.count(id));
      EXPECT_EQ(table->recordCount, before.at(id)->recordCount) << platform::Utf16LeToUtf8(table->name);
    }
  }
}

}  // namespace
