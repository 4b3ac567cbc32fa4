/*
 * Runs tasks one at a time on a thread the queue owns, by due time and then by order of
 * submission. Every kind of submission ends in submit, which pushes an entry on a heap under lock_
 * and wakes the thread; run waits for the earliest entry to fall due and calls its task with the
 * lock released. The caller and the entry share a WorkItem, whose flag calls the task off.
 */
#include "kinoro/app/serial_queue.h"

#include "kinoro/app/thread_priority.h"

#include <pthread.h>

#include <algorithm>

namespace kinoro::app {

// Only sets the flag: the entry stays in the heap until it is due and is dropped then, and a task
// already running is not interrupted.
void WorkItem::cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  cancelled_ = true;
}

bool WorkItem::cancelled() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cancelled_;
}

namespace {
// std heap functions keep the largest on top; the earliest entry must be on top.
template <class E>
bool later(const E& a, const E& b) {
  if (a.due != b.due) return a.due > b.due;
  return a.order > b.order;
}
}  // namespace

// Linux takes thread names of at most 15 bytes plus the ending zero and refuses longer ones.
std::string SerialQueue::threadName(const std::string& label) { return label.substr(0, 15); }

// Sent through the queue because the change applies to the thread that makes it; tasks ahead of it
// still run at the old priority.
void SerialQueue::lowerPriority(int steps) {
  async([steps] { lowerThisThread(steps); });
}

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), threadName(label_).c_str());
    run();
  });
}

// Waits for the running task and those already due. A task must not destroy its own queue, since a
// thread cannot join itself.
SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::shared_ptr<WorkItem> SerialQueue::async(Task task) {
  return submit(Clock::now(), std::chrono::milliseconds(0), std::move(task));
}

std::shared_ptr<WorkItem> SerialQueue::asyncAfter(std::chrono::milliseconds delay, Task task) {
  return submit(Clock::now() + std::max(delay, std::chrono::milliseconds(0)),
                std::chrono::milliseconds(0), std::move(task));
}

std::shared_ptr<WorkItem> SerialQueue::every(std::chrono::milliseconds interval, Task task) {
  // At least 1 ms, because an interval of 0 marks an entry that runs once.
  interval = std::max(interval, std::chrono::milliseconds(1));
  return submit(Clock::now() + interval, interval, std::move(task));
}

std::shared_ptr<WorkItem> SerialQueue::submit(Clock::time_point due,
                                              std::chrono::milliseconds interval, Task task) {
  auto item = std::make_shared<WorkItem>();
  {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back(Entry{due, nextOrder_++, interval, std::move(task), item});
    std::push_heap(entries_.begin(), entries_.end(), later<Entry>);
  }
  wake_.notify_all();
  return item;
}

void SerialQueue::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (entries_.empty()) {
      if (stopping_) return;
      wake_.wait(hold);
      continue;
    }
    // A copy: the wait reads the deadline again after waking, when a submission made
    // meanwhile may have moved the entries.
    const Clock::time_point due = entries_.front().due;
    const auto now = Clock::now();
    if (due > now) {
      // On stopping, tasks not yet due are dropped.
      if (stopping_) return;
      wake_.wait_until(hold, due);
      continue;
    }
    std::pop_heap(entries_.begin(), entries_.end(), later<Entry>);
    Entry entry = std::move(entries_.back());
    entries_.pop_back();
    if (entry.item->cancelled()) continue;
    // Released so that the task can submit to this queue, and other threads can too while it runs.
    hold.unlock();
    entry.task();
    hold.lock();
    if (entry.interval.count() > 0 && !stopping_ && !entry.item->cancelled()) {
      // Counted from the last due time, not from now, so the timer does not drift. With a 10 ms
      // interval, a run due at 100 that ends at 135 is followed by those due at 110, 120 and 130
      // without a wait.
      entry.due += entry.interval;
      // A new number puts the repeat behind entries already waiting for the same time.
      entry.order = nextOrder_++;
      entries_.push_back(std::move(entry));
      std::push_heap(entries_.begin(), entries_.end(), later<Entry>);
    }
  }
}

}  // namespace kinoro::app
