// The connection layer through the driver manager and the FreeTDS driver,
// against the TDS responder.
#include "server/ado_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "server_fixture.h"

namespace server_tests {
namespace {

using server::AdoHelper;
using server::ReadFieldText;
using server::SqlParam;
using server::Variant;
using server::VariantToText;
using server::VarType;

// Fixture over ServerFixture, whose responder, live driver settings and Login() the tests use.
// Connect dereferences the first connection text built from live.drivers and Login(). A failed
// ASSERT here ends only this helper, and the test then fails on its own checks.
class AdoHelperTest : public ServerFixture {
 protected:
  void Connect() { ASSERT_TRUE(ado.Open(*server::FirstConnectionText(live.drivers, Login()), -1)) << ado.lastError(); }
  AdoHelper ado;
};

TEST_F(AdoHelperTest, ReadsEveryColumnTypeWithTheReadingPattern) {
  // The reply to the query below has three rows. The first holds the lowest int and smallint, the
  // highest tinyint, bit 1 and text with CJK, bracket and quote characters. The second is NULL
  // except for bit 0. The third has a NULL bit and an empty string.
  responder.Script("select *", {TdsResponder::Rows(
                                   {{"i", CT::Int}, {"s", CT::SmallInt}, {"t", CT::TinyInt}, {"b", CT::Bit}, {"n", CT::NVarChar}},
                                   {{int64_t{-2147483647 - 1}, int64_t{-32768}, int64_t{255}, int64_t{1}, std::string("表名 ]'")},
                                    {std::nullopt, std::nullopt, std::nullopt, int64_t{0}, std::nullopt},
                                    {int64_t{7}, int64_t{12}, int64_t{0}, std::nullopt, std::string("")}})});
  Connect();
  ASSERT_EQ(ado.OpenRecordset("select * from t"), 1);
  std::vector<std::string> rows;
  for (; !ado.IsEof(); ado.MoveNext()) {
    std::string line;
    // Column s is asked for as "S" and still reads -32768 in the expected text, so field lookup
    // does not depend on case.
    for (const char* f : {"i", "S", "t", "b", "n"}) line += ReadFieldText(ado, f) + "|";
    rows.push_back(line);
  }
  ado.CloseRecordset();
  // NULL reads as the empty text, tinyint unsigned, bit as -1 / 0.
  const std::vector<std::string> expected = {"-2147483648|-32768|255|-1|表名 ]'|", "|||0||", "7|12|0|||"};
  EXPECT_EQ(rows, expected);

  // The value types behind the texts.
  ASSERT_EQ(ado.OpenRecordset("select * from t"), 1);
  Variant v = Variant::Holder();
  // Each call returns 1 and sets the holder's type from the column: smallint gives I2, tinyint
  // UI1, bit Bool and nvarchar BStr.
  EXPECT_EQ(ado.GetFieldValue("s", v), 1);
  EXPECT_EQ(v.type, VarType::I2);
  EXPECT_EQ(ado.GetFieldValue("t", v), 1);
  EXPECT_EQ(v.type, VarType::UI1);
  EXPECT_EQ(ado.GetFieldValue("b", v), 1);
  EXPECT_EQ(v.type, VarType::Bool);
  EXPECT_EQ(ado.GetFieldValue("n", v), 1);
  EXPECT_EQ(v.type, VarType::BStr);
  ado.MoveNext();
  // The holder is set beforehand so the checks below can tell that a NULL field writes nothing
  // into it.
  Variant kept = Variant::Int32(5);
  EXPECT_EQ(ado.GetFieldValue("i", kept), 0) << "NULL";
  EXPECT_EQ(kept.type, VarType::I4);
  EXPECT_EQ(kept.integer, 5) << "a NULL field leaves the holder alone";
  // An unknown field name returns 0, the same as a NULL field.
  EXPECT_EQ(ado.GetFieldValue("nosuch", kept), 0);
}

// Execute and OpenRecordset both turn each ? into @P1, @P2 in order and send the values
// separately. The responder records a statement as its text, " | ", then the values joined by ",
// ". The hostile text therefore appears only after the bar, never inside the SQL.
TEST_F(AdoHelperTest, ParametersAreBoundNotSpliced) {
  Connect();
  const std::string hostile = "x'; DROP TABLE t; --]";
  const SqlParam params[] = {SqlParam::Text(hostile), SqlParam::Integer(42)};
  std::string error;
  ASSERT_EQ(ado.Execute("select 1 where a = ? and b = ?", error, params), 1) << error;
  // The span holds only the first parameter, the text, to match the single placeholder.
  ASSERT_EQ(ado.OpenRecordset("select 2 where a = ?", std::span(params, 1)), 1);
  ado.CloseRecordset();
  const std::vector<std::string> expected = {"select 1 where a = @P1 and b = @P2 | " + hostile + ", 42",
                                             "select 2 where a = @P1 | " + hostile};
  EXPECT_EQ(responder.Statements(), expected);
}

// A batch answers with one token per statement. Execute returns -1 and writes the server's message
// when any token is an error, even the third one after two done tokens. It returns 1 and leaves
// error untouched when no token is an error.
TEST_F(AdoHelperTest, ExecuteReportsAnErrorInAnyStatementOfTheBatch) {
  responder.Script("batch3", {TdsResponder::Done(), TdsResponder::Done(1), TdsResponder::Error(5069, "ALTER DATABASE statement failed."),
                              TdsResponder::Done()});
  responder.Script("batch1", {TdsResponder::Error(208, "Invalid object name 'x'."), TdsResponder::Done()});
  responder.Script("fine", {TdsResponder::Done(), TdsResponder::Done(3)});
  Connect();
  struct Case {
    const char* sql;
    int result;
    const char* error;  // substring of the error text; "" = left alone
  } const cases[] = {
      {"batch3", -1, "ALTER DATABASE statement failed."},
      {"batch1", -1, "Invalid object name 'x'."},
      {"fine", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // A sentinel that shows whether Execute wrote into error.
    std::string error = "before";
    EXPECT_EQ(ado.Execute(c.sql, error), c.result);
    if (*c.error == '\0') EXPECT_EQ(error, "before");
    else EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // The connection is usable after each failure.
  std::string error;
  EXPECT_EQ(ado.Execute("fine", error), 1);
}

// After a failed query IsEof is already true, so a reading loop run after it does nothing.
TEST_F(AdoHelperTest, AFailedQueryGivesMinusOneWithTheDriversMessage) {
  responder.Script("select bad", {TdsResponder::Error(207, "Invalid column name 'bad'.")});
  Connect();
  EXPECT_EQ(ado.OpenRecordset("select bad from t"), -1);
  EXPECT_NE(ado.lastError().find("Invalid column name 'bad'."), std::string::npos);
  EXPECT_TRUE(ado.IsEof());
}

// The first statement answers with a done token only; OpenRecordset passes over it and lands on
// the rows of the second statement.
TEST_F(AdoHelperTest, QueryAfterStatementsWithoutRowsStandsOnItsRows) {
  responder.Script("use x", {TdsResponder::Done(), TdsResponder::Rows({{"a", CT::Int}}, {{int64_t{3}}})});
  Connect();
  ASSERT_EQ(ado.OpenRecordset("use x select a from t"), 1);
  ASSERT_FALSE(ado.IsEof());
  EXPECT_EQ(ReadFieldText(ado, "a"), "3");
}

// Close on a helper that was never opened does nothing, and Execute and OpenRecordset then return
// -1. With a required login that Login() does not match, Open returns false and connected() stays
// false. lastError carries the server's login message but not the password.
TEST_F(AdoHelperTest, ClosedAndRefusedConnections) {
  // Not connected: Close does nothing, queries fail.
  ado.Close();
  EXPECT_FALSE(ado.connected());
  std::string error;
  EXPECT_EQ(ado.Execute("select 1", error), -1);
  EXPECT_EQ(ado.OpenRecordset("select 1"), -1);

  responder.RequireLogin("sa", "right");
  EXPECT_FALSE(ado.Open(*server::FirstConnectionText(live.drivers, Login()), -1));
  EXPECT_FALSE(ado.connected());
  EXPECT_NE(ado.lastError().find("Login failed for user 'sa'."), std::string::npos) << ado.lastError();
  EXPECT_EQ(ado.lastError().find("S3cret"), std::string::npos);
}

// The port comes from a responder destroyed at the end of the block, so nothing listens on it when
// Open runs.
TEST_F(AdoHelperTest, AClosedPortFailsQuickly) {
  uint16_t port;
  {
    TdsResponder gone;
    port = gone.port();
  }
  server::ConnectionParams login = Login();
  login.server = "127.0.0.1," + std::to_string(port);
  // A 30-second login timeout against a 10-second bound shows that the failure is reported as soon
  // as the connection is refused.
  ado.SetLoginTimeout(30);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ado.Open(*server::FirstConnectionText(live.drivers, login), -1));
  // Refused at once, not after the login timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(ado.connected());
}

// The scripted reply holds the statement without answering. A second thread waits until the
// responder holds one statement, then calls Cancel while Execute is blocked on this thread.
// Execute returns -1 with a message, and the same connection runs the next statement.
TEST_F(AdoHelperTest, CancelStopsTheRunningStatement) {
  responder.Script("waitfor", TdsResponder::Reply{{}, true});
  Connect();
  std::thread canceller([&] {
    if (responder.WaitForHeld(1)) ado.Cancel();
  });
  std::string error;
  EXPECT_EQ(ado.Execute("waitfor delay '01:00'", error), -1);
  canceller.join();
  EXPECT_FALSE(error.empty());
  // The connection goes on.
  EXPECT_EQ(ado.Execute("select 1", error), 1);
}

// One int column "a" with the values 0..49.
TdsResponder::Result FiftyRows() {
  std::vector<std::vector<TdsResponder::Cell>> rows;
  for (int64_t i = 0; i < 50; ++i) rows.push_back({i});
  return TdsResponder::Rows({{"a", CT::Int}}, std::move(rows));
}

// Every case ends the reading loop through IsEof. readFailed tells a result that broke off from a
// whole one. linkBroken tells a lost connection from a server error after the last row. In the
// 24-row cases only these flags show that the end was a failure.
TEST_F(AdoHelperTest, AResultThatBreaksOffIsAFailureNotItsEnd) {
  using F = TdsResponder::Fault;
  struct Case {
    const char* label;
    TdsResponder::Reply reply;
    int rows;            // rows read before the end
    bool failed;         // readFailed() at the end
    bool broken;         // linkBroken() at the end
    const char* message; // in lastError(); "" = none expected
  } const cases[] = {
      {"whole result", TdsResponder::Reply{{FiftyRows()}}, 50, false, false, ""},
      {"connection dropped after 24 rows", TdsResponder::Faulty(F::DropMidResult, {FiftyRows()}, 24), 24, true, true,
       "[FreeTDS]"},
      {"answer claiming to be whole after 24 rows", TdsResponder::Faulty(F::StallMidResult, {FiftyRows()}, 24), 24,
       true, true, "Timeout expired"},
      {"an error after the last row", TdsResponder::Reply{{FiftyRows(), TdsResponder::Error(8115, "Arithmetic overflow")}},
       50, true, false, "Arithmetic overflow"},
  };
  // A one-second query timeout lets the stalling case end with "Timeout expired".
  ado.SetQueryTimeout(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The label, as a SQL comment, gives each case its own statement text and so its own scripted
    // reply.
    responder.Script(std::string("select a -- ") + c.label, c.reply);
    // Each case connects again, since the dropped and stalled cases leave the link broken.
    Connect();
    ASSERT_EQ(ado.OpenRecordset(std::string("select a -- ") + c.label), 1) << ado.lastError();
    int rows = 0;
    // Each value is compared with the running count, so a skipped or repeated row fails.
    for (; !ado.IsEof(); ado.MoveNext()) EXPECT_EQ(ReadFieldText(ado, "a"), std::to_string(rows++));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(ado.readFailed(), c.failed);
    EXPECT_EQ(ado.linkBroken(), c.broken);
    if (*c.message != '\0') {
      EXPECT_NE(ado.lastError().find(c.message), std::string::npos) << ado.lastError();
    }
    ado.CloseRecordset();
    // CloseRecordset resets readFailed, so the flag describes one result set only.
    EXPECT_FALSE(ado.readFailed()) << "cleared with the result set";
  }
}

// A stalled statement ends within its timeout, also when the server does not
// acknowledge the cancel; the connection goes on only when it did.
TEST_F(AdoHelperTest, AStalledStatementEndsWithinItsTimeout) {
  // With the one-second timeout the driver cancels the statement. A held reply acknowledges the
  // cancel and the connection goes on. A silent server leaves linkBroken set, and the next
  // statement returns -1.
  struct Case {
    const char* label;
    TdsResponder::Reply reply;
    bool usableAfter;
  } const cases[] = {
      {"cancel acknowledged", TdsResponder::Reply{{}, true}, true},
      {"server silent", TdsResponder::Faulty(TdsResponder::Fault::Stall), false},
  };
  ado.SetQueryTimeout(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    responder.Script(std::string("waitfor -- ") + c.label, c.reply);
    Connect();
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_EQ(ado.Execute(std::string("waitfor -- ") + c.label, error), -1);
    // Twice the timeout at most (the cancel's wait); the bound only tells a
    // hang from an end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(error.find("Timeout expired"), std::string::npos) << error;
    EXPECT_EQ(ado.linkBroken(), !c.usableAfter);
    error.clear();
    EXPECT_EQ(ado.Execute("select 1", error), c.usableAfter ? 1 : -1) << error;
  }
}

// Each Variant lists its type, an integer, a floating value and a text. Cy counts ten-thousandths
// with trailing zeros dropped, so 123450000 gives 12345 and 12345 gives 1.2345. R4 and R8 print
// six decimals. A Date shows no time of day and has no spaces. Int, I8, Decimal and Other give the
// empty text, like Empty and Null.
TEST(VariantToTextTest, EveryType) {
  struct Case {
    Variant value;
    const char* text;
  } const cases[] = {
      {{VarType::Empty, 0, 0, {}}, ""},
      {{VarType::Null, 0, 0, {}}, ""},
      {{VarType::Int, 0, 0, {}}, ""},
      {{VarType::I2, -32768, 0, {}}, "-32768"},
      {{VarType::I4, 2147483647, 0, {}}, "2147483647"},
      {{VarType::R4, 0, 1.5, {}}, "1.500000"},
      {{VarType::R8, 0, -0.25, {}}, "-0.250000"},
      {{VarType::Cy, 123450000, 0, {}}, "12345"},
      {{VarType::Cy, -5000, 0, {}}, "-0.5"},
      {{VarType::Cy, 12345, 0, {}}, "1.2345"},
      // 2024-01-05 is day 45296 after 30 December 1899, a Friday.
      {{VarType::Date, 0, 45296.75, {}}, "Friday,January05,2024"},
      {{VarType::Date, 0, 0, {}}, "Saturday,December30,1899"},
      {{VarType::BStr, 0, 0, "文本"}, "文本"},
      {{VarType::Bool, -1, 0, {}}, "-1"},
      {{VarType::Bool, 0, 0, {}}, "0"},
      {{VarType::UI1, 255, 0, {}}, "255"},
      {{VarType::I8, 5, 0, {}}, ""},
      {{VarType::Decimal, 0, 0, "1.5"}, ""},
      {{VarType::Other, 0, 0, {}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VariantToText(c.value), c.text);
  }
}

}  // namespace
}  // namespace server_tests
