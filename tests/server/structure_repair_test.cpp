// Table-structure repair: the statement plan per column (every family, add
// and alter, hostile names), then whole repairs through FreeTDS and the
// responder with every status text.
#include "server/structure_repair.h"

#include "platform/text.h"
#include "server_fixture.h"

namespace server_tests {
namespace {

using engine::ColumnInfo;
using server::LiveColumn;

// Builds a column as the rebuilt catalog holds it: name and type as UTF-16LE bytes, status 1 for
// NOT NULL, and xtype as the low byte of utype, so utype 257 gives xtype 1 while 231 stays 231.
ColumnInfo Column(const std::string& name, const std::string& type, uint32_t utype, uint16_t length, uint8_t prec,
                  uint8_t scale, bool notNull) {
  ColumnInfo c;
  c.name = platform::Utf8ToUtf16Le(name);
  c.type = platform::Utf8ToUtf16Le(type);
  c.xtype = static_cast<uint8_t>(utype);
  c.utype = utype;
  c.length = length;
  c.prec = prec;
  c.scale = scale;
  c.status = notNull ? 1 : 0;
  return c;
}

// Builds a live column in the text form the syscolumns query returns. The name stays empty because
// the tests key live columns by the catalog column's lowered name.
LiveColumn Live(const std::string& xtype, const std::string& nullability, const std::string& length,
                const std::string& xprec = "0", const std::string& xscale = "0") {
  return {"", xtype, nullability, length, xprec, xscale};
}

// Sizes in the expected statements show the rules. N-type lengths are bytes, so nvarchar 100
// becomes nvarchar(50) and nchar 4 becomes nchar(2). Length 0xFFFF becomes max and equals a live
// length of "-1". datetime2 and time take only the scale. decimal and numeric take precision and
// scale.
TEST(PlanAlterStatementsTest, OneColumnPerCase) {
  struct Case {
    const char* label;
    ColumnInfo column;
    std::optional<LiveColumn> live;  // nothing: the live table lacks the column
    std::string statement;           // "" = no statement
  } const cases[] = {
      // Missing columns: added with the family's size.
      {"nvarchar added, size in characters", Column("Name", "nvarchar", 231, 100, 0, 0, false), std::nullopt,
       "alter table [dbo].[Orders] add [Name] nvarchar(50) NULL"},
      {"char added", Column("code", "char", 175, 10, 0, 0, true), std::nullopt,
       "alter table [dbo].[Orders] add [code] char(10) NOT NULL"},
      {"varbinary(max) added", Column("blob", "varbinary", 165, 0xFFFF, 0, 0, false), std::nullopt,
       "alter table [dbo].[Orders] add [blob] varbinary(max) NULL"},
      {"nvarchar(max) added", Column("memo", "NVARCHAR", 231, 0xFFFF, 0, 0, false), std::nullopt,
       "alter table [dbo].[Orders] add [memo] nvarchar(max) NULL"},
      {"datetime2 added", Column("at", "datetime2", 42, 8, 27, 3, false), std::nullopt,
       "alter table [dbo].[Orders] add [at] datetime2(3) NULL"},
      {"decimal added", Column("amount", "decimal", 106, 9, 18, 2, true), std::nullopt,
       "alter table [dbo].[Orders] add [amount] decimal(18,2) NOT NULL"},
      {"int added", Column("qty", "int", 56, 4, 10, 0, false), std::nullopt,
       "alter table [dbo].[Orders] add [qty] int NULL"},
      {"timestamp added", Column("ts", "timestamp", 189, 8, 0, 0, true), std::nullopt,
       "alter table [dbo].[Orders] add [ts] timestamp NOT NULL"},
      {"user type added, quoted", Column("phone", "Phone]Type", 257, 24, 0, 0, false), std::nullopt,
       "alter table [dbo].[Orders] add [phone] [Phone]]Type] NULL"},
      // Same type id: altered only on a difference.
      {"equal char", Column("code", "char", 175, 10, 0, 0, true), Live("175", "NOT NULL", "10"), ""},
      {"nullability differs", Column("code", "char", 175, 10, 0, 0, true), Live("175", "NULL", "10"),
       "alter table [dbo].[Orders] alter column [code] char(10) NOT NULL"},
      {"length differs", Column("code", "varchar", 167, 20, 0, 0, false), Live("167", "NULL", "10"),
       "alter table [dbo].[Orders] alter column [code] varchar(20) NULL"},
      {"nchar compared in bytes", Column("n", "nchar", 239, 20, 0, 0, false), Live("239", "NULL", "20"), ""},
      {"max equals -1", Column("memo", "nvarchar", 231, 0xFFFF, 0, 0, false), Live("231", "NULL", "-1"), ""},
      {"max against a sized column", Column("memo", "varchar", 167, 0xFFFF, 0, 0, false), Live("167", "NULL", "8000"),
       "alter table [dbo].[Orders] alter column [memo] varchar(max) NULL"},
      {"decimal scale differs", Column("amount", "numeric", 108, 9, 18, 2, false), Live("108", "NULL", "9", "18", "4"),
       "alter table [dbo].[Orders] alter column [amount] numeric(18,2) NULL"},
      {"decimal equal", Column("amount", "decimal", 106, 9, 18, 2, false), Live("106", "NULL", "9", "18", "2"), ""},
      {"time scale differs", Column("t", "time", 41, 5, 16, 7, false), Live("41", "NULL", "5", "16", "3"),
       "alter table [dbo].[Orders] alter column [t] time(7) NULL"},
      {"other type, nullability differs", Column("qty", "int", 56, 4, 10, 0, true), Live("56", "NULL", "4"),
       "alter table [dbo].[Orders] alter column [qty] int NOT NULL"},
      {"other type, equal", Column("qty", "int", 56, 4, 10, 0, true), Live("56", "NOT NULL", "4"), ""},
      {"timestamp never altered for nullability", Column("ts", "timestamp", 189, 8, 0, 0, true), Live("189", "NULL", "8"),
       ""},
      // Another type id: always altered.
      {"type id differs", Column("qty", "bigint", 127, 8, 19, 0, false), Live("56", "NULL", "8"),
       "alter table [dbo].[Orders] alter column [qty] bigint NULL"},
      {"timestamp with another type id", Column("ts", "timestamp", 189, 8, 0, 0, true), Live("173", "NOT NULL", "8"),
       "alter table [dbo].[Orders] alter column [ts] timestamp NOT NULL"},
      {"user type against its base type", Column("phone", "phonetype", 257, 24, 0, 0, false), Live("175", "NULL", "24"),
       "alter table [dbo].[Orders] alter column [phone] [phonetype] NULL"},
      // Names: original case, quoted.
      {"mixed-case column keeps its case", Column("CustomerName", "varchar", 167, 30, 0, 0, false), std::nullopt,
       "alter table [dbo].[Orders] add [CustomerName] varchar(30) NULL"},
      {"hostile column name", Column("x]; DROP TABLE t; --", "int", 56, 4, 10, 0, false), std::nullopt,
       "alter table [dbo].[Orders] add [x]]; DROP TABLE t; --] int NULL"},
      {"CJK column", Column("客户", "nchar", 239, 4, 0, 0, false), std::nullopt,
       "alter table [dbo].[Orders] add [客户] nchar(2) NULL"},
      {"129-character column refused", Column(std::string(129, 'c'), "int", 56, 4, 10, 0, false), std::nullopt, ""},
  };
  // Each case plans one column alone, against a live map that either holds it or lacks it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server::DamagedColumnMap damaged;
    std::u16string name;
    // Rebuilds the name from its UTF-16LE bytes, low byte first: the bytes 0x4E, 0x00 give u'N'.
    // The i + 1 bound drops an odd trailing byte.
    for (size_t i = 0; i + 1 < c.column.name.size(); i += 2)
      name += static_cast<char16_t>(c.column.name[i] | (c.column.name[i + 1] << 8));
    damaged.emplace(server::LowerKey(name), &c.column);
    server::LiveColumnMap live;
    if (c.live) live.emplace(server::LowerKey(name), *c.live);
    const std::vector<std::string> plan = server::PlanAlterStatements("dbo", "Orders", damaged, live);
    // The refused 129-character case also has an empty statement, but it goes to the else branch.
    // There it must yield exactly one plan entry, an empty one, while an unchanged column yields
    // no entry at all.
    if (c.statement.empty() && std::string(c.label).find("refused") == std::string::npos) {
      EXPECT_TRUE(plan.empty());
    } else {
      ASSERT_EQ(plan.size(), 1u);
      EXPECT_EQ(plan[0], c.statement);
    }
  }
}

TEST(PlanAlterStatementsTest, HostileTableAndOwnerQuotedAndKeyOrder) {
  const ColumnInfo b = Column("B", "int", 56, 4, 10, 0, false);
  const ColumnInfo a = Column("a", "int", 56, 4, 10, 0, false);
  // The map is keyed by lowered names, and the plan follows key order, so "a" comes before "b".
  // Each statement still uses the column's own case, [B]. Owner and table are bracketed with every
  // "]" doubled, so o]' becomes [o]]'].
  server::DamagedColumnMap damaged = {{u"b", &b}, {u"a", &a}};
  const std::vector<std::string> expected = {"alter table [o]]'].[t]]; x] add [a] int NULL",
                                             "alter table [o]]'].[t]]; x] add [B] int NULL"};
  EXPECT_EQ(server::PlanAlterStatements("o]'", "t]; x", damaged, {}), expected);
}

TEST(LowerKeyTest, LettersOfTheCommonScripts) {
  // Capitals of Latin, Latin-1, Greek and Cyrillic are folded. The multiplication sign and the CJK
  // character pass through unchanged.
  EXPECT_EQ(server::LowerKey(u"ABC_xyzÄÖÜ×ΑΩЖЁ表"), u"abc_xyzäöü×αωжё表");
}

// A rebuilt catalog with the table dbo.Orders and, under another owner, a
// table of the same name with other columns.
engine::ObjectList Catalog() {
  // The first object is owned by sales and has one column. The second has no owner and four
  // columns, the last a default ColumnInfo. The third is a view, which later tests turn into a
  // user table.
  engine::ObjectList objects(3);
  auto it = objects.begin();
  it->type = engine::kUserTable;
  it->name = platform::Utf8ToUtf16Le("Orders");
  it->owner = platform::Utf8ToUtf16Le("sales");
  it->columns = {Column("other", "int", 56, 4, 10, 0, false)};
  ++it;
  it->type = engine::kUserTable;
  it->name = platform::Utf8ToUtf16Le("ORDERS");
  it->columns = {Column("Id", "int", 56, 4, 10, 0, true), Column("Note", "nvarchar", 231, 40, 0, 0, false),
                 Column("Total", "decimal", 106, 9, 18, 2, false), ColumnInfo{}};
  ++it;
  it->type = engine::kView;
  it->name = platform::Utf8ToUtf16Le("v");
  return objects;
}

class RepairTableTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (IsSkipped()) return;
    // Every test starts connected to the fixture's responder with the default login.
    ASSERT_TRUE(live.ado.Open(*server::FirstConnectionText(live.drivers, Login()), -1));
  }
  void AnswerId(const std::string& match, int64_t id) {
    // The match text is compared against the statement followed by " | " and its parameters, as
    // the recorded statements show, so a script can target one table's lookup.
    responder.Script(match, {TdsResponder::Rows({{"id", CT::Int}}, {{id}})});
  }
  void AnswerColumns(std::vector<std::vector<TdsResponder::Cell>> rows) {
    // The columns follow the order of the syscolumns select. isnullable 1 reads as NULL and 0 as
    // NOT NULL when compared with the catalog status.
    responder.Script("from syscolumns", {TdsResponder::Rows({{"name", CT::NVarChar}, {"isnullable", CT::Int},
                                                             {"xtype", CT::TinyInt}, {"length", CT::SmallInt},
                                                             {"xprec", CT::TinyInt}, {"xscale", CT::TinyInt}},
                                                            std::move(rows))});
  }
  std::string Repair(const std::string& table, const std::string& owner = "dbo") {
    // With the default owner "dbo", the object that has no owner is chosen, as the expected
    // statements show.
    return server::RepairTable(live.ado, objects, table, owner);
  }
  engine::ObjectList objects = Catalog();
};

