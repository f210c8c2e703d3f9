// kxd-inspect rows over a table whose rows are compressed records: decoded
// values as text and literals, stored bytes in hexadecimal where the stored
// form cannot be decoded, and one error line naming those columns. No real
// data file holds compressed rows: the file is built with the catalog and
// page builders.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/catalog_builder.h"
#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::Bytes;
using testing_support::CatalogBuilder;
using testing_support::CdRecordBuilder;

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

class InspectCompressedRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012)
        .Table({1000,
                "Parts",
                {{"id", 56, 4, 4, 1},
                 {"code", 175, 6, 8, 2},
                 {"name", 231, 80, -1, 3},
                 {"price", 106, 9, 14, 4},
                 {"weight", 62, 8, 23, 5},
                 {"label", 239, 8, 31, 6}},
                0x99,
                2})
        .AddPages(pages, 20);
    pages[0] = testing_support::FileHeaderPage(1);
    const Bytes moscow = {0x12, 0x9C, 0xBE, 0xC1, 0xBA, 0xB2, 0xB0};  // "Москва" in SCSU
    pages[40] = testing_support::UserDataPage(
        40, 0x99,
        {CdRecordBuilder().Short({0x81}).Short(Str("ab")).Short(moscow).Short({0x12, 0x34}).Null().Short(Str("abc")).Build(),
         CdRecordBuilder()
             .Short({0x82})
             .Short(Str("it's"))
             .Short(testing_support::Utf16("Hi"))
             .Null()
             .Short({0x40, 0x09})
             .Empty()
             .Build()});
    path_ = dir_.File("db.mdf");
    ASSERT_TRUE(testing_support::WriteDataFile(path_, pages, 64));
  }

  testing_support::TempDir dir_;
  std::string path_;
};

TEST_F(InspectCompressedRowsTest, DecodedValuesAndOneLineForTheHexColumns) {
  struct Case {
    const char* name;
    const char* option;
    std::string out;
  };
  const Case kCases[] = {
      {"display", "",
       "id\tcode\tname\tprice\tweight\tlabel\n"
       "1\tab    \tМосква\t0x1234\tNULL\tabc \n"
       "2\tit's  \tHi\tNULL\t0x4009\t    \n"},
      // Hexadecimal is quoted as a literal: no type converts it silently.
      {"literal", "--literal ",
       "id\tcode\tname\tprice\tweight\tlabel\n"
       "1\t'ab    '\tN'Москва'\t'0x1234'\tNULL\tN'abc '\n"
       "2\t'it''s  '\tN'Hi'\tNULL\t'0x4009'\tN'    '\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing_support::InspectOutput o =
        testing_support::RunInspect(std::string("rows ") + c.option + "--version 2012 '" + path_ + "' -- dbo.Parts");
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(testing_support::WithoutInfoLines(o.err), "错误: [dbo.Parts] 压缩记录中的列值无法解码, 以十六进制显示: price (decimal), weight (float)\n");
    EXPECT_EQ(o.exitCode, 1);
  }
}

}  // namespace
