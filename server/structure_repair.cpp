/*
 * Brings one live table's columns in line with the rebuilt catalog's copy of that table.
 * RepairTable uses FindDamagedTable to find the catalog table, reads the live table's id from
 * sysobjects and its columns from syscolumns into a LiveColumnMap, then passes both maps to
 * BuildAlterStatements, which runs what PlanAlterStatements produced. Both maps are keyed by
 * LowerKey of the column name, so a catalog column meets the live column of the same name in any
 * case. The UTF-16 helpers are needed because catalog names arrive as little-endian UTF-16 bytes
 * while statements and live fields are UTF-8.
 */
#include "server/structure_repair.h"

#include <array>
#include <charconv>
#include <string_view>

#include "platform/text.h"
#include "server/ado_helper.h"
#include "server/connection_params.h"
#include "server/server_texts.h"

namespace server {

namespace {

// Built-in type names: these are written into statements as they stand;
// every other name is a user-defined type and is quoted.
constexpr std::array<std::u16string_view, 35> kBuiltInTypes = {
    u"bigint",    u"binary",        u"bit",         u"char",       u"date",         u"datetime",  u"datetime2",
    u"datetimeoffset", u"decimal",  u"float",       u"geography",  u"geometry",     u"hierarchyid", u"image",
    u"int",       u"money",         u"nchar",       u"ntext",      u"numeric",      u"nvarchar",  u"real",
    u"smalldatetime", u"smallint",  u"smallmoney",  u"sql_variant", u"sysname",     u"text",      u"time",
    u"timestamp", u"tinyint",       u"uniqueidentifier", u"varbinary", u"varchar",  u"xml",       u"rowversion",
};

constexpr uint16_t kMaxLength = 0xFFFF;  // a max column in the rebuilt catalog

// Each pair of bytes becomes one code unit, low byte first: 0x41,0x00 gives u'A'. Halving the size
// truncates, so an odd trailing byte is dropped.
std::u16string FromUtf16Le(const engine::NameBuffer& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return text;
}

std::u16string FromUtf8(std::string_view utf8) {
  const std::vector<uint8_t> bytes = platform::Utf8ToUtf16Le(utf8);
  return FromUtf16Le(bytes);
}

// Writes each code unit as low byte then high byte, the layout Utf16LeToUtf8 reads: u'A' becomes
// 0x41,0x00 before the conversion.
std::string ToUtf8(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return platform::Utf16LeToUtf8(bytes);
}

std::string ToUtf8(const engine::NameBuffer& bytes) { return platform::Utf16LeToUtf8(bytes); }

// The live text as a signed decimal integer; nothing when it is not one.
std::optional<int64_t> ParseInt(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts a leading minus but no plus sign or spaces. Requiring ptr to reach the end
  // rejects trailing text, so "-1" gives -1, while "" and "12 " give nothing.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool Differs(const std::string& liveText, int64_t catalogValue) {
  const auto live = ParseInt(liveText);
  // A live value that does not parse counts as different, so an unreadable syscolumns field leads
  // to an alter rather than keeping the column.
  return !live || *live != catalogValue;
}

// Lengths of the character, binary and Unicode families: the server says -1
// for a max column, the catalog 65535.
bool LengthDiffers(const std::string& liveText, uint16_t catalogLength) {
  const auto live = ParseInt(liveText);
  if (!live) return true;
  // Example: catalog 65535 with live -1 is equal; catalog 65535 with live 8000, or catalog 50 with
  // live -1, differ.
  if (catalogLength == kMaxLength && *live == -1) return false;
  return *live != catalogLength;
}

// The type as it is written into a statement.
std::optional<std::string> TypeText(const std::u16string& lowerType, const engine::NameBuffer& originalType) {
  // Linear scan of the fixed list. A built-in name is written lower-cased; any other name is
  // quoted in its original catalog spelling, and nothing comes back when QuoteName cannot quote
  // it.
  for (std::u16string_view t : kBuiltInTypes)
    if (lowerType == t) return ToUtf8(lowerType);
  return QuoteName(ToUtf8(originalType));
}

std::string SizeText(TypeFamily family, const engine::ColumnInfo& c) {
  switch (family) {
    case TypeFamily::CharBinary:
      // Example: varchar of length 50 gives "(50)", and length 65535 gives "(max)".
      return "(" + (c.length == kMaxLength ? std::string("max") : std::to_string(c.length)) + ")";
    case TypeFamily::Unicode:
      // The catalog length is halved for this family: nvarchar of length 100 gives "(50)", while
      // 65535 still gives "(max)".
      return "(" + (c.length == kMaxLength ? std::string("max") : std::to_string(c.length / 2)) + ")";
    case TypeFamily::TimeScale:
      return "(" + std::to_string(c.scale) + ")";
    case TypeFamily::ExactNumeric:
      // Example: decimal with prec 18 and scale 2 gives "(18,2)".
      return "(" + std::to_string(c.prec) + "," + std::to_string(c.scale) + ")";
    case TypeFamily::Other:
      return {};
  }
  return {};
}

}  // namespace

// Only the listed ranges are shifted. ASCII A–Z, Latin-1 0xC0–0xDE except 0xD7, Greek 0x391–0x3A9
// except 0x3A2, and Cyrillic 0x410–0x42F move up by 0x20; Cyrillic 0x400–0x40F moves up by 0x50.
// Example: 0x41 becomes 0x61, and 0x401 becomes 0x451. Every other code unit is kept.
std::u16string LowerKey(std::u16string text) {
  for (char16_t& c : text) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
      c = static_cast<char16_t>(c + 0x20);
    else if (c >= 0x400 && c <= 0x40F)
      c = static_cast<char16_t>(c + 0x50);
  }
  return text;
}

