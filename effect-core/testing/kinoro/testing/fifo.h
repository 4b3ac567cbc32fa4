#pragma once
// A named pipe that no one writes, as a user's file can be, and a bounded wait for code
// that must refuse it instead of waiting on it: a test of that fails, it does not hang.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace kinoro::testing {

class Fifo {
 public:
  // Generous: code that waits on the pipe never returns by itself.
  static constexpr std::chrono::seconds kDeadline{10};

  explicit Fifo(std::string path) : path_(std::move(path)) {
    made_ = mkfifo(path_.c_str(), 0600) == 0;
  }
  ~Fifo() { unlink(path_.c_str()); }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }

  // Runs `work` on a thread of its own; true when it returned within the deadline. When it
  // did not, the pipe gets a writer that closes at once, so a reader waiting in it reaches
  // its end and the work returns; the answer is then false.
  template <class Work>
  bool returnsInTime(Work work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread runner([&] {
      work();
      done.set_value();
    });
    const bool inTime = finished.wait_for(kDeadline) == std::future_status::ready;
    if (!inTime) release(finished);
    runner.join();
    return inTime;
  }

 private:
  // Opening for writing without waiting succeeds only while a reader has the pipe open.
  void release(std::future<void>& finished) const {
    while (finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  }

  std::string path_;
  bool made_ = false;
};

}  // namespace kinoro::testing
