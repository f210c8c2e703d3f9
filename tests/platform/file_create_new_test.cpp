/*
 * Checks that CreateNew only ever makes a new file: on a name already taken it returns EEXIST,
 * leaves the File closed and keeps the existing contents.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/file.h"
#include "support/file_contents.h"
#include "support/page_builder.h"

namespace {

TEST(FileCreateNew, NeverOpensAnExistingName) {
  testing_support::TempDir dir;
  const std::string path = dir.File("a.kxd");
  platform::File f;
  ASSERT_EQ(f.CreateNew(path), 0);
  const uint8_t bytes[] = {'h', 'i'};
  ASSERT_TRUE(f.WriteAt(0, bytes).ok());
  f.Close();

  platform::File g;
  EXPECT_EQ(g.CreateNew(path), EEXIST);
  EXPECT_FALSE(g.IsOpen());
  EXPECT_EQ(testing_support::ReadFileText(path), "hi");

  // A link of that name is not followed, even when it dangles.
  const std::string link = dir.File("link.kxd");
  // The link points at a name that does not exist; CreateNew must still refuse the link's own name
  // rather than create its target.
  std::filesystem::create_symlink(dir.File("elsewhere"), link);
  EXPECT_EQ(g.CreateNew(link), EEXIST);
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
}

}  // namespace
