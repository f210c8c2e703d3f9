// Values of the eight types that may lie outside their record: image (34),
// text (35), ntext (99), varbinary (165), varchar (167), nvarchar (231),
// type 240 and xml (241).
#pragma once

#include <cstdint>
#include <string>

#include "engine/render.h"

namespace engine {

// True for the eight large-value types.
constexpr bool IsLargeValueType(uint8_t xtype) {
  return xtype == 34 || xtype == 35 || xtype == 99 || xtype == 165 || xtype == 167 || xtype == 231 ||
         xtype == 240 || xtype == 241;
}

// Renders a value of one of the eight large-value types (RenderColumnValue
// dispatches here); in-row and out-of-row values alike.
RenderedValue RenderLargeValue(CTaskContext& task, const ColumnInfo& column, const Row& row,
                               const ColumnValue& value, const std::string& objectName, uint8_t mode);

}  // namespace engine
