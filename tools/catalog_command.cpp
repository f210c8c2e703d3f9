// kxd-inspect catalog [task options] FILE...
//   the rebuilt object list, objects sorted by owner.name:
//   OBJECT  id  kind  owner.name  rows=N  pages=N
//   COLUMN  cid  name  type  length  prec  scale  offset  hid  bitposleaf
#include <algorithm>
#include <cstdio>

#include "command_usage.h"
#include "task_setup.h"

namespace tools {
namespace {

int PrintCatalog(engine::CTaskContext& task, const TaskOptions&) {
  // Each name is made once, not once per comparison.
  std::vector<std::pair<std::string, const engine::ObjectInfo*>> objects;
  for (const engine::ObjectInfo& obj : task.objects) objects.emplace_back(QualifiedName(obj), &obj);
  std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, obj] : objects) {
    std::printf("OBJECT\t%u\t%s\t%s\trows=%lld\tpages=%lld\n", obj->objectId, KindText(obj->type).c_str(),
                Field(name).c_str(), static_cast<long long>(obj->recordCount),
                static_cast<long long>(obj->dataPageCount));
    for (const engine::ColumnInfo& c : obj->columns) {
      std::printf("COLUMN\t%u\t%s\t%s\t%u\t%u\t%u\t%d\t%u\t%u\n", c.cid, Field(Name(c.name)).c_str(),
                  Field(Name(c.type)).c_str(), c.length, c.prec, c.scale, c.offset, c.hid, c.bitposleaf);
    }
  }
  return 0;
}

}  // namespace

int CatalogCommand(const Args& args) { return WithTask(args, false, UsageOf("catalog"), PrintCatalog); }

}  // namespace tools
