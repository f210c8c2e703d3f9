// File-id detection: the file id recorded in the headers of plausible pages of
// a data file, found from samples of the file (its first two megabytes and its
// tail after the last whole megabyte), whatever the file's size.
#pragma once

#include <cstdint>
#include <string>

#include "engine/source_file.h"

namespace engine {

class CTaskContext;

// The largest file id of the plausible pages sampled from the file at `path`
// (one page with a higher id decides), or -1 when there is none; -1 also for
// a file that cannot be opened. A result of -1 sends the error line
// "检测文件ID失败" through the task; a block that cannot be read sends its
// own error line. `unreadable`, when given, is set to whether the file could
// not be opened or a read failed. The stop flag is not tested: at most three
// reads of at most 1 MB are made.
int32_t DetectFileId(CTaskContext& task, const std::string& path, bool* unreadable = nullptr);
// The same for a file already opened.
int32_t DetectFileId(CTaskContext& task, const SourceFile& file, bool* unreadable = nullptr);

// The file id under which a task takes a data file whose file-header page
// (page 0) gave `headerId` (0: it gave none), as the new-task dialog takes
// it: that id, and 1 for a primary file whose header page gave none (a
// primary file's id is 1).
uint32_t TaskFileId(uint16_t headerId, bool primary);

// The error line that says which file id the task takes for the data file
// at `path` (TaskFileId) and why, where its header page gave no id or the
// id the file's pages carry (DetectFileId's samples) is another; empty
// where the header's id stands and no page says otherwise. A file that
// cannot be read sends its own line.
std::string TakenFileIdLine(CTaskContext& task, const std::string& path, uint16_t headerId, bool primary);

}  // namespace engine