// Tracing the scripted answers: live "id" matches Id despite case, so it gets no statement. Live
// NOTE has 20 bytes against the catalog's 40, so it is altered to nvarchar(20). Total is missing,
// so it is added. The live-only "extra" and the empty catalog column get nothing. The names come
// from the call and the catalog, not from the live rows.
TEST_F(RepairTableTest, RepairedWithTheStatementsTheServerReceives) {
  AnswerId("OBJECT_ID", 1977058079);
  // Id matches, Note has another length, Total is missing.
  AnswerColumns({{std::string("id"), int64_t{0}, int64_t{56}, int64_t{4}, int64_t{10}, int64_t{0}},
                 {std::string("NOTE"), int64_t{1}, int64_t{231}, int64_t{20}, int64_t{0}, int64_t{0}},
                 {std::string("extra"), int64_t{1}, int64_t{56}, int64_t{4}, int64_t{10}, int64_t{0}}});
  EXPECT_EQ(Repair("Orders"), "修复成功");
  const std::vector<std::string> expected = {
      "select id from sysobjects where id = OBJECT_ID(@P1) and xtype = 'U' | [dbo].[Orders]",
      "select name,isnullable,xtype,length,xprec,xscale from syscolumns where id = @P1 | 1977058079",
      "alter table [dbo].[Orders] alter column [Note] nvarchar(20) NULL",
      "alter table [dbo].[Orders] add [Total] decimal(18,2) NULL"};
  EXPECT_EQ(responder.Statements(), expected);
}

