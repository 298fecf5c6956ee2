#pragma once
// Whether a send is stalling: a count of what it got out (bytes written, bytes the stack took)
// that has not moved for the limit. A slow peer moves it now and then; one that reads nothing
// does not. Fed by whoever watches the send, every look_every(); one watcher, one thread.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace lumanor::client_core {

class StallClock {
 public:
  using Clock = std::chrono::steady_clock;

  StallClock(std::uint64_t count, std::chrono::milliseconds limit)
      : limit_(limit), count_(count), moved_(Clock::now()) {}

  // True once `count` has stood still for the limit.
  bool stalled(std::uint64_t count) {
    const auto now = Clock::now();
    if (count != count_) {
      count_ = count;
      moved_ = now;
    }
    return now - moved_ >= limit_;
  }

  // Often enough to notice a stall soon after the limit, rarely enough to cost nothing.
  std::chrono::milliseconds look_every() const {
    return std::clamp<std::chrono::milliseconds>(limit_ / 4, std::chrono::milliseconds(10), std::chrono::seconds(1));
  }

 private:
  std::chrono::milliseconds limit_;
  std::uint64_t count_;
  Clock::time_point moved_;
};

}  // namespace lumanor::client_core
