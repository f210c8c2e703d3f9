// The objects of kxd-inspect catalog's output, for tests that hold it
// against what a file holds.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct CatalogObject {
  long long id = -1;  // the object id
  std::string kind;  // the type field as printed ("U ", "S ", ...)
  long long rows = -1;
  std::vector<std::string> columns;  // "name type length offset hid"
};

// The tab-separated fields of one line of the output.
std::vector<std::string> TabFields(const std::string& line);

// The OBJECT lines of `out` by qualified name, each with its COLUMN lines.
std::map<std::string, CatalogObject> ParseCatalog(const std::string& out);

}  // namespace testing_support
