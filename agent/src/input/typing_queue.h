#pragma once
// The operator's text waiting to be typed. Typing a character never waits on the session's
// thread: one that needs a spare keycode which is not free yet stays queued, with the instant
// it may be tried again, and the session advances the queue when that comes.
//
// Every character is typed, in the order it came, however long it waits for a keycode: a text
// event arrives whole or, when it cannot, ends the session with an error, never with part of it
// lost. The queue is bounded: a text that would take it past MOST_PENDING characters is refused
// whole, and a character that no key and no spare keycode can give fails the typing.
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

  // Far more than an operator types or pastes at once (a page of text is a few thousand), and
  // little memory; what lies beyond it is a flood.
  static constexpr std::size_t MOST_PENDING = 32768;
  // How many characters one call types at most, so that a long queue of characters the map
  // holds cannot keep the session from its other work.
  static constexpr std::size_t MOST_PER_CALL = 64;

  // Queues the characters, all or none: false, with nothing queued, when they would take the
  // queue past MOST_PENDING.
  [[nodiscard]] bool add(std::span<const char32_t> characters, Clock::time_point now);

  // Types, in order, what can be typed at `now`, up to MOST_PER_CALL; stops at the first
  // character that must wait. Throws Error "remote text cannot be typed" when a character can
  // be typed neither now nor later; it and what follows stay queued.
  void type_due(const TypeCharacter& type, Clock::time_point now);

  // When type_due has work again: none while the queue is empty.
  std::optional<Clock::time_point> next_due() const;

  // Drops everything queued; returns how many.
  std::size_t clear();

  bool empty() const { return pending_.empty(); }

 private:
  std::deque<char32_t> pending_;
  Clock::time_point next_due_{};
};

}  // namespace lumanor::agent
