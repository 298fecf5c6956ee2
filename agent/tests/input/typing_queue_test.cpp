#include "input/typing_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace lumanor::agent {
namespace {

using namespace std::chrono_literals;
using Clock = TypingQueue::Clock;
using Outcome = platform::Typing::Outcome;

const Clock::time_point T0{1000s};

// A keyboard as the queue sees it: the ASCII letters on keys of their own, `spare` keycodes
// that a character may borrow once the one typed longest ago has rested for the reuse delay.
struct FakeKeyboard {
  explicit FakeKeyboard(int spare) : rested_at(static_cast<std::size_t>(spare), Clock::time_point{}) {}

  platform::Typing type(char32_t character, Clock::time_point now) {
    if (character < 0x80) {
      typed += static_cast<char>(character);
      return {};
    }
    if (rested_at.empty()) return {Outcome::impossible};
    auto oldest = std::min_element(rested_at.begin(), rested_at.end());
    if (*oldest > now) return {Outcome::wait, *oldest};
    *oldest = now + platform::KEYCODE_REUSE_DELAY;
    typed += "#";
    return {};
  }

  TypeCharacter typist() {
    return [this](char32_t character, Clock::time_point now) { return type(character, now); };
  }

  std::vector<Clock::time_point> rested_at;
  std::string typed;  // letters as themselves, borrowed characters as '#'
};

std::u32string borrowed(std::size_t count) { return std::u32string(count, U'\u20AC'); }

TEST(TypingQueue, TypesInOrderAndWaitsForAFreeKeycode) {
  FakeKeyboard keyboard(1);
  TypingQueue queue;
  const std::u32string text = U"a\u20AC\u00A3b";
  queue.add(text, T0);
  EXPECT_EQ(queue.type_due(keyboard.typist(), T0), 0u);
  // '£' needs the keycode '€' took; 'b' waits behind it.
  EXPECT_EQ(keyboard.typed, "a#");
  EXPECT_EQ(queue.next_due(), T0 + 200ms);
  queue.type_due(keyboard.typist(), T0 + 200ms);
  EXPECT_EQ(keyboard.typed, "a##b");
  EXPECT_FALSE(queue.next_due().has_value());
}

// With one spare keycode a full text event of borrowed characters takes 200 ms a character:
// what would be typed later than 2 s after it came is dropped, and the queue is empty then.
TEST(TypingQueue, DropsWhatCannotBeTypedWithinTwoSeconds) {
  FakeKeyboard keyboard(1);
  TypingQueue queue;
  queue.add(borrowed(64), T0);
  std::size_t dropped = 0;
  auto now = T0;
  while (const auto due = queue.next_due()) {
    ASSERT_LE(*due, T0 + TypingQueue::GIVE_UP_AFTER);
    now = *due;
    dropped += queue.type_due(keyboard.typist(), now);
  }
  EXPECT_EQ(keyboard.typed, std::string(11, '#'));  // at 0, 200, ..., 2000 ms
  EXPECT_EQ(dropped, 64u - 11u);
  EXPECT_EQ(now, T0 + 2s);
}

TEST(TypingQueue, ACharacterPastItsTimeIsDroppedEvenWhenItCouldBeTypedNow) {
  FakeKeyboard keyboard(1);
  TypingQueue queue;
  queue.add(std::u32string(U"ab"), T0);
  EXPECT_EQ(queue.type_due(keyboard.typist(), T0 + 2001ms), 2u);
  EXPECT_EQ(keyboard.typed, "");
}

TEST(TypingQueue, WithoutSpareKeycodesWhatTheMapHoldsIsStillTyped) {
  FakeKeyboard keyboard(0);
  TypingQueue queue;
  queue.add(std::u32string(U"a\u20AC"
                           U"b"),
            T0);
  EXPECT_EQ(queue.type_due(keyboard.typist(), T0), 1u);
  EXPECT_EQ(keyboard.typed, "ab");
  EXPECT_TRUE(queue.empty());
}

// Bounded work per call and bounded memory, whatever the operator floods.
TEST(TypingQueue, BoundsWhatOneCallTypesAndWhatWaits) {
  FakeKeyboard keyboard(0);
  TypingQueue queue;
  const std::u32string letters(100, U'x');
  queue.add(letters, T0);
  queue.type_due(keyboard.typist(), T0);
  EXPECT_EQ(keyboard.typed.size(), TypingQueue::MOST_PER_CALL);
  EXPECT_EQ(queue.next_due(), T0);
  queue.type_due(keyboard.typist(), T0);
  EXPECT_EQ(keyboard.typed.size(), 100u);

  const std::u32string flood(TypingQueue::MOST_PENDING + 10, U'y');
  EXPECT_EQ(queue.add(flood, T0), 10u);
  EXPECT_EQ(queue.clear(), TypingQueue::MOST_PENDING);
  EXPECT_FALSE(queue.next_due().has_value());
}

}  // namespace
}  // namespace lumanor::agent
