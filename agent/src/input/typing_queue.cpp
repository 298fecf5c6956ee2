/*
 * Keeps the characters waiting to be typed in a deque and types them through a supplied callback,
 * along with the instant when typing should next be tried. add appends whole texts within
 * MOST_PENDING. type_due removes each typed character from the front, stops on a wait and throws
 * on an impossible character. next_due reports that instant only while something waits.
 */
#include "input/typing_queue.h"

#include <cstdio>

#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

std::string code_point_name(char32_t character) {
  char name[16];
  // "U+" plus at most six hex digits fits the 16-byte buffer; 0x1F600 gives U+1F600.
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

}  // namespace

bool TypingQueue::add(std::span<const char32_t> characters, Clock::time_point now) {
  // The limit is checked against the remaining room, which cannot underflow because pending_ stays
  // within MOST_PENDING. With 32760 waiting, there is room for 8.
  if (characters.size() > MOST_PENDING - pending_.size()) return false;
  if (pending_.empty()) next_due_ = now;  // nothing was waiting: try at once
  pending_.insert(pending_.end(), characters.begin(), characters.end());
  return true;
}

void TypingQueue::type_due(const TypeCharacter& type, Clock::time_point now) {
  // Reset to now, so a pass that stops at MOST_PER_CALL leaves the queue due at once.
  next_due_ = now;
  for (std::size_t typed = 0; !pending_.empty() && typed < MOST_PER_CALL; ++typed) {
    const platform::Typing attempt = type(pending_.front(), now);
    switch (attempt.outcome) {
      case platform::Typing::Outcome::typed:
        pending_.pop_front();
        break;
      case platform::Typing::Outcome::wait:
        next_due_ = attempt.retry_at;
        return;
      case platform::Typing::Outcome::impossible:
        throw Error("remote text cannot be typed",
                    {"no key of the keyboard map gives " + code_point_name(pending_.front()) +
                     " and the map has no spare keycode to lend"});
    }
  }
}

std::optional<TypingQueue::Clock::time_point> TypingQueue::next_due() const {
  if (pending_.empty()) return std::nullopt;
  return next_due_;
}

std::size_t TypingQueue::clear() {
  const std::size_t dropped = pending_.size();
  pending_.clear();
  return dropped;
}

}  // namespace lumanor::agent
