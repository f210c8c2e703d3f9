// kxd-inspect never makes a work file of a file it reads: a data, reference
// or log file that is one of the task folder's work files (or the log's work
// file) is refused with an error line and left byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::TempDir;

TEST(InspectWorkFileTest, AFileTheTaskReadsIsNeverAWorkFile) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string mdf = root + "/sql2000-pubs/PUBS.MDF";
  const std::string ldf = root + "/sql2000-pubs/PUBS_LOG.LDF";
  enum class Link { Copy, Hard, Symlink };
  struct Case {
    const char* name;
    const char* victim;  // the name in the task folder of the file that is read
    const char* source;  // "mdf" or "ldf": what it is a copy (or link) of
    Link link;
    const char* args;    // %T is the task folder, %V the victim, %M the data file, %L the log
    const char* message;
  };
  const std::string kWork = "任务文件不能是任务的数据、参考或日志文件 -> ";
  const Case kCases[] = {
      {"catalog of a data file named kxd.tak", "kxd.tak", "mdf", Link::Copy, "catalog --task %T %V", "work"},
      {"catalog of a data file named kxd.dbg", "kxd.dbg", "mdf", Link::Copy, "catalog --task %T %V", "work"},
      {"rows of a data file named kxd.script", "kxd.script", "mdf", Link::Copy,
       "rows --task %T %V -- dbo.jobs", "work"},
      {"a reference file named kxd.tak", "kxd.tak", "mdf", Link::Copy, "catalog --task %T --ref %V %M", "work"},
      {"kxd.tak a hard link of the data file", "kxd.tak", "mdf", Link::Hard, "catalog --task %T %M", "work"},
      {"kxd.tak a symbolic link to the data file", "kxd.tak", "mdf", Link::Symlink, "catalog --task %T %M", "work"},
      {"a log named kxd.tak", "kxd.tak", "ldf", Link::Copy, "log --ldf %V --task %T %M", "work"},
      {"a data file named as the log's default work file", "日志.tak", "mdf", Link::Copy,
       "log --ldf %L --task %T %V", "任务文件不能是日志文件或任务已打开的文件 -> "},
  };
  // Each case in a folder of its own; the runs go side by side.
  std::list<TempDir> dirs;
  std::vector<std::string> victims, args;
  std::vector<std::vector<uint8_t>> before;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir& dir = dirs.emplace_back();
    const std::string source = std::string(c.source) == "mdf" ? mdf : ldf;
    const std::string victim = dir.File(c.victim);
    switch (c.link) {
      case Link::Copy: std::filesystem::copy_file(source, victim); break;
      case Link::Hard: {
        std::filesystem::copy_file(source, dir.File("db.mdf"));
        std::filesystem::create_hard_link(dir.File("db.mdf"), victim);
        break;
      }
      case Link::Symlink:
        std::filesystem::copy_file(source, dir.File("db.mdf"));
        std::filesystem::create_symlink(dir.File("db.mdf"), victim);
        break;
    }
    const std::string dataFile = c.link == Link::Copy ? mdf : dir.File("db.mdf");
    std::string& a = args.emplace_back(c.args);
    for (auto [key, value] : {std::pair<std::string, std::string>{"%T", dir.path()}, {"%V", victim},
                              {"%M", dataFile}, {"%L", ldf}})
      for (size_t at; (at = a.find(key)) != std::string::npos;) a.replace(at, key.size(), value);
    victims.push_back(victim);
    before.push_back(testing_support::ReadFileBytes(victim));
    ASSERT_FALSE(before.back().empty());
  }
  const std::vector<testing_support::InspectOutput> outputs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    const testing_support::InspectOutput& o = outputs[i];
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.exitCode, 1);
    const std::string message = std::string(c.message) == "work" ? kWork : c.message;
    EXPECT_NE(o.err.find("错误: " + message + victims[i]), std::string::npos) << o.err;
    EXPECT_EQ(testing_support::ReadFileBytes(victims[i]), before[i]);
  }
}

}  // namespace
