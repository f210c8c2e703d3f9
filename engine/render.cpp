// Placeholder until the value renderers land: every value renders as hex.
#include "engine/render.h"

namespace engine {

RenderedValue RenderColumnValue(CTaskContext& /*task*/, const ColumnInfo& /*column*/, const Row& row,
                                const ColumnValue& value, const std::string& /*objectName*/, uint8_t /*mode*/) {
  RenderedValue out;
  if (value.IsNull()) {
    out.text = "NULL";
    return out;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.text = "0x";
  for (uint8_t b : row.Bytes(value)) {
    out.text.push_back(kHex[b >> 4]);
    out.text.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace engine
