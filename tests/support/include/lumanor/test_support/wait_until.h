#pragma once
// Waiting for something a test cannot be told about directly: another process's output, a file,
// a counter another thread raises. Each poll takes the condition's own locks.

#include <chrono>
#include <functional>

namespace lumanor::test_support {

// Polls `condition` every `every` until it holds (true) or `limit` passes (false); the condition
// is asked once more at the limit, so a slow machine that oversleeps still sees it.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15),
                std::chrono::milliseconds every = std::chrono::milliseconds(100));

}  // namespace lumanor::test_support
