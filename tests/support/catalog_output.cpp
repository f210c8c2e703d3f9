/*
 * Parses catalog text line by line into a map keyed by each OBJECT line's fourth field. An OBJECT
 * line needs at least six tab-separated fields, and a COLUMN line needs at least ten. Each COLUMN
 * line attaches to the most recent OBJECT line and is skipped when none came before it.
 */
#include "support/catalog_output.h"

#include <sstream>

namespace testing_support {

std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string x;
  while (std::getline(ss, x, '\t')) f.push_back(x);
  return f;
}

std::map<std::string, CatalogObject> ParseCatalog(const std::string& out) {
  std::map<std::string, CatalogObject> objects;
  CatalogObject* current = nullptr;
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) {
    const std::vector<std::string> f = TabFields(line);
    if (f.size() >= 6 && f[0] == "OBJECT") {
      // A name that repeats reuses its entry, overwriting the id, kind and rows, while its columns
      // keep accumulating.
      current = &objects[f[3]];
      current->id = std::stoll(f[1]);
      current->kind = f[2];
      // The first five characters of the field are dropped before the number. substr throws when
      // the field is shorter than that, and stoll throws when what remains is not a number.
      current->rows = std::stoll(f[4].substr(5));
    } else if (f.size() >= 10 && f[0] == "COLUMN" && current) {
      current->columns.push_back(f[2] + " " + f[3] + " " + f[4] + " " + f[7] + " " + f[8]);
    }
  }
  return objects;
}

}  // namespace testing_support
