#pragma once
// Waiting for something a test cannot be told about directly: another process's output, a file,
// a counter another thread raises. Each poll takes the condition's own locks.

#include <chrono>
#include <functional>

namespace lumanor::test_support {

// How long a test waits for a sign that should come before it takes the silence for a hang. It
// ends a hang and times nothing: a machine at three times its cores' load, a sanitizer build or
// a child that starts a browser all stay well inside it, and a passing test never waits it out.
inline constexpr std::chrono::seconds HANG_LIMIT{60};

// Polls `condition` every `every` until it holds (true) or `limit` passes (false); the condition
// is asked once more at the limit, so a slow machine that oversleeps still sees it.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = HANG_LIMIT,
                std::chrono::milliseconds every = std::chrono::milliseconds(100));

}  // namespace lumanor::test_support
