// Shared pieces of the row-extraction tests: a task over one written data
// file, column definitions, and access to a row's values.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/catalog.h"
#include "engine/row.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace engine::row_test {

using testing_support::Bytes;

// A column: hid, xtype, length, offset (>= 0 fixed, -k k-th variable).
inline ColumnInfo Col(uint32_t hid, uint8_t xtype, uint16_t length, int16_t offset) {
  ColumnInfo c;
  c.hid = hid;
  c.cid = hid;
  c.xtype = xtype;
  c.length = length;
  c.offset = offset;
  c.type = TypeNameBytes(xtype);
  if (c.type.empty()) c.type = testing_support::Utf16("udt");
  return c;
}

inline ObjectInfo Table(std::vector<ColumnInfo> columns) {
  ObjectInfo o;
  o.objectId = 100;
  o.type = kUserTable;
  o.name = testing_support::Utf16("t");
  o.columns = std::move(columns);
  return o;
}

inline Bytes ValueBytes(const Row& row, size_t i) {
  auto b = row.Bytes(row.values.at(i));
  return Bytes(b.begin(), b.end());
}

// A task whose data file (file id 1) holds the given pages.
class TaskWithFile {
 public:
  explicit TaskWithFile(const std::map<uint32_t, Page>& pages, uint32_t pageCount = 0, uint16_t fileId = 1) {
    uint32_t count = pageCount;
    for (const auto& [no, page] : pages) count = std::max(count, no + 1);
    path_ = dir_.File("data.mdf");
    EXPECT_TRUE(testing_support::WriteDataFile(path_, pages, count));
    DataFileEntry e;
    EXPECT_EQ(e.file.OpenRead(path_), 0);
    e.open = true;
    e.fileId = fileId;
    e.path = path_;
    e.size = e.file.Length();
    task.dataFiles.push_back(std::move(e));
    task.SetNotify(&status);
    task.settings.dataPagesPerBatch = 0;
  }
  const std::string& path() const { return path_; }

  testing_support::TempDir dir_;
  std::string path_;
  testing_support::StatusRecorder status;
  CTaskContext task;
};

}  // namespace engine::row_test
