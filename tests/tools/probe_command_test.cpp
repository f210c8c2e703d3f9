/*
 * Runs kxd-inspect's probe command on two real data files and on bad input, checking output, error
 * text and exit status. The first test is skipped when the real data folder is missing; the second
 * builds its cases, runs them all in one RunInspectEach call and then checks each output against
 * its case by index.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/tool_runner.h"
#include "support/page_builder.h"

namespace {

using Output = testing_support::InspectOutput;
using testing_support::RunInspect;

TEST(InspectProbeTest, PrintsOneTabSeparatedLinePerFile) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string pubs = root + "/sql2014-pubs/Pubs.mdf";
  const std::string store = root + "/sql2012-musicstore/MvcMusicStore.mdf";
  // Both files go to one probe call, so the expected output is one line per file in argument
  // order.
  Output o = RunInspect("probe '" + pubs + "' '" + store + "'");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            pubs + "\tfile_id=1\trelease=2014\tlength=3342336\tname=" +
                "C:\\USERS\\NUNO SILVA\\DOCUMENTS\\VISUAL STUDIO 2015\\PROJECTS\\EDCREPO\\EDC-TP2\\PUBS.MDF\n" + store +
                "\tfile_id=1\trelease=2012\tlength=3211264\tname=MvcMusicStore\n");
}

TEST(InspectProbeTest, BadInputIsRefusedWithItsReason) {
  testing_support::TempDir dir;
  // Two pages make 16384 bytes, short of the ten-page minimum of 10 × 8192 = 81920 that the
  // expected message states.
  ASSERT_TRUE(testing_support::WriteDataFile(dir.File("tiny.mdf"), {}, 2));
  struct Case {
    const char* name;
    std::string args;
    // 1 for a file that cannot be read, 2 for a usage error.
    int exitCode;
    std::string err;
    bool errIsStart = false;
  };
  const Case kCases[] = {
      {"missing file", "probe '" + dir.File("missing.mdf") + "'", 1,
       dir.File("missing.mdf") + ": cannot open the file\n"},
      {"file shorter than ten pages", "probe '" + dir.File("tiny.mdf") + "'", 1,
       dir.File("tiny.mdf") + ": file too short for a data file (16384 bytes, at least 81920 needed)\n"},
      {"no file", "probe", 2, "usage: kxd-inspect probe FILE...\n"},
      {"unknown command", "frobnicate", 2, "kxd-inspect: unknown command 'frobnicate'\nusage: kxd-inspect probe FILE...\n",
       true},
      {"no command", "", 2, "usage: kxd-inspect probe FILE...\n", true},
  };
  std::vector<std::string> args;
  for (const Case& c : kCases) args.push_back(c.args);
  // outputs[i] is read as the run of kCases[i].
  const std::vector<Output> outputs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    testing_support::ExpectRefused(outputs[i], c.exitCode, c.err, c.errIsStart);
  }
}

}  // namespace
