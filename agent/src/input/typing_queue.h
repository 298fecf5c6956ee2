#pragma once
// The operator's text waiting to be typed. Typing a character never waits on the session's
// thread: one that needs a spare keycode which is not free yet stays queued, with the instant
// it may be tried again, and the session advances the queue when that comes.
//
// Characters are typed in the order they came. What cannot be typed within GIVE_UP_AFTER of its
// arrival is dropped rather than typed late, so a flood of text costs bounded time and memory.
// One per session, owned by the session's input; not thread-safe.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <span>

#include "lumanor/platform/input_injector.h"

namespace lumanor::agent {

// Types one character at the given instant, or says why not (platform::InputInjector's
// type_character).
using TypeCharacter = std::function<platform::Typing(char32_t, std::chrono::steady_clock::time_point)>;

class TypingQueue {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds GIVE_UP_AFTER{2};
  static constexpr std::size_t MOST_PENDING = 1024;  // 16 full text events
  // How many characters one call types at most, so that a long queue of characters the map
  // holds cannot keep the session from its other work.
  static constexpr std::size_t MOST_PER_CALL = 64;

  // Queues the characters received at `now`. Returns how many were dropped because the queue
  // was full.
  std::size_t add(std::span<const char32_t> characters, Clock::time_point now);

  // Types, in order, what can be typed at `now`, up to MOST_PER_CALL; stops at the first
  // character that must wait. Drops a character that arrived more than GIVE_UP_AFTER ago, that
  // could be typed only later than that, or that cannot be typed at all. Returns how many were
  // dropped.
  std::size_t type_due(const TypeCharacter& type, Clock::time_point now);

  // When type_due has work again: none while the queue is empty.
  std::optional<Clock::time_point> next_due() const;

  // Drops everything queued; returns how many.
  std::size_t clear();

  bool empty() const { return pending_.empty(); }

 private:
  struct Pending {
    char32_t character;
    Clock::time_point arrived;
  };

  std::deque<Pending> pending_;
  Clock::time_point next_due_{};
};

}  // namespace lumanor::agent
