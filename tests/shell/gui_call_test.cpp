/*
 * Checks GuiCallQueue, which runs a callable on the GUI thread. A call made on the GUI thread runs
 * at once. A call made from a worker blocks until the GUI thread's event loop runs it, and then
 * returns true. After Close, Call returns false without running the callable, and Close also
 * releases a worker that is already waiting. The tests poll waitingCalls so that they act only
 * once a worker's call is queued.
 */
#include "shell/gui_call.h"

#include <atomic>
#include <thread>

#include "shell_fixture.h"

namespace {

TEST(GuiCallQueueTest, OnTheGuiThreadRunsAtOnce) {
  shell_test::App();
  shell::GuiCallQueue queue;
  int runs = 0;
  // Call made on the GUI thread has already run the lambda when it returns, so runs is 1 with no
  // event pumping.
  EXPECT_TRUE(queue.Call([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

TEST(GuiCallQueueTest, WorkerCallRunsOnTheGuiThread) {
  shell_test::App();
  shell::GuiCallQueue queue;
  std::thread::id ranOn;
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread worker([&] {
    result = queue.Call([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  // The worker stays blocked inside Call until this thread pumps events, so joining before pumping
  // would never return.
  ASSERT_TRUE(shell_test::PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(result);
  // The callable ran on this test's thread, the GUI thread, not on the worker.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(GuiCallQueueTest, AfterCloseNothingRuns) {
  shell_test::App();
  shell::GuiCallQueue queue;
  queue.Close();
  int runs = 0;
  EXPECT_FALSE(queue.Call([&] { ++runs; }));
  bool workerResult = true;
  std::thread worker([&] { workerResult = queue.Call([&] { ++runs; }); });
  worker.join();  // returns without the GUI thread's help
  EXPECT_FALSE(workerResult);
  // Flushing posted events would run any call that had been queued despite Close, so runs staying
  // 0 proves nothing was queued.
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 0);
}

TEST(GuiCallQueueTest, CloseReleasesAWaitingCallWithoutRunningIt) {
  shell_test::App();
  shell::GuiCallQueue queue;
  std::atomic<int> runs{0};
  bool result = true;
  std::thread worker([&] { result = queue.Call([&] { ++runs; }); });
  while (queue.waitingCalls() == 0) std::this_thread::yield();
  queue.Close();
  worker.join();  // released without the event loop
  EXPECT_FALSE(result);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(queue.waitingCalls(), 0u);
}

// A GUI-thread call made while a worker's call waits runs after it, so the
// order in which calls were made holds across threads.
TEST(GuiCallQueueTest, GuiThreadCallRunsAfterAWaitingWorkerCall) {
  shell_test::App();
  shell::GuiCallQueue queue;
  std::vector<int> order;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    queue.Call([&] { order.push_back(1); });
    returned = true;
  });
  while (queue.waitingCalls() == 0) std::this_thread::yield();
  queue.Call([&] { order.push_back(2); });
  ASSERT_TRUE(shell_test::PumpUntil([&] { return returned.load(); }));
  worker.join();
  // Exactly two entries, first the worker's 1 and then the GUI thread's 2.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 2);
}

}  // namespace
