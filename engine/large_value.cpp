// Placeholder until the large-value readers land.
#include "engine/large_value.h"

namespace engine {

RenderedValue RenderLargeValue(CTaskContext& /*task*/, const ColumnInfo& /*column*/, const Row& /*row*/,
                               const ColumnValue& /*value*/, const std::string& /*objectName*/, uint8_t /*mode*/) {
  return {};
}

}  // namespace engine