TEST_F(RepairTableTest, EveryStatusText) {
  // Not in the rebuilt catalog: no query at all.
  EXPECT_EQ(Repair("nosuch"), "此表在故障库中可能不存在");
  // Only user tables are candidates, and a miss ends the repair before any query, as the empty
  // statement list confirms.
  EXPECT_EQ(Repair("v"), "此表在故障库中可能不存在") << "a view is no user table";
  EXPECT_TRUE(responder.Statements().empty());

  // The live table is gone: the id query gives no row.
  EXPECT_EQ(Repair("Orders"), "在备份库中查询信息失败1");
  // A failing id query.
  responder.Script("OBJECT_ID(@P1) and xtype = 'U' | [dbo].[Bad]", {TdsResponder::Error(208, "Invalid object")});
  // Turning the view into a user table named Bad lets the id query reach the scripted error. An
  // error and an empty answer give the same status ending in 1.
  objects.back().type = engine::kUserTable;
  objects.back().name = platform::Utf8ToUtf16Le("Bad");
  objects.back().columns = {Column("c", "int", 56, 4, 10, 0, false)};
  EXPECT_EQ(Repair("Bad"), "在备份库中查询信息失败1");

  AnswerId("| [dbo].[Orders]", 7);
  // The id query succeeds with 7 and the column query fails, which gives the status ending in 2.
  responder.Script("syscolumns where id = @P1 | 7", {TdsResponder::Error(229, "The SELECT permission was denied.")}, 1);
  EXPECT_EQ(Repair("Orders"), "在备份库中查询信息失败2");

  // The second of three statements fails: its message is the status, the
  // third column is not processed.
  AnswerColumns({});
  responder.Script("add [Note]", {TdsResponder::Error(1702, "CREATE TABLE failed because column 'Note' occurs twice.")});
  responder.ClearRequests();
  EXPECT_EQ(Repair("Orders"), "[FreeTDS][SQL Server]CREATE TABLE failed because column 'Note' occurs twice.");
  const std::vector<std::string> statements = responder.Statements();
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[2], "alter table [dbo].[Orders] add [Id] int NOT NULL");
  EXPECT_EQ(statements[3], "alter table [dbo].[Orders] add [Note] nvarchar(20) NULL");
}

