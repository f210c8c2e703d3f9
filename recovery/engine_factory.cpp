/*
 * Maps a version code to a new catalog engine for the task, returning null for any code the switch
 * does not list.
 */
#include "recovery/engine_factory.h"

#include "recovery/alloc_unit_engine.h"
#include "recovery/engine2000.h"

namespace recovery {

std::unique_ptr<engine::CatalogEngine> MakeCatalogEngine(engine::CTaskContext& task, int versionCode) {
  switch (versionCode) {
    case 2000:
      return std::make_unique<CEngine2000>(task);
    case 2005:
      return std::make_unique<CEngine2005>(task);
    // These four versions share one engine class, which also receives the code itself.
    case 2008: case 2012: case 2014: case 2016:
      return std::make_unique<CEngine2008>(task, versionCode);
    default:
      return nullptr;
  }
}

}  // namespace recovery
