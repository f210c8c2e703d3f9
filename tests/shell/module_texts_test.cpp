// The view reaches the module texts through two calls that switch on
// whether the task context offers them; both ways are checked here with
// stand-in contexts.
#include <gtest/gtest.h>

#include "shell/module_texts.h"

namespace {

struct WithTexts {
  int loads = 0;
  void LoadModuleTexts() { ++loads; }
  std::string ReadModuleText(int64_t key) { return "text at " + std::to_string(key); }
};

struct WithoutTexts {};

TEST(ModuleTextCallsTest, UseTheContextsCallsWhenItHasThem) {
  WithTexts task;
  EXPECT_TRUE(shell::LoadTaskModuleTexts(task));
  EXPECT_EQ(task.loads, 1);
  EXPECT_EQ(shell::ReadTaskModuleText(task, 24), std::optional<std::string>("text at 24"));
}

TEST(ModuleTextCallsTest, ReportNoTextsWithoutThem) {
  WithoutTexts task;
  EXPECT_FALSE(shell::LoadTaskModuleTexts(task));
  EXPECT_EQ(shell::ReadTaskModuleText(task, 24), std::nullopt);
}

}  // namespace
