// Binary XML values.
//
//   offset  width  field
//   0       2      signature DF FF (not examined)
//   2       1      format version: 1 or 2; the xml values of real 2012 files
//                  carry 2 (BinaryXmlRealFile test) and decode the same way
//   3       2      text encoding B0 04 = code page 1200, UTF-16LE (not examined)
//   5       ...    tokens
//
// mb32: 1 to 4 bytes, seven bits each, lowest first; a byte below 0x80 ends
// the number; a fourth byte counts with all eight bits (value < 2^29).
//
//   token  operands                                        output
//   F0     mb32 c, c UTF-16 units                          defines the next name (from 1)
//   EF     mb32 namespace, mb32 prefix p, mb32 local l      defines the next qualified name
//   F8     mb32 qualified name                             "<name>", or "<name />" when F7 follows
//   F6     mb32 qualified name, value, [F5 [F7]]           ' name="value" ' inside the start tag
//   F7     none                                            "</name>"
//   11     mb32 c, c UTF-16 units                          escaped text
//   87     mb32 L, L bytes (typed decimal)                 the decimal as text
//   F3     mb32 c, c UTF-16 units                          "<!--text-->"
//   F4     mb32 name, mb32 c, c UTF-16 units               "<?name text?>"
//   EA     mb32 L, L bytes                                 nothing
//
// Comment and processing-instruction texts are UTF-16 with a count of code
// units, like every other text of the value (the header names code page
// 1200): the stylesheet instruction and the comments of the real
// AdventureWorksLT values show it (BinaryXmlRealFile test). Typed decimals
// also stand as element content there (ProductPhotoID), printed as the exact
// decimal without trailing zeros ("118"), as the script has them.
//
// Attribute value: token 11 with mb32 c and c UTF-16 units; token 87 with mb32
// L and L bytes: precision, scale, sign (1 positive, 0 negative), little-endian
// magnitude of L - 3 bytes; any other token with mb32 L and L bytes, shown as
// an empty value.
#include "engine/binary_xml.h"

#include <algorithm>
#include <array>

#include "engine/page.h"
#include "platform/byte_reader.h"

namespace engine {
namespace {

constexpr size_t kHeaderSize = 5;

constexpr uint8_t kTokenText = 0x11;
constexpr uint8_t kTokenDecimal = 0x87;
constexpr uint8_t kTokenExtension = 0xEA;
constexpr uint8_t kTokenQName = 0xEF;
constexpr uint8_t kTokenName = 0xF0;
constexpr uint8_t kTokenComment = 0xF3;
constexpr uint8_t kTokenPi = 0xF4;
constexpr uint8_t kTokenEndAttributes = 0xF5;
constexpr uint8_t kTokenAttribute = 0xF6;
constexpr uint8_t kTokenEndElement = 0xF7;
constexpr uint8_t kTokenElement = 0xF8;

// An mb32 number at `pos` of `b`; the position after it in `next`.
std::optional<uint32_t> Mb32At(XmlBytes b, size_t pos, size_t& next) {
  if (pos >= b.size()) return std::nullopt;
  auto m = ReadMb32(b.subspan(pos));
  if (!m) return std::nullopt;
  next = pos + m->used;
  return m->value;
}

// mb32 count c at `pos`, then c UTF-16 units: the text up to its first zero
// unit, and the position after the units in `next`.
std::optional<std::string> Utf16At(XmlBytes b, size_t pos, size_t& next) {
  size_t at = 0;
  auto c = Mb32At(b, pos, at);
  if (!c) return std::nullopt;
  const uint64_t bytes = 2ull * *c;
  if (!platform::FitsIn(at, bytes, b.size())) return std::nullopt;
  next = at + bytes;
  return Utf16BytesToString(b.subspan(at, bytes));
}

// mb32 length L at `pos`; the position after the L bytes in `next`.
std::optional<XmlBytes> BytesAt(XmlBytes b, size_t pos, size_t& next) {
  size_t at = 0;
  auto len = Mb32At(b, pos, at);
  if (!len || !platform::FitsIn(at, *len, b.size())) return std::nullopt;
  next = at + *len;
  return b.subspan(at, *len);
}

// Divides the little-endian 32-bit words by 10 in place; returns the remainder.
uint32_t DivideBy10(std::array<uint32_t, 4>& words) {
  uint64_t rest = 0;
  for (size_t i = words.size(); i-- > 0;) {
    const uint64_t cur = (rest << 32) | words[i];
    words[i] = static_cast<uint32_t>(cur / 10);
    rest = cur % 10;
  }
  return static_cast<uint32_t>(rest);
}

}  // namespace

std::optional<Mb32> ReadMb32(XmlBytes bytes) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (i >= bytes.size()) return std::nullopt;
    const uint8_t byte = bytes[i];
    if (i == 3) return Mb32{value | (static_cast<uint32_t>(byte) << 21), 4};
    value |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) return Mb32{value, i + 1};
  }
  return std::nullopt;  // not reached
}

