// A request to stop work under way, and what a read that it stopped throws.
#pragma once

#include <atomic>
#include <exception>

namespace kolvex {

/// A request to stop a run before its next include file, or a read of a
/// list file within a moment. Setting it is one lock-free store: safe from a
/// signal handler, another thread, a button or a callback.
class Cancel {
public:
  void set() noexcept { requested_.store(true); }
  /// Takes the request back, for the next run.
  void clear() noexcept { requested_.store(false); }
  bool requested() const noexcept { return requested_.load(); }

private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> requested_{false};
};

/// Thrown by a read that a Cancel stopped: nothing failed, nothing was read.
class Cancelled : public std::exception {
public:
  const char *what() const noexcept override { return "cancelled"; }
};

} // namespace kolvex
