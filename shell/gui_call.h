// Synchronous calls from worker threads into the GUI thread.
//
// A worker that must have something done on the GUI thread (a status line
// shown, a control filled) hands a function to Call and blocks until the GUI
// thread has run it. Calls from all threads are run in the order in which
// they were queued. Called on the GUI thread itself, Call runs the function at
// once (a queued wait there would deadlock).
//
// Shutdown: Close() releases every caller still waiting, without running its
// function, and makes every later Call return false at once. The owner calls
// it before it joins its workers, so a worker blocked in a call can never
// keep the GUI thread waiting in the join.
//
// Threads: the object lives on the GUI thread; Call may be used from any
// thread; Close and the draining run on the GUI thread.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace shell {

class GuiCallQueue : public QObject {
  Q_OBJECT

 public:
  // Must be made on the GUI thread.
  explicit GuiCallQueue(QObject* parent = nullptr);
  ~GuiCallQueue() override;

  // Runs `fn` on the GUI thread and returns true once it has run; false when
  // the queue was closed before it ran (then it never runs).
  bool Call(const std::function<void()>& fn);
  void Close();
  bool closed() const;
  bool OnGuiThread() const;
  // Calls of other threads queued and not yet run.
  size_t waitingCalls() const;

 private:
  struct Pending {
    const std::function<void()>* fn = nullptr;
    bool finished = false;
    bool ran = false;
  };
  void Drain();

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<Pending*> queue_;  // waiting callers, oldest first
  bool closed_ = false;
};

}  // namespace shell
