/*
 * Gives one writer for each thread the hardware runs at once; KOLVEX_WRITERS can lower that number
 * but not raise it.
 */
#include "host/host.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace kolvex {

size_t writers_by_processors() {
  // hardware_concurrency returns 0 when it cannot tell.
  size_t count = std::max(1u, std::thread::hardware_concurrency());
  if (const char *most = std::getenv("KOLVEX_WRITERS"); most && std::atoi(most) > 0)
    count = std::min<size_t>(count, static_cast<size_t>(std::atoi(most)));
  return count;
}

} // namespace kolvex
