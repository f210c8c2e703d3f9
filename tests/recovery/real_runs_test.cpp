// What the real files show about page runs and their owners.
#include <gtest/gtest.h>

#include "engine/task_context.h"
#include "recovery/alloc_unit_engine.h"
#include "recovery/engine_common.h"
#include "recovery/engine_factory.h"
#include "recovery/page_runs.h"
#include "support/catalog_builder.h"
#include "support/status_recorder.h"

namespace {

using namespace testing_support;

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
  task.SetNotify(&status);
  task.SetEngineFactory(&recovery::MakeCatalogEngine);
  task.settings = engine::TaskSettings::Defaults();
  task.taskFolder = dir.path();
  task.InitTaskFiles();
  engine::DataFileEntry e;
  e.path = root + "/sql2008-pubs/pubs.mdf";
  e.fileId = 1;
  task.dataFiles.push_back(std::move(e));
  task.versionCode = 2008;
  task.OpenTask();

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

}  // namespace
