#pragma once
// The FFmpeg handles, as the export's files name them.

#include "ffmpeg_handles.h"

#include <pthread.h>

namespace kinoro::app::exporting {
using namespace ff;

// Names the calling thread `name` until the scope ends. The worker threads a codec starts
// while it opens take the name of the thread that opens it, so a per-thread profile of an
// export tells the decoder's and the encoder's workers from the caller's own thread.
class ThreadNamedDuring {
 public:
  explicit ThreadNamedDuring(const char* name) {
    named_ = pthread_getname_np(pthread_self(), previous_, sizeof previous_) == 0 &&
             pthread_setname_np(pthread_self(), name) == 0;
  }
  ~ThreadNamedDuring() {
    if (named_) pthread_setname_np(pthread_self(), previous_);
  }
  ThreadNamedDuring(const ThreadNamedDuring&) = delete;
  ThreadNamedDuring& operator=(const ThreadNamedDuring&) = delete;

 private:
  char previous_[16] = {};  // the system's longest thread name and its end
  bool named_ = false;
};

}  // namespace kinoro::app::exporting
