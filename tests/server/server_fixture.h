// Shared pieces of the live-server tests: the test-owned ODBC configuration,
// a TDS responder and a login for it, and the driver settings that reach it
// through the FreeTDS driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/task_context.h"
#include "server/connection_params.h"
#include "server/live_target.h"
#include "support/odbc_test_env.h"
#include "support/status_recorder.h"
#include "support/tds_responder.h"

namespace server_tests {

using testing_support::TdsResponder;
using Col = TdsResponder::Column;
using CT = TdsResponder::ColType;

inline server::DriverSettings TestDrivers() {
  testing_support::UseTestOdbcConfig();
  server::DriverSettings d;
  d.driver = testing_support::FreeTdsDriverPath();
  d.loginTimeout = 10;
  return d;
}

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_support::FreeTdsDriverPath().empty()) GTEST_SKIP() << "the FreeTDS ODBC driver (tdsodbc) is not installed";
    live.drivers = TestDrivers();
    task.SetNotify(&status);
  }

  server::ConnectionParams Login(std::string database = "sales") const {
    server::ConnectionParams p;
    p.authentication = 1;
    p.server = responder.ServerText();
    p.database = std::move(database);
    p.user = "sa";
    p.password = "S3cret!pw";
    return p;
  }

  // The recovery model query answers `model`.
  void AnswerRecoveryModel(const std::string& model) {
    responder.Script("DATABASEPROPERTYEX", {TdsResponder::Rows({{"recovery", CT::NVarChar}}, {{model}})});
  }

  std::vector<std::string> Infos() const { return status.Texts(engine::TaskStatusCode::Info); }

  TdsResponder responder;
  testing_support::StatusRecorder status;
  engine::CTaskContext task;
  server::LiveConnection live;
};

}  // namespace server_tests