// A live-column list that breaks off changes nothing: with a part of the
// columns the rest would be added again.
TEST_F(RepairTableTest, ABrokenColumnListChangesNothing) {
  AnswerId("OBJECT_ID", 5);
  const TdsResponder::Result columns = TdsResponder::Rows(
      {{"name", CT::NVarChar}, {"isnullable", CT::Int}, {"xtype", CT::TinyInt}, {"length", CT::SmallInt},
       {"xprec", CT::TinyInt}, {"xscale", CT::TinyInt}},
      {{std::string("id"), int64_t{0}, int64_t{56}, int64_t{4}, int64_t{10}, int64_t{0}},
       {std::string("note"), int64_t{1}, int64_t{231}, int64_t{40}, int64_t{0}, int64_t{0}},
       {std::string("total"), int64_t{1}, int64_t{106}, int64_t{9}, int64_t{18}, int64_t{2}}});
  // The connection drops after the first of the three rows. Repair must then report the status
  // ending in 2 with the driver's message, instead of planning adds for the columns it never read.
  responder.Script("from syscolumns", TdsResponder::Faulty(TdsResponder::Fault::DropMidResult, {columns}, 1));
  const std::string status = Repair("Orders");
  // The status must start with the 2-status, " -> " and the FreeTDS prefix of the driver message.
  EXPECT_EQ(status.rfind("在备份库中查询信息失败2 -> [FreeTDS]", 0), 0u) << status;
  for (const std::string& s : responder.Statements()) EXPECT_EQ(s.rfind("alter table", 0), std::string::npos) << s;
}

