#include "agent_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "child_process.h"

namespace lumanor::e2e {

AgentScreen::AgentScreen(const std::string& screen) : display_(screen) {
  // The tray host finds its display where the test process looks.
  ::setenv("DISPLAY", display_.name().c_str(), 1);
  tray_.emplace();
}

void AgentScreen::paint(const std::string& colour) const {
  EXPECT_EQ(run_process({"/usr/bin/xsetroot", "-solid", colour}, {"DISPLAY=" + display_.name()}).status, 0);
}

}  // namespace lumanor::e2e
