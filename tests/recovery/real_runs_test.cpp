// What the real files show about page runs and their owners.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "engine/iam_page.h"
#include "engine/page.h"
#include "engine/task_context.h"
#include "recovery/alloc_unit_engine.h"
#include "recovery/engine_common.h"
#include "recovery/engine_factory.h"
#include "recovery/page_runs.h"
#include "support/catalog_builder.h"
#include "support/status_recorder.h"
#include "support/task_setup.h"

namespace {

using namespace testing_support;

// Opens a task of one real data file, its work files in `dir`.
void OpenRealTask(engine::CTaskContext& task, StatusRecorder& status, const TempDir& dir, const std::string& file,
                  int version) {
  PrepareTask(task, status, dir.path(), file, version);
  task.SetEngineFactory(&recovery::MakeCatalogEngine);
  task.OpenTask();
}

// Which system table's handlers see a run's records: only heap (index 0) and
// clustered (index 1) units of a system table's id; a user unit (index 256)
// whose internal id equals a system table's id is no catalog data.
TEST(RealRunsTest, OnlyHeapAndClusteredUnitsOfASystemTableAreWalkedAsIt) {
  const struct {
    recovery::RunKeyKind kind;
    uint64_t key;
    uint32_t table;
  } kCases[] = {
      {recovery::RunKeyKind::AllocUnit, AllocUnitKey(1, 34), 34},
      {recovery::RunKeyKind::AllocUnit, AllocUnitKey(0, 34), 34},
      {recovery::RunKeyKind::AllocUnit, AllocUnitKey(2, 34), 0},
      {recovery::RunKeyKind::AllocUnit, AllocUnitKey(256, 34), 0},
      {recovery::RunKeyKind::AllocUnit, AllocUnitKey(256, 5), 0},
      {recovery::RunKeyKind::AllocUnit, AllocUnitKey(1, 34) | 1, 0},
      {recovery::RunKeyKind::ObjectId, 34, 34},
      {recovery::RunKeyKind::ObjectId, uint64_t(1) << 32 | 34, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(recovery::SystemTableOfRun(c.kind, c.key), c.table) << std::hex << c.key;
}

// In the 2008 pubs file a user table's allocation unit has the internal id 34
// (index id 256), the object id of sysschobjs. Its runs must not be read as
// part of sysschobjs.
TEST(RealRunsTest, AUserUnitWithASystemTablesIdStaysOutOfThatTable) {
  const std::string root = TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  TempDir dir;
  StatusRecorder status;
  engine::CTaskContext task;
  OpenRealTask(task, status, dir, root + "/sql2008-pubs/pubs.mdf", 2008);

  recovery::PageRunIndex index;
  ASSERT_TRUE(index.Load(task));
  const uint64_t userUnit = AllocUnitKey(256, 34);
  size_t userRuns = 0;
  for (const engine::PageRunRecord& r : index.runs()) userRuns += r.key == userUnit;
  ASSERT_GT(userRuns, 0u) << "the file has the colliding unit";

  const engine::ObjectInfo* sysschobjs = nullptr;
  for (const engine::ObjectInfo& o : task.objects)
    if (o.objectId == 34) sysschobjs = &o;
  ASSERT_NE(sysschobjs, nullptr);
  for (uint32_t position : index.RunsOf(*sysschobjs)) EXPECT_NE(index.runs()[position].key, userUnit);
  // Its own pages only: every record counted is a catalog row of an object.
  size_t ownPages = 0;
  for (const engine::PageRunRecord& r : index.runs())
    if (r.key == AllocUnitKey(0, 34) || r.key == AllocUnitKey(1, 34)) ownPages += r.length / 8192;
  EXPECT_EQ(sysschobjs->dataPageCount, int64_t(ownPages));
}

// The scan keeps where the IAM pages are, and every one of the real files
// passes its check: no check word fails, its records parse, it maps an
// interval from its first page and gives no page that is never a table's
// (a damaged one would give a table whose count row is lost no page). Every
// page of every run (an allocated data page of a table) lies among the pages
// that an IAM page of its object gives it.
TEST(RealRunsTest, EveryRunPageIsGivenByASoundIamPageOfItsObject) {
  const std::string root = TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const struct {
    const char* file;
    int version;
  } kFiles[] = {{"sql2000-pubs/PUBS.MDF", 2000},
                {"sql2005-pubs/pubs.mdf", 2005},
                {"sql2005-aspnetdb/aspnetdb.mdf", 2005},
                {"sql2008-pubs/pubs.mdf", 2008},
                {"sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 2012},
                {"sql2012-musicstore/MvcMusicStore.mdf", 2012},
                {"sql2012-quancafe/QL_QUANCAFE.mdf", 2012},
                {"sql2014-pubs/Pubs.mdf", 2014},
                {"sql2016-vision/Database.mdf", 2016},
                {"sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 2016},
                {"sql2022-ecommerce/Ecommerce.mdf", 2016}};
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.file);
    TempDir dir;
    StatusRecorder status;
    engine::CTaskContext task;
    OpenRealTask(task, status, dir, root + "/" + f.file, f.version);
    // The pages given by the IAM pages of each object id (2000: of its heap
    // or clustered index; 2005-2016: the unit's internal id, which its data
    // pages carry too).
    std::map<uint32_t, std::set<std::pair<uint16_t, uint32_t>>> given;
    engine::Page iam{};
    for (const engine::IamPageRef& ref : task.iamPages) {
      ASSERT_EQ(task.ReadDataPages(ref.page.fileId, int64_t{ref.page.pageNo} * engine::kPageSize, iam), 1);
      const engine::DamagedIamPage checked = engine::CheckIamPage(iam, ref.page, ref.word, 1);
      EXPECT_EQ(checked.fault, engine::IamFault::kNone) << engine::DamagedIamPageText(checked);
      if (f.version == 2000 && (ref.unit >> 48) > 1) continue;
      auto& pages = given[static_cast<uint32_t>(ref.unit >> 16)];
      EXPECT_TRUE(engine::ForEachIamPage(iam, [&](const engine::PageLink& p) { pages.insert({p.fileId, p.pageNo}); }));
    }
    ASSERT_FALSE(given.empty());
    recovery::PageRunIndex index;
    ASSERT_TRUE(index.Load(task));
    size_t pages = 0;
    for (const engine::PageRunRecord& r : index.runs()) {
      const auto objectId = static_cast<uint32_t>(f.version == 2000 ? r.key : r.key >> 16);
      for (int64_t at = r.firstPageOffset; at < r.firstPageOffset + r.length; at += engine::kPageSize, ++pages)
        EXPECT_TRUE(given[objectId].count({static_cast<uint16_t>(r.fileId), static_cast<uint32_t>(at / engine::kPageSize)}))
            << "page " << at / engine::kPageSize << " of key " << r.key;
    }
    EXPECT_GE(pages, 30u);
  }
}

}  // namespace
