// A task with a small catalog for the log parser tests, and a run of the
// parser over built log bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/task_context.h"
#include "logreader/log_operations.h"
#include "recovery/engine_factory.h"
#include "support/log_builder.h"
#include "support/status_recorder.h"

namespace log_fixture {

using testing_support::Bytes;
using testing_support::LogLayoutKind;

// The catalog: two user tables, a system table and a user table that shares
// the first one's object id (the first object of an id wins).
constexpr uint32_t kTableA = 101;
constexpr uint32_t kTableB = 102;
constexpr uint32_t kSystemTable = 5;
constexpr uint64_t kRowsetA = 0x0100000000650000;
constexpr uint64_t kRowsetB = 0x0100000000660000;
constexpr uint64_t kRowsetSystem = 0x0001000000050000;

inline engine::ObjectInfo Table(uint32_t id, uint16_t type, uint64_t rowset, const std::string& name) {
  engine::ObjectInfo o;
  o.objectId = id;
  o.type = type;
  o.rowsetId = static_cast<int64_t>(rowset);
  o.name = testing_support::Utf16(name);
  return o;
}

// A primary data record: status 0x10, fixed part of `fixed` bytes, no columns.
inline Bytes DataRow(size_t fixed = 8, uint8_t fill = 0x41) {
  Bytes r(4 + fixed + 2, fill);
  r[0] = 0x10;
  r[1] = 0;
  r[2] = static_cast<uint8_t>(4 + fixed);
  r[3] = static_cast<uint8_t>((4 + fixed) >> 8);
  r[4 + fixed] = 0;
  r[5 + fixed] = 0;
  return r;
}
// An index record (record type 3).
inline Bytes IndexRow() {
  Bytes r = DataRow(6);
  r[0] = 0x16;
  return r;
}

struct Fixture {
  testing_support::TempDir dir;
  testing_support::StatusRecorder status;
  engine::CTaskContext task;

  explicit Fixture(LogLayoutKind kind) {
    task.SetNotify(&status);
    task.versionCode = kind == LogLayoutKind::k2000 ? 2000 : 2016;
    task.objects.push_back(Table(kTableA, engine::kUserTable, kRowsetA, "a"));
    task.objects.push_back(Table(kSystemTable, engine::kSystemTable, kRowsetSystem, "sys"));
    task.objects.push_back(Table(kTableB, engine::kUserTable, kRowsetB, "b"));
    task.objects.push_back(Table(kTableA, engine::kUserTable, 0x0100000000990000, "a-again"));
  }
  ~Fixture() { task.DeleteLogParser(); }

  std::string LogPath() const { return dir.File("test.ldf"); }
  std::string WorkPath() const { return dir.File("work.tak"); }

  logreader::CLogParser::RunResult Parse(const Bytes& log, uint8_t operation = 2) {
    EXPECT_TRUE(testing_support::WriteBytes(LogPath(), log));
    return logreader::ParseLogFile(task, LogPath(), WorkPath(), operation);
  }
  logreader::CLogParser& parser() { return *logreader::LogParserOf(task); }

  std::vector<engine::LogSummaryRecord> Records() {
    std::vector<engine::LogSummaryRecord> out;
    if (logreader::CLogParser* p = logreader::LogParserOf(task)) {
      EXPECT_TRUE(p->ForEachRecord([&](const engine::LogSummaryRecord& r) { out.push_back(r); }));
    }
    return out;
  }
  std::vector<uint32_t> TransactionIds() {
    std::vector<uint32_t> out;
    for (const auto& r : Records()) out.push_back(r.transactionId);
    return out;
  }
};

// A task over one real data file (file id 1) opened as the program opens it;
// without a file, a task with only a version.
struct RealTask {
  testing_support::TempDir dir;
  testing_support::StatusRecorder status;
  engine::CTaskContext task;
  bool opened = false;

  RealTask(const std::string& dataFile, int version) {
    task.SetNotify(&status);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings = engine::TaskSettings::Defaults();
    task.taskFolder = dir.path();
    task.InitTaskFiles();
    task.versionCode = version;
    if (dataFile.empty()) return;
    engine::DataFileEntry e;
    e.path = dataFile;
    e.fileId = 1;
    task.dataFiles.push_back(std::move(e));
    opened = task.OpenTask();
  }
};

}  // namespace log_fixture
