// A task of any version over one data file made of built pages, run through
// the catalog engines, for the tests of the catalog builders of every version.
// Header-only: the support library does not link the recovery library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/render.h"
#include "engine/task_context.h"
#include "recovery/catalog_builder.h"
#include "recovery/engine_factory.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"
#include "support/task_setup.h"

namespace testing_support {

struct CatalogTask {
  TempDir dir;
  StatusRecorder status;
  std::unique_ptr<engine::CTaskContext> task = std::make_unique<engine::CTaskContext>();

  // Writes the data file and prepares the task as the new-task dialog leaves
  // it, with the catalog engines as its factory.
  void Prepare(int version, const std::map<uint32_t, engine::Page>& pages, uint32_t pageCount = 64) {
    ASSERT_TRUE(WriteDataFile(dir.File("db.mdf"), pages, pageCount));
    PrepareTask(*task, status, dir.path(), dir.File("db.mdf"), version);
    task->SetEngineFactory(&recovery::MakeCatalogEngine);
  }
  // The whole road of a new task, post phase included.
  void Open(int version, const std::map<uint32_t, engine::Page>& pages, uint32_t pageCount = 64) {
    Prepare(version, pages, pageCount);
    task->OpenTask();
  }
  // The whole road with `referencePages` as the reference file (file id 1).
  void OpenWithReference(int version, const std::map<uint32_t, engine::Page>& pages,
                         const std::map<uint32_t, engine::Page>& referencePages, uint32_t pageCount = 64) {
    Prepare(version, pages, pageCount);
    ASSERT_TRUE(WriteDataFile(dir.File("ref.mdf"), referencePages, pageCount));
    engine::DataFileEntry ref;
    ref.path = dir.File("ref.mdf");
    ref.fileId = 1;
    task->referenceFiles.push_back(std::move(ref));
    task->referenceFlag = 1;
    task->OpenTask();
  }
  // The catalog as the version's engine builds it from the damaged file, before
  // the post phase gives names, owners and types their defaults.
  void Build(int version, const std::map<uint32_t, engine::Page>& pages, uint32_t pageCount = 64) {
    Prepare(version, pages, pageCount);
    ASSERT_TRUE(task->OpenTaskFiles());
    std::unique_ptr<engine::CatalogEngine> engine = recovery::MakeCatalogEngine(*task, version);
    ASSERT_NE(engine, nullptr);
    engine->Run(engine::RunMode::Damaged);
    engine->BuildObjects(engine::RunMode::Damaged);
    engine->BuildOrphanTables();
  }
  // The data engine of an opened task.
  recovery::CatalogBuilder& Engine() { return *dynamic_cast<recovery::CatalogBuilder*>(task->DataEngine()); }

  engine::ObjectInfo* Find(uint32_t objectId, uint16_t type = 0) {
    for (engine::ObjectInfo& o : task->objects)
      if (o.objectId == objectId && (type == 0 || o.type == type)) return &o;
    return nullptr;
  }
  // Every row of `table`, read whole (no batch limit), as display text;
  // `cursor` tells what the read skipped.
  std::vector<std::vector<std::string>> ReadRows(engine::ObjectInfo& table, engine::RowReadCursor* cursor = nullptr) {
    task->settings.dataPagesPerBatch = 0;
    engine::RowReadCursor read;
    engine::ReadTableRows(*task, table, cursor != nullptr ? *cursor : read);
    std::vector<std::vector<std::string>> rows;
    for (const engine::Row& row : task->rows) rows.push_back(engine::RenderRowCells(*task, table, row, engine::kRenderDisplay));
    task->FreeRows();
    return rows;
  }
  int CountOf(uint32_t objectId) const {
    int n = 0;
    for (const engine::ObjectInfo& o : task->objects) n += o.objectId == objectId;
    return n;
  }
};

}  // namespace testing_support
