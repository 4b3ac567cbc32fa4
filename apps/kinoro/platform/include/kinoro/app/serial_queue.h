#pragma once
// A serial work queue: one thread of its own runs the queue's tasks one at a time, in the
// order they become due (submission order among tasks due together). Tasks may be
// delayed, cancelled before they start, or repeat at a fixed interval.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kinoro::app {

// A handle on one submitted task. Cancelling stops a task that has not started from
// running and stops a repeating task from running again; a running task is not
// interrupted.
class WorkItem {
 public:
  void cancel();
  bool cancelled() const;

 private:
  friend class SerialQueue;
  mutable std::mutex lock_;
  bool cancelled_ = false;
};

class SerialQueue {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // `label` names the thread (cut to the 15 bytes a thread name may have).
  explicit SerialQueue(std::string label);
  // Runs the tasks already due, drops the delayed and repeating ones and joins the thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  std::shared_ptr<WorkItem> async(Task task);
  std::shared_ptr<WorkItem> asyncAfter(std::chrono::milliseconds delay, Task task);
  // Runs `task` every `interval`, the first time one interval from now, until cancelled.
  std::shared_ptr<WorkItem> every(std::chrono::milliseconds interval, Task task);

  // Lowers the queue's thread by `steps` nice steps, before the tasks submitted after this
  // call run (thread_priority.h).
  void lowerPriority(int steps);

  // The name the queue's thread carries for `label`.
  static std::string threadName(const std::string& label);

 private:
  struct Entry {
    Clock::time_point due;
    std::uint64_t order;
    std::chrono::milliseconds interval;  // zero: runs once
    Task task;
    std::shared_ptr<WorkItem> item;
  };
  std::shared_ptr<WorkItem> submit(Clock::time_point due, std::chrono::milliseconds interval,
                                   Task task);
  void run();

  std::string label_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Entry> entries_;  // a heap ordered by (due, order)
  std::uint64_t nextOrder_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kinoro::app
