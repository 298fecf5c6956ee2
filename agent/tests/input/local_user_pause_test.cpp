#include "input/local_user_pause.h"

#include <gtest/gtest.h>

namespace lumanor::agent {
namespace {

using namespace std::chrono_literals;
using E = protocol::InputEvent;
using Clock = LocalUserPause::Clock;

const Clock::time_point T0{500s};

const E OPERATOR_EVENTS[] = {E{E::PointerMove{1, 1}}, E{E::PointerButton{protocol::MouseButton::Right, true}},
                             E{E::Wheel{0, 120}}, E{E::Key{0x09, true}}, E{E::Text{"x"}}};

TEST(LocalUserPause, HoldsBackTheOperatorForASecondAfterTheUsersLastEvent) {
  LocalUserPause pause;
  for (const auto& event : OPERATOR_EVENTS) EXPECT_TRUE(pause.admits(event, T0));
  pause.user_acted(T0);
  pause.user_acted(T0 + 600ms);  // the user goes on: the same pause, a second from now
  for (const auto& event : OPERATOR_EVENTS) {
    EXPECT_FALSE(pause.admits(event, T0 + 1500ms));
    EXPECT_TRUE(pause.admits(event, T0 + 1600ms));
  }
  // Monitor switches only change what the operator sees.
  EXPECT_TRUE(pause.admits(E{E::SelectMonitor{1}}, T0 + 700ms));
}

// A modifier held past the quiet second must not combine with the operator's keys: the pause
// lasts until the user lets go, and a quiet second beyond, as one pause.
TEST(LocalUserPause, LastsWhileTheUserHoldsAKeyOrButton) {
  LocalUserPause pause;
  pause.user_acted(T0, true);
  EXPECT_TRUE(pause.note_dropped());
  for (const auto& event : OPERATOR_EVENTS) EXPECT_FALSE(pause.admits(event, T0 + 1min));
  pause.user_acted(T0 + 1min, true);  // a second key beside the first, long after it
  EXPECT_FALSE(pause.note_dropped());
  pause.user_acted(T0 + 2min, false);  // the last one let go
  EXPECT_FALSE(pause.note_dropped());
  EXPECT_FALSE(pause.admits(OPERATOR_EVENTS[3], T0 + 2min + 900ms));
  EXPECT_TRUE(pause.admits(OPERATOR_EVENTS[3], T0 + 2min + 1s));
}

TEST(LocalUserPause, ReportsTheFirstDropOfEachPause) {
  LocalUserPause pause;
  pause.user_acted(T0);
  EXPECT_TRUE(pause.note_dropped());
  EXPECT_FALSE(pause.note_dropped());
  pause.user_acted(T0 + 900ms);
  EXPECT_FALSE(pause.note_dropped());
  pause.user_acted(T0 + 3s);  // after a quiet second: a new pause
  EXPECT_TRUE(pause.note_dropped());
  // An event the watcher reads late does not move the pause back.
  pause.user_acted(T0 + 2s);
  EXPECT_FALSE(pause.admits(OPERATOR_EVENTS[0], T0 + 3900ms));
}

}  // namespace
}  // namespace lumanor::agent
