// Makes the catalog engine of a SQL Server version for the task context.
#pragma once

#include <memory>

#include "engine/catalog_engine.h"

namespace recovery {

// The engine of `versionCode`, or null when the version has none yet.
std::unique_ptr<engine::CatalogEngine> MakeCatalogEngine(engine::CTaskContext& task, int versionCode);

}  // namespace recovery
