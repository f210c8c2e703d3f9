#include "engine/catalog.h"

namespace engine {

void FreeObjectInfo(ObjectInfo& object) {
  NameBuffer().swap(object.name);
  NameBuffer().swap(object.owner);
  std::vector<ColumnInfo>().swap(object.columns);
  object.allocUnits.clear();
}

}  // namespace engine
