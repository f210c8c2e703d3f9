/*
 * Checks that CollationCodePage turns a collation id from a catalog into the name of its code
 * page. It returns an empty string for id 0, for an unknown Windows collation and for a sort order
 * id it does not know.
 */
#include "engine/collation.h"

#include <gtest/gtest.h>

namespace {

TEST(CollationTest, CodePageOfACollationId) {
  struct Case {
    const char* name;
    uint32_t id;
    const char* codePage;
  };
  // Ids as the real test files' catalogs record them, and SQL collations by
  // the sort order ids SQL Server documents.
  const Case kCases[] = {
      {"SQL_Latin1_General_CP1_CI_AS (pubs 2000, 2005, 2014)", 0x3400D008, "CP1252"},
      {"Latin1_General_CI_AS (pubs 2008)", 0xD008, "CP1252"},
      {"Latin1_General_BIN (system columns)", 0x10008, "CP1252"},
      {"Latin1_General, case-insensitive only (system columns)", 0x1008, "CP1252"},
      {"Arabic_CI_AS (ecommerce 2022)", 0xD001, "CP1256"},
      {"Vietnamese_CI_AS (quancafe 2012)", 0xD020, "CP1258"},
      {"Modern_Spanish_CI_AS (aspnetdb 2005)", 0xD028, "CP1252"},
      {"SQL_Latin1_General_CP437_BIN", 0x1E000008, "CP437"},
      {"SQL_Latin1_General_CP850_CI_AS", 0x2A00D008, "CP850"},
      {"SQL_Scandinavian_CP850_CI_AS", 0x3C00D008, "CP850"},
      {"SQL_Czech_CP1250_CI_AS", 0x5400D008, "CP1250"},
      {"SQL_Ukrainian_CP1251_CI_AS", 0x6C00D008, "CP1251"},
      {"SQL_Latin1_General_CP1253_CI_AI", 0x7C00F008, "CP1253"},
      {"SQL_Latin1_General_CP1254_CI_AS", 0x8200D008, "CP1254"},
      {"SQL_Latin1_General_CP1255_CI_AS", 0x8A00D008, "CP1255"},
      {"SQL_Latin1_General_CP1256_CI_AS", 0x9200D008, "CP1256"},
      {"SQL_Estonian_CP1257_CI_AS", 0xA000D008, "CP1257"},
      {"SQL_Icelandic_Pref_CP1_CI_AS", 0xBA00D008, "CP1252"},
      {"SQL_EBCDIC297_CP1_CS_AS", 0xD900C008, "CP1252"},
      {"no collation", 0, ""},
      {"a Windows designator no file shows", 0xD024, ""},
      {"a sort order id that is none", 0xFF00D008, ""},
  };
  // Each id is checked on its own under its case name, so a failure names the collation it came
  // from.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::CollationCodePage(c.id), c.codePage);
  }
}

}  // namespace
