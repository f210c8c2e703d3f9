#include "engine/large_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/record_header.h"
#include "engine/row_extraction.h"
#include "engine/types.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

using engine::ColumnInfo;
using engine::ColumnValue;
using engine::Page;
using engine::RenderedValue;
using engine::Row;
using testing_support::Bytes;
using testing_support::PageBuilder;
using testing_support::ReadFileText;

struct Link {
  uint32_t page;
  uint16_t slot;
  uint16_t file = 1;
};

void PutU16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void PutU32(Bytes& b, uint32_t v) { PutU16(b, uint16_t(v)), PutU16(b, uint16_t(v >> 16)); }
void PutLink(Bytes& b, const Link& l) { PutU32(b, l.page), PutU16(b, l.file), PutU16(b, l.slot); }

// A large-object record: status 0x08 (record type 4), length, id, kind, body.
Bytes LobRecord(uint16_t kind, const Bytes& body) {
  Bytes r{0x08, 0x00};
  PutU16(r, uint16_t(14 + body.size()));
  for (int i = 0; i < 8; ++i) r.push_back(0x11);
  PutU16(r, kind);
  r.insert(r.end(), body.begin(), body.end());
  return r;
}
Bytes Fragment(const Bytes& data) { return LobRecord(3, data); }
Bytes SmallRoot(const Bytes& data) {
  Bytes body;
  PutU16(body, uint16_t(data.size()));
  PutU32(body, 0);
  body.insert(body.end(), data.begin(), data.end());
  return LobRecord(0, body);
}
// Link i's size field: the value's length up to the end of its data
// (`sizes`, or 0 for every link: no length declared).
uint32_t SizeField(const std::vector<uint32_t>& sizes, size_t i) { return i < sizes.size() ? sizes[i] : 0; }
Bytes LargeRoot(uint16_t level, const std::vector<Link>& links, uint16_t maxLinks = 5,
                const std::vector<uint32_t>& sizes = {}) {
  Bytes body;
  PutU16(body, maxLinks);
  PutU16(body, uint16_t(links.size()));
  PutU16(body, level);
  PutU32(body, 0);
  for (size_t i = 0; i < links.size(); ++i) PutU32(body, SizeField(sizes, i)), PutLink(body, links[i]);
  return LobRecord(5, body);
}
Bytes Node(uint16_t level, const std::vector<Link>& links) {
  Bytes body;
  PutU16(body, 501);
  PutU16(body, uint16_t(links.size()));
  PutU16(body, level);
  for (const Link& l : links) PutU32(body, 0), PutU32(body, 0), PutLink(body, l);
  return LobRecord(2, body);
}
Bytes TextPointer(const Link& l) {
  Bytes b(8, 0x22);
  PutLink(b, l);
  return b;
}
// An in-row root as real files have it: bytes 4-7 hold 1, whatever the
// number of links.
Bytes InRowRoot(uint8_t level, const std::vector<Link>& links, const std::vector<uint32_t>& sizes = {}) {
  Bytes b{0x04, 0x00, level, 0x2E, 0x01, 0x00, 0x00, 0x00, 0x1F, 0x70, 0x00, 0x00};
  for (size_t i = 0; i < links.size(); ++i) PutU32(b, SizeField(sizes, i)), PutLink(b, links[i]);
  return b;
}
Page TextPage(uint32_t pageNo, const std::vector<Bytes>& records) {
  PageBuilder pb;
  pb.Type(engine::kTextMixPage).PageId(pageNo);
  for (const Bytes& r : records) pb.AddRecord(r);
  return pb.Build();
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class LargeValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    task.SetNotify(&status);
    task.settings.dataPath = dir.path();
    task.settings.lobChunkLimit = kLimit;
  }
  // The chunk limit of these tests: values of a few limits stay a few KB.
  static constexpr uint32_t kLimit = 1000;
  // Data bytes of one fragment in the tests that cross the limit.
  static constexpr uint32_t kPiece = 96;
  // Writes the pages as data file 1 of the task.
  void Open(const std::map<uint32_t, Page>& pages, uint32_t pageCount = 32) {
    const std::string path = dir.File("data.mdf");
    ASSERT_TRUE(testing_support::WriteDataFile(path, pages, pageCount));
    engine::DataFileEntry& e = task.dataFiles.emplace_back();
    ASSERT_EQ(e.file.OpenRead(path), 0);
    e.open = true;
    e.fileId = 1;
    e.size = e.file.Length();
  }
  RenderedValue Render(uint8_t xtype, const Bytes& bytes, bool complex, engine::RenderMode mode,
                       const std::string& object = "T1", const std::string& column = "Doc") {
    ColumnInfo col;
    col.xtype = xtype;
    col.name = testing_support::Utf16(column);
    Row row;
    ColumnValue v;
    v.complexFlag = complex ? ColumnValue::kComplex : 0;
    row.Append(v, bytes);
    return engine::RenderLargeValue(task, col, row, row.values[0], object, mode);
  }

  testing_support::TempDir dir;
  testing_support::StatusRecorder status;
  engine::CTaskContext task;
};

// --- tree readers -----------------------------------------------------------------

TEST_F(LargeValueTest, TextPointerToRootAndFragments) {
  // Root on page 10 slot 1; fragments on pages 11 and 10, in link order.
  Open({{10, TextPage(10, {Fragment(Text("world")), LargeRoot(0, {{11, 0}, {10, 0}})})},
        {11, TextPage(11, {Fragment(Text("it's a "))})}});
  const RenderedValue sql = Render(35, TextPointer({10, 1}), true, engine::kRenderSql);
  EXPECT_EQ(sql.text, "'it''s a world'");
  EXPECT_EQ(sql.flag, 0);
  EXPECT_EQ(Render(34, TextPointer({10, 1}), true, engine::kRenderSql).text, "0x69742773206120776F726C64");
  EXPECT_TRUE(status.Errors().empty());
}

TEST_F(LargeValueTest, RootOfLevelOneThroughInternalNodes) {
  Open({{12, TextPage(12, {LargeRoot(1, {{13, 0}, {13, 1}})})},
        {13, TextPage(13, {Node(0, {{14, 0}, {14, 1}}), Node(0, {{14, 2}})})},
        {14, TextPage(14, {Fragment(Text("ab")), Fragment(Text("cd")), Fragment(Text("ef"))})}});
  engine::LobReadState state;
  ASSERT_EQ(engine::ReadLobRoot(task, state, 12, 1, 0), engine::kLobFinished);
  EXPECT_EQ(state.collected, 6);
  EXPECT_EQ(engine::ChunksToLiteral(state, engine::kLiteralAnsi), "'abcdef'");
  EXPECT_EQ(state.delivered, 6);
}

TEST_F(LargeValueTest, SmallRootWithQuotes) {
  std::string text(100, 'x');
  text[10] = '\'';
  Open({{10, TextPage(10, {SmallRoot(Text(text))})}});
  std::string expected = text;
  expected.insert(10, "'");
  const RenderedValue v = Render(35, TextPointer({10, 0}), true, engine::kRenderSql);
  EXPECT_EQ(v.text, "'" + expected + "'");
  EXPECT_EQ(v.flag, 0);
}

TEST_F(LargeValueTest, MaxTypeRoots) {
  Open({{10, TextPage(10, {Fragment({0x01, 0x02}), Fragment({0x03}), Fragment({0x04, 0x05})})},
        {11, TextPage(11, {Node(0, {{10, 0}, {10, 1}}), Node(0, {{10, 2}}), SmallRoot({0x06, 0x07})})}});
  // A small root met where a node was expected gives its data.
  EXPECT_EQ(Render(165, InRowRoot(1, {{11, 1}, {11, 2}}), true, engine::kRenderSql).text, "0x04050607");
  // Level 0: the links lead to fragments; several links in order.
  EXPECT_EQ(Render(165, InRowRoot(0, {{10, 2}, {10, 0}, {10, 1}}), true, engine::kRenderSql).text, "0x0405010203");
  // Level 1: a root pointing to two nodes gives the data of both in order.
  EXPECT_EQ(Render(165, InRowRoot(1, {{11, 0}, {11, 1}}), true, engine::kRenderSql).text, "0x0102030405");
  // nvarchar data read as UTF-16 and quoted.
  EXPECT_EQ(Render(231, InRowRoot(0, {{10, 1}, {10, 0}}), true, engine::kRenderSql).text, "N'\xC4\x83'");
  EXPECT_TRUE(status.Errors().empty());
}

