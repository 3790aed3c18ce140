/*
 * Queues descriptors under mutex_ for one worker thread, which swaps the whole queue out and
 * closes it unlocked, so callers can queue more meanwhile. closing_ still counts that batch, for
 * drain() and the limit.
 */
#include "host/linux/closer.h"

#include <system_error>
#include <unistd.h>

namespace kolvex {

Closer::~Closer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (thread_.joinable())
    thread_.join();
}

void Closer::close(int fd) {
  {
    std::lock_guard lock(mutex_);
    if (!started_ && most_ > 0) {
      started_ = true;
      try {
        thread_ = std::thread([this] { work(); });
      } catch (const std::system_error &) { // no threads left: closed here
      }
    }
    // With most_ 4 and two being closed, two more may queue; the next is closed by its caller.
    if (thread_.joinable() && waiting_.size() + closing_ < most_) {
      waiting_.push_back(fd);
      // One wake-up per batch is enough: work() tests the size again before it sleeps.
      if (waiting_.size() == batch_)
        work_.notify_one();
      return;
    }
  }
  ::close(fd);
}

void Closer::drain() {
  std::unique_lock lock(mutex_);
  if (waiting_.empty() && closing_ == 0)
    return;
  ++drains_;
  work_.notify_one();
  drained_.wait(lock, [&] { return waiting_.empty() && closing_ == 0; });
  --drains_;
}

void Closer::work() {
  std::vector<int> taken;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] {
      return stopping_ || waiting_.size() >= batch_ || (drains_ > 0 && !waiting_.empty());
    });
    // Stopping ends the loop only here, after whatever was still queued is closed.
    if (waiting_.empty())
      return; // stopping
    taken.swap(waiting_);
    closing_ = taken.size();
    lock.unlock();
    for (int fd : taken)
      ::close(fd);
    taken.clear();
    lock.lock();
    closing_ = 0;
    if (waiting_.empty())
      drained_.notify_all();
  }
}

} // namespace kolvex