bool BinaryXmlState::AppendQualifiedName(uint32_t q, std::string& to) const {
  if (q == 0 || q > qnames.size()) return false;
  const XmlQName& qn = qnames[q - 1];
  auto name = [this](int64_t n) -> const std::string* {
    if (n <= 0 || static_cast<uint64_t>(n) > names.size()) return nullptr;
    return &names[static_cast<size_t>(n) - 1];
  };
  if (qn.prefix != 0 && qn.local != 0) {
    const std::string* p = name(qn.prefix);
    const std::string* l = name(qn.local);
    if (!p || !l) return false;
    to.append(*p).append(1, ':').append(*l);
    return true;
  }
  const std::string* single = name(qn.prefix == 0 ? qn.local : qn.prefix);
  if (!single) return false;
  to.append(*single);
  return true;
}

std::optional<std::string> BinaryXmlState::QualifiedName(uint32_t q) const {
  std::string text;
  if (!AppendQualifiedName(q, text)) return std::nullopt;
  return text;
}

size_t BinaryXmlTextLimit(size_t valueBytes) {
  constexpr size_t kPerValueByte = 64;
  constexpr size_t kFloor = size_t{64} << 10;
  constexpr size_t kCeiling = size_t{64} << 20;
  if (valueBytes >= kCeiling / kPerValueByte) return kCeiling;
  return std::max(kFloor, valueBytes * kPerValueByte);
}