// A max-type value of a table that keeps large values out of the row holds a
// 16-byte text pointer, not an in-row root: it is read as a text value is,
// from the root record it names, and shown in its column's own type.
TEST_F(LargeValueTest, MaxTypeTextPointersReadLikeTextOnes) {
  // <!--o'k--> in binary XML.
  const Bytes xml = {0xDF, 0xFF, 0x01, 0xB0, 0x04, 0xF3, 0x03, 'o', 0, '\'', 0, 'k', 0};
  Open({{10, TextPage(10, {LargeRoot(0, {{11, 0}, {11, 1}}, 5, {4, 7}), LargeRoot(0, {{11, 2}}), SmallRoot(xml),
                           // The second fragment's page holds nothing.
                           LargeRoot(0, {{11, 0}, {13, 0}}, 5, {4, 7}),
                           LargeRoot(0, {{12, 0}})})},
        {11, TextPage(11, {Fragment(Text("it's")), Fragment(Text(" ok")), Fragment(testing_support::Utf16("o'k"))})},
        {12, TextPage(12, {Fragment(Bytes(kLimit, 'z'))})}});
  const std::string sideFile = dir.File("[T1][Doc][0].kxd");
  struct Case {
    const char* what;
    uint8_t xtype;
    uint16_t slot;  // of the root on page 10
    engine::RenderMode mode;
    std::string text;
    uint8_t flag;
    std::vector<std::string> errors;
  };
  const Case kCases[] = {
      {"varbinary", 165, 0, engine::kRenderSql, "0x69742773206F6B", 0, {}},
      {"varchar, quotes doubled", 167, 0, engine::kRenderSql, "'it''s ok'", 0, {}},
      {"nvarchar, as UTF-16", 231, 1, engine::kRenderSql, "N'o''k'", 0, {}},
      {"xml, decoded", 241, 2, engine::kRenderSql, "N'<!--o''k-->'", 0, {}},
      {"type 240", 240, 0, engine::kRenderSql, "0x69742773206F6B", 0, {}},
      {"varbinary in the list: its pointer", 165, 0, engine::kRenderDisplay,
       "VARBINARY: 22222222222222220A00000001000000", 0, {}},
      {"nvarchar in the list", 231, 1, engine::kRenderDisplay, "NVARCHAR: 22222222222222220A00000001000100", 0, {}},
      {"xml in the list", 241, 2, engine::kRenderDisplay, "XML: 22222222222222220A00000001000200", 0, {}},
      {"broken part-way: the prefix", 165, 3, engine::kRenderSql, "0x69742773", 0,
       {"读取大数据失败 -> [T1][Doc] 106496, 已恢复 4 / 7 字节"}},
      {"the chunk limit: a side file", 167, 4, engine::kRenderSql, "'" + sideFile + "'", 1, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    status.Clear();
    const RenderedValue v = Render(c.xtype, TextPointer({10, c.slot}), true, c.mode);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.flag, c.flag);
    EXPECT_EQ(status.Errors(), c.errors);
  }
  EXPECT_EQ(ReadFileText(sideFile), std::string(kLimit, 'z'));
  // Raw mode appends a varbinary value's bytes to kxd.script.
  task.moduleTextFile.path = dir.File("kxd.script");
  ASSERT_EQ(task.moduleTextFile.file.CreateReadWrite(task.moduleTextFile.path), 0);
  task.moduleTextFile.open = true;
  EXPECT_EQ(Render(165, TextPointer({10, 0}), true, engine::kRenderRaw).text, "");
  EXPECT_EQ(task.moduleTextFile.position, 7);
  EXPECT_EQ(ReadFileText(task.moduleTextFile.path), "it's ok");
}

// A pointer that is neither a text pointer nor an in-row root cannot be
// followed: a line names it wherever the value is shown or read; the list
// shows its bytes as it shows every pointer, a literal is that of a value of
// which nothing is kept, and kxd.script gets nothing. A complex value with no
// bytes at all (the real pubs files have them) is an empty value.
TEST_F(LargeValueTest, MalformedPointersAreNamed) {
  auto counting = [](size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i + 1);
    return b;
  };
  auto line = [](size_t n) { return "读取大数据失败 -> [T1][Doc], 指针无效 (" + std::to_string(n) + " 字节)"; };
  struct Case {
    const char* what;
    uint8_t xtype;
    Bytes bytes;  // each value that has bytes is named
    engine::RenderMode mode;
    std::string text;
  };
  const Case kCases[] = {
      {"varbinary(max), 10 bytes, list", 165, counting(10), engine::kRenderDisplay, "VARBINARY: 0102030405060708090A"},
      {"varbinary(max), 17 bytes, literal", 165, counting(17), engine::kRenderSql, "0x00"},
      {"nvarchar(max), 20 bytes", 231, counting(20), engine::kRenderSql, "N''"},
      {"varchar(max), a root of 2.5 links", 167, counting(30), engine::kRenderSql, "''"},
      {"xml, a root without a link", 241, counting(12), engine::kRenderSql, "N''"},
      {"image, 15 bytes, list", 34, counting(15), engine::kRenderDisplay, "IMAGE: 0102030405060708090A0B0C0D0E0F"},
      {"text, 12 bytes", 35, counting(12), engine::kRenderSql, "''"},
      {"ntext, 1 byte", 99, counting(1), engine::kRenderSql, "N''"},
      {"varbinary(max), no bytes", 165, {}, engine::kRenderDisplay, "0x"},
      {"text, no bytes", 35, {}, engine::kRenderSql, "''"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    status.Clear();
    const RenderedValue v = Render(c.xtype, c.bytes, true, c.mode);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.flag, 0);
    const std::vector<std::string> named{line(c.bytes.size())};
    EXPECT_EQ(status.Errors(), c.bytes.empty() ? std::vector<std::string>{} : named);
  }
  task.moduleTextFile.path = dir.File("kxd.script");
  ASSERT_EQ(task.moduleTextFile.file.CreateReadWrite(task.moduleTextFile.path), 0);
  task.moduleTextFile.open = true;
  status.Clear();
  EXPECT_EQ(Render(165, counting(17), true, engine::kRenderRaw).text, "");
  EXPECT_EQ(task.moduleTextFile.position, 0);
  EXPECT_EQ(ReadFileText(task.moduleTextFile.path), "");
  EXPECT_EQ(status.Errors(), std::vector<std::string>{line(17)});
}

// The same through a record, as the rows of a table are read: a row whose
// varbinary(max) and nvarchar(max) values are text pointers, beside one
// whose pointer is malformed.
TEST_F(LargeValueTest, MaxTypeTextPointersInARecord) {
  Open({{10, TextPage(10, {LargeRoot(0, {{11, 0}}), LargeRoot(0, {{11, 1}})})},
        {11, TextPage(11, {Fragment({0xD5, 0x03, 0x00}), Fragment(testing_support::Utf16("plan"))})}});
  const Bytes record = testing_support::RecordBuilder()
                           .FixedU32(7)
                           .Columns(4)
                           .Var(TextPointer({10, 0}), true)
                           .Var(TextPointer({10, 1}), true)
                           .Var({1, 2, 3, 4}, true)
                           .Build();
  const Page page = PageBuilder().PageId(20).AddRecord(record).Build();
  engine::ObjectInfo table;
  table.name = testing_support::Utf16("plans");
  const char* names[] = {"id", "query_plan", "note", "bad"};
  const uint8_t xtypes[] = {56, 165, 231, 165};
  const int16_t offsets[] = {4, -1, -2, -3};
  for (int i = 0; i < 4; ++i) {
    ColumnInfo& c = table.columns.emplace_back();
    c.hid = c.cid = uint32_t(i + 1);
    c.xtype = xtypes[i];
    c.length = i == 0 ? 4 : 0xFFFF;
    c.offset = offsets[i];
    c.name = testing_support::Utf16(names[i]);
    c.type = engine::TypeNameBytes(c.xtype);
  }
  engine::RecordHeaderInfo h;
  ASSERT_TRUE(engine::ParseRecordHeader(h, 2, page, 0));
  ASSERT_TRUE(engine::RecordToValues(task, table, page, h));
  ASSERT_EQ(task.rows.size(), 1u);
  const std::string line = "读取大数据失败 -> [plans][bad], 指针无效 (4 字节)";
  EXPECT_EQ(engine::RenderRowCells(task, table, task.rows.front(), engine::kRenderDisplay),
            (std::vector<std::string>{"7", "VARBINARY: 22222222222222220A00000001000000",
                                      "NVARCHAR: 22222222222222220A00000001000100", "VARBINARY: 01020304"}));
  EXPECT_EQ(status.Errors(), std::vector<std::string>{line});
  status.Clear();
  EXPECT_EQ(engine::RenderRowCells(task, table, task.rows.front(), engine::kRenderSql),
            (std::vector<std::string>{"7", "0xD50300", "N'plan'", "0x00"}));
  EXPECT_EQ(status.Errors(), std::vector<std::string>{line});
}

