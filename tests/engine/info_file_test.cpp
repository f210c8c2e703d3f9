// The .info file: the writer's exact bytes, the loose reader's edge cases,
// and the conversions between its texts and a table definition.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/info_file.h"
#include "engine/table_definition.h"
#include "engine/types.h"
#include "platform/file.h"
#include "support/page_builder.h"

namespace engine {
namespace {

using testing_support::TempDir;

// The bytes of a text written as UTF-16 code units, little-endian.
std::vector<uint8_t> Le(std::u16string_view units) {
  std::vector<uint8_t> out;
  for (char16_t u : units) {
    // Low byte first: U+7528 becomes 0x28 then 0x75, as in the kind-line check below.
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

// Fills cells in order from index 0; cells past the given texts stay empty, which is how the
// reader's expectations spell out short columns.
InfoColumn Fields(std::initializer_list<std::u16string> texts) {
  InfoColumn c;
  size_t i = 0;
  for (const std::u16string& t : texts) c[i++] = t;
  return c;
}

InfoColumn IdColumn() {
  // Cell order: name, type, hid, cid, xtype, utype, length, prec, scale, status, offset, bitpos,
  // as the col helper below assigns them.
  return Fields({u"id", u"int", u"1", u"1", u"56", u"56", u"4", u"10", u"0", u"NOT NULL", u"4", u"0"});
}

InfoDefinition Authors() {
  InfoDefinition d;
  d.name = u"authors";
  d.objectId = u"2057058364";
  d.owner = u"dbo";
  d.kind = u"用户表";
  d.columns.push_back(IdColumn());
  d.columns.push_back(
      Fields({u"au_lname", u"varchar", u"2", u"2", u"167", u"167", u"40", u"0", u"0", u"NULL", u"-1", u"0"}));
  return d;
}

// Checks WriteInfo byte for byte: a mark of FF FE, four header lines in braces each ended by CR
// LF, then one line per column with twelve braced cells, each followed by a blank.
TEST(InfoFileTest, WriterBytes) {
  struct Case {
    const char* name;
    InfoDefinition definition;
    std::u16string text;  // the file after its byte-order mark
  };
  // No columns, so only the four header lines are written.
  InfoDefinition headerOnly;
  headerOnly.name = u"t";
  headerOnly.objectId = u"5";
  headerOnly.owner = u"dbo";
  headerOnly.kind = u"系统表";
  InfoDefinition empty;
  // One default column gives twelve empty braces, and the empty header fields still get their
  // lines.
  empty.columns.push_back(InfoColumn{});
  InfoDefinition odd = headerOnly;
  // A character outside the BMP, an unpaired surrogate, braces and the
  // placeholder of a cell never edited are written as they stand.
  odd.name = std::u16string(u"x\xD83D\xDE00y\xDC00");
  odd.kind = u"view";
  odd.columns.push_back(Fields({u"a}b", u"{int", u"等待编辑"}));
  // The "texts as they stand" case keeps braces inside cells unescaped, so the written "a}b" would
  // not read back whole: the reader cuts a cell at its first closing brace.
  const Case cases[] = {
      {"header only", headerOnly, u"{t}\r\n{5}\r\n{dbo}\r\n{系统表}\r\n"},
      {"two columns", Authors(),
       u"{authors}\r\n{2057058364}\r\n{dbo}\r\n{用户表}\r\n"
       u"{id} {int} {1} {1} {56} {56} {4} {10} {0} {NOT NULL} {4} {0} \r\n"
       u"{au_lname} {varchar} {2} {2} {167} {167} {40} {0} {0} {NULL} {-1} {0} \r\n"},
      {"empty texts", empty, u"{}\r\n{}\r\n{}\r\n{}\r\n{} {} {} {} {} {} {} {} {} {} {} {} \r\n"},
      {"texts as they stand", odd,
       u"{x\xD83D\xDE00y\xDC00}\r\n{5}\r\n{dbo}\r\n{view}\r\n{a}b} {{int} {等待编辑} {} {} {} {} {} {} {} {} {} \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> want = {0xFF, 0xFE};
    const std::vector<uint8_t> body = Le(c.text);
    want.insert(want.end(), body.begin(), body.end());
    EXPECT_EQ(WriteInfo(c.definition), want);
  }
  // The kind text's bytes, spelled out: 用 U+7528, 户 U+6237, 表 U+8868.
  const std::vector<uint8_t> bytes = WriteInfo(Authors());
  // The mark, then '{' and 'a' of "authors", each as two bytes.
  const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 6);
  EXPECT_EQ(head, (std::vector<uint8_t>{0xFF, 0xFE, 0x7B, 0x00, 0x61, 0x00}));
  // The kind line: opening brace, three code units low byte first, closing brace, CR, LF.
  const std::vector<uint8_t> kindLine = {0x7B, 0x00, 0x28, 0x75, 0x37, 0x62, 0x68, 0x88, 0x7D, 0x00, 0x0D, 0x00, 0x0A, 0x00};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), kindLine.begin(), kindLine.end()), bytes.end());
}

// A write followed by a read gives back an equal definition, including a surrogate pair, an
// unpaired surrogate and non-ASCII text. These texts contain no closing brace, which the reader
// would cut at.
TEST(InfoFileTest, WrittenFilesReadBack) {
  InfoDefinition odd;
  odd.name = std::u16string(u"x\xD83D\xDE00y\xDC00");
  odd.objectId = u"1";
  odd.owner = u"Ünïcode";
  odd.kind = u"用户表";
  odd.columns.push_back(IdColumn());
  for (const InfoDefinition& d : {Authors(), odd}) {
    // The trace label narrows each code unit to a char, so it is only readable for ASCII names.
    SCOPED_TRACE(std::string(d.name.begin(), d.name.end()));
    EXPECT_EQ(ParseInfo(WriteInfo(d)), d);
  }
}

// The reader's rules, one case per edge. Files are given after the byte-order
// mark, which every case carries unless it says otherwise.
TEST(InfoFileTest, ReaderEdgeCases) {
  struct Case {
    const char* name;
    std::u16string text;
    bool byteOrderMark;
    std::u16string wantName, wantId, wantOwner, wantKind;
    std::vector<InfoColumn> wantColumns;
  };
  const InfoColumn id = IdColumn();
  const Case cases[] = {
      {"empty file", u"", true, u"", u"", u"", u"", {}},
      {"three lines: no kind, no columns", u"{t}\r\n{1}\r\n{dbo}\r\n", true, u"t", u"1", u"dbo", u"", {}},
      {"the last line without a line feed", u"{t}\r\n{1}\r\n{dbo}\r\n{用户表}", true, u"t", u"1", u"dbo", u"用户表", {}},
      {"line feeds without carriage returns", u"{t}\n{1}\n{dbo}\n{用户表}\n{id} {int} \n", true, u"t", u"1", u"dbo",
       u"用户表", {Fields({u"id", u"int"})}},
      {"a header without an opening brace runs from the line's start", u"{t}\r\nabc}\r\n", true, u"t", u"abc", u"",
       u"", {}},
      {"the mark belongs to line 1 when it has no brace", u"t}\r\n", true, u"\xFEFFt", u"", u"", u"", {}},
      {"a file without the mark", u"{t}\r\n", false, u"t", u"", u"", u"", {}},
      {"a closing brace before the opening one", u"{t}\r\n}x{\r\n", true, u"t", u"", u"", u"", {}},
      {"a header without a closing brace", u"{t\r\n{1}\r\n", true, u"", u"1", u"", u"", {}},
      {"only the first braces of a header", u"{a}{b}\r\n", true, u"a", u"", u"", u"", {}},
      {"a carriage return inside the braces stays", u"{a\r}\r\n", true, u"a\r", u"", u"", u"", {}},
      {"an empty second field ends the column", u"{t}\r\n{1}\r\n{dbo}\r\n{用户表}\r\n{id} {} {1} {1} \r\n", true,
       u"t", u"1", u"dbo", u"用户表", {Fields({u"id"})}},
      {"a closing brace ahead of the next field ends the column",
       u"{t}\r\n{1}\r\n{dbo}\r\n{用户表}\r\n{id} } {int} \r\n", true, u"t", u"1", u"dbo", u"用户表",
       {Fields({u"id"})}},
      {"a name with a closing brace is cut there", u"{t}\r\n{1}\r\n{dbo}\r\n{用户表}\r\n{a}b} {int} \r\n", true, u"t",
       u"1", u"dbo", u"用户表", {Fields({u"a"})}},
      {"a name with an opening brace keeps it", u"{t}\r\n{1}\r\n{dbo}\r\n{用户表}\r\n{a{b} {int} \r\n", true, u"t",
       u"1", u"dbo", u"用户表", {Fields({u"a{b", u"int"})}},
      {"fields beyond the twelfth go nowhere",
       u"{t}\r\n{1}\r\n{dbo}\r\n{用户表}\r\n{id} {int} {1} {1} {56} {56} {4} {10} {0} {NOT NULL} {4} {0} {x} {y} \r\n",
       true, u"t", u"1", u"dbo", u"用户表", {id}},
      {"a blank line is a column without fields", u"{t}\r\n{1}\r\n{dbo}\r\n{用户表}\r\n\r\n{id} \r\n", true, u"t",
       u"1", u"dbo", u"用户表", {InfoColumn{}, Fields({u"id"})}},
      {"line feeds only", u"\n\n\n\n\n", true, u"", u"", u"", u"", {InfoColumn{}}},
      {"text outside the braces is skipped", u"{t}\r\n{1}\r\n{dbo}\r\n{用户表}\r\nxx{id}yy{int}zz\r\n", true, u"t",
       u"1", u"dbo", u"用户表", {Fields({u"id", u"int"})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    // The mark is added only when the case asks, so the "without the mark" case shows the reader
    // does not require it.
    if (c.byteOrderMark) bytes = {0xFF, 0xFE};
    const std::vector<uint8_t> body = Le(c.text);
    bytes.insert(bytes.end(), body.begin(), body.end());
    const InfoDefinition d = ParseInfo(bytes);
    EXPECT_EQ(d.name, c.wantName);
    EXPECT_EQ(d.objectId, c.wantId);
    EXPECT_EQ(d.owner, c.wantOwner);
    EXPECT_EQ(d.kind, c.wantKind);
    EXPECT_EQ(d.columns, c.wantColumns);
  }
  // An odd last byte is dropped.
  std::vector<uint8_t> odd = Le(u"\xFEFF{t}");
  odd.push_back(0x41);
  EXPECT_EQ(ParseInfo(odd).name, u"t");
  // Every cut of a valid file reads without harm, and the full file reads back.
  const std::vector<uint8_t> whole = WriteInfo(Authors());
  // Every prefix, odd lengths included, from empty to the whole file; no cut may give more columns
  // than the two the whole file has.
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    const InfoDefinition d = ParseInfo(cut);
    EXPECT_LE(d.columns.size(), 2u);
  }
}

TEST(InfoFileTest, ReadingAndWritingFiles) {
  TempDir dir;
  const std::vector<uint8_t> bytes = WriteInfo(Authors());
  const std::string path = dir.File("authors.info");
  // WriteInfoFile returns a result whose ok() is checked; its stage and error fields name where a
  // failure happened.
  ASSERT_TRUE(WriteInfoFile(path, bytes).ok());
  std::vector<uint8_t> back;
  EXPECT_EQ(ReadInfoFile(path, back), InfoReadError::kNone);
  EXPECT_EQ(back, bytes);

  // Writing again replaces the file; a symbolic link is replaced, not the
  // file it points to.
  const std::string target = dir.File("target.txt");
  ASSERT_TRUE(WriteInfoFile(target, std::vector<uint8_t>{'k', 'e', 'e', 'p'}).ok());
  const std::string link = dir.File("link.info");
  // POSIX symlink returns 0 on success; the write through the link must leave the target's "keep"
  // bytes intact.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteInfoFile(link, bytes).ok());
  EXPECT_EQ(ReadInfoFile(target, back), InfoReadError::kNone);
  EXPECT_EQ(back, (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadInfoFile(link, back), InfoReadError::kNone);
  EXPECT_EQ(back, bytes);

  // Failures: a folder that does not exist cannot take the file; a folder
  // in place of the file cannot be replaced and is left alone.
  const InfoWriteResult missing = WriteInfoFile(dir.File("no/such/folder.info"), bytes);
  EXPECT_EQ(missing.stage, InfoWriteResult::kCreate);
  EXPECT_NE(missing.error, 0);
  ASSERT_EQ(mkdir(dir.File("folder.info").c_str(), 0755), 0);
  // A folder at the path gets past creation and fails at the write stage instead.
  EXPECT_EQ(WriteInfoFile(dir.File("folder.info"), bytes).stage, InfoWriteResult::kWrite);
  EXPECT_EQ(ReadInfoFile(dir.File("none.info"), back), InfoReadError::kOpen);

  // A file larger than any definition is refused.
  const std::string big = dir.File("big.info");
  {
    // Truncate grows the new file to one byte past the limit without writing any content.
    platform::File f;
    ASSERT_EQ(f.CreateNew(big), 0);
    ASSERT_EQ(f.Truncate(kMaxInfoFileBytes + 1), 0);
  }
  EXPECT_EQ(ReadInfoFile(big, back), InfoReadError::kTooLarge);
  // back still held the earlier file's bytes, so this shows a refused read empties the output.
  EXPECT_TRUE(back.empty());
}

// ---------------------------------------------------------------------------
// Conversions

TEST(TableDefinitionTest, DecimalTexts) {
  // Leading blanks and tabs are skipped, then an optional sign and ASCII digits up to the first
  // other character. No digits gives 0, and too many saturate: to INT64_MAX, or to -INT64_MAX
  // rather than INT64_MIN.
  const std::pair<std::u16string, int64_t> cases[] = {
      {u"12", 12},           {u"  12x", 12},      {u"\t-7", -7},     {u"+3", 3},
      {u"", 0},              {u"等待编辑", 0},    {u"x12", 0},       {u"1２", 1},  // a full-width digit ends it
      {u"99999999999999999999", INT64_MAX},       {u"-99999999999999999999", -INT64_MAX},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    EXPECT_EQ(Decimal64(text), want);
  }
  // The 32-bit form saturates to both ends, INT32_MAX and INT32_MIN.
  EXPECT_EQ(Decimal32(u"4294967296"), INT32_MAX);
  EXPECT_EQ(Decimal32(u"-4294967296"), INT32_MIN);
}

TEST(TableDefinitionTest, SubmitChecksTheHeaderAndTheRows) {
  struct Case {
    const char* name;
    void (*change)(InfoDefinition&);
    SubmitProblem want;
  };
  const Case cases[] = {
      {"complete", [](InfoDefinition&) {}, SubmitProblem::kNone},
      {"system table", [](InfoDefinition& d) { d.kind = u"系统表"; }, SubmitProblem::kNone},
      {"no name", [](InfoDefinition& d) { d.name.clear(); }, SubmitProblem::kNoName},
      {"no owner", [](InfoDefinition& d) { d.owner.clear(); }, SubmitProblem::kNoOwner},
      {"id 0", [](InfoDefinition& d) { d.objectId = u"0"; }, SubmitProblem::kNoObjectId},
      {"id without digits", [](InfoDefinition& d) { d.objectId = u"abc"; }, SubmitProblem::kNoObjectId},
      {"id 4294967296: its low 32 bits are 0", [](InfoDefinition& d) { d.objectId = u"4294967296"; },
       SubmitProblem::kNoObjectId},
      {"another kind text", [](InfoDefinition& d) { d.kind = u"视图"; }, SubmitProblem::kUnknownKind},
      {"a kind text with a blank", [](InfoDefinition& d) { d.kind = u"用户表 "; }, SubmitProblem::kUnknownKind},
      {"no rows", [](InfoDefinition& d) { d.columns.clear(); }, SubmitProblem::kNoColumns},
  };
  // Every case starts from the complete Authors definition and changes one thing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InfoDefinition d = Authors();
    c.change(d);
    ObjectInfo o;
    EXPECT_EQ(BuildObjectFromInfo(d, o), c.want);
    // On any problem the object is left empty: no name, no columns and id 0.
    if (c.want != SubmitProblem::kNone) {
      EXPECT_TRUE(o.name.empty());
      EXPECT_TRUE(o.columns.empty());
      EXPECT_EQ(o.objectId, 0u);
    }
  }
  InfoDefinition d = Authors();
  // 2^32 + 1, cut to its low 32 bits, gives id 1, which is accepted.
  d.objectId = u"4294967297";
  ObjectInfo o;
  ASSERT_EQ(BuildObjectFromInfo(d, o), SubmitProblem::kNone);
  EXPECT_EQ(o.objectId, 1u);
  EXPECT_EQ(o.type, kUserTable);
  EXPECT_EQ(o.name, testing_support::Utf16("authors"));
  EXPECT_EQ(o.owner, testing_support::Utf16("dbo"));
  // Fields the text does not carry get fixed values: a row count of -1 and no allocation units.
  // The column offset -1 comes from the "-1" cell.
  EXPECT_EQ(o.catalogRowCount, -1);
  EXPECT_TRUE(o.allocUnits.empty());
  ASSERT_EQ(o.columns.size(), 2u);
  EXPECT_EQ(o.columns[1].name, testing_support::Utf16("au_lname"));
  EXPECT_EQ(o.columns[1].offset, -1);
}

TEST(TableDefinitionTest, ColumnCellConversions) {
  struct Case {
    const char* name;
    InfoColumn fields;
    ColumnInfo want;
  };
  // Parameters follow the cell order of an InfoColumn from hid onward.
  auto col = [](uint32_t hid, uint32_t cid, uint8_t xtype, uint32_t utype, uint16_t length, uint8_t prec,
                uint8_t scale, uint32_t status, int16_t offset, uint8_t bitpos) {
    ColumnInfo c;
    c.hid = hid;
    c.cid = cid;
    c.xtype = xtype;
    c.utype = utype;
    c.length = length;
    c.prec = prec;
    c.scale = scale;
    c.status = status;
    c.offset = offset;
    c.bitposleaf = bitpos;
    return c;
  };
  const std::u16string w = u"等待编辑";
  // The "low bits kept" case traces the narrowing cell by cell. 4294967297 gives hid 1; -1 gives
  // 0xFFFFFFFF for cid, utype and status, and 255 for prec; 257 gives xtype 1 and 65537 gives
  // length 1. 300 gives scale 44, 65535 gives offset -1 and 263 gives bitpos 7. In the last case
  // xtype and utype go through the saturating 32-bit read: 99999999999 gives 0x7FFFFFFF, whose low
  // byte is 255.
  const Case cases[] = {
      {"the structure dialog's texts", IdColumn(), col(1, 1, 56, 56, 4, 10, 0, 1, 4, 0)},
      {"NULL", Fields({u"", u"", u"0", u"0", u"0", u"0", u"0", u"0", u"0", u"NULL", u"0", u"0"}),
       col(0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"a status number", Fields({u"", u"", u"", u"", u"", u"", u"", u"", u"", u"17", u"", u""}),
       col(0, 0, 0, 0, 0, 0, 0, 17, 0, 0)},
      {"status words in other cases are numbers", Fields({u"", u"", u"", u"", u"", u"", u"", u"", u"", u"not null"}),
       col(0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"cells never edited", Fields({w, w, w, w, w, w, w, w, w, w, w, w}), col(0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"low bits kept",
       Fields({u"", u"", u"4294967297", u"-1", u"257", u"-1", u"65537", u"-1", u"300", u"-1", u"65535", u"263"}),
       col(1, 0xFFFFFFFF, 1, 0xFFFFFFFF, 1, 255, 44, 0xFFFFFFFF, -1, 7)},
      {"offsets read signed", Fields({u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"-32768"}),
       col(0, 0, 0, 0, 0, 0, 0, 0, -32768, 0)},
      {"32-bit cells saturate", Fields({u"", u"", u"", u"", u"99999999999", u"99999999999"}),
       col(0, 0, 255, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColumnInfo got = ColumnOfInfo(c.fields);
    EXPECT_EQ(got.hid, c.want.hid);
    EXPECT_EQ(got.cid, c.want.cid);
    EXPECT_EQ(got.xtype, c.want.xtype);
    EXPECT_EQ(got.utype, c.want.utype);
    EXPECT_EQ(got.length, c.want.length);
    EXPECT_EQ(got.prec, c.want.prec);
    EXPECT_EQ(got.scale, c.want.scale);
    EXPECT_EQ(got.status, c.want.status);
    EXPECT_EQ(got.offset, c.want.offset);
    EXPECT_EQ(got.bitposleaf, c.want.bitposleaf);
  }
  // Names and type names keep every code unit.
  const ColumnInfo named = ColumnOfInfo(Fields({std::u16string(u"a\xDC00"), u"等待编辑"}));
  EXPECT_EQ(named.name, (NameBuffer{'a', 0, 0x00, 0xDC}));
  EXPECT_EQ(named.type, testing_support::Utf16("等待编辑"));
}

TEST(TableDefinitionTest, ObjectTextsAsTheStructureDialogShowsThem) {
  ObjectInfo o;
  // Above 2^31, so the texts must be written unsigned: 4000000000, not a negative number.
  o.objectId = 4000000000u;
  o.type = kUserTable;
  o.name = testing_support::Utf16("orders");
  o.owner = testing_support::Utf16("sales");
  ColumnInfo c;
  c.name = testing_support::Utf16("qty");
  c.type = testing_support::Utf16("smallint");
  c.hid = 3;
  c.cid = 3;
  c.xtype = 52;
  c.utype = 4000000000u;
  c.length = 0xFFFF;
  c.prec = 5;
  c.scale = 0;
  // Status 0x81 is written as "NOT NULL", but reading it back gives only 1, so the other bits are
  // lost.
  c.status = 0x81;
  c.offset = -2;
  c.bitposleaf = 0;
  o.columns.push_back(c);
  const InfoDefinition d = InfoOfObject(o);
  EXPECT_EQ(d.name, u"orders");
  EXPECT_EQ(d.objectId, u"4000000000");
  EXPECT_EQ(d.owner, u"sales");
  EXPECT_EQ(d.kind, u"用户表");
  ASSERT_EQ(d.columns.size(), 1u);
  EXPECT_EQ(d.columns[0], Fields({u"qty", u"smallint", u"3", u"3", u"52", u"4000000000", u"65535", u"5", u"0",
                                  u"NOT NULL", u"-2", u"0"}));
  const std::pair<uint16_t, std::u16string> kinds[] = {
      {kUserTable, u"用户表"}, {kSystemTable, u"系统表"}, {kInternalTable, u""}, {kNameLost, u""}, {kUnusable, u""},
      {kObjectNotSet, u""}};
  // Only the user- and system-table kinds have texts, and KindOfInfoText maps any other text, the
  // empty one included, to kObjectNotSet.
  for (const auto& [type, text] : kinds) {
    EXPECT_EQ(InfoKindText(type), text);
    // Only the two kind texts submit.
    EXPECT_EQ(KindOfInfoText(text), type == kUserTable || type == kSystemTable ? type : uint16_t{kObjectNotSet});
  }
  // Saved by the structure dialog and submitted again: "NOT NULL" gives 1,
  // "NULL" gives 0; every other field is the same.
  ObjectInfo back;
  // The texts the dialog shows are written, read and submitted again to find which fields survive
  // the trip.
  ASSERT_EQ(BuildObjectFromInfo(ParseInfo(WriteInfo(d)), back), SubmitProblem::kNone);
  ASSERT_EQ(back.columns.size(), 1u);
  const ColumnInfo& b = back.columns[0];
  EXPECT_EQ(b.status, 1u);
  EXPECT_EQ(b.name, c.name);
  EXPECT_EQ(b.type, c.type);
  EXPECT_EQ(b.hid, c.hid);
  EXPECT_EQ(b.offset, c.offset);
  EXPECT_EQ(b.length, c.length);
  // The object id survives because it is read wide and cut to 32 bits, and 4000000000 fits.
  EXPECT_EQ(back.objectId, o.objectId);
  // utype above 2^31 is read as a 32-bit number, as the dialogs read it.
  EXPECT_EQ(b.utype, 0x7FFFFFFFu);
}

// ---------------------------------------------------------------------------
// The check of a hand-made definition

ColumnInfo Good(uint8_t xtype, uint16_t length, int16_t offset) {
  ColumnInfo c;
  c.name = testing_support::Utf16("c");
  c.type = TypeNameBytes(xtype);
  if (c.type.empty()) c.type = testing_support::Utf16("udt");
  c.hid = 1;
  c.xtype = xtype;
  c.length = length;
  c.offset = offset;
  return c;
}

TEST(TableDefinitionTest, UnreadableColumnsAreRefused) {
  struct Case {
    const char* name;
    ColumnInfo column;
    const char* want;  // the refusal's text, or null when the column is read
  };
  auto with = [](ColumnInfo c, auto change) {
    change(c);
    return c;
  };
  // Bounds shown by the cases: a fixed offset from 4 with offset plus length at most 8060, and a
  // nonzero fixed length. Variable positions (negative offsets) run 1 to 1024 and bit positions 0
  // to 7. Precision is 1 to 38 for codes 106 and 108 with scale no larger, and scale is at most 7
  // for codes 41 to 43.
  const Case cases[] = {
      {"int", Good(56, 4, 4), nullptr},
      {"varchar", Good(167, 20, -1), nullptr},
      {"no position (hid 0) reads as NULL", with(Good(56, 4, 4), [](ColumnInfo& c) { c.hid = 0; }), nullptr},
      {"type code that does not exist", Good(200, 4, 4), "类型代码 200 不存在"},
      {"type code 0", Good(0, 4, 4), "类型代码 0 不存在"},
      {"offset inside the record header", Good(56, 4, 3), "定长偏移 3 在记录的数据之前 (至少 4)"},
      {"offset past the largest record", Good(56, 4, 9000), "定长偏移 9000 加长度 4 超出记录的最大长度 8060"},
      {"last byte at 8060", Good(56, 4, 8056), nullptr},
      {"last byte at 8061", Good(56, 4, 8057), "定长偏移 8057 加长度 4 超出记录的最大长度 8060"},
      {"fixed length 0", Good(56, 0, 4), "定长列的长度为 0"},
      {"variable position 1024", Good(167, 20, -1024), nullptr},
      {"variable position 1025", Good(167, 20, -1025), "变长列位置 1025 超出 1-1024"},
      {"variable position 32768", Good(167, 20, -32768), "变长列位置 32768 超出 1-1024"},
      {"bit 7", with(Good(104, 1, 4), [](ColumnInfo& c) { c.bitposleaf = 7; }), nullptr},
      {"bit 8", with(Good(104, 1, 4), [](ColumnInfo& c) { c.bitposleaf = 8; }), "位位置 8 超出 0-7"},
      {"decimal(38,38)", with(Good(106, 17, 4), [](ColumnInfo& c) { c.prec = c.scale = 38; }), nullptr},
      {"decimal precision 0", with(Good(106, 5, 4), [](ColumnInfo& c) { c.prec = 0; }), "精度 0 超出 1-38"},
      {"numeric precision 39", with(Good(108, 17, 4), [](ColumnInfo& c) { c.prec = 39; }), "精度 39 超出 1-38"},
      {"scale above precision", with(Good(106, 5, 4), [](ColumnInfo& c) { c.prec = 5; c.scale = 6; }),
       "小数位数 6 大于精度 5"},
      {"time(7)", with(Good(41, 5, 4), [](ColumnInfo& c) { c.scale = 7; }), nullptr},
      {"datetime2(8)", with(Good(42, 8, 4), [](ColumnInfo& c) { c.scale = 8; }), "小数位数 8 超出 0-7"},
      {"datetimeoffset(9)", with(Good(43, 10, 4), [](ColumnInfo& c) { c.scale = 9; }), "小数位数 9 超出 0-7"},
  };
  // Column 0 is always good, so each refusal line names column 1 with its name; the refused column
  // keeps its other fields and only becomes unusable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectInfo o;
    o.columns.push_back(Good(56, 4, 4));
    o.columns.push_back(c.column);
    const std::vector<std::string> lines = RefuseUnreadableColumns(o);
    EXPECT_TRUE(o.columns[0].IsUsable());
    if (c.want == nullptr) {
      EXPECT_TRUE(lines.empty()) << lines.front();
      EXPECT_TRUE(o.columns[1].IsUsable());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], std::string("列 1 [c] 不读: ") + c.want);
      EXPECT_FALSE(o.columns[1].IsUsable());
      EXPECT_EQ(o.columns[1].xtype, c.column.xtype) << "the rest of the column stays as typed";
      EXPECT_EQ(o.columns[1].name, c.column.name);
    }
  }
}

TEST(TableDefinitionTest, ManyRefusalsAreSummedUp) {
  // 5000 columns: those beyond the first 1024 are refused in one line; of
  // the first 1024, 30 have a type code that does not exist.
  ObjectInfo o;
  // Columns 0 to 29 have the unknown code 201; all others are good.
  for (int i = 0; i < 5000; ++i) o.columns.push_back(Good(i < 30 ? 201 : 56, 4, 4));
  // With this slot's type cleared, the column count past 1024 becomes 5000 - 1024 - 1 = 3975.
  o.columns[2000].type.clear();  // an unusable slot is not counted
  const std::vector<std::string> lines = RefuseUnreadableColumns(o);
  // 22 lines: 20 single refusals, one line summing the other 30 - 20 = 10, and one line for the
  // columns past 1024.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "列 0 [c] 不读: 类型代码 201 不存在");
  EXPECT_EQ(lines[19], "列 19 [c] 不读: 类型代码 201 不存在");
  EXPECT_EQ(lines[20], "另有 10 列不读");
  EXPECT_EQ(lines[21], "表定义有 5000 列, 只读前 1024 列, 其余 3975 列不读 (一个表最多 1024 列)");
  size_t usable = 0;
  for (const ColumnInfo& c : o.columns) usable += c.IsUsable() ? 1 : 0;
  // Of the first 1024 columns, the 30 with code 201 are refused, leaving 994; refused columns stay
  // in the list, so its size is unchanged.
  EXPECT_EQ(usable, 1024u - 30u);
  EXPECT_EQ(o.columns.size(), 5000u);
  ObjectInfo none;
  EXPECT_TRUE(RefuseUnreadableColumns(none).empty());
}

}  // namespace
}  // namespace engine