// Expects a name already passed through LowerKey; an upper-case "VARCHAR" would fall to Other and
// get no size.
TypeFamily FamilyOf(const std::u16string& t) {
  if (t == u"char" || t == u"varchar" || t == u"binary" || t == u"varbinary") return TypeFamily::CharBinary;
  if (t == u"nchar" || t == u"nvarchar") return TypeFamily::Unicode;
  if (t == u"datetime2" || t == u"datetimeoffset" || t == u"time") return TypeFamily::TimeScale;
  if (t == u"decimal" || t == u"numeric") return TypeFamily::ExactNumeric;
  return TypeFamily::Other;
}

bool FindDamagedTable(const engine::ObjectList& objects, const std::string& table, const std::string& owner,
                      DamagedColumnMap& map) {
  // The map is emptied first, so it holds nothing when the result is false.
  map.clear();
  const std::u16string name = LowerKey(FromUtf8(table));
  const std::u16string ownerKey = LowerKey(FromUtf8(owner));
  const engine::ObjectInfo* found = nullptr;
  for (const engine::ObjectInfo& o : objects) {
    if (o.type != engine::kUserTable || LowerKey(FromUtf16Le(o.name)) != name) continue;
    // A table of the same name under another owner is taken only when none
    // has the row's owner. No owner in the catalog reads as dbo.
    const std::u16string objectOwner = o.owner.empty() ? u"dbo" : LowerKey(FromUtf16Le(o.owner));
    if (objectOwner == ownerKey) {
      found = &o;
      break;
    }
    // Only the first same-named table under another owner is remembered; an exact owner match
    // found later still replaces it through the branch above.
    if (found == nullptr) found = &o;
  }
  if (found == nullptr) return false;
  // Only columns passing IsUsable are added, and emplace keeps the first of two columns whose
  // lowered names collide.
  for (const engine::ColumnInfo& c : found->columns)
    if (c.IsUsable()) map.emplace(LowerKey(FromUtf16Le(c.name)), &c);
  // A table found with no usable column also gives false, which RepairTable reports as
  // kNotInDamaged.
  return !map.empty();
}

std::vector<std::string> PlanAlterStatements(const std::string& owner, const std::string& table,
                                             const DamagedColumnMap& damaged, const LiveColumnMap& live) {
  std::vector<std::string> statements;
  const auto target = QuoteTwoPartName(owner, table);
  // The map's key order fixes the statement order. Live columns with no catalog entry are never
  // visited, so nothing is dropped.
  for (const auto& [key, column] : damaged) {
    const engine::ColumnInfo& c = *column;
    const std::u16string type = LowerKey(FromUtf16Le(c.type));
    const TypeFamily family = FamilyOf(type);
    // The catalog's utype is compared with syscolumns.xtype as decimal text.
    const std::string typeId = std::to_string(c.utype);
    // Bit 0 of the catalog status set means NOT NULL. The text has the same form RepairTable
    // builds for the live nullability, so the two compare directly.
    const std::string null = (c.status & 1) != 0 ? "NOT NULL" : "NULL";

    const auto liveColumn = live.find(key);
    bool add = liveColumn == live.end();
    bool change = add;
    if (!add) {
      const LiveColumn& l = liveColumn->second;
      if (l.xtype != typeId) {
        change = true;
      } else {
        const bool nullDiffers = l.nullability != null;
        switch (family) {
          case TypeFamily::CharBinary:
          case TypeFamily::Unicode:
            change = LengthDiffers(l.length, c.length) || nullDiffers;
            break;
          case TypeFamily::TimeScale:
            change = Differs(l.xscale, c.scale) || nullDiffers;
            break;
          case TypeFamily::ExactNumeric:
            change = Differs(l.xprec, c.prec) || Differs(l.xscale, c.scale) || nullDiffers;
            break;
          case TypeFamily::Other:
            // A timestamp column with the same type id is never altered, even when its nullability
            // differs; other types of this family change only on nullability.
            change = type != u"timestamp" && nullDiffers;
            break;
        }
      }
    }
    if (!change) continue;
    const auto name = QuoteName(ToUtf8(c.name));
    const auto typeText = TypeText(type, c.type);
    // An empty entry takes the column's place, so the caller stops at the same position in key
    // order.
    if (!target || !name || !typeText) {
      statements.emplace_back();  // a name that cannot be quoted: the repair fails here
      continue;
    }
    // Example: an added nvarchar column with catalog length 40 and status bit 0 clear gives "alter
    // table <owner.table> add <name> nvarchar(20) NULL".
    statements.push_back("alter table " + *target + (add ? " add " : " alter column ") + *name + " " + *typeText +
                         SizeText(family, c) + " " + null);
  }
  return statements;
}

