// kxd-inspect over a table kept in two partitions whose records lie
// differently (support: stock), partition 2's sysrowsets row stored first:
// `catalog` gives the rows of both partitions together, `rows` (display
// text, literals, and with the table's own definition read back from `info`)
// every row of both, each partition's at its own column positions. No real
// data file holds a partitioned table: the files are built with the catalog
// and page builders.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/catalog_builder.h"
#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::RunInspect;
namespace stock = testing_support::stock;

TEST(InspectPartitionedTableTest, EveryPartitionIsCountedAndRead) {
  for (int version : {2005, 2012}) {
    SCOPED_TRACE(version);
    testing_support::TempDir dir;
    std::map<uint32_t, engine::Page> pages;
    testing_support::PartitionDef two = stock::SecondPartition();
    two.rowsetRowFirst = true;
    testing_support::CatalogBuilder(version).Table(stock::Table()).Partition(two).AddPages(pages, 20);
    stock::AddDataPages(pages);
    pages[0] = testing_support::FileHeaderPage(1);
    const std::string file = dir.File("db.mdf");
    ASSERT_TRUE(testing_support::WriteDataFile(file, pages, 64));
    const std::string task = "--version " + std::to_string(version) + " '" + file + "'";

    const std::string infoPath = dir.File("stock.info");
    struct Case {
      const char* name;
      std::string options;
      std::string out;
    };
    const Case kCases[] = {
        {"display", "", "id\tqty\n1\t10\n2\t20\n3\t30\n4\t40\n"},
        {"literal", "--literal ", "id\tqty\n1\t10\n2\t20\n3\t30\n4\t40\n"},
        {"the definition of info", "--info '" + infoPath + "' ", "id\tqty\n1\t10\n2\t20\n3\t30\n4\t40\n"},
    };
    // The reads of the cases but the last, which needs the definition, side
    // by side with the catalog and the definition; then the last read.
    const size_t withInfo = std::size(kCases) - 1;
    std::vector<std::string> args;
    for (size_t i = 0; i < withInfo; ++i) args.push_back("rows " + kCases[i].options + task + " -- dbo.Stock");
    args.push_back("catalog " + task);
    args.push_back("info " + task + " -- dbo.Stock");
    std::vector<testing_support::InspectOutput> reads = testing_support::RunInspectEach(args);
    const testing_support::InspectOutput catalog = reads[withInfo];
    EXPECT_EQ(catalog.out.substr(0, catalog.out.find('\n')), "OBJECT\t1300\tU \tdbo.Stock\trows=4\tpages=2");
    EXPECT_EQ(testing_support::WithoutInfoLines(catalog.err), "");
    EXPECT_EQ(catalog.exitCode, 0);

    std::ofstream(infoPath, std::ios::binary) << reads[withInfo + 1].out;
    reads[withInfo] = RunInspect("rows " + kCases[withInfo].options + task + " -- dbo.Stock");
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const Case& c = kCases[i];
      SCOPED_TRACE(c.name);
      const testing_support::InspectOutput& o = reads[i];
      EXPECT_EQ(o.out, c.out);
      EXPECT_EQ(testing_support::WithoutInfoLines(o.err), "");
      EXPECT_EQ(o.exitCode, 0);
    }
  }
}

}  // namespace
