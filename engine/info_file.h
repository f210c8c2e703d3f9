// The .info file: a table definition as text, written by the table-structure
// and add-table dialogs and by `kxd-inspect info`, read back by the add-table
// dialog and `kxd-inspect rows --info`.
//
// Layout (UTF-16LE code units, no length or count fields anywhere):
//
//   bytes 0-1   FF FE (byte-order mark)
//   line 1      "{" object name "}"  CR LF
//   line 2      "{" object id "}"    CR LF
//   line 3      "{" owner name "}"   CR LF
//   line 4      "{" kind text "}"    CR LF      ("用户表", "系统表" or anything)
//   line 5...   one line per column: twelve fields, each "{" text "} "
//               (brace, one blank), then CR LF. Fields in order: name, type,
//               hid, cid, xtype, utype, length, prec, scale, status, offset,
//               bitposleaf.
//
// Nothing is escaped. Reading (ParseInfo) is deliberately loose, as the add-
// table dialog has always read these files:
//   - lines end at U+000A, which is dropped; a U+000D before it stays;
//     the byte-order mark is not checked: it is the first character of line 1
//   - a header text runs from after the line's first "{" (from the line's
//     start when it has none) to its first "}"; empty when the line has no
//     "}" or the "}" comes before the "{"; a missing line gives an empty text
//   - a column line is scanned from its start: a = first "{", b = first "}"
//     of the rest; while both exist and b > a + 1, the text between them is
//     the next field and the scan goes on after b. So "{}", a "}" ahead of
//     the next "{", or the end of the fields ends the line; fields beyond the
//     twelfth go nowhere; a blank line is a column with no fields
//   - every line after the fourth, to the end of the file, is a column line
//   - an odd last byte is dropped
// A text containing "}" is therefore cut at that brace when read back.
//
// Texts are kept as UTF-16 code units (std::u16string), not UTF-8: the names
// in a definition are catalog names, which are UTF-16 and may hold code units
// that UTF-8 cannot carry (unpaired surrogates). The dialogs hold them as
// QString, which is UTF-16 too, so nothing is lost on the way.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr int kInfoFieldCount = 12;
// Field positions of a column line.
enum InfoField : int {
  kInfoName = 0,
  kInfoType,
  kInfoHid,
  kInfoCid,
  kInfoXtype,
  kInfoUtype,
  kInfoLength,
  kInfoPrec,
  kInfoScale,
  kInfoStatus,
  kInfoOffset,
  kInfoBitposleaf,
};
// The field names, in order, as the dialogs' column headers show them.
inline constexpr std::array<const char*, kInfoFieldCount> kInfoFieldNames = {
    "name", "type", "hid", "cid", "xtype", "utype", "length", "prec", "scale", "status", "offset", "bitposleaf"};

// The kind texts of the header's fourth line.
inline constexpr std::u16string_view kInfoUserTableKind = u"用户表";
inline constexpr std::u16string_view kInfoSystemTableKind = u"系统表";

using InfoColumn = std::array<std::u16string, kInfoFieldCount>;

// The texts of one .info file. A column's fields that a line did not hold are
// empty.
struct InfoDefinition {
  std::u16string name;
  std::u16string objectId;
  std::u16string owner;
  std::u16string kind;
  std::vector<InfoColumn> columns;

  bool operator==(const InfoDefinition&) const = default;
};

// The bytes of the file for `definition`, every field written as it stands.
std::vector<uint8_t> WriteInfo(const InfoDefinition& definition);

// The definition the bytes hold, read by the loose rules above. Never fails:
// any bytes give some definition.
InfoDefinition ParseInfo(std::span<const uint8_t> bytes);

// Largest .info file that is read: a definition of SQL Server's largest
// table (30,000 columns) takes about 15 MB; a bigger file is not a
// definition (someone chose a data file).
inline constexpr int64_t kMaxInfoFileBytes = 64 << 20;

enum class InfoReadError { kNone, kOpen, kTooLarge, kRead };
// Reads a whole .info file into `bytes`.
InfoReadError ReadInfoFile(const std::string& path, std::vector<uint8_t>& bytes);

// What writing a file came to.
struct InfoWriteResult {
  enum Stage { kDone, kCreate, kWrite } stage = kDone;
  int error = 0;  // errno
  bool ok() const { return stage == kDone; }
};
// Writes `bytes` as the file at `path`: into a new file beside it that then
// takes the path's place. A failure leaves whatever was at `path` as it was,
// and a path that is a symbolic link is replaced, never the file it points
// to.
InfoWriteResult WriteInfoFile(const std::string& path, std::span<const uint8_t> bytes);

// UTF-16 code units from and to UTF-16LE bytes (an odd last byte is dropped).
std::u16string Utf16LeBytesToUnits(std::span<const uint8_t> bytes);
std::vector<uint8_t> UnitsToUtf16LeBytes(std::u16string_view units);

}  // namespace engine