// A tree that breaks at a piece that cannot be read gives the value up to
// that piece, in order, and a line that says where it broke and how many
// bytes were recovered (of the length the root declares, when it declares
// one). A tree refused as crafted gives nothing of the value.
TEST_F(LargeValueTest, DamagedTreesKeepWhatCameBeforeTheDamage) {
  Page wrongId = TextPage(20, {Fragment(Text("x"))});  // stored at page 15 but claims 20
  Page compressedRecord = TextPage(16, {Fragment(Text("x"))});
  compressedRecord[0x60] = 0x01;  // status byte of a CD record
  Page nodeRunsPast = TextPage(18, {Node(0, {{10, 0}})});
  platform::StoreU16Le(nodeRunsPast, 0x60 + 14, 700);
  platform::StoreU16Le(nodeRunsPast, 0x60 + 16, 600);  // 600 links, more than the record holds
  Open({{10, TextPage(10, {Fragment(Text("good")), LargeRoot(0, {{10, 0}, {10, 7}})})},
        {11, TextPage(11, {LargeRoot(0, {{10, 0}}), LargeRoot(0, {{10, 0}, {10, 0}, {10, 0}})})},
        {12, TextPage(12, {LargeRoot(1, {{13, 0}})})},
        {13, TextPage(13, {Node(1, {{10, 0}})})},
        {14, TextPage(14, {LargeRoot(0, {{10, 0}, {15, 0}})})},
        {15, wrongId},
        {16, compressedRecord},
        {17, TextPage(17, {LargeRoot(0, {{10, 0}, {16, 0}}), LargeRoot(1, {{18, 0}}), LargeRoot(0, {{10, 0}, {10, 0, 9}})})},
        {18, nodeRunsPast},
        {19, TextPage(19, {LargeRoot(17, {{13, 0}})})},
        // Level 1: the first node whole, the second one's second fragment
        // on a page that does not match; the root declares 11 bytes.
        {21, TextPage(21, {LargeRoot(1, {{22, 0}, {22, 1}}, 5, {6, 11}), Fragment(Text("ab")),
                           Fragment(Text("cd")), Fragment(Text("ef")), Fragment(Text("gh"))})},
        {22, TextPage(22, {Node(0, {{21, 1}, {21, 2}}), Node(0, {{21, 3}, {15, 0}, {21, 4}})})}});
  struct Case {
    const char* what;
    Link pointer;
    const char* firstLine;  // start of the first error line
    const char* lastLine;   // the last error line, whole
    const char* text;       // the text value's literal
    const char* image;      // the image value's literal
  } cases[] = {
      {"a link to a slot past the slot array", {10, 1}, "读取大数据失败", "读取大数据失败 -> [T1][Doc] 81920, 已恢复 4 字节",
       "'good'", "0x676F6F64"},
      {"a node of the wrong level", {12, 0}, "读取大数据失败", "读取大数据失败 -> [T1][Doc] 106496, 已恢复 0 字节", "''",
       "0x00"},
      {"a page whose id does not match", {14, 0}, "读取大数据失败",
       "读取大数据失败 -> [T1][Doc] 122880, 已恢复 4 字节", "'good'", "0x676F6F64"},
      {"a compressed fragment", {17, 0}, "leaf行压缩: 131072", "读取大数据失败 -> [T1][Doc] 131072, 已恢复 4 字节",
       "'good'", "0x676F6F64"},
      {"node links running past its record", {17, 1}, "读取大数据失败",
       "读取大数据失败 -> [T1][Doc] 147456, 已恢复 0 字节", "''", "0x00"},
      {"a link to a file that is not open", {17, 2}, "未发现文件", "读取大数据失败 -> [T1][Doc] 81920, 已恢复 4 字节",
       "'good'", "0x676F6F64"},
      {"a root deeper than any real tree", {19, 0}, "读取大数据失败",
       "读取大数据失败 -> [T1][Doc] 155648, 已恢复 0 字节", "''", "0x00"},
      {"a break in the second node of a declared length", {21, 0}, "读取大数据失败",
       "读取大数据失败 -> [T1][Doc] 122880, 已恢复 6 / 11 字节", "'abcdef'", "0x616263646566"},
      // Refused: the second link to one fragment is a crafted tree.
      {"one fragment linked three times", {11, 1}, "读取大数据失败", "读取大数据失败 -> [T1][Doc] 81920", "''", "0x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    status.Clear();
    const RenderedValue text = Render(35, TextPointer(c.pointer), true, engine::kRenderSql);
    EXPECT_EQ(text.text, c.text);
    EXPECT_EQ(text.flag, 0);
    const auto errors = status.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().rfind(c.firstLine, 0), 0u) << errors.front();
    EXPECT_EQ(errors.back(), c.lastLine);
    status.Clear();
    EXPECT_EQ(Render(34, TextPointer(c.pointer), true, engine::kRenderSql).text, c.image);
  }
  // The good root beside them reads whole and sends nothing.
  status.Clear();
  EXPECT_EQ(Render(35, TextPointer({11, 0}), true, engine::kRenderSql).text, "'good'");
  EXPECT_TRUE(status.Errors().empty());
}

TEST_F(LargeValueTest, RootLinksPastItsRecordFail) {
  Page page = TextPage(10, {Fragment(Text("a")), LargeRoot(0, {{10, 0}}, 9)});
  platform::StoreU16Le(page, 0x60 + 15 + 16, 9);  // the root's current links: 9, in a record of one
  Open({{10, page}});
  engine::LobReadState state;
  EXPECT_EQ(engine::ReadLobRoot(task, state, 10, 1, 1), engine::kLobFailed);
  EXPECT_EQ(state.failedPageOffset, 10 * 8192);
  EXPECT_EQ(state.collected, 0);
}

