// Rendering of decoded column values as text.
#pragma once

#include <cstdint>
#include <string>

#include "engine/catalog.h"
#include "engine/row.h"

namespace engine {

class CTaskContext;

enum RenderMode : uint8_t {
  kRenderDisplay = 2,  // text for a list cell; out-of-row values show their pointer
  kRenderSql = 3,      // text usable as a literal in a statement
  kRenderRaw = 4,      // varbinary bytes appended to kxd.script; others as display
};

struct RenderedValue {
  uint8_t flag = 0;  // 1: text is the path of a side file holding the value
  std::string text;  // UTF-8
};

// Renders one value of `row` (which owns the value's bytes) for `column`.
// `task` and `objectName` serve the large-value renderers only.
RenderedValue RenderColumnValue(CTaskContext& task, const ColumnInfo& column, const Row& row,
                                const ColumnValue& value, const std::string& objectName, uint8_t mode);

}  // namespace engine
