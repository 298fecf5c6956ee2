/*
 * Polls a condition every `every` until it holds or `limit` has passed.
 */
#include "lumanor/test_support/wait_until.h"

#include <thread>

namespace lumanor::test_support {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Lateness is noted before the check, so the condition is always tried once more after the
    // deadline.
    const bool late = std::chrono::steady_clock::now() > deadline;
    if (condition()) return true;
    if (late) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace lumanor::test_support