std::string BuildAlterStatements(AdoHelper& ado, const std::string& owner, const std::string& table,
                                 const DamagedColumnMap& damaged, const LiveColumnMap& live) {
  // Statements run in planned order. An empty entry stops the run before anything later, and
  // statements already run are not undone here.
  for (const std::string& sql : PlanAlterStatements(owner, table, damaged, live)) {
    if (sql.empty()) return texts::kNameRefused;
    std::string error;
    // A negative result from Execute counts as failure, and its error text becomes the row's
    // status.
    if (ado.Execute(sql, error) < 0) return error;
  }
  return kRepairOk;
}

std::string RepairTable(AdoHelper& ado, const engine::ObjectList& objects, const std::string& table,
                        const std::string& owner) {
  DamagedColumnMap damaged;
  if (!FindDamagedTable(objects, table, owner, damaged)) return kNotInDamaged;

  // The live table by owner and name together.
  const auto target = QuoteTwoPartName(owner, table);
  if (!target) return texts::kNameRefused;
  // The quoted two-part name is bound as text to OBJECT_ID, so owner and name reach the server as
  // a parameter rather than inside the statement.
  const SqlParam name[] = {SqlParam::Text(*target)};
  if (ado.OpenRecordset("select id from sysobjects where id = OBJECT_ID(?) and xtype = 'U'", name) < 0) return kLiveQueryFailed1;
  // EOF right after opening means either that no user table has that name or that the read failed.
  // readFailed tells the two apart, and only the failure carries the driver's message.
  if (ado.IsEof()) {
    const std::string status = ado.readFailed() ? texts::WithDriverMessage(kLiveQueryFailed1, ado.lastError())
                                                : kLiveQueryFailed1;
    ado.CloseRecordset();
    return status;
  }
  const auto id = ParseInt(ReadFieldText(ado, "id"));
  ado.CloseRecordset();
  // An id that is not a decimal integer gives the same status as a failed lookup.
  if (!id) return kLiveQueryFailed1;

  const SqlParam idParam[] = {SqlParam::Integer(*id)};
  if (ado.OpenRecordset("select name,isnullable,xtype,length,xprec,xscale from syscolumns where id = ?", idParam) < 0)
    return kLiveQueryFailed2;
  LiveColumnMap live;
  for (; !ado.IsEof(); ado.MoveNext()) {
    LiveColumn c;
    // The live name is lowered both for the key and for LiveColumn::name, so the server's own
    // spelling is not kept.
    const std::u16string key = LowerKey(FromUtf8(ReadFieldText(ado, "name")));
    c.name = ToUtf8(key);
    c.xtype = ReadFieldText(ado, "xtype");
    // isnullable "1" maps to "NULL" and anything else to "NOT NULL", matching the texts
    // PlanAlterStatements builds from the catalog.
    c.nullability = ReadFieldText(ado, "isnullable") == "1" ? "NULL" : "NOT NULL";
    c.length = ReadFieldText(ado, "length");
    c.xprec = ReadFieldText(ado, "xprec");
    c.xscale = ReadFieldText(ado, "xscale");
    // emplace keeps the first of two live columns whose lowered names coincide.
    live.emplace(key, std::move(c));
  }
  // With a part of the live columns the rest would be added again: nothing
  // is changed.
  if (ado.readFailed()) {
    const std::string status = texts::WithDriverMessage(kLiveQueryFailed2, ado.lastError());
    ado.CloseRecordset();
    return status;
  }
  ado.CloseRecordset();
  return BuildAlterStatements(ado, owner, table, damaged, live);
}

}  // namespace server
