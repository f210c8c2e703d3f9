// Fuzz target of the binary XML decoder.
//
// Input: the bytes of one xml value (header included). It is decoded twice,
// and its start read as a multi-byte number and as typed decimals.
// Properties: two decodes of one value give the same text (a decode keeps
// nothing for the next), and the text is valid UTF-8.
// Start inputs: the xml values of the real AdventureWorksLT file (in-row
// values of its data pages that start like binary XML).
#include <algorithm>
#include <iterator>

#include "engine/binary_xml.h"
#include "engine/fuzz/row_fuzzing.h"
#include "engine/page.h"
#include "engine/record_header.h"
#include "platform/byte_reader.h"
#include "support/real_pages.h"
#include "tests/fuzz/fuzz_target.h"

using namespace engine;
using fuzz_support::Check;

namespace {

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const XmlBytes value(data, size);
  std::string first;
  std::string second = "kept:";
  DecodeBinaryXml(value, first);
  DecodeBinaryXml(value, second);
  Check(second == "kept:" + first, "a decode depends on its value only and appends to the text");
  Check(IsUtf8(first), "the text is UTF-8");
  (void)ReadMb32(value);
  for (uint32_t length : {7u, 11u, 15u, 19u}) (void)XmlTypedValue(value, length);
  return 0;
}

void KxdFuzzStartInputs(const std::string& testdataDir, const fuzz_support::StartInputSink& sink) {
  static const uint8_t kSignature[] = {0xDF, 0xFF};
  (void)testing_support::ForEachPage(
      testdataDir + "/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", [&](uint32_t, Page& page) {
        if (PageTypeOf(page) != kDataPage) return;
        fuzzing::ForEachVariableValue(page, [&](uint32_t start, uint32_t end, uint16_t) {
          if (end > start + 8 && std::equal(std::begin(kSignature), std::end(kSignature), page.begin() + start))
            sink(std::span<const uint8_t>(page).subspan(start, end - start));
        });
      });
}
