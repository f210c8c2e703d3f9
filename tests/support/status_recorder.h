// A status sink that records every line, for tests.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/status.h"

namespace testing_support {

class StatusRecorder : public engine::StatusSink {
 public:
  // Runs on the sending thread for every line before it is recorded, the way
  // a user acts on a line the window shows (a stop raised on a line).
  std::function<void(const engine::TaskStatus&)> onLine;

  void Send(engine::TaskStatus status) override {
    if (onLine) onLine(status);
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(status));
  }
  std::vector<engine::TaskStatus> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> Texts(engine::TaskStatusCode code) const {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.code == code) out.push_back(l.text);
    return out;
  }
  std::vector<std::string> Errors() const { return Texts(engine::TaskStatusCode::Error); }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<engine::TaskStatus> lines_;
};

}  // namespace testing_support
