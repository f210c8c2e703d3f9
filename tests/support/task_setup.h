// A task prepared the way the new-task dialog leaves it, for tests.
#pragma once

#include <string>

#include "engine/status.h"
#include "engine/task_context.h"

namespace testing_support {

// Prepares `task` for one data file (file id 1) of `version` with its work
// files in `folder`, the default settings and `sink` as its status channel;
// the caller gives it an engine factory and opens it.
inline void PrepareTask(engine::CTaskContext& task, engine::StatusSink& sink, const std::string& folder,
                        const std::string& dataFile, int version) {
  task.SetNotify(&sink);
  task.settings = engine::TaskSettings::Defaults();
  task.taskFolder = folder;
  task.InitTaskFiles();
  engine::DataFileEntry e;
  e.path = dataFile;
  e.fileId = 1;
  task.dataFiles.push_back(std::move(e));
  task.versionCode = version;
}

}  // namespace testing_support