TEST_F(RepairTableTest, OwnerChoosesTheTableOfTheRebuiltCatalog) {
  AnswerId("OBJECT_ID", 11);
  AnswerColumns({});
  // Owner "Sales" matches the catalog owner "sales" and "orders" matches "Orders", so the
  // one-column table is chosen. Both statements quote the names as passed to Repair.
  EXPECT_EQ(Repair("orders", "Sales"), "修复成功");
  const std::vector<std::string> statements = responder.Statements();
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[0], "select id from sysobjects where id = OBJECT_ID(@P1) and xtype = 'U' | [Sales].[orders]");
  EXPECT_EQ(statements[2], "alter table [Sales].[orders] add [other] int NULL");
}

// The whole owner-and-table name travels as the single parameter @P1 of the id query. In the
// alter, each "]" is doubled, so the quote, the semicolon and the comment marker stay inside the
// brackets.
TEST_F(RepairTableTest, HostileNamesReachTheServerAsOneParameterOrQuotedName) {
  objects.front().name = platform::Utf8ToUtf16Le("t'; DROP TABLE x; --]");
  objects.front().owner = platform::Utf8ToUtf16Le("s]");
  AnswerId("OBJECT_ID", 12);
  AnswerColumns({});
  EXPECT_EQ(Repair("t'; DROP TABLE x; --]", "s]"), "修复成功");
  const std::vector<std::string> expected = {
      "select id from sysobjects where id = OBJECT_ID(@P1) and xtype = 'U' | [s]]].[t'; DROP TABLE x; --]]]",
      "select name,isnullable,xtype,length,xprec,xscale from syscolumns where id = @P1 | 12",
      "alter table [s]]].[t'; DROP TABLE x; --]]] add [other] int NULL"};
  EXPECT_EQ(responder.Statements(), expected);
}

}  // namespace
}  // namespace server_tests
