#include "input/typing_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

using namespace std::chrono_literals;
using Clock = TypingQueue::Clock;
using Outcome = platform::Typing::Outcome;

const Clock::time_point T0{1000s};

// A keyboard as the queue sees it: the ASCII characters on keys of their own, `spare` keycodes
// that a character may borrow once the one typed longest ago has rested for the reuse delay.
struct FakeKeyboard {
  explicit FakeKeyboard(int spare) : rested_at(static_cast<std::size_t>(spare), Clock::time_point{}) {}

  platform::Typing type(char32_t character, Clock::time_point now) {
    if (character >= 0x80) {
      if (rested_at.empty()) return {Outcome::impossible};
      auto oldest = std::min_element(rested_at.begin(), rested_at.end());
      if (*oldest > now) return {Outcome::wait, *oldest};
      *oldest = now + platform::KEYCODE_REUSE_DELAY;
    }
    typed += character;
    return {};
  }

  TypeCharacter typist() {
    return [this](char32_t character, Clock::time_point now) { return type(character, now); };
  }

  std::vector<Clock::time_point> rested_at;
  std::u32string typed;
};

// Runs the queue as the session does, each call at the instant it asked for, until it is empty.
Clock::time_point type_all(TypingQueue& queue, FakeKeyboard& keyboard) {
  auto now = T0;
  while (const auto due = queue.next_due()) {
    now = *due;
    queue.type_due(keyboard.typist(), now);
  }
  return now;
}

// 64 different characters that no key gives, as an East Asian text is.
std::u32string ideographs(char32_t first) {
  std::u32string text;
  for (char32_t c = first; c < first + 64; ++c) text += c;
  return text;
}

TEST(TypingQueue, TypesInOrderAndWaitsForAFreeKeycode) {
  FakeKeyboard keyboard(1);
  TypingQueue queue;
  const std::u32string text = U"a\u20AC\u00A3b";
  ASSERT_TRUE(queue.add(text, T0));
  queue.type_due(keyboard.typist(), T0);
  // '£' needs the keycode '€' took; 'b' waits behind it.
  EXPECT_EQ(keyboard.typed, U"a\u20AC");
  EXPECT_EQ(queue.next_due(), T0 + platform::KEYCODE_REUSE_DELAY);
  queue.type_due(keyboard.typist(), T0 + platform::KEYCODE_REUSE_DELAY);
  EXPECT_EQ(keyboard.typed, text);
  EXPECT_FALSE(queue.next_due().has_value());
}

// However long the characters wait for keycodes, every one of them is typed, in order: ten
// events of 64 borrowed characters each take the spare keycodes' reuse delay a character on
// one spare keycode, and a tenth of that on ten.
TEST(TypingQueue, EveryEventIsTypedWholeHoweverLongItWaits) {
  for (const int spare : {1, 10}) {
    FakeKeyboard keyboard(spare);
    TypingQueue queue;
    std::u32string sent;
    for (int event = 0; event < 10; ++event) {
      const std::u32string text = ideographs(0x4E00 + static_cast<char32_t>(64 * event));
      ASSERT_TRUE(queue.add(text, T0));
      sent += text;
    }
    const auto finished = type_all(queue, keyboard);
    EXPECT_EQ(keyboard.typed, sent) << spare;
    EXPECT_EQ(finished, T0 + (640 / spare - 1) * platform::KEYCODE_REUSE_DELAY) << spare;
  }
}

// A character that can never be typed fails the typing there; what came before it was typed,
// and nothing after it is skipped to go on.
TEST(TypingQueue, ACharacterNoKeyCanGiveFailsTheTyping) {
  FakeKeyboard keyboard(0);
  TypingQueue queue;
  ASSERT_TRUE(queue.add(std::u32string(U"ab\u20ACc"), T0));
  try {
    queue.type_due(keyboard.typist(), T0);
    ADD_FAILURE() << "typed what no key gives";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "remote text cannot be typed");
    EXPECT_EQ(error.causes(), std::vector<std::string>{
                                  "no key of the keyboard map gives U+20AC and the map has no spare keycode to lend"});
  }
  EXPECT_EQ(keyboard.typed, U"ab");
  EXPECT_FALSE(queue.empty());
}

// Bounded work per call, and bounded memory: a text that does not fit is refused whole.
TEST(TypingQueue, BoundsWhatOneCallTypesAndWhatWaits) {
  FakeKeyboard keyboard(0);
  TypingQueue queue;
  ASSERT_TRUE(queue.add(std::u32string(100, U'x'), T0));
  queue.type_due(keyboard.typist(), T0);
  EXPECT_EQ(keyboard.typed.size(), TypingQueue::MOST_PER_CALL);
  EXPECT_EQ(queue.next_due(), T0);
  queue.type_due(keyboard.typist(), T0);
  EXPECT_EQ(keyboard.typed.size(), 100u);

  ASSERT_TRUE(queue.add(std::u32string(TypingQueue::MOST_PENDING - 100, U'y'), T0));
  EXPECT_FALSE(queue.add(std::u32string(101, U'z'), T0));
  EXPECT_TRUE(queue.add(std::u32string(100, U'z'), T0));
  EXPECT_EQ(queue.clear(), TypingQueue::MOST_PENDING);
  EXPECT_FALSE(queue.next_due().has_value());
}

}  // namespace
}  // namespace lumanor::agent
