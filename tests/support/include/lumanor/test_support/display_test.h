#pragma once
// A test fixture for code that opens windows in the test's own process: one private Xvfb per
// suite, named in DISPLAY for the code under test, and a probe per test to look at it.

#include <gtest/gtest.h>

#include <cstdlib>

#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/x11_probe.h"
#include "lumanor/test_support/xvfb_display.h"

namespace lumanor::test_support {

class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_.make();
    ::setenv("DISPLAY", display_->name().c_str(), 1);
  }
  static void TearDownTestSuite() { display_.reset(); }

  X11Probe probe_{display_->name()};

 private:
  static inline SuiteShared<XvfbDisplay> display_;
};

// The same, with one local control plane per suite beside the display.
class PlaneDisplayTest : public DisplayTest {
 protected:
  static void SetUpTestSuite() {
    DisplayTest::SetUpTestSuite();
    plane_.make();
  }
  static void TearDownTestSuite() {
    plane_.reset();
    DisplayTest::TearDownTestSuite();
  }

  static inline SuiteShared<LocalPlane> plane_;
};

}  // namespace lumanor::test_support
