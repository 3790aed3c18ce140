// Closing descriptors away from the thread that is done with them.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace kolvex {

/// Closes descriptors on a thread of its own, started with the first: the
/// last close of a file that a rename replaced frees that file, which costs
/// about as much as writing a small one, and the thread that renames need
/// not wait for it. Past `most` given and not closed yet, or where no thread
/// can be started, the caller closes them itself. Every descriptor given is
/// closed once drain() returns, and when the object goes.
class Closer {
public:
  explicit Closer(size_t most) : most_(most), batch_(std::max<size_t>(most / 2, 1)) {}
  Closer(const Closer &) = delete;
  Closer &operator=(const Closer &) = delete;
  ~Closer();

  /// Closes `fd`, now or soon.
  void close(int fd);
  /// Returns once every descriptor given before is closed.
  void drain();

private:
  void work();

  // The thread wakes for this many at once: waking it costs more than a
  // close, and takes a while.
  const size_t most_, batch_;
  std::mutex mutex_;
  std::condition_variable work_, drained_;
  std::vector<int> waiting_;
  size_t closing_ = 0; // taken by the thread, not closed yet
  size_t drains_ = 0;  // drain() calls waiting
  bool started_ = false, stopping_ = false;
  std::thread thread_;
};

} // namespace kolvex
