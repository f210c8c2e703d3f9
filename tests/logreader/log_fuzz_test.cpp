// A bounded fuzz run of the log parser: built logs and the real logs with
// bytes changed at keyed random places. Every run must end (no crash, no
// hang under the sanitizers), and what it wrote must make sense: every record
// lies inside the log and names a table of the parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "log_fixture.h"
#include "support/log_builder.h"

namespace {

using namespace log_fixture;
using testing_support::LogBuilder;

// The check on logOffset comes first, so logLength - logOffset on the next line cannot wrap. The
// reference must resolve in the parser's own table list, and only operations 2 and 3, the insert
// and delete codes of the parser tests, may appear.
void ExpectSaneRecords(Fixture& f, uint64_t logLength) {
  const auto records = f.Records();
  for (const engine::LogSummaryRecord& r : records) {
    ASSERT_LE(r.logOffset, logLength);
    ASSERT_LE(r.recordLength, logLength - r.logOffset);
    ASSERT_NE(f.parser().TableObject(r.tableRef), nullptr);
    ASSERT_TRUE(r.operation == 2 || r.operation == 3);
  }
}

// Changes `count` bytes: half of them inside the given hot spots (headers,
// records), the others anywhere.
void Mutate(Bytes& log, std::mt19937_64& random, const std::vector<std::pair<uint64_t, uint64_t>>& hotSpots,
            int count) {
  for (int i = 0; i < count; ++i) {
    uint64_t at;
    // Half of the picks land in a hot spot chosen at random; std::max keeps the modulo of a
    // zero-length spot from dividing by zero.
    if (!hotSpots.empty() && random() % 2 == 0) {
      const auto& [start, length] = hotSpots[random() % hotSpots.size()];
      at = start + random() % std::max<uint64_t>(length, 1);
    } else {
      at = random() % log.size();
    }
    // A hot spot can reach past the log, for example a record's length on a short log, so such a
    // pick is dropped and fewer than count bytes may change.
    if (at >= log.size()) continue;
    // The four kinds of change are zero, 0xFF, one flipped bit, and a random byte.
    switch (random() % 4) {
      case 0: log[at] = 0; break;
      case 1: log[at] = 0xFF; break;
      case 2: log[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      default: log[at] = static_cast<uint8_t>(random()); break;
    }
  }
}

TEST(LogFuzzTest, BuiltLogsWithChangedBytes) {
  // A fixed seed changes the same bytes on every run, so a failing round repeats.
  std::mt19937_64 random(0x10C5EED);
  for (auto kind : {LogLayoutKind::k2000, LogLayoutKind::kLater}) {
    LogBuilder b(kind);
    // The 2000 layout logs rows by object id and the later one by rowset id, so the same tables
    // are named by different keys.
    b.Vlf(32768, 3).Block({LogBeginRecord(kind, 1, 5), LogRowRecord(kind, 2, 2, 1, 9, 1, kind == LogLayoutKind::k2000 ? kTableA : kRowsetA, DataRow(300))});
    b.Block({LogRowRecord(kind, 3, 0x13, 1, 9, 1, kind == LogLayoutKind::k2000 ? kTableB : kRowsetB, DataRow(20)),
             LogCommitRecord(kind, 1, 6)}, 2048);
    // The second VLF is built with the flag 0x80 that the parser tests use for a VLF of the other
    // parity.
    b.Vlf(16384, 4, 0x80).Block({LogRowRecord(kind, 2, 1, 2, 9, 1, kind == LogLayoutKind::k2000 ? kTableB : kRowsetB, DataRow(8))});
    const Bytes clean = b.Build();
    // The hot spots are the first 0x20 bytes of each VLF header, the 8-byte head of each block,
    // 0x50 bytes of two row records, and the last 8 bytes of block 0.
    const std::vector<std::pair<uint64_t, uint64_t>> hot = {
        {b.VlfStart(0), 0x20}, {b.VlfStart(1), 0x20}, {b.BlockStart(0), 8},  {b.BlockStart(1), 8},
        {b.BlockStart(2), 8},  {b.RecordStart(0, 1), 0x50}, {b.RecordStart(1, 0), 0x50},
        {b.BlockStart(0) + b.BlockLength(0) - 8, 8}};
    Fixture f(kind);  // each parse replaces the last one's parser
    for (int round = 0; round < 100; ++round) {
      SCOPED_TRACE(round);
      Bytes log = clean;
      Mutate(log, random, hot, 1 + static_cast<int>(random() % 6));
      // One round in eight also cuts the log to a random length, possibly zero bytes.
      if (random() % 8 == 0) log.resize(random() % log.size());
      // The result is not checked; a damaged log may fail or parse partly, and only the sanity of
      // what was written counts.
      f.Parse(log);
      ExpectSaneRecords(f, log.size());
    }
  }
}

TEST(LogFuzzTest, RandomBytesAndADataFileAreNoLogs) {
  std::mt19937_64 random(0xB17E5);
  // Random bytes of any size fail with exactly one error, including an empty log and logs long
  // enough to be read.
  for (size_t size : {size_t{0}, size_t{100}, size_t{16384}, size_t{65536}}) {
    Bytes log(size);
    for (auto& b : log) b = static_cast<uint8_t>(random());
    Fixture f(LogLayoutKind::kLater);
    EXPECT_EQ(f.Parse(log), logreader::CLogParser::RunResult::Failed);
    EXPECT_EQ(f.status.Errors().size(), 1u);
  }
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  Fixture f(LogLayoutKind::kLater);
  // A data file passed as the log fails too, and its one error names the VLF.
  EXPECT_EQ(logreader::ParseLogFile(f.task, root + "/sql2014-pubs/Pubs.mdf", f.WorkPath(), 2),
            logreader::CLogParser::RunResult::Failed);
  ASSERT_EQ(f.status.Errors().size(), 1u);
  EXPECT_NE(f.status.Errors()[0].find("VLF"), std::string::npos);
}

TEST(LogFuzzTest, RealLogsWithChangedBytes) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  std::mt19937_64 random(0x2EA1);
  struct RealLog {
    const char* name;
    LogLayoutKind kind;
    std::vector<std::pair<uint32_t, uint64_t>> tables;  // object id, rowset id
  };
  const RealLog logs[] = {
      {"/sql2000-pubs/PUBS_LOG.LDF", LogLayoutKind::k2000, {{213575799, 0}, {1977058079, 0}, {405576483, 0}}},
      {"/logs/sql2019-master.ldf", LogLayoutKind::kLater, {{60, 0x00010000003C0000}, {74, 0x00010000004A0000}}},
  };
  for (const RealLog& real : logs) {
    const Bytes clean = testing_support::ReadBytes(root + real.name);
    ASSERT_FALSE(clean.empty());
    auto addTables = [&](Fixture& f) {
      for (auto [id, rowset] : real.tables) f.task.objects.push_back(Table(id, engine::kUserTable, rowset, "t"));
    };
    // Hot spots: the VLF headers and the records of a clean parse.
    std::vector<std::pair<uint64_t, uint64_t>> hot;
    // VLF headers are looked for at every multiple of 8192 from 8192 on, by the signature byte
    // 0xAB that ParseVlfHeader requires.
    for (uint64_t at = 8192; at + 0x20 < clean.size(); at += 8192)
      if (clean[at] == 0xAB) hot.push_back({at, 0x20});
    {
      Fixture f(real.kind);
      addTables(f);
      ASSERT_EQ(f.Parse(clean), logreader::CLogParser::RunResult::Done);
      const auto records = f.Records();
      // More than 100 records make the step records.size() / 50 at least 2, so about 50 records
      // are picked; 255 records, for example, give a step of 5 and 51 spots.
      ASSERT_GT(records.size(), 100u);
      for (size_t i = 0; i < records.size(); i += records.size() / 50)
        hot.push_back({records[i].logOffset, records[i].recordLength});
    }
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(std::string(real.name) + " round " + std::to_string(round));
      Bytes log = clean;
      // The real logs are larger, so each round changes 20 to 219 bytes.
      Mutate(log, random, hot, 20 + static_cast<int>(random() % 200));
      // Each round gets a new fixture with the same added tables, so the run parses against the
      // catalog of the clean parse.
      Fixture f(real.kind);
      addTables(f);
      f.Parse(log);
      ExpectSaneRecords(f, log.size());
    }
  }
}

}  // namespace