TEST_F(LargeValueTest, PointersThatLeadNowhere) {
  Open({});
  struct Case {
    uint8_t xtype;
    const char* text;
  } cases[] = {{35, "''"}, {99, "N''"}, {34, "0x00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.xtype));
    status.Clear();
    EXPECT_EQ(Render(c.xtype, TextPointer({0, 0}), true, engine::kRenderSql).text, c.text);
    EXPECT_EQ(status.Errors().size(), 1u);
  }
  // In-row roots whose length is not a whole number of links, or that hold
  // no link.
  Bytes cut = InRowRoot(0, {{10, 0}});
  cut.pop_back();
  for (const Bytes& root : {cut, InRowRoot(0, {})}) {
    status.Clear();
    EXPECT_EQ(Render(165, root, true, engine::kRenderSql).text, "0x00");
    EXPECT_EQ(status.Errors().size(), 1u);
  }
}

// --- renderers without reading ------------------------------------------------------

TEST_F(LargeValueTest, DisplayAndInRowTexts) {
  const Bytes pointer = TextPointer({0x0102, 0x0304, 5});
  // A binary XML value: <a>x'</a>.
  const Bytes xml = {0xDF, 0xFF, 0x01, 0xB0, 0x04, 0xF0, 0x01, 'a', 0, 0xEF, 0, 0, 1,
                     0xF8, 0x01, 0x11, 0x02, 'x', 0, '\'', 0, 0xF7};
  struct Case {
    const char* what;
    uint8_t xtype;
    Bytes bytes;
    bool complex;
    engine::RenderMode mode;
    const char* text;
  } cases[] = {
      {"image pointer", 34, pointer, true, engine::kRenderDisplay, "IMAGE: 22222222222222220201000005000403"},
      {"nvarchar root", 231, InRowRoot(0, {{0x0102, 0x0304, 5}}), true, engine::kRenderDisplay,
       "NVARCHAR: 0400002E010000001F700000" "00000000" "02010000" "0500" "0403"},
      {"out of row in raw mode, not varbinary", 35, pointer, true, engine::kRenderRaw, ""},
      {"hierarchyid in row", 240, {0x58, 0x40}, false, engine::kRenderDisplay, "5840"},
      {"image in row", 34, {0xAB}, false, engine::kRenderSql, "0xAB"},
      // A list cell shows the text as stored; only literals double quotes.
      {"text in row, display", 35, Text(std::string("it's\0x", 6)), false, engine::kRenderDisplay, "it's"},
      {"nvarchar in row, display", 231, testing_support::Utf16("o'k"), false, engine::kRenderDisplay, "o'k"},
      {"text in row, sql", 35, Text("it's"), false, engine::kRenderSql, "'it''s'"},
      {"varchar in row, raw", 167, Text("ab"), false, engine::kRenderRaw, "ab"},
      {"ntext in row", 99, testing_support::Utf16("o'k"), false, engine::kRenderSql, "N'o''k'"},
      {"xml in row, display", 241, xml, false, engine::kRenderDisplay, "<a>x&apos;</a>"},
      {"xml in row, sql", 241, xml, false, engine::kRenderSql, "N'<a>x&apos;</a>'"},
      {"empty image", 34, {}, false, engine::kRenderSql, "0x00"},
      {"empty text", 35, {}, false, engine::kRenderSql, "''"},
      {"empty nvarchar", 231, {}, false, engine::kRenderSql, "N''"},
      {"empty varbinary", 165, {}, false, engine::kRenderDisplay, "0x"},
      {"empty xml", 241, {}, false, engine::kRenderSql, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RenderedValue v = Render(c.xtype, c.bytes, c.complex, c.mode);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.flag, 0);
  }
  EXPECT_TRUE(status.Errors().empty());
}

// A text value that holds a zero character (stored by a program, or a
// damaged byte), of every text type, in the row and out of it (read in
// chunks, a character split between two of them), of a compressed record
// and as a sql_variant's base value. A list cell shows it up to its first
// zero and marks it, for the read to count; a value out of the row shows its
// pointer, nothing cut. The literal loads every character: the zero-free
// pieces as quoted text, a CHAR(0) (NCHAR(0)) for each zero, a REPLICATE for
// a run of more than three, and the first operand of a value past the 8000
// bytes at which SQL Server cuts a sum of strings cast to a max type.
TEST_F(LargeValueTest, ZeroCharactersOfEveryTextType) {
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes zero{0};
  const Bytes zeroUnit{0, 0};
  const std::string x4000(4000, 'x');
  const std::string y4001(4001, 'y');
  // A value of 8002 bytes: 4000 on page 12, the zero and 4001 on page 13.
  Open({{10, TextPage(10, {Fragment(Text("W")), Fragment({0, 'i', 't'}), Fragment(Text("e")),
                           LargeRoot(0, {{10, 0}, {10, 1}, {10, 2}})})},
        // A, zero, B: the zero unit split between two fragments.
        {11, TextPage(11, {Fragment({'A', 0, 0}), Fragment({0, 'B', 0}), LargeRoot(0, {{11, 0}, {11, 1}})})},
        {12, TextPage(12, {Fragment(Text(x4000))})},
        {13, TextPage(13, {Fragment(cat({zero, Text(y4001)}))})}});
  // Every value here is read inline, none into a side file.
  task.settings.lobChunkLimit = 1 << 20;
  // A sql_variant holding varchar(5) 'W', zero, 'ite' (collation
  // SQL_Latin1_General_CP1_CI_AS).
  const Bytes variant = cat({{167, 1, 5, 0, 0x08, 0xD0, 0x00, 0x34}, {'W', 0, 'i', 't', 'e'}});
  struct Case {
    const char* what;
    uint8_t xtype;
    uint16_t length;  // the column's
    Bytes bytes;
    uint8_t flags;  // ColumnValue::kComplex: out of the row; ColumnValue::kCompressed
    std::string display;  // of a value out of the row, the start of its pointer's text
    bool cut;
    std::string sql;
  };
  const Case kCases[] = {
      {"char", 175, 5, Text(std::string("W\0ite", 5)), 0, "W", true, "'W' + CHAR(0) + 'ite'"},
      {"nchar", 239, 24, cat({testing_support::Utf16("New "), zeroUnit, testing_support::Utf16("Orleans")}), 0,
       "New ", true, "N'New ' + NCHAR(0) + N'Orleans'"},
      {"varchar starting with a zero", 167, 10, Text(std::string("\0abc", 4)), 0, "", true, "CHAR(0) + 'abc'"},
      {"text ending with zeros", 35, 16, Text(std::string("abc\0\0", 5)), 0, "abc", true,
       "'abc' + CHAR(0) + CHAR(0)"},
      {"nvarchar of a zero only", 231, 10, zeroUnit, 0, "", true, "NCHAR(0)"},
      {"ntext, quotes doubled in a piece", 99, 16, cat({testing_support::Utf16("o'k"), zeroUnit}), 0, "o'k", true,
       "N'o''k' + NCHAR(0)"},
      {"a run of three", 167, 10, Text(std::string("a\0\0\0b", 5)), 0, "a", true,
       "'a' + CHAR(0) + CHAR(0) + CHAR(0) + 'b'"},
      {"a run of four", 167, 10, Text(std::string("a\0\0\0\0b", 6)), 0, "a", true,
       "'a' + REPLICATE(CHAR(0), 4) + 'b'"},
      {"no zero: the plain literal", 167, 10, Text("it's"), 0, "it's", false, "'it''s'"},
      {"nchar: 00 4E is no zero", 239, 4, {0x00, 0x4E, 'x', 0}, 0, "\xE4\xB8\x80x", false, "N'\xE4\xB8\x80x'"},
      {"8000 bytes: no cast", 167, 8000, cat({Text(std::string(7999, 'x')), zero}), 0, std::string(7999, 'x'), true,
       "'" + std::string(7999, 'x') + "' + CHAR(0)"},
      {"8002 bytes of nvarchar", 231, 8000, cat({testing_support::Utf16(x4000), zeroUnit}), 0, x4000, true,
       "CAST(N'" + x4000 + "' AS NVARCHAR(MAX)) + NCHAR(0)"},
      {"past 8000 bytes, starting with a zero", 167, 8001, cat({zero, Text(std::string(8000, 'y'))}), 0, "", true,
       "CAST(CHAR(0) AS VARCHAR(MAX)) + '" + std::string(8000, 'y') + "'"},
      {"a run past 8000 bytes", 167, 9001, cat({Bytes(9000, 0), Text("a")}), 0, "", true,
       "REPLICATE(CAST(CHAR(0) AS VARCHAR(MAX)), 9000) + 'a'"},
      {"text out of the row", 35, 16, TextPointer({10, 3}), ColumnValue::kComplex, "TEXT: ", false, "'W' + CHAR(0) + 'ite'"},
      {"ntext out of the row", 99, 16, TextPointer({11, 2}), ColumnValue::kComplex, "NTEXT: ", false, "N'A' + NCHAR(0) + N'B'"},
      {"nvarchar(max) out of the row", 231, 0xFFFF, InRowRoot(0, {{11, 0}, {11, 1}}), ColumnValue::kComplex, "NVARCHAR: ", false,
       "N'A' + NCHAR(0) + N'B'"},
      {"varchar(max) out of the row, 8002 bytes", 167, 0xFFFF, InRowRoot(0, {{12, 0}, {13, 0}}), ColumnValue::kComplex, "VARCHAR: ",
       false, "CAST('" + x4000 + "' AS VARCHAR(MAX)) + CHAR(0) + '" + y4001 + "'"},
      {"char of a compressed record, its blank put back", 175, 6, Text(std::string("W\0ite", 5)),
       ColumnValue::kCompressed, "W", true, "'W' + CHAR(0) + 'ite '"},
      {"sql_variant", 98, 8016, variant, 0, "W", true, "CAST('W' + CHAR(0) + 'ite' AS varchar(5))"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ColumnInfo col;
    col.xtype = c.xtype;
    col.length = c.length;
    col.name = testing_support::Utf16("Doc");
    Row row;
    ColumnValue v;
    v.flags = c.flags & ColumnValue::kCompressed;
    v.complexFlag = (c.flags & ColumnValue::kComplex) != 0 ? ColumnValue::kComplex : 0;
    row.Append(v, c.bytes);
    const RenderedValue shown = engine::RenderColumnValue(task, col, row, row.values[0], "T1", engine::kRenderDisplay);
    if ((c.flags & ColumnValue::kComplex) != 0) {
      EXPECT_EQ(shown.text.rfind(c.display, 0), 0u) << shown.text;
    } else {
      EXPECT_EQ(shown.text, c.display);
    }
    EXPECT_EQ(shown.cutAtZero, c.cut);
    const RenderedValue literal = engine::RenderColumnValue(task, col, row, row.values[0], "T1", engine::kRenderSql);
    EXPECT_EQ(literal.text, c.sql);
    EXPECT_EQ(literal.flag, 0);
    EXPECT_FALSE(literal.cutAtZero);
  }
  EXPECT_TRUE(status.Errors().empty());

  // A value of the chunk limit or more goes to a side file, its bytes as
  // stored, zeros and all.
  task.settings.lobChunkLimit = 5;
  const RenderedValue side = Render(35, TextPointer({10, 3}), true, engine::kRenderSql);
  EXPECT_EQ(side.flag, 1);
  EXPECT_EQ(side.text, "'" + dir.File("[T1][Doc][0].kxd") + "'");
  EXPECT_EQ(ReadFileText(dir.File("[T1][Doc][0].kxd")), std::string("W\0ite", 5));
  EXPECT_TRUE(status.Errors().empty());
}

TEST_F(LargeValueTest, ReachedThroughRenderColumnValue) {
  ColumnInfo col;
  col.xtype = 35;
  col.name = testing_support::Utf16("Doc");
  Row row;
  row.Append(ColumnValue{}, Text("o'k"));
  EXPECT_EQ(engine::RenderColumnValue(task, col, row, row.values[0], "T1", engine::kRenderSql).text, "'o''k'");
  // A value whose bytes lie outside its row renders as an empty one.
  row.values[0].offset = 100;
  EXPECT_EQ(engine::RenderColumnValue(task, col, row, row.values[0], "T1", engine::kRenderSql).text, "''");
}

TEST_F(LargeValueTest, XmlQuotesDoubledInLiterals) {
  // <a b="'"/> would not survive N'...' without doubling: the attribute
  // value escapes it, so build a comment, which is not escaped.
  const Bytes xml = {0xDF, 0xFF, 0x01, 0xB0, 0x04, 0xF3, 0x03, 'o', 0, '\'', 0, 'k', 0};
  EXPECT_EQ(Render(241, xml, false, engine::kRenderSql).text, "N'<!--o''k-->'");
  EXPECT_EQ(Render(241, xml, false, engine::kRenderDisplay).text, "<!--o'k-->");
  // Out of the row the value is read, decoded and quoted alike.
  Open({{10, TextPage(10, {Fragment(Bytes(xml.begin(), xml.begin() + 7)), Fragment(Bytes(xml.begin() + 7, xml.end()))})}});
  EXPECT_EQ(Render(241, InRowRoot(0, {{10, 0}, {10, 1}}), true, engine::kRenderSql).text, "N'<!--o''k-->'");
}

// The characters of a text are counted from the value's start, across
// chunks: a UTF-16 character or zero split between two chunks is one.
TEST(ChunksToLiteral, CharactersRunAcrossChunks) {
  engine::LobReadState s;
  auto add = [&s](const Bytes& b) {
    s.chunks.push_back({b});
    s.collected += static_cast<int64_t>(b.size());
  };
  add(Text("ab"));
  add({'c', 0, 'd'});
  add(Text("e'"));
  EXPECT_EQ(engine::ChunksToLiteral(s, engine::kLiteralAnsi), "'abc' + CHAR(0) + 'de'''");
  EXPECT_EQ(s.delivered, 7);
  EXPECT_TRUE(s.chunks.empty());
  add({'A', 0, 0x00});
  add({0xAC, 0, 0, 'Z', 0});
  add({'B', 0});
  EXPECT_EQ(engine::ChunksToLiteral(s, engine::kLiteralUtf16), "N'A\xEA\xB0\x80' + NCHAR(0) + N'ZB'");
  EXPECT_EQ(engine::ChunksToLiteral(s, engine::kLiteralBinary), "0x00");
  add({0x00, 0xFF});
  EXPECT_EQ(engine::ChunksToLiteral(s, engine::kLiteralBinary), "0x00FF");
  engine::FreeChunkList(s);
  EXPECT_EQ(s.delivered, 0);
}

// --- side files ---------------------------------------------------------------------

TEST(SideFileName, NamesStayInsideTheFolder) {
  struct Case {
    std::string object, column;
    int64_t number;
    std::string expected;
  } cases[] = {
      {"T1", "Doc", 0, "[T1][Doc][0].kxd"},
      {"../../etc", "a/b", 3, "[.._.._etc][a_b][3].kxd"},
      {"x\\y:z", std::string("c\x01\n\x7F", 4), 12, "[x_y_z][c___][12].kxd"},
      {"表", "列", 1, "[表][列][1].kxd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string name = engine::SideFileName(c.object, c.column, c.number);
    EXPECT_EQ(name, c.expected);
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
  // Long names are cut, and never inside a character.
  std::string longName = "x", kept = "x";
  for (int i = 0; i < 100; ++i) longName += "表";
  for (int i = 0; i < 32; ++i) kept += "表";
  EXPECT_EQ(engine::SideFileName(longName, "c", 0), "[" + kept + "][c][0].kxd");
}

TEST_F(LargeValueTest, SideFilesNeverReplaceAFile) {
  const std::string taken = dir.File("[T1][Doc][0].kxd");
  { std::ofstream(taken) << "keep me"; }
  platform::File f;
  std::string path;
  ASSERT_EQ(engine::CreateSideFile(task, "T1", "Doc", f, path), 0);
  EXPECT_EQ(path, dir.File("[T1][Doc][1].kxd"));
  EXPECT_EQ(task.sideFileCounter, 2);
  EXPECT_EQ(ReadFileText(taken), "keep me");
  // A hostile name still lands in the folder.
  platform::File g;
  ASSERT_EQ(engine::CreateSideFile(task, "../escape", "x", g, path), 0);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "escape"));
}

// A value of exactly the chunk limit goes to a side file (over more than one
// pass when it lies behind internal nodes); one byte less stays inline.
TEST_F(LargeValueTest, ChunkLimitDecidesSideFile) {
  constexpr uint32_t kFull = kLimit / kPiece;  // 10 whole pieces
  constexpr uint32_t kRest = kLimit % kPiece;  // and 40 bytes
  std::map<uint32_t, Page> pages;
  std::vector<Link> links;
  std::string expected;
  for (uint32_t i = 0; i <= kFull + 1; ++i) {
    const uint32_t size = i < kFull ? kPiece : i == kFull ? kRest : kRest - 1;
    // The last two pieces are alternatives with the same start in the value.
    const uint32_t start = std::min(i, kFull) * kPiece;
    Bytes data(size);
    for (uint32_t k = 0; k < size; ++k) data[k] = uint8_t('A' + (start + k) % 26);
    if (i <= kFull) expected.append(data.begin(), data.end());
    pages[100 + i] = TextPage(100 + i, {Fragment(data)});
    links.push_back({100 + i, 0});
  }
  Open(pages, 100 + kFull + 2);
  std::vector<Link> exact(links.begin(), links.begin() + kFull + 1);
  std::vector<Link> shorter(links.begin(), links.begin() + kFull);
  shorter.push_back(links.back());

  RenderedValue v = Render(167, InRowRoot(0, exact), true, engine::kRenderSql);
  EXPECT_EQ(v.flag, 1);
  EXPECT_EQ(v.text, "'" + dir.File("[T1][Doc][0].kxd") + "'");
  EXPECT_EQ(task.sideFileCounter, 1);
  EXPECT_EQ(ReadFileText(dir.File("[T1][Doc][0].kxd")), expected);

  v = Render(167, InRowRoot(0, shorter), true, engine::kRenderSql);
  EXPECT_EQ(v.flag, 0);
  EXPECT_EQ(v.text, "'" + expected.substr(0, expected.size() - 1) + "'");
  EXPECT_EQ(task.sideFileCounter, 1);

  // The same two values behind a text root of level 1 and a node, where the
  // walk of links rather than the fragment loop of a level-0 root tests the
  // limit.
  std::map<uint32_t, Page> withNodes = pages;
  withNodes[9] = TextPage(9, {LargeRoot(1, {{10, 0}}), LargeRoot(1, {{10, 1}})});
  withNodes[10] = TextPage(10, {Node(0, exact), Node(0, shorter)});
  task.dataFiles.clear();
  Open(withNodes, 100 + kFull + 2);
  v = Render(35, TextPointer({9, 0}), true, engine::kRenderSql);
  EXPECT_EQ(v.flag, 1);
  EXPECT_EQ(v.text, "'" + dir.File("[T1][Doc][1].kxd") + "'");
  EXPECT_EQ(ReadFileText(dir.File("[T1][Doc][1].kxd")), expected);
  v = Render(35, TextPointer({9, 1}), true, engine::kRenderSql);
  EXPECT_EQ(v.flag, 0);
  EXPECT_EQ(v.text, "'" + expected.substr(0, expected.size() - 1) + "'");
  EXPECT_EQ(task.sideFileCounter, 2);
  EXPECT_TRUE(status.Errors().empty());
}

TEST_F(LargeValueTest, SideFileWrittenOverSeveralPasses) {
  // 2.5 limits of data behind a text root of level 1: the tree is walked
  // three times and the side file holds every byte once, in order.
  constexpr uint32_t kPieces = 5 * kLimit / 2 / kPiece;
  constexpr uint32_t kPerNode = (kPieces + 3) / 4;
  std::map<uint32_t, Page> pages;
  std::vector<std::vector<Link>> nodeLinks(4);
  std::string expected;
  for (uint32_t i = 0; i < kPieces; ++i) {
    Bytes data(kPiece, uint8_t('a' + i % 26));
    data[0] = uint8_t('0' + i % 10);
    expected.append(data.begin(), data.end());
    pages[100 + i] = TextPage(100 + i, {Fragment(data)});
    nodeLinks[i / kPerNode].push_back({100 + i, 0});
  }
  pages[9] = TextPage(9, {LargeRoot(1, {{10, 0}, {11, 0}, {12, 0}, {13, 0}})});
  pages[10] = TextPage(10, {Node(0, nodeLinks[0])});
  pages[11] = TextPage(11, {Node(0, nodeLinks[1])});
  pages[12] = TextPage(12, {Node(0, nodeLinks[2])});
  pages[13] = TextPage(13, {Node(0, nodeLinks[3])});
  Open(pages, 100 + kPieces);
  task.sideFileCounter = 5;
  const RenderedValue v = Render(34, TextPointer({9, 0}), true, engine::kRenderSql, "Pics", "Logo");
  EXPECT_EQ(v.flag, 1);
  EXPECT_EQ(v.text, dir.File("[Pics][Logo][5].kxd"));
  EXPECT_EQ(ReadFileText(v.text), expected);
  EXPECT_EQ(task.sideFileCounter, 6);
  EXPECT_TRUE(status.Errors().empty());
}

// A varbinary(max) value of 2.5 limits under a tree of level 2, read pass by
// pass: every byte comes once and in order, and a pass goes straight to where
// the last one stopped, so each data fragment is read once and only the
// nodes on the way down are read again.
TEST_F(LargeValueTest, PassesResumeWhereTheLastOneStopped) {
  constexpr uint32_t kPieces = 5 * kLimit / 2 / kPiece + 1;
  constexpr uint32_t kPerNode = 4;
  constexpr uint32_t kNodes = (kPieces + kPerNode - 1) / kPerNode;
  std::map<uint32_t, Page> pages;
  std::vector<std::vector<Link>> leafLinks(kNodes);
  Bytes expected;
  for (uint32_t i = 0; i < kPieces; ++i) {
    Bytes data(kPiece, uint8_t(i * 7));
    data[0] = uint8_t(i);
    data[1] = uint8_t(i >> 8);
    expected.insert(expected.end(), data.begin(), data.end());
    pages[1000 + i] = TextPage(1000 + i, {Fragment(data)});
    leafLinks[i / kPerNode].push_back({1000 + i, 0});
  }
  // Level-0 nodes on pages 100..., two level-1 nodes on page 90.
  std::vector<Link> upper[2];
  for (uint32_t n = 0; n < kNodes; ++n) {
    pages[100 + n] = TextPage(100 + n, {Node(0, leafLinks[n])});
    upper[n * 2 / kNodes].push_back({100 + n, 0});
  }
  pages[90] = TextPage(90, {Node(1, upper[0]), Node(1, upper[1])});
  Open(pages, 1000 + kPieces);
  const Bytes root = InRowRoot(2, {{90, 0}, {90, 1}});

  engine::LobReadState state;
  Bytes got;
  int64_t visits = 0;
  int passes = 0;
  int result = engine::kLobLimitReached;
  while (result == engine::kLobLimitReached) {
    result = engine::ReadMaxTypeRoot(task, state, root);
    ++passes;
    visits += state.visited;
    for (const engine::LobChunk& c : state.chunks) got.insert(got.end(), c.bytes.begin(), c.bytes.end());
    engine::ChunksToLiteral(state, engine::kLiteralBinary);
  }
  EXPECT_EQ(result, engine::kLobFinished);
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(got, expected);
  // Fragments and nodes once, plus the two nodes on the way down per later pass.
  EXPECT_LE(visits, int64_t{kPieces} + kNodes + 2 + 2 * (passes - 1));
  EXPECT_TRUE(status.Errors().empty());
}

// A value of the chunk limit or more that breaks at a piece that cannot be
// read keeps its side file with every byte before the break, in order, and a
// line says the file is partial: also when the break comes in the first pass
// (a level-0 root takes all its fragments in one pass).
TEST_F(LargeValueTest, APartialValueKeepsItsSideFile) {
  constexpr uint32_t kPieces = 5 * kLimit / 2 / kPiece;
  constexpr uint32_t kBreak = 15;  // the piece whose page is missing
  constexpr uint32_t kPerNode = (kPieces + 3) / 4;
  std::map<uint32_t, Page> pages;
  std::vector<Link> links;
  std::vector<uint32_t> sizes;
  std::vector<std::vector<Link>> nodeLinks(4);
  Bytes expected;
  for (uint32_t i = 0; i < kPieces; ++i) {
    Bytes data(kPiece, uint8_t(i));
    if (i < kBreak) expected.insert(expected.end(), data.begin(), data.end());
    if (i != kBreak) pages[100 + i] = TextPage(100 + i, {Fragment(data)});
    links.push_back({100 + i, 0});
    sizes.push_back((i + 1) * kPiece);
    nodeLinks[i / kPerNode].push_back({100 + i, 0});
  }
  pages[9] = TextPage(9, {LargeRoot(1, {{10, 0}, {11, 0}, {12, 0}, {13, 0}})});
  for (uint32_t n = 0; n < 4; ++n) pages[10 + n] = TextPage(10 + n, {Node(0, nodeLinks[n])});
  Open(pages, 100 + kPieces);
  const std::string kept = std::to_string(kBreak * kPiece);
  const std::string at = std::to_string((100 + kBreak) * 8192);
  struct Case {
    const char* what;
    uint8_t xtype;
    Bytes pointer;
    std::string line;
  };
  const Case kCases[] = {
      {"a break in the second pass of a text root", 34, TextPointer({9, 0}),
       "读取大数据失败 -> [T1][Doc] " + at + ", 已恢复 " + kept + " 字节"},
      {"a break in the one pass of a level-0 root", 165, InRowRoot(0, links, sizes),
       "读取大数据失败 -> [T1][Doc] " + at + ", 已恢复 " + kept + " / " + std::to_string(kPieces * kPiece) + " 字节"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    status.Clear();
    const std::string path = dir.File("[T1][Doc][" + std::to_string(task.sideFileCounter) + "].kxd");
    const RenderedValue v = Render(c.xtype, c.pointer, true, engine::kRenderSql);
    EXPECT_EQ(v.flag, 1);
    EXPECT_EQ(v.text, path);
    const std::string file = ReadFileText(path);
    EXPECT_EQ(Bytes(file.begin(), file.end()), expected);
    EXPECT_EQ(status.Errors(), (std::vector<std::string>{c.line, "大数据文件不完整, 只含读出的部分 -> " + path}));
  }
}

TEST_F(LargeValueTest, SideFileThatCannotBeCreated) {
  std::map<uint32_t, Page> pages;
  std::vector<Link> links;
  constexpr uint32_t kPieces = kLimit / kPiece + 1;
  for (uint32_t i = 0; i < kPieces; ++i) {
    pages[100 + i] = TextPage(100 + i, {Fragment(Bytes(kPiece, 'q'))});
    links.push_back({100 + i, 0});
  }
  Open(pages, 100 + kPieces);
  struct Case {
    const char* name;
    std::string dataPath;
    std::string line;  // start of the error line
  };
  const Case kCases[] = {
      {"a missing folder", dir.File("no-such-folder"),
       "建立大数据文件失败 -> " + dir.File("no-such-folder/[T1][Doc][0].kxd")},
      // The Windows default would be a folder under the current one here.
      {"a relative data path", "C:\\", "建立大数据文件失败 -> C:\\ "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    status.Clear();
    task.settings.dataPath = c.dataPath;
    const RenderedValue v = Render(167, InRowRoot(0, links), true, engine::kRenderSql);
    EXPECT_EQ(v.text, "''");
    EXPECT_EQ(v.flag, 0);
    ASSERT_EQ(status.Errors().size(), 1u);
    EXPECT_EQ(status.Errors()[0].rfind(c.line, 0), 0u) << status.Errors()[0];
  }
  EXPECT_FALSE(std::filesystem::exists("C:\\")) << "nothing under the current folder";
}

// An in-row xml value that names one element far more often than any real
// value: refused with a line, shown as an empty value, never as part of one.
TEST_F(LargeValueTest, XmlBeyondItsBoundIsRefusedWithALine) {
  // Names "ppp..." and "lll..." of 127 characters, the qualified name p:l,
  // then "<p:l />" of 259 characters for every 3 bytes up to 7,900 bytes.
  Bytes xml{0xDF, 0xFF, 0x01, 0xB0, 0x04};
  for (char c : {'p', 'l'}) {
    xml.insert(xml.end(), {0xF0, 127});
    for (int i = 0; i < 127; ++i) xml.insert(xml.end(), {uint8_t(c), 0});
  }
  xml.insert(xml.end(), {0xEF, 0x00, 0x01, 0x02});
  while (xml.size() < 7900) xml.insert(xml.end(), {0xF8, 0x01, 0xF7});
  for (engine::RenderMode mode : {engine::kRenderDisplay, engine::kRenderSql}) {
    SCOPED_TRACE(int(mode));
    status.Clear();
    const std::string text = Render(241, xml, false, mode).text;
    EXPECT_TRUE(text == (mode == engine::kRenderSql ? "N''" : "")) << text.size() << " bytes of text";
    EXPECT_EQ(status.Errors(), std::vector<std::string>{"XML文本超过长度限制 -> [T1][Doc]"});
  }
}

// --- crafted trees ---------------------------------------------------------------------

// The crafted tree that made a module's text 2 GiB: one page of three nodes
// with 120 links each, all to one 1,500-byte piece. Each record counts once
// per value, so the second link to the piece ends the read: in raw mode
// kxd.script stays as it was, in SQL-literal mode no side file is left.
TEST_F(LargeValueTest, LinksRepeatingOnePieceEndTheValueAtTheSecondLink) {
  const Bytes piece(1500, 'p');
  const std::vector<Link> toPiece(120, Link{50, 0});
  Open({{50, TextPage(50, {Fragment(piece), Node(0, toPiece), Node(0, toPiece), Node(0, toPiece)})},
        {51, TextPage(51, {Node(1, {{50, 1}, {50, 1}})})}});
  task.moduleTextFile.path = dir.File("kxd.script");
  ASSERT_EQ(task.moduleTextFile.file.CreateReadWrite(task.moduleTextFile.path), 0);
  task.moduleTextFile.open = true;
  ASSERT_EQ(Render(165, Bytes(20, 'r'), false, engine::kRenderRaw).text, "");
  const std::string before = ReadFileText(task.moduleTextFile.path);

  struct Case {
    const char* what;
    Bytes root;
  };
  const Case kCases[] = {
      {"nodes repeating one piece", InRowRoot(1, {{50, 1}, {50, 2}, {50, 3}})},
      {"a node met twice", InRowRoot(2, {{51, 0}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The first pass takes the piece (more than the limit of 1000 bytes),
    // the next one goes back down to it and meets the repeat.
    engine::LobReadState state;
    EXPECT_EQ(engine::ReadMaxTypeRoot(task, state, c.root), engine::kLobLimitReached);
    engine::ChunksToLiteral(state, engine::kLiteralBinary);
    EXPECT_EQ(engine::ReadMaxTypeRoot(task, state, c.root), engine::kLobFailed);
    EXPECT_LE(state.visited, 3);
    engine::FreeChunkList(state);

    status.Clear();
    Render(165, c.root, true, engine::kRenderRaw);
    EXPECT_EQ(task.moduleTextFile.position, 20);
    EXPECT_EQ(ReadFileText(task.moduleTextFile.path), before);
    ASSERT_EQ(status.Errors().size(), 1u);
    EXPECT_EQ(status.Errors()[0].rfind("读取大数据失败 -> [T1][Doc]", 0), 0u);

    status.Clear();
    const int64_t counter = task.sideFileCounter;
    const RenderedValue v = Render(165, c.root, true, engine::kRenderSql);
    EXPECT_EQ(v.text, "0x00");
    EXPECT_EQ(v.flag, 0);
    const std::string side = dir.File("[T1][Doc][" + std::to_string(counter) + "].kxd");
    EXPECT_FALSE(std::filesystem::exists(side));
    EXPECT_EQ(status.Errors().back(), "大数据文件不完整, 已删除 -> " + side);
  }
}

// The size field of a root's last link is the value's length: a tree that
// holds more is damaged; a root that declares nothing (0) is not held to it.
TEST_F(LargeValueTest, RootsDeclaredLengthBoundsTheValue) {
  Open({{10, TextPage(10, {Fragment(Text("abcdef")), Fragment(Text("ghijkl"))})},
        {11, TextPage(11, {LargeRoot(0, {{10, 0}, {10, 1}}, 5, {6, 12}), LargeRoot(0, {{10, 0}, {10, 1}}, 5, {6, 11})})}});
  struct Case {
    const char* what;
    Bytes pointer;
    uint8_t xtype;
    const char* text;
  };
  const Case kCases[] = {
      {"in-row root declaring 12", InRowRoot(0, {{10, 0}, {10, 1}}, {6, 12}), 167, "'abcdefghijkl'"},
      {"in-row root declaring nothing", InRowRoot(0, {{10, 0}, {10, 1}}), 167, "'abcdefghijkl'"},
      {"in-row root declaring 11", InRowRoot(0, {{10, 0}, {10, 1}}, {6, 11}), 167, "''"},
      {"in-row root declaring 5", InRowRoot(0, {{10, 0}, {10, 1}}, {3, 5}), 167, "''"},
      {"text root declaring 12", TextPointer({11, 0}), 35, "'abcdefghijkl'"},
      {"text root declaring 11", TextPointer({11, 1}), 35, "''"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    status.Clear();
    EXPECT_EQ(Render(c.xtype, c.pointer, true, engine::kRenderSql).text, c.text);
    EXPECT_EQ(status.Errors().size(), std::string(c.text) == "''" ? 1u : 0u);
  }
}

// A stop ends a value's read before its next page, whatever the tree holds;
// the value is not shown as read and no failure is reported for it. The stop
// comes from the status channel: the line of a value whose page lies past the
// file's end raises it, as a user seeing that line would.
TEST_F(LargeValueTest, AStopEndsTheReadBeforeTheNextPage) {
  std::map<uint32_t, Page> pages;
  std::vector<Link> links;
  for (uint32_t p = 100; p < 400; ++p) {
    pages[p] = TextPage(p, {Fragment(Text("x"))});
    links.push_back({p, 0});
  }
  Open(pages, 400);
  const Bytes root = InRowRoot(0, links);
  engine::LobReadState state;
  EXPECT_EQ(engine::ReadMaxTypeRoot(task, state, root), engine::kLobFinished);
  EXPECT_EQ(state.collected, 300);
  engine::FreeChunkList(state);

  status.onLine = [&](const engine::TaskStatus& s) {
    if (s.code == engine::TaskStatusCode::Error) task.RequestStop();
  };
  EXPECT_EQ(Render(167, InRowRoot(0, {{500, 0}}), true, engine::kRenderSql).text, "''");
  status.onLine = nullptr;
  ASSERT_TRUE(task.StopRequested());
  const std::vector<std::string> lines = status.Errors();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(engine::ReadMaxTypeRoot(task, state, root), engine::kLobFailed);
  EXPECT_TRUE(state.stopped);
  EXPECT_EQ(state.visited, 1);
  EXPECT_EQ(state.collected, 0);
  engine::FreeChunkList(state);
  EXPECT_EQ(Render(167, root, true, engine::kRenderSql).text, "''");
  EXPECT_EQ(status.Errors(), lines);
  task.ClearStop();
}

// --- raw mode -------------------------------------------------------------------------

TEST_F(LargeValueTest, RawModeAppendsToScript) {
  Open({{10, TextPage(10, {Fragment(Text("out-")), Fragment(Text("of-row"))})}});
  task.moduleTextFile.path = dir.File("kxd.script");
  ASSERT_EQ(task.moduleTextFile.file.CreateReadWrite(task.moduleTextFile.path), 0);
  task.moduleTextFile.open = true;
  task.moduleTextFile.position = 0;

  const Bytes inRow(300, 'r');
  EXPECT_EQ(Render(165, inRow, false, engine::kRenderRaw).text, "");
  EXPECT_EQ(task.moduleTextFile.position, 300);
  const RenderedValue v = Render(165, InRowRoot(0, {{10, 0}, {10, 1}}), true, engine::kRenderRaw);
  EXPECT_EQ(v.text, "");
  EXPECT_EQ(v.flag, 0);
  EXPECT_EQ(task.moduleTextFile.position, 310);
  EXPECT_EQ(ReadFileText(task.moduleTextFile.path), std::string(300, 'r') + "out-of-row");

  // A value that breaks off part-way keeps what came before the break.
  Render(165, InRowRoot(0, {{10, 0}, {10, 5}}), true, engine::kRenderRaw);
  EXPECT_EQ(task.moduleTextFile.position, 314);
  EXPECT_EQ(ReadFileText(task.moduleTextFile.path), std::string(300, 'r') + "out-of-row" + "out-");
  EXPECT_EQ(status.Errors(), std::vector<std::string>{"读取大数据失败 -> [T1][Doc] 81920, 已恢复 4 字节"});

  // A write that fails is reported and does not move the position.
  status.Clear();
  task.moduleTextFile.file.Close();
  Render(165, inRow, false, engine::kRenderRaw);
  EXPECT_EQ(task.moduleTextFile.position, 314);
  ASSERT_EQ(status.Errors().size(), 1u);
  EXPECT_EQ(status.Errors()[0], "写入管理文件失败 -> " + task.moduleTextFile.path);
}

// --- real files -------------------------------------------------------------------------

std::string ScriptLiteral(const std::string& scriptPath, const std::string& pubId, bool image) {
  const std::string script = ReadFileText(scriptPath);
  const std::string head = "insert pub_info values('" + pubId + "', ";
  size_t at = script.find(head);
  if (at == std::string::npos) return {};
  at += head.size();
  if (image) return script.substr(at, script.find(',', at) - at);  // 0x...
  at = script.find('\'', script.find(',', at)) + 1;
  return script.substr(at, script.find("')", at) - at);
}

TEST(LargeValueRealFile, PubInfoTextAndImage) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found";
  struct Case {
    const char* file;
    const char* script;
  } cases[] = {
      {"sql2000-pubs/PUBS.MDF", "sql2000-pubs/instpubs.sql"},
      {"sql2008-pubs/pubs.mdf", "sql2008-pubs/instpubs.sql"},
      {"sql2014-pubs/Pubs.mdf", "sql2014-pubs/Pubs.sql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing_support::StatusRecorder status;
    engine::CTaskContext task;
    task.SetNotify(&status);
    engine::DataFileEntry& e = task.dataFiles.emplace_back();
    ASSERT_EQ(e.file.OpenRead(root + "/" + c.file), 0);
    e.open = true;
    e.fileId = 1;
    e.size = e.file.Length();

    // The pub_info row of publisher 0736: pub_id char(4) in the fixed part,
    // then the text pointers of logo (image) and pr_info (text).
    Bytes logo, prInfo;
    Page page;
    for (int64_t pageNo = 0; pageNo * 8192 < e.size && prInfo.empty(); ++pageNo) {
      if (!task.ReadPage(1, pageNo * 8192, page) || page[1] != engine::kDataPage) continue;
      const uint16_t slots = engine::PageSlotCount(page);
      for (uint32_t s = 0; s < slots; ++s) {
        engine::RecordHeaderInfo h;
        if (!engine::ParseRecordHeader(h, 2u * slots, page, s) || h.cdFlag || h.fixedPartEnd != 8 ||
            h.variableCount != 2)
          continue;
        const uint32_t r = h.recordOffset;
        if (std::string(page.begin() + r + 4, page.begin() + r + 8) != "0736") continue;
        const uint32_t varStart = h.VariableArrayStart() + 4;
        const uint32_t end1 = platform::LoadU16Le(page, h.VariableArrayStart());
        const uint32_t end2 = platform::LoadU16Le(page, h.VariableArrayStart() + 2);
        if ((end1 & 0x8000) == 0 || (end2 & 0x8000) == 0) continue;
        logo.assign(page.begin() + varStart, page.begin() + r + (end1 & 0x7FFF));
        prInfo.assign(page.begin() + r + (end1 & 0x7FFF), page.begin() + r + (end2 & 0x7FFF));
      }
    }
    ASSERT_EQ(prInfo.size(), 16u);
    ASSERT_EQ(logo.size(), 16u);

    // The text, end to end from the pointer: 65071 bytes in a tree of level 1.
    const std::string expected = ScriptLiteral(root + "/" + c.script, "0736", false);
    ASSERT_EQ(expected.size(), 65071u);
    engine::LobReadState state;
    ASSERT_EQ(engine::ReadLobRoot(task, state, platform::LoadU32Le(prInfo, 8), platform::LoadU16Le(prInfo, 12),
                                  platform::LoadU16Le(prInfo, 14)),
              engine::kLobFinished);
    EXPECT_EQ(state.collected, 65071);
    EXPECT_EQ(engine::ChunksToLiteral(state, engine::kLiteralAnsi), "'" + expected + "'");

    ColumnInfo col;
    col.xtype = 34;
    col.name = testing_support::Utf16("logo");
    Row row;
    ColumnValue v;
    v.complexFlag = ColumnValue::kComplex;
    row.Append(v, logo);
    const RenderedValue image =
        engine::RenderLargeValue(task, col, row, row.values[0], "pub_info", engine::kRenderSql);
    EXPECT_EQ(image.text, ScriptLiteral(root + "/" + c.script, "0736", true));
    EXPECT_TRUE(status.Errors().empty());
  }
}

}  // namespace

namespace {

// Every in-row root of the real files, read through its links. The size
// field of a link (not used by the reader) holds the value's length up to the
// end of that link's data, so the last one is the whole length: an
// independent check that every link is followed and every byte taken.
TEST(LargeValueRealFile, InRowRootsOfRealFiles) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found";
  const char* files[] = {
      "sql2005-aspnetdb/aspnetdb.mdf", "sql2008-pubs/pubs.mdf",
      "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", "sql2012-musicstore/MvcMusicStore.mdf",
      "sql2014-pubs/Pubs.mdf", "sql2016-vision/Database.mdf",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    testing_support::StatusRecorder status;
    engine::CTaskContext task;
    task.SetNotify(&status);
    engine::DataFileEntry& e = task.dataFiles.emplace_back();
    ASSERT_EQ(e.file.OpenRead(root + "/" + file), 0);
    e.open = true;
    e.fileId = 1;
    e.size = e.file.Length();
    int roots = 0;
    std::string text;  // every value read, for the checks below
    Page page;
    for (int64_t pageNo = 0; pageNo * 8192 < e.size; ++pageNo) {
      if (!task.ReadPage(1, pageNo * 8192, page) || page[1] != engine::kDataPage) continue;
      const uint16_t slots = engine::PageSlotCount(page);
      for (uint32_t s = 0; s < slots; ++s) {
        engine::RecordHeaderInfo h;
        if (!engine::ParseRecordHeader(h, 2u * slots, page, s) || h.cdFlag || !h.variableFlag) continue;
        uint32_t start = h.VariableArrayStart() + 2 * h.variableCount;
        for (uint32_t v = 0; v < h.variableCount; ++v) {
          const uint16_t word = platform::LoadU16Le(page, h.VariableArrayStart() + 2 * v);
          const uint32_t end = h.recordOffset + (word & 0x7FFF);
          if ((word & 0x8000) && end > start && end - start >= 24 && page[start] == 0x04) {
            const std::span<const uint8_t> inRow(page.data() + start, end - start);
            engine::LobReadState state;
            ASSERT_EQ(engine::ReadMaxTypeRoot(task, state, inRow), engine::kLobFinished) << pageNo << "/" << s;
            EXPECT_EQ(state.collected, platform::LoadU32Le(inRow, inRow.size() - 12)) << pageNo << "/" << s;
            EXPECT_GE(inRow.size(), 36u);
            for (const auto& c : state.chunks) text.append(c.bytes.begin(), c.bytes.end());
            ++roots;
          }
          if (end > start) start = end;
        }
      }
    }
    EXPECT_GT(roots, 0);
    EXPECT_TRUE(status.Errors().empty());
    if (std::string(file).find("musicstore") != std::string::npos) {
      // Names in UTF-16 that run across the first and second, and the second
      // and third fragment of the value.
      const Bytes a = testing_support::Utf16("[sp_help_spatial_geometry_");
      const Bytes b = testing_support::Utf16("dispatchersring_buffers");
      EXPECT_NE(text.find(std::string(a.begin(), a.end())), std::string::npos);
      EXPECT_NE(text.find(std::string(b.begin(), b.end())), std::string::npos);
    }
  }
}

}  // namespace
