#include "engine/binary_xml.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>

#include "engine/page.h"
#include "engine/record_header.h"
#include "platform/byte_reader.h"
#include "platform/text.h"
#include "support/file_contents.h"
#include "support/page_builder.h"

namespace {

using engine::DecodeBinaryXml;
using testing_support::Bytes;

// Token-stream builder: the 5-byte header, then the pieces appended.
struct Xml {
  Bytes b{0xDF, 0xFF, 0x01, 0xB0, 0x04};
  Xml& Raw(const Bytes& bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Xml& Units(const std::string& text) {  // mb32 count (below 128) then UTF-16
    Bytes u = testing_support::Utf16(text);
    b.push_back(static_cast<uint8_t>(u.size() / 2));
    return Raw(u);
  }
  Xml& Name(const std::string& text) { b.push_back(0xF0); return Units(text); }
  Xml& QName(uint8_t prefix, uint8_t local) { return Raw({0xEF, 0x00, prefix, local}); }
  Xml& Start(uint8_t q) { return Raw({0xF8, q}); }
  Xml& End() { return Raw({0xF7}); }
  Xml& Text(const std::string& text) { b.push_back(0x11); return Units(text); }
  Xml& Attr(uint8_t q, const std::string& value) { Raw({0xF6, q, 0x11}); return Units(value); }
  std::string Decode() const {
    std::string out;
    DecodeBinaryXml(b, out);
    return out;
  }
};

// Names 1 "a", 2 "b", 3 "p"; qualified names 1 = a, 2 = b, 3 = p:a.
Xml Defined() { return Xml().Name("a").Name("b").Name("p").QName(0, 1).QName(0, 2).QName(3, 1); }

TEST(ReadMb32, Lengths) {
  struct Case {
    Bytes bytes;
    bool ok;
    uint32_t value;
    uint32_t used;
  } cases[] = {
      {{0x05}, true, 5, 1},
      {{0x7F, 0x99}, true, 127, 1},
      {{0x81, 0x01}, true, 129, 2},
      {{0xFF, 0xFF, 0x01}, true, 0x7F + (0x7F << 7) + (1 << 14), 3},
      {{0x80, 0x80, 0x80, 0xFF}, true, 0xFFu << 21, 4},  // the fourth byte counts with all its bits
      {{0x80}, false, 0, 0},
      {{0x80, 0x80, 0x80}, false, 0, 0},
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    auto m = engine::ReadMb32(c.bytes);
    ASSERT_EQ(m.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(m->value, c.value);
    EXPECT_EQ(m->used, c.used);
  }
}

TEST(DecodeBinaryXml, TokenKinds) {
  struct Case {
    const char* what;
    Xml xml;
    const char* expected;
  } cases[] = {
      {"five bytes: header only", Xml(), ""},
      {"element with escaped text",
       Xml().Raw({0xF0, 0x01, 0x61, 0x00, 0xEF, 0x00, 0x00, 0x01, 0xF8, 0x01, 0x11, 0x02, 0x31, 0x00, 0x3C, 0x00, 0xF7}),
       "<a>1&lt;</a>"},
      {"empty element", Defined().Start(1).End(), "<a />"},
      {"prefixed name", Defined().Start(3).Text("x").End(), "<p:a>x</p:a>"},
      {"name with local number 0 is the prefix's", Defined().QName(3, 0).Start(4).End(), "<p />"},
      {"nesting", Defined().Start(1).Start(2).Text("t").End().Start(2).End().End(), "<a><b>t</b><b /></a>"},
      {"attribute then end of attributes", Defined().Start(1).Attr(2, "v").Raw({0xF5}).Text("x").End(),
       "<a b=\"v\" >x</a>"},
      {"attribute closing the element", Defined().Start(1).Attr(2, "v").Raw({0xF5, 0xF7}), "<a b=\"v\" />"},
      {"two attributes with an extension between",
       Defined().Start(1).Attr(2, "1").Raw({0xEA, 0x02, 0x00, 0x00}).Attr(3, "2").Raw({0xF5}).End(),
       "<a b=\"1\" p:a=\"2\" />"},
      {"attribute value escaped", Defined().Start(1).Attr(2, "&<>\"'").Raw({0xF5, 0xF7}),
       "<a b=\"&amp;&lt;&gt;&quot;&apos;\" />"},
      {"namespace declaration", Xml().Name("xmlns:p1").Name("e").QName(0, 2).QName(1, 0).Start(1).Attr(2, "urn:x")
                                    .Raw({0xF5, 0xF7}),
       "<e xmlns:p1=\"urn:x\" />"},
      {"attribute of another value kind is empty", Defined().Start(1).Raw({0xF6, 0x02, 0x02, 0x04, 1, 2, 3, 4, 0xF5, 0xF7}),
       "<a b=\"\" />"},
      {"text up to its first zero unit", Defined().Start(1).Raw({0x11, 0x03, 'x', 0, 0, 0, 'y', 0}).End(), "<a>x</a>"},
      {"comment and processing instruction",
       Defined().Raw({0xF4, 0x01}).Units("k=\"v\"").Raw({0xF3}).Units(" c ").Start(1).End(),
       "<?a k=\"v\"?><!-- c --><a />"},
      {"extension skipped", Defined().Raw({0xEA, 0x03, 1, 2, 3}).Start(1).End(), "<a />"},
      {"undefined element leaves its content", Defined().Start(9).Text("t").End().Start(1).End(), "t<a />"},
      {"undefined element drops its attributes", Defined().Start(1).Start(9).Attr(2, "v").Raw({0xF5, 0xF7}).End(),
       "<a></a>"},
      {"undefined attribute name is left out whole", Defined().Start(1).Attr(9, "v").Attr(2, "w").Raw({0xF5}).Text("t").End(),
       "<a b=\"w\" >t</a>"},
      {"only an undefined attribute", Defined().Start(1).Attr(9, "v").Raw({0xF5}).Text("t").End(), "<a>t</a>"},
      {"only an undefined attribute, element closed", Defined().Start(1).Attr(9, "v").Raw({0xF5, 0xF7}), "<a />"},
      {"undefined processing-instruction name", Defined().Raw({0xF4, 0x09}).Units("x").Start(1).End(), "<a />"},
      {"end element without open element ends", Defined().Start(1).End().End().Text("lost"), "<a />"},
      {"extension running past the value ends", Defined().Start(1).End().Raw({0xEA, 0x09, 1}), "<a />"},
      {"unknown token ends", Defined().Start(1).End().Raw({0x42}).Start(1).End(), "<a />"},
      {"typed decimal as element content",
       Defined().Start(1).Raw({0x87, 0x07, 0x05, 0x02, 0x01, 0x39, 0x30, 0x00, 0x00}).End(), "<a>123.45</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.xml.Decode(), c.expected);
  }
}

TEST(XmlTypedValue, Decimals) {
  struct Case {
    const char* what;
    Bytes bytes;  // precision, scale, sign, magnitude
    const char* expected;
  } cases[] = {
      // 12345 at scale 2: exact, not rounded through a 32-bit float.
      {"4-byte magnitude", {5, 2, 1, 0x39, 0x30, 0, 0}, "123.45"},
      {"sign byte 0 is negative", {5, 2, 0, 0x39, 0x30, 0, 0}, "-123.45"},
      {"zero", {5, 2, 0, 0, 0, 0, 0}, "0"},
      {"below one", {5, 4, 1, 0x05, 0, 0, 0}, "0.0005"},
      {"trailing zeros go", {5, 3, 1, 0xF4, 0x01, 0, 0}, "0.5"},
      {"8-byte magnitude", {19, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615"},
      // 1180000000000 at scale 10, as the real AdventureWorksLT values hold ProductPhotoID 118.
      {"16-byte magnitude", {38, 10, 1, 0x00, 0x18, 0x7B, 0xBD, 0x12, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "118"},
      {"12-byte magnitude beyond 64 bits", {28, 1, 1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0}, "1844674407370955161.6"},
      {"other length", {5, 2, 1, 0x39, 0x30}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(engine::XmlTypedValue(c.bytes, static_cast<uint32_t>(c.bytes.size())), c.expected);
  }
  EXPECT_EQ(engine::XmlTypedValue(Bytes{5, 2, 1, 0x39, 0x30, 0}, 7), "") << "fewer bytes than the length";
}

// Cutting a valid value anywhere must neither read past the cut nor invent
// text: the decoded text of every prefix is a prefix of the whole text, but
// for a start tag's ">" that the attributes after the cut would have replaced.
TEST(DecodeBinaryXml, EveryTruncationIsSafe) {
  Xml full = Defined()
                 .Raw({0xF4, 0x01})
                 .Units("pi")
                 .Start(1)
                 .Attr(2, "v&")
                 .Raw({0xEA, 0x01, 0x00})
                 .Raw({0xF6, 0x03, 0x87, 0x07, 0x05, 0x02, 0x01, 0x39, 0x30, 0x00, 0x00})
                 .Raw({0xF5})
                 .Start(3)
                 .Text("text<")
                 .Raw({0xF3})
                 .Units("c")
                 .End()
                 .Start(2)
                 .End()
                 .Raw({0x87, 0x07, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00})
                 .Name("late")
                 .Raw({0xEF, 0x00, 0x81, 0x00, 0x04})
                 .End();
  const std::string whole = full.Decode();
  ASSERT_EQ(whole, "<?a pi?><a b=\"v&amp;\" p:a=\"123.45\" ><p:a>text&lt;<!--c--></p:a><b />-1</a>");
  for (size_t n = 0; n <= full.b.size(); ++n) {
    SCOPED_TRACE(n);
    // A heap copy of exactly n bytes, so that a read past it is caught.
    std::vector<uint8_t> cut(full.b.begin(), full.b.begin() + static_cast<std::ptrdiff_t>(n));
    std::string out;
    DecodeBinaryXml(cut, out);
    if (!out.empty() && out.back() == '>' && whole.compare(0, out.size(), out) != 0) out.pop_back();
    EXPECT_EQ(whole.compare(0, out.size(), out), 0) << out;
  }
}

TEST(DecodeBinaryXml, AppendsAndKeepsNoStateBetweenValues) {
  std::string out = "x";
  DecodeBinaryXml(Defined().Start(1).End().b, out);
  EXPECT_EQ(out, "x<a />");
  // The names of the first value are not known to the second.
  DecodeBinaryXml(Xml().Start(1).Text("t").End().b, out);
  EXPECT_EQ(out, "x<a />t");
}

// A value that names one long element over and over (the crafted value that
// made 8 KB into 16 MB of text): refused whole beyond the bound, while the
// same element named a bound's worth of times still decodes.
TEST(DecodeBinaryXml, TextIsBoundedInProportionToTheValue) {
  struct Case {
    size_t valueBytes;
    size_t limit;
  } limits[] = {
      {0, 64 << 10},          {1000, 64 << 10},        {1024, 64 << 10},       {1025, 65600},
      {100 << 10, 6400 << 10}, {(1 << 20) - 1, (64 << 20) - 64}, {1 << 20, 64 << 20}, {size_t{1} << 40, 64 << 20},
  };
  for (const Case& c : limits) EXPECT_EQ(engine::BinaryXmlTextLimit(c.valueBytes), c.limit) << c.valueBytes;

  // A qualified name of 255 characters, then n empty elements of it: 3 bytes
  // of tokens give 259 characters of text.
  auto repeated = [](size_t n) {
    Xml x;
    x.Name(std::string(127, 'p')).Name(std::string(127, 'l')).QName(1, 2);
    for (size_t i = 0; i < n; ++i) x.Start(1).End();
    return x;
  };
  for (size_t n : {size_t{10}, size_t{1000}}) {
    SCOPED_TRACE(n);
    const Xml x = repeated(n);
    std::string out = "kept";
    const size_t textBytes = n * 259;
    const bool within = textBytes <= engine::BinaryXmlTextLimit(x.b.size());
    EXPECT_EQ(within, n == 10);
    EXPECT_EQ(DecodeBinaryXml(x.b, out), within);
    EXPECT_EQ(out.size(), within ? 4 + textBytes : 4) << "refused text leaves the output as it was";
  }
}

// --- real file --------------------------------------------------------------

// Every variable-column value of the data pages that starts like binary XML.
std::vector<std::vector<uint8_t>> XmlValuesOf(const std::vector<uint8_t>& file) {
  static const uint8_t kSignature[] = {0xDF, 0xFF, 0x02, 0xB0, 0x04};
  std::vector<std::vector<uint8_t>> values;
  for (size_t at = 0; at + engine::kPageSize <= file.size(); at += engine::kPageSize) {
    std::span<const uint8_t> page(file.data() + at, engine::kPageSize);
    if (page[1] != engine::kDataPage) continue;
    const uint16_t slots = engine::PageSlotCount(page);
    for (uint32_t s = 0; s < slots; ++s) {
      engine::RecordHeaderInfo h;
      if (!engine::ParseRecordHeader(h, 2u * slots, page, s) || h.cdFlag || !h.variableFlag) continue;
      uint32_t start = h.VariableArrayStart() + 2 * h.variableCount;
      for (uint32_t v = 0; v < h.variableCount; ++v) {
        const uint32_t end = h.recordOffset + (platform::LoadU16Le(page, h.VariableArrayStart() + 2 * v) & 0x7FFF);
        if (end > start && end <= h.RecordDataEnd() && end - start > sizeof kSignature &&
            std::equal(std::begin(kSignature), std::end(kSignature), page.begin() + start)) {
          values.emplace_back(page.begin() + start, page.begin() + end);
        }
        if (end > start) start = end;
      }
    }
  }
  return values;
}

// The CatalogDescription literals of the script, keyed by ProductModelID.
std::map<std::string, std::string> ScriptDescriptions(const std::string& path) {
  std::vector<uint8_t> raw = testing_support::ReadFileBytes(path);
  if (raw.size() >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) raw.erase(raw.begin(), raw.begin() + 2);
  const std::string script = platform::Utf16LeToUtf8(raw);
  std::map<std::string, std::string> out;
  const std::string marker = "INSERT [SalesLT].[ProductModel] ";
  for (size_t at = script.find(marker); at != std::string::npos; at = script.find(marker, at + 1)) {
    const size_t values = script.find("VALUES (", at);
    const size_t idEnd = script.find(',', values);
    const size_t xmlStart = script.find("N'", script.find("N'", idEnd) + 2);
    const size_t lineEnd = script.find('\n', at);
    if (xmlStart == std::string::npos || xmlStart > lineEnd) continue;  // no description on this row
    // The literal ends at the first quote that is not doubled.
    std::string text;
    size_t i = xmlStart + 2;
    for (; i < script.size(); ++i) {
      if (script[i] == '\'') {
        if (i + 1 < script.size() && script[i + 1] == '\'') {
          text.push_back('\'');
          ++i;
          continue;
        }
        break;
      }
      text.push_back(script[i]);
    }
    if (text.rfind("<?xml", 0) == 0) out[script.substr(values + 8, idEnd - values - 8)] = text;
  }
  return out;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

TEST(BinaryXmlRealFile, AdventureWorksCatalogDescriptions) {
  const std::string dir = testing_support::TestDataDir();
  if (dir.empty()) GTEST_SKIP() << "real data files not found";
  const std::vector<uint8_t> file = testing_support::ReadFileBytes(dir + "/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf");
  const auto expected = ScriptDescriptions(dir + "/sql2012-adventureworkslt/AdventureWorksLT.sql");
  ASSERT_EQ(expected.size(), 6u);
  // The six values are in-row, each whole in one record, and carry format
  // version 2 in their header.
  const auto values = XmlValuesOf(file);
  ASSERT_EQ(values.size(), 6u);
  std::set<std::string> seen;
  for (const auto& value : values) {
    std::string xml;
    DecodeBinaryXml(value, xml);
    const std::string attr = "ProductModelID=\"";
    const size_t at = xml.find(attr);
    ASSERT_NE(at, std::string::npos) << xml.substr(0, 300);
    const size_t end = xml.find('"', at + attr.size());
    ASSERT_NE(end, std::string::npos);
    const std::string id = xml.substr(at + attr.size(), end - at - attr.size());
    SCOPED_TRACE("ProductModelID " + id);
    ASSERT_TRUE(expected.count(id));
    seen.insert(id);
    // The decoder closes a start tag with attributes by " >" and spells the
    // apostrophe as an entity; the script writes ">" and "'".
    std::string normal = Replace(Replace(xml, "\" >", "\">"), "&apos;", "'");
    // XML keeps line ends as LF; the script has CR LF.
    EXPECT_EQ(normal, Replace(expected.at(id), "\r\n", "\n"));
  }
  EXPECT_EQ(seen.size(), 6u);
}

}  // namespace
