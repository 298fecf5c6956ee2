// What synthetic input holds on a private X server once its injector is gone, however it went,
// and the release of what a past one left pressed. The X server's own state is read back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "lumanor/platform/input_injector.h"
#include "lumanor/platform/synthetic_input_release.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/x11_probe.h"
#include "lumanor/test_support/xvfb_display.h"

namespace lumanor::platform {
namespace {

constexpr std::uint32_t XK_DELETE = 0xFFFF;
constexpr std::uint32_t XK_SHIFT_L = 0xFFE1;

class ReleaseOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_.make();
    ::setenv("DISPLAY", display_->name().c_str(), 1);
  }
  static void TearDownTestSuite() { display_.reset(); }

  // Delete, Shift and the left and middle buttons held through `injector`, as the server sees.
  void hold_some(InputInjector& injector) {
    injector.set_keycode(injector.keycode_of(XK_DELETE), true);
    injector.set_keycode(injector.keycode_of(XK_SHIFT_L), true);
    injector.set_button(XButton::left, true);
    injector.set_button(XButton::middle, true);
    ASSERT_EQ(server_.keys_down().size(), 2u);
    ASSERT_EQ(server_.buttons_down(), (std::vector<int>{1, 2}));
  }

  // Polls with a generous limit: the release is another process's, seen when it is done.
  bool nothing_held() {
    return test_support::wait_until([&] { return server_.keys_down().empty() && server_.buttons_down().empty(); });
  }

  static inline test_support::SuiteShared<test_support::XvfbDisplay> display_;
  test_support::X11Probe server_{display_->name()};
};

// The injector lets go of nothing itself; its watcher does once the injector is dropped, or its
// process killed in a way that runs no code of its own.
TEST_F(ReleaseOnX, WhatAnInjectorHeldIsLetGoWhenItGoes) {
  {
    auto injector = connect_input_injector();
    hold_some(*injector);
    // A release the injector sends itself is struck off the watcher's list.
    injector->set_keycode(injector->keycode_of(XK_SHIFT_L), false);
  }
  EXPECT_TRUE(nothing_held());

  for (const int signal_number : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The process that injects; it dies holding everything.
      auto injector = connect_input_injector();
      injector->set_keycode(injector->keycode_of(XK_DELETE), true);
      injector->set_button(XButton::middle, true);
      ::pause();
      ::_exit(EXIT_FAILURE);
    }
    EXPECT_TRUE(test_support::wait_until([&] { return server_.buttons_down() == std::vector<int>{2}; }));
    EXPECT_EQ(server_.keys_down().size(), 1u);
    ::kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(nothing_held());
  }
}

// What some XTEST client left down (an agent killed before it had a watcher, xdotool) is let
// go, whoever holds it.
TEST_F(ReleaseOnX, WhatSyntheticInputStillHoldsIsLetGo) {
  auto injector = connect_input_injector();
  hold_some(*injector);
  server_.button(3, true);
  release_synthetic_input();
  EXPECT_EQ(server_.keys_down(), std::vector<int>{});
  EXPECT_EQ(server_.buttons_down(), std::vector<int>{});
  release_synthetic_input();  // nothing held: nothing to do
  EXPECT_EQ(server_.keys_down(), std::vector<int>{});
}

}  // namespace
}  // namespace lumanor::platform
