/*
 * Implements the blocking worker-to-GUI call queue. Each worker call lives as a Pending on the
 * caller's own stack; its address is queued under the mutex, and a queued Drain on the GUI thread
 * runs entries oldest first and signals the shared condition variable. Close marks every queued
 * entry finished without running it, which releases waiting workers.
 */
#include "shell/gui_call.h"

#include <QThread>

namespace shell {

GuiCallQueue::GuiCallQueue(QObject* parent) : QObject(parent) {}

GuiCallQueue::~GuiCallQueue() { Close(); }

// thread() is the thread that created the object, so creation on the GUI thread is what makes this
// test mean the GUI thread.
bool GuiCallQueue::OnGuiThread() const { return QThread::currentThread() == thread(); }

bool GuiCallQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

size_t GuiCallQueue::waitingCalls() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool GuiCallQueue::Call(const std::function<void()>& fn) {
  if (OnGuiThread()) {
    if (closed()) return false;
    // Earlier calls of workers still waiting in the queue come first.
    Drain();
    fn();
    return true;
  }
  Pending pending;
  // Only the address of fn is stored; Call does not return until the entry is marked finished.
  pending.fn = &fn;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(&pending);
  }
  // One Drain is posted per call; a Drain that finds the queue already emptied by an earlier one
  // returns at once.
  QMetaObject::invokeMethod(this, &GuiCallQueue::Drain, Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  // The wait is on finished, not ran, so a Close releases it with ran still false and Call returns
  // false.
  finished_.wait(lock, [&] { return pending.finished; });
  return pending.ran;
}

void GuiCallQueue::Drain() {
  for (;;) {
    Pending* pending = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || closed_) return;
      pending = queue_.front();
      queue_.pop_front();
    }
    (*pending->fn)();
    {
      std::lock_guard lock(mutex_);
      pending->ran = true;
      pending->finished = true;
    }
    // `pending` may be gone from here on: its caller has been released.
    finished_.notify_all();
  }
}

void GuiCallQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (Pending* p : queue_) p->finished = true;
    queue_.clear();
  }
  finished_.notify_all();
}

}  // namespace shell
