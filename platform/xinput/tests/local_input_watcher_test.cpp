// The watcher on a private X server. The local user is played through the server's own
// "Xvfb mouse" and "Xvfb keyboard" devices (XTEST aimed at a device reports that device as the
// source), the operator through the injector's plain XTEST input.
#include "lumanor/platform/local_input_watcher.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>

#include "lumanor/platform/input_injector.h"
#include "lumanor/test_support/local_user.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/xvfb_display.h"

namespace lumanor::platform {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for the watcher to have something, then takes it.
std::optional<std::chrono::steady_clock::time_point> acted_within(LocalInputWatcher& watcher,
                                                                  std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto when = watcher.local_user_acted()) return when;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd readable{watcher.file_descriptor(), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()));
  }
}

class LocalInputWatcherOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_.make();
    ::setenv("DISPLAY", display_->name().c_str(), 1);
  }
  static void TearDownTestSuite() { display_.reset(); }

  static inline test_support::SuiteShared<test_support::XvfbDisplay> display_;
};

TEST_F(LocalInputWatcherOnX, TellsTheLocalUserFromSyntheticInput) {
  auto watcher = watch_local_input();
  auto operator_input = connect_input_injector();
  test_support::LocalUser user(display_->name());

  // The operator's moves, clicks and keys, also a button held as a grab would be.
  operator_input->move_pointer(10, 10);
  operator_input->set_button(XButton::middle, true);
  operator_input->set_keycode(operator_input->keycode_of(0xFF09), true);
  operator_input->set_keycode(operator_input->keycode_of(0xFF09), false);
  EXPECT_EQ(acted_within(*watcher, 300ms), std::nullopt);

  const auto before = std::chrono::steady_clock::now();
  user.click(1);
  const auto clicked = acted_within(*watcher, test_support::HANG_LIMIT);
  ASSERT_TRUE(clicked.has_value());
  EXPECT_GE(*clicked, before);
  EXPECT_EQ(watcher->local_user_acted(), std::nullopt);  // taken once

  user.type(38);
  EXPECT_TRUE(acted_within(*watcher, test_support::HANG_LIMIT).has_value());
  operator_input->set_button(XButton::middle, false);
  EXPECT_EQ(acted_within(*watcher, 300ms), std::nullopt);
}

// A modifier held between two events is still held: the watcher keeps what the local user's
// devices hold down until they let go, and the operator's presses are no part of it.
TEST_F(LocalInputWatcherOnX, KnowsWhatTheLocalUserHoldsDown) {
  auto watcher = watch_local_input();
  auto operator_input = connect_input_injector();
  test_support::LocalUser user(display_->name());
  constexpr unsigned CONTROL_L = 37;

  operator_input->set_button(XButton::left, true);
  EXPECT_EQ(acted_within(*watcher, 300ms), std::nullopt);
  EXPECT_FALSE(watcher->local_user_holding());
  operator_input->set_button(XButton::left, false);

  user.set_key(CONTROL_L, true);
  ASSERT_TRUE(acted_within(*watcher, 2000ms).has_value());
  EXPECT_TRUE(watcher->local_user_holding());
  user.set_button(1, true);
  user.set_key(CONTROL_L, false);
  ASSERT_TRUE(acted_within(*watcher, 2000ms).has_value());
  EXPECT_TRUE(watcher->local_user_holding());  // the button still
  user.set_button(1, false);
  EXPECT_TRUE(test_support::wait_until([&] {
    watcher->local_user_acted();
    return !watcher->local_user_holding();
  }));
}

}  // namespace
}  // namespace lumanor::platform
