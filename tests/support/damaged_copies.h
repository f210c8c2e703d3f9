// Damaged copies of data files, made by kxd-inspect damage side by side.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "support/page_builder.h"

namespace testing_support {

// Copy i is original i damaged with options i (kxd-inspect damage options),
// named damaged.mdf in a folder of its own that lives as long as the object.
class DamagedCopies {
 public:
  struct Job {
    std::string original;
    std::string options;
  };
  explicit DamagedCopies(const std::vector<Job>& jobs);
  // Whether every copy was made.
  bool ok() const { return ok_; }
  const TempDir& Folder(size_t i) const { return *dirs_.at(i); }
  std::string Path(size_t i) const { return Folder(i).File("damaged.mdf"); }

 private:
  std::vector<std::unique_ptr<TempDir>> dirs_;
  bool ok_ = true;
};

}  // namespace testing_support
