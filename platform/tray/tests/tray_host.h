#pragma once
// A real notification area for the tests: an XEmbed system tray (trayer) on the display named
// by DISPLAY, ready once it owns the tray selection; stopped when dropped.

#include "lumanor/test_support/child_process.h"

namespace lumanor::platform::testing {

class TrayHost {
 public:
  TrayHost();  // throws when the tray does not take the selection within a few seconds

 private:
  test_support::ChildProcess tray_;
};

}  // namespace lumanor::platform::testing
