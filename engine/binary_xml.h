// Decoder of the binary XML form in which xml column values are stored.
//
// DecodeBinaryXml turns the bytes of one value into XML text (UTF-8). The
// name tables and the stack of open elements live in a BinaryXmlState made
// for that one decode, so two decodes never share anything. A damaged or cut
// value gives the text decoded up to the damage; nothing is read outside the
// value's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

using XmlBytes = std::span<const uint8_t>;

// A multi-byte length: the value and the number of bytes it took (1 to 4).
struct Mb32 {
  uint32_t value = 0;
  uint32_t used = 0;
};

// Reads the multi-byte number at the start of `bytes`; nothing when the bytes
// end before the number does.
[[nodiscard]] std::optional<Mb32> ReadMb32(XmlBytes bytes);

// A qualified name: prefix and local name numbers into the name table. 0
// means "absent"; -1 stands for a number that the bytes did not hold.
struct XmlQName {
  int64_t prefix = 0;
  int64_t local = 0;
};

// Working state of one decode. Name n (from 1) is names[n - 1]; likewise for
// qualified names. The element stack holds qualified-name numbers, newest last.
struct BinaryXmlState {
  std::vector<std::string> names;
  std::vector<XmlQName> qnames;
  std::vector<uint32_t> elements;
  std::string out;
  // Size of `out` right after an open start tag's ">" or after its last
  // attribute's trailing space; an attribute may only be put there.
  size_t tagEnd = std::string::npos;

  // The text of qualified name `q`, or nothing when it or a name it refers to
  // was never defined.
  std::optional<std::string> QualifiedName(uint32_t q) const;
  // Appends the text of qualified name `q` to `out` without copying the
  // names on the way (an element's name is written twice per element, and a
  // value may name one element over and over); false, and nothing appended,
  // when QualifiedName would give nothing.
  bool AppendQualifiedName(uint32_t q, std::string& to) const;
};

// The most XML text one value may decode to: 64 bytes per byte of the value
// (real values give about half a byte; an element name of 40 characters,
// written twice for 3 bytes of tokens, about 27), at least 64 KiB and at most
// 64 MiB. A value whose text would be longer is refused: its names are made
// to be repeated beyond any use.
size_t BinaryXmlTextLimit(size_t valueBytes);

// Appends the XML text of the binary XML value `value` to `out`. Values
// shorter than 6 bytes give nothing; the 5 header bytes are not examined.
// False, and nothing appended, when the text would be longer than
// BinaryXmlTextLimit allows.
bool DecodeBinaryXml(XmlBytes value, std::string& out);

// Token handlers. Each takes the whole value and the position of its token
// byte and returns the position of the next token, or nothing when decoding
// must end.
std::optional<size_t> XmlNameDefinition(BinaryXmlState& s, XmlBytes b, size_t pos);
std::optional<size_t> XmlQualifiedName(BinaryXmlState& s, XmlBytes b, size_t pos);
std::optional<size_t> XmlElementStart(BinaryXmlState& s, XmlBytes b, size_t pos);
std::optional<size_t> XmlAttribute(BinaryXmlState& s, XmlBytes b, size_t pos);
std::optional<size_t> XmlEndElement(BinaryXmlState& s, XmlBytes b, size_t pos);
std::optional<size_t> XmlText(BinaryXmlState& s, XmlBytes b, size_t pos);
std::optional<size_t> XmlTypedText(BinaryXmlState& s, XmlBytes b, size_t pos);
std::optional<size_t> XmlComment(BinaryXmlState& s, XmlBytes b, size_t pos);
std::optional<size_t> XmlProcessingInstruction(BinaryXmlState& s, XmlBytes b, size_t pos);
std::optional<size_t> XmlSkipExtension(BinaryXmlState& s, XmlBytes b, size_t pos);

// Replaces & < > " ' by their entities.
std::string XmlEscapeText(const std::string& text);

// An attribute value starting at its value-token byte: the escaped text and
// the number of bytes the value occupies; nothing when it runs past the bytes.
struct XmlValue {
  std::string text;
  size_t size = 0;
};
[[nodiscard]] std::optional<XmlValue> XmlEscape(XmlBytes valueBytes);

// A typed decimal: `bytes` are the L bytes after the length (precision,
// scale, sign byte, little-endian magnitude). Empty for other lengths than
// 7, 11, 15 and 19 or when fewer than L bytes are given.
std::string XmlTypedValue(XmlBytes bytes, uint32_t length);

}  // namespace engine
