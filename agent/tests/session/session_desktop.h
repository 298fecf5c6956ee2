#pragma once
// One private X server with a real notification area and one local control plane for a whole
// suite of session tests; each ctest case is its own process, so this starts once per case.

#include <gtest/gtest.h>

#include <cstdlib>

#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/xvfb_display.h"
#include "tray_host.h"

namespace lumanor::agent::testing {

class SessionDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_.make();
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    // No session bus: the XEmbed tray is the one notification area.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumanor-test-bus", 1);
    tray_host_.make();
    plane_.make();
  }
  static void TearDownTestSuite() {
    plane_.reset();
    tray_host_.reset();
    display_.reset();
  }

  static inline test_support::SuiteShared<test_support::XvfbDisplay> display_;
  static inline test_support::SuiteShared<platform::testing::TrayHost> tray_host_;
  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
};

}  // namespace lumanor::agent::testing
