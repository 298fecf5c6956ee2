// Test support: counts what a process holds, for tests that look for leaks of threads
// (/proc/self/task) or descriptors (/proc/self/fd). A dropped connection gives its thread and
// sockets back in the background, so leak checks wait for the count to settle.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <utility>

#include "lumanor/test_support/wait_until.h"

namespace lumanor::datachannel::test_support {

inline std::size_t count_entries(const char* directory) {
  std::size_t count = 0;
  if (DIR* dir = opendir(directory)) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// The count once background work has ended: the same in two readings a while apart.
inline std::size_t stable_count(const char* directory) {
  std::size_t count = count_entries(directory);
  lumanor::test_support::wait_until(
      [&] {
        const std::size_t previous = std::exchange(count, count_entries(directory));
        return previous == count;
      },
      lumanor::test_support::HANG_LIMIT, std::chrono::milliseconds(300));
  return count;
}

// Waits, within a generous limit, until the directory holds no more than `ceiling` entries;
// returns the last count.
inline std::size_t settled_count(const char* directory, std::size_t ceiling) {
  std::size_t count = 0;
  lumanor::test_support::wait_until([&] { return (count = count_entries(directory)) <= ceiling; },
                                    lumanor::test_support::HANG_LIMIT, std::chrono::milliseconds(20));
  return count;
}

}  // namespace lumanor::datachannel::test_support
