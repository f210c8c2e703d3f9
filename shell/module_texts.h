// The view's calls of the task context's module texts (stored while a task is
// opened, read back when a module is selected). They are made through these
// two functions so that the view builds whether or not the context offers
// the module-text calls yet: without them, no texts are stored and reading
// one reports that module texts are not available.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

namespace shell {

template <typename Task>
concept TaskWithModuleTexts = requires(Task& task, int64_t key) {
  task.LoadModuleTexts();
  { task.ReadModuleText(key) } -> std::convertible_to<std::string>;
};

// Stores the module texts of the opened task; false when the context has no
// module texts.
template <typename Task>
bool LoadTaskModuleTexts(Task& task) {
  if constexpr (TaskWithModuleTexts<Task>) {
    task.LoadModuleTexts();
    return true;
  } else {
    return false;
  }
}

// The text stored at `key`; none when the context has no module texts.
template <typename Task>
std::optional<std::string> ReadTaskModuleText(Task& task, int64_t key) {
  if constexpr (TaskWithModuleTexts<Task>) {
    return std::string(task.ReadModuleText(key));
  } else {
    (void)task;
    (void)key;
    return std::nullopt;
  }
}

}  // namespace shell
