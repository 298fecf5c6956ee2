#pragma once
// A real notification area for the tests: an XEmbed system tray (trayer) on the display named
// by DISPLAY, ready once it owns the tray selection; stopped when dropped.

#include <string>

#include "lumanor/test_support/child_process.h"

namespace lumanor::platform::testing {

class TrayHost {
 public:
  TrayHost();  // throws when the tray does not take the selection within HANG_LIMIT

 private:
  test_support::ChildProcess tray_;
};

// The first line that a command of the test's own tools (xdotool) prints.
std::string run_tool(const std::string& command);

// Opens the session indicator's menu with a click of `button` on its icon and chooses Stop
// from the keyboard, as the user does (the label above it cannot be chosen, so Down selects
// Stop); returns once the menu has closed. False when the icon or the menu did not show.
// `program` names the program that shows the indicator (its menu's window class): this
// process when empty, or a program under test such as the agent.
bool choose_stop(int button = 1, const std::string& program = "");

}  // namespace lumanor::platform::testing
