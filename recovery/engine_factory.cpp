#include "recovery/engine_factory.h"

namespace recovery {

std::unique_ptr<engine::CatalogEngine> MakeCatalogEngine(engine::CTaskContext& /*task*/, int /*versionCode*/) {
  return nullptr;
}

}  // namespace recovery
