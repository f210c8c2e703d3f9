// The tables below give each collation the Windows code page that its
// single-byte text is stored in. The SQL collations are known by their sort
// order ids, with the names and code pages SQL Server documents for them.
// Of the Windows collations only the designators whose number the real test
// files show are listed; any other falls back to the setting, as a column
// without a collation does.
#include "engine/collation.h"

#include <algorithm>
#include <iterator>

namespace engine {
namespace {

constexpr uint32_t kDesignatorMask = 0x3FF;
constexpr uint32_t kSortOrderShift = 24;

struct SortOrder {
  uint8_t id;
  const char* name;
  const char* codePage;
};

// SQL collations by sort order id, ascending.
constexpr SortOrder kSortOrders[] = {
    {30, "SQL_Latin1_General_CP437_BIN", "CP437"},
    {31, "SQL_Latin1_General_CP437_CS_AS", "CP437"},
    {32, "SQL_Latin1_General_CP437_CI_AS", "CP437"},
    {33, "SQL_Latin1_General_Pref_CP437_CI_AS", "CP437"},
    {34, "SQL_Latin1_General_CP437_CI_AI", "CP437"},
    {40, "SQL_Latin1_General_CP850_BIN", "CP850"},
    {41, "SQL_Latin1_General_CP850_CS_AS", "CP850"},
    {42, "SQL_Latin1_General_CP850_CI_AS", "CP850"},
    {43, "SQL_Latin1_General_Pref_CP850_CI_AS", "CP850"},
    {44, "SQL_Latin1_General_CP850_CI_AI", "CP850"},
    {49, "SQL_1xCompat_CP850_CI_AS", "CP850"},
    {51, "SQL_Latin1_General_CP1_CS_AS", "CP1252"},
    {52, "SQL_Latin1_General_CP1_CI_AS", "CP1252"},
    {53, "SQL_Latin1_General_Pref_CP1_CI_AS", "CP1252"},
    {54, "SQL_Latin1_General_CP1_CI_AI", "CP1252"},
    {55, "SQL_AltDiction_CP850_CS_AS", "CP850"},
    {56, "SQL_AltDiction_Pref_CP850_CI_AS", "CP850"},
    {57, "SQL_AltDiction_CP850_CI_AI", "CP850"},
    {58, "SQL_Scandinavian_Pref_CP850_CI_AS", "CP850"},
    {59, "SQL_Scandinavian_CP850_CS_AS", "CP850"},
    {60, "SQL_Scandinavian_CP850_CI_AS", "CP850"},
    {61, "SQL_AltDiction_CP850_CI_AS", "CP850"},
    {81, "SQL_Latin1_General_CP1250_CS_AS", "CP1250"},
    {82, "SQL_Latin1_General_CP1250_CI_AS", "CP1250"},
    {83, "SQL_Czech_CP1250_CS_AS", "CP1250"},
    {84, "SQL_Czech_CP1250_CI_AS", "CP1250"},
    {85, "SQL_Hungarian_CP1250_CS_AS", "CP1250"},
    {86, "SQL_Hungarian_CP1250_CI_AS", "CP1250"},
    {87, "SQL_Polish_CP1250_CS_AS", "CP1250"},
    {88, "SQL_Polish_CP1250_CI_AS", "CP1250"},
    {89, "SQL_Romanian_CP1250_CS_AS", "CP1250"},
    {90, "SQL_Romanian_CP1250_CI_AS", "CP1250"},
    {91, "SQL_Croatian_CP1250_CS_AS", "CP1250"},
    {92, "SQL_Croatian_CP1250_CI_AS", "CP1250"},
    {93, "SQL_Slovak_CP1250_CS_AS", "CP1250"},
    {94, "SQL_Slovak_CP1250_CI_AS", "CP1250"},
    {95, "SQL_Slovenian_CP1250_CS_AS", "CP1250"},
    {96, "SQL_Slovenian_CP1250_CI_AS", "CP1250"},
    {105, "SQL_Latin1_General_CP1251_CS_AS", "CP1251"},
    {106, "SQL_Latin1_General_CP1251_CI_AS", "CP1251"},
    {107, "SQL_Ukrainian_CP1251_CS_AS", "CP1251"},
    {108, "SQL_Ukrainian_CP1251_CI_AS", "CP1251"},
    {113, "SQL_Latin1_General_CP1253_CS_AS", "CP1253"},
    {114, "SQL_Latin1_General_CP1253_CI_AS", "CP1253"},
    {120, "SQL_MixDiction_CP1253_CS_AS", "CP1253"},
    {121, "SQL_AltDiction_CP1253_CS_AS", "CP1253"},
    {122, "SQL_AltDiction2_CP1253_CS_AS", "CP1253"},
    {124, "SQL_Latin1_General_CP1253_CI_AI", "CP1253"},
    {129, "SQL_Latin1_General_CP1254_CS_AS", "CP1254"},
    {130, "SQL_Latin1_General_CP1254_CI_AS", "CP1254"},
    {137, "SQL_Latin1_General_CP1255_CS_AS", "CP1255"},
    {138, "SQL_Latin1_General_CP1255_CI_AS", "CP1255"},
    {145, "SQL_Latin1_General_CP1256_CS_AS", "CP1256"},
    {146, "SQL_Latin1_General_CP1256_CI_AS", "CP1256"},
    {153, "SQL_Latin1_General_CP1257_CS_AS", "CP1257"},
    {154, "SQL_Latin1_General_CP1257_CI_AS", "CP1257"},
    {155, "SQL_Lithuanian_CP1257_CS_AS", "CP1257"},
    {156, "SQL_Lithuanian_CP1257_CI_AS", "CP1257"},
    {157, "SQL_Latvian_CP1257_CS_AS", "CP1257"},
    {158, "SQL_Latvian_CP1257_CI_AS", "CP1257"},
    {159, "SQL_Estonian_CP1257_CS_AS", "CP1257"},
    {160, "SQL_Estonian_CP1257_CI_AS", "CP1257"},
    {183, "SQL_Danish_Pref_CP1_CI_AS", "CP1252"},
    {184, "SQL_SwedishPhone_Pref_CP1_CI_AS", "CP1252"},
    {185, "SQL_SwedishStd_Pref_CP1_CI_AS", "CP1252"},
    {186, "SQL_Icelandic_Pref_CP1_CI_AS", "CP1252"},
    {210, "SQL_EBCDIC037_CP1_CS_AS", "CP1252"},
    {211, "SQL_EBCDIC273_CP1_CS_AS", "CP1252"},
    {212, "SQL_EBCDIC277_CP1_CS_AS", "CP1252"},
    {213, "SQL_EBCDIC278_CP1_CS_AS", "CP1252"},
    {214, "SQL_EBCDIC280_CP1_CS_AS", "CP1252"},
    {215, "SQL_EBCDIC284_CP1_CS_AS", "CP1252"},
    {216, "SQL_EBCDIC285_CP1_CS_AS", "CP1252"},
    {217, "SQL_EBCDIC297_CP1_CS_AS", "CP1252"},
};

struct Designator {
  uint16_t number;
  const char* name;
  const char* codePage;
  const char* seenIn;  // the real file that shows the number
};

// Windows collation designators, ascending. The number of a designator is
// not documented; each row is one a real file shows with text whose
// language fixes it.
constexpr Designator kDesignators[] = {
    {1, "Arabic", "CP1256", "sql2022-ecommerce: customers in Egypt"},
    {8, "Latin1_General", "CP1252", "every file: SQL_Latin1_General_CP1_CI_AS is 0x3400D008"},
    {32, "Vietnamese", "CP1258", "sql2012-quancafe: a Vietnamese shop's database"},
    {40, "Modern_Spanish", "CP1252", "sql2005-aspnetdb: a database under D:\\DESARROLLO"},
};

}  // namespace

std::string CollationCodePage(uint32_t collationId) {
  if (collationId == 0) return {};
  if (const uint32_t sortOrder = collationId >> kSortOrderShift; sortOrder != 0) {
    const auto it = std::find_if(std::begin(kSortOrders), std::end(kSortOrders),
                                 [&](const SortOrder& s) { return s.id == sortOrder; });
    return it == std::end(kSortOrders) ? std::string() : it->codePage;
  }
  const uint32_t designator = collationId & kDesignatorMask;
  const auto it = std::find_if(std::begin(kDesignators), std::end(kDesignators),
                               [&](const Designator& d) { return d.number == designator; });
  return it == std::end(kDesignators) ? std::string() : it->codePage;
}

}  // namespace engine
