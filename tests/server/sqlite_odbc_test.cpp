// The connection layer against a real database driver: the SQLite ODBC
// driver on a database file in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "server/ado_helper.h"
#include "server/connection_params.h"
#include "support/odbc_test_env.h"

namespace {

using server::AdoHelper;
using server::ReadFieldText;
using server::SqlParam;
using server::Variant;
using server::VarType;

class SqliteOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::UseTestOdbcConfig();
    driver_ = testing_support::SqliteDriverPath();
    if (driver_.empty()) GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
    dir_ = std::filesystem::temp_directory_path() / ("kxd-sqlite-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ado.Close();
    std::filesystem::remove_all(dir_);
  }
  std::string Text(const std::string& database) {
    // This driver takes its values unbraced; the test paths hold no ";".
    return "DRIVER=" + *server::QuoteConnectionValue(driver_) + ";Database=" + database + ";";
  }

  std::string driver_;
  std::filesystem::path dir_;
  AdoHelper ado;
};

TEST_F(SqliteOdbcTest, ValueConversions) {
  ASSERT_TRUE(ado.Open(Text((dir_ / "t.db").string()), 0)) << ado.lastError();
  std::string error;
  ASSERT_EQ(ado.Execute("create table t(k integer, i int, s smallint, ti tinyint, b bit, v varchar(40), r double)", error),
            1)
      << error;
  const SqlParam row[] = {SqlParam::Integer(1), SqlParam::Integer(-7), SqlParam::Integer(-300), SqlParam::Integer(200),
                          SqlParam::Integer(1), SqlParam::Text("表 ]'x"), SqlParam::Integer(2)};
  ASSERT_EQ(ado.Execute("insert into t values(?,?,?,?,?,?,?)", error, row), 1) << error;
  ASSERT_EQ(ado.Execute("insert into t(k, b) values(2, 0)", error), 1) << error;

  ASSERT_EQ(ado.OpenRecordset("select i, s, ti, b, v, r from t order by k"), 1) << ado.lastError();
  std::vector<std::string> rows;
  for (; !ado.IsEof(); ado.MoveNext()) {
    std::string line;
    for (const char* f : {"i", "s", "TI", "b", "v", "r"}) line += ReadFieldText(ado, f) + "|";
    rows.push_back(line);
  }
  ado.CloseRecordset();
  const std::vector<std::string> expected = {"-7|-300|200|-1|表 ]'x|2.000000|", "|||0|||"};
  EXPECT_EQ(rows, expected);

  ASSERT_EQ(ado.OpenRecordset("select s, ti, b from t where k = ?", std::span(row, 1)), 1);
  Variant v = Variant::Holder();
  ASSERT_EQ(ado.GetFieldValue("s", v), 1);
  EXPECT_EQ(v.type, VarType::I2);
  ASSERT_EQ(ado.GetFieldValue("ti", v), 1);
  EXPECT_EQ(v.type, VarType::UI1);
  ASSERT_EQ(ado.GetFieldValue("b", v), 1);
  EXPECT_EQ(v.type, VarType::Bool);
}

TEST_F(SqliteOdbcTest, ErrorPaths) {
  ASSERT_TRUE(ado.Open(Text((dir_ / "e.db").string()), 0)) << ado.lastError();
  std::string error;
  EXPECT_EQ(ado.Execute("selec 1", error), -1);
  EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
  EXPECT_EQ(ado.OpenRecordset("select nosuch from nowhere"), -1);
  EXPECT_NE(ado.lastError().find("no such table"), std::string::npos) << ado.lastError();
  EXPECT_TRUE(ado.IsEof());
  ado.Close();
  EXPECT_FALSE(ado.connected());
  ado.Close();
  // A database in a folder that does not exist cannot be opened.
  EXPECT_FALSE(ado.Open(Text((dir_ / "missing" / "x.db").string()), 0));
  EXPECT_FALSE(ado.connected());
}

}  // namespace
