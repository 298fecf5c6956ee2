#include "input/typing_queue.h"

#include <algorithm>

namespace lumanor::agent {

std::size_t TypingQueue::add(std::span<const char32_t> characters, Clock::time_point now) {
  const std::size_t room = MOST_PENDING - pending_.size();
  const std::size_t taken = std::min(room, characters.size());
  for (const char32_t character : characters.first(taken)) pending_.push_back({character, now});
  if (pending_.size() == taken) next_due_ = now;  // nothing was waiting: try at once
  return characters.size() - taken;
}

std::size_t TypingQueue::type_due(const TypeCharacter& type, Clock::time_point now) {
  std::size_t dropped = 0;
  std::size_t typed = 0;
  next_due_ = now;
  while (!pending_.empty() && typed < MOST_PER_CALL) {
    const Pending& front = pending_.front();
    const auto give_up_at = front.arrived + GIVE_UP_AFTER;
    if (now > give_up_at) {
      pending_.pop_front();
      ++dropped;
      continue;
    }
    const platform::Typing attempt = type(front.character, now);
    if (attempt.outcome == platform::Typing::Outcome::wait && attempt.retry_at <= give_up_at) {
      next_due_ = attempt.retry_at;
      break;
    }
    if (attempt.outcome == platform::Typing::Outcome::typed) {
      ++typed;
    } else {
      ++dropped;
    }
    pending_.pop_front();
  }
  return dropped;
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