std::string XmlEscapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string XmlTypedValue(XmlBytes bytes, uint32_t length) {
  if (length != 7 && length != 11 && length != 15 && length != 19) return {};
  if (bytes.size() < length) return {};
  const uint32_t scale = bytes[1];
  const bool negative = bytes[2] == 0;
  std::array<uint32_t, 4> words{};
  const XmlBytes magnitude = bytes.subspan(3, length - 3);
  for (size_t i = 0; i < magnitude.size(); ++i) words[i / 4] |= static_cast<uint32_t>(magnitude[i]) << (8 * (i % 4));

  // Exact digits, lowest first; at least scale + 1 of them so that the point
  // has a digit before it.
  std::string digits;
  while (words[0] | words[1] | words[2] | words[3]) digits.push_back(static_cast<char>('0' + DivideBy10(words)));
  const bool zero = digits.empty();
  while (digits.size() < scale + 1) digits.push_back('0');
  std::string text(digits.rbegin(), digits.rend());
  if (scale > 0) {
    const size_t point = text.size() - scale;
    text = text.substr(0, point) + "." + text.substr(point);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (negative && !zero) text.insert(text.begin(), '-');
  return text;
}

std::optional<XmlValue> XmlEscape(XmlBytes valueBytes) {
  if (valueBytes.empty()) return std::nullopt;
  const uint8_t token = valueBytes[0];
  size_t next = 0;
  if (token == kTokenText) {
    auto text = Utf16At(valueBytes, 1, next);
    if (!text) return std::nullopt;
    return XmlValue{XmlEscapeText(*text), next};
  }
  auto bytes = BytesAt(valueBytes, 1, next);
  if (!bytes) return std::nullopt;
  if (token == kTokenDecimal) {
    return XmlValue{XmlEscapeText(XmlTypedValue(*bytes, static_cast<uint32_t>(bytes->size()))), next};
  }
  return XmlValue{std::string(), next};
}

std::optional<size_t> XmlNameDefinition(BinaryXmlState& s, XmlBytes b, size_t pos) {
  size_t next = 0;
  auto text = Utf16At(b, pos + 1, next);
  if (!text) return std::nullopt;
  s.names.push_back(std::move(*text));
  return next;
}

std::optional<size_t> XmlQualifiedName(BinaryXmlState& s, XmlBytes b, size_t pos) {
  size_t next = 0;
  if (!Mb32At(b, pos + 1, next)) return std::nullopt;  // namespace number, not used
  XmlQName qn{-1, -1};
  if (auto p = Mb32At(b, next, next)) {
    qn.prefix = *p;
    if (auto l = Mb32At(b, next, next)) qn.local = *l;
  }
  s.qnames.push_back(qn);
  return next;
}

std::optional<size_t> XmlElementStart(BinaryXmlState& s, XmlBytes b, size_t pos) {
  s.tagEnd = std::string::npos;
  size_t next = 0;
  auto q = Mb32At(b, pos + 1, next);
  if (!q) return std::nullopt;
  s.elements.push_back(*q);
  const size_t start = s.out.size();
  s.out += '<';
  if (!s.AppendQualifiedName(*q, s.out)) {
    s.out.resize(start);
    return next;
  }
  if (next >= b.size()) return std::nullopt;
  if (b[next] == kTokenEndElement) {
    s.out += " />";
    s.elements.pop_back();
    return next + 1;
  }
  s.out += ">";
  s.tagEnd = s.out.size();
  return next;
}

std::optional<size_t> XmlAttribute(BinaryXmlState& s, XmlBytes b, size_t pos) {
  const bool inTag = s.tagEnd == s.out.size();
  s.tagEnd = std::string::npos;
  size_t next = 0;
  auto q = Mb32At(b, pos + 1, next);
  if (!q) return std::nullopt;
  if (next >= b.size()) return std::nullopt;
  auto value = XmlEscape(b.subspan(next));
  if (!value) return std::nullopt;
  next += value->size;
  // An attribute whose name or element was never defined is left out whole.
  bool written = false;
  if (inTag) {
    const size_t start = s.out.size();
    const char last = s.out.back();
    s.out.back() = ' ';  // in place of the start tag's ">" or the previous attribute's space
    written = s.AppendQualifiedName(*q, s.out);
    if (written) {
      s.out.append("=\"").append(value->text).append("\" ");
    } else {
      s.out.resize(start);
      s.out.back() = last;
    }
  }
  if (next >= b.size()) return std::nullopt;
  // The start tag ends in ">" while none of its attributes was written, else
  // in the last attribute's space.
  const bool open = written || inTag;
  if (b[next] == kTokenEndAttributes) {
    if (next + 1 >= b.size()) return std::nullopt;
    if (b[next + 1] == kTokenEndElement) {
      if (open && s.out.back() == '>') {
        s.out.pop_back();
        s.out += " />";
      } else if (open) {
        s.out += "/>";
      }
      if (!s.elements.empty()) s.elements.pop_back();
      return next + 2;
    }
    if (open && s.out.back() == ' ') s.out += ">";
    return next + 1;
  }
  if (open) s.tagEnd = s.out.size();
  return next;
}

std::optional<size_t> XmlEndElement(BinaryXmlState& s, XmlBytes b, size_t pos) {
  s.tagEnd = std::string::npos;
  while (pos < b.size() && b[pos] == kTokenEndElement) {
    if (s.elements.empty()) return std::nullopt;
    const uint32_t q = s.elements.back();
    s.elements.pop_back();
    const size_t start = s.out.size();
    s.out += "</";
    if (s.AppendQualifiedName(q, s.out))
      s.out += '>';
    else
      s.out.resize(start);
    ++pos;
  }
  return pos;
}

std::optional<size_t> XmlText(BinaryXmlState& s, XmlBytes b, size_t pos) {
  s.tagEnd = std::string::npos;
  size_t next = 0;
  auto text = Utf16At(b, pos + 1, next);
  if (!text) return std::nullopt;
  s.out += XmlEscapeText(*text);
  return next;
}

std::optional<size_t> XmlTypedText(BinaryXmlState& s, XmlBytes b, size_t pos) {
  s.tagEnd = std::string::npos;
  size_t next = 0;
  auto bytes = BytesAt(b, pos + 1, next);
  if (!bytes) return std::nullopt;
  s.out += XmlTypedValue(*bytes, static_cast<uint32_t>(bytes->size()));
  return next;
}

std::optional<size_t> XmlComment(BinaryXmlState& s, XmlBytes b, size_t pos) {
  s.tagEnd = std::string::npos;
  size_t next = 0;
  auto text = Utf16At(b, pos + 1, next);
  if (!text) return std::nullopt;
  s.out += "<!--" + *text + "-->";
  return next;
}

std::optional<size_t> XmlProcessingInstruction(BinaryXmlState& s, XmlBytes b, size_t pos) {
  s.tagEnd = std::string::npos;
  size_t next = 0;
  auto nameNumber = Mb32At(b, pos + 1, next);
  if (!nameNumber) return std::nullopt;
  auto text = Utf16At(b, next, next);
  if (!text) return std::nullopt;
  // An instruction whose name was never defined is left out whole.
  if (*nameNumber >= 1 && *nameNumber <= s.names.size()) {
    s.out += "<?" + s.names[*nameNumber - 1] + " " + *text + "?>";
  }
  return next;
}

std::optional<size_t> XmlSkipExtension(BinaryXmlState& /*s*/, XmlBytes b, size_t pos) {
  size_t next = 0;
  if (!BytesAt(b, pos + 1, next)) return std::nullopt;
  return next;
}

bool DecodeBinaryXml(XmlBytes value, std::string& out) {
  if (value.size() <= kHeaderSize) return true;
  // Tested after each token: a token writes at most two names and one text
  // of the value, so the text never grows far past the limit.
  const size_t limit = BinaryXmlTextLimit(value.size());
  BinaryXmlState s;
  size_t pos = kHeaderSize;
  while (pos < value.size()) {
    std::optional<size_t> next;
    switch (value[pos]) {
      case kTokenName: next = XmlNameDefinition(s, value, pos); break;
      case kTokenQName: next = XmlQualifiedName(s, value, pos); break;
      case kTokenElement: next = XmlElementStart(s, value, pos); break;
      case kTokenAttribute: next = XmlAttribute(s, value, pos); break;
      case kTokenEndElement: next = XmlEndElement(s, value, pos); break;
      case kTokenText: next = XmlText(s, value, pos); break;
      case kTokenDecimal: next = XmlTypedText(s, value, pos); break;
      case kTokenComment: next = XmlComment(s, value, pos); break;
      case kTokenPi: next = XmlProcessingInstruction(s, value, pos); break;
      case kTokenExtension: next = XmlSkipExtension(s, value, pos); break;
      default: break;
    }
    if (s.out.size() > limit) return false;
    if (!next || *next <= pos) break;
    pos = *next;
  }
  out += s.out;
  return true;
}

}  // namespace engine
