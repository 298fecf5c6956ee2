#include "lumanor/platform/session_tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "lumanor/protocol/error.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/wait_until.h"
#include "tray_host.h"
#include "lumanor/test_support/xvfb_display.h"

namespace lumanor::platform {
namespace {

constexpr const char* kSessionId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class SessionTrayOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_.make();
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    // No session bus, hence no StatusNotifier host: the XEmbed tray is the one notification area.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumanor-test-bus", 1);
  }
  static void TearDownTestSuite() { display_.reset(); }

  static test_support::SuiteShared<test_support::XvfbDisplay> display_;
};

test_support::SuiteShared<test_support::XvfbDisplay> SessionTrayOnX::display_;

// What GTK reports about its own bookkeeping while the indicator shows and its menu is used.
bool gtk_complained(const std::string& standard_error) {
  return standard_error.find("Gtk-CRITICAL") != std::string::npos ||
         standard_error.find("Gdk-CRITICAL") != std::string::npos;
}

TEST_F(SessionTrayOnX, ShowsTheModeTheSessionAndStop) {
  ::testing::internal::CaptureStderr();
  testing::TrayHost host;
  std::string previous_stop;
  for (const bool input : {false, true}) {
    const std::string mode = input ? "SCREEN + INPUT" : "SCREEN ONLY";
    SessionTray tray = show_session_tray(kSessionId, input);
    const TrayView view = tray.view();
    EXPECT_EQ(view.tooltip, "lumanor - ACTIVE " + mode + " - use Stop to end");
    ASSERT_EQ(view.items.size(), 2u);
    EXPECT_EQ(view.items[0].label, "ACTIVE " + mode + ": 0f8fad5b");
    EXPECT_FALSE(view.items[0].enabled);
    EXPECT_EQ(view.items[1].label, "Stop active session");
    EXPECT_TRUE(view.items[1].enabled);
    EXPECT_EQ(view.items[1].id, tray.stop_item_id());
    EXPECT_NE(view.items[0].id, view.items[1].id);
    EXPECT_NE(tray.stop_item_id(), previous_stop);
    previous_stop = tray.stop_item_id();
  }
  const std::string standard_error = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(gtk_complained(standard_error)) << standard_error;
}

// Whoever waits for the Stop is woken by the choice itself, and no longer once it stopped
// listening.
TEST_F(SessionTrayOnX, AChoiceWakesTheListenerOfTheMoment) {
  ::testing::internal::CaptureStderr();
  testing::TrayHost host;
  SessionTray tray = show_session_tray(kSessionId, true);
  std::atomic<int> wakes = 0;
  on_menu_event([&] { ++wakes; });
  ASSERT_TRUE(testing::choose_stop(1));
  EXPECT_TRUE(test_support::wait_until([&] { return wakes == 1; }));
  on_menu_event({});
  ASSERT_TRUE(testing::choose_stop(1));
  EXPECT_TRUE(tray_stop_clicked(tray));
  EXPECT_EQ(wakes, 1);
  const std::string standard_error = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(gtk_complained(standard_error)) << standard_error;
}

TEST_F(SessionTrayOnX, StopChosenInTheMenuIsSeenOnceAndNotByTheNextSession) {
  ::testing::internal::CaptureStderr();
  testing::TrayHost host;
  {
    SessionTray tray = show_session_tray(kSessionId, true);
    EXPECT_FALSE(tray_stop_clicked(tray));
    ASSERT_TRUE(testing::choose_stop(1));
    EXPECT_TRUE(tray_stop_clicked(tray));
    EXPECT_FALSE(tray_stop_clicked(tray));
    // A second Stop before the session has ended stays in the channel.
    ASSERT_TRUE(testing::choose_stop(3));
  }
  SessionTray next = show_session_tray(kSessionId, false);
  EXPECT_FALSE(tray_stop_clicked(next));
  ASSERT_TRUE(testing::choose_stop(1));
  EXPECT_TRUE(tray_stop_clicked(next));
  const std::string standard_error = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(gtk_complained(standard_error)) << standard_error;
}

TEST_F(SessionTrayOnX, NoNotificationAreaNoSession) {
  try {
    show_session_tray(kSessionId, true);
    ADD_FAILURE() << "shown without a notification area";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "no notification area is available to show the session indicator");
  }
  EXPECT_EQ(testing::run_tool("xdotool search --classname lumanor-session"), "");
}

}  // namespace
}  // namespace lumanor::platform
