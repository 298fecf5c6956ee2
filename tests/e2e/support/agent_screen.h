#pragma once
// The agent's screen in whole-session tests: a private Xvfb that this process names in its
// DISPLAY (where the tray host looks), with the tray host in which the agent shows its session
// indicator. Made once per suite (SuiteShared); one test thread uses it at a time.

#include <optional>
#include <string>

#include "lumanor/test_support/xvfb_display.h"
#include "tray_host.h"

namespace lumanor::e2e {

class AgentScreen {
 public:
  // Throws when Xvfb or the tray host does not come up.
  explicit AgentScreen(const std::string& screen = "1280x800x24");

  const std::string& display() const { return display_.name(); }

  // Paints the root window one colour ("#2050a0"), so that frames of the screen can be told from
  // anything else; an expectation fails when xsetroot does.
  void paint(const std::string& colour) const;

 private:
  test_support::XvfbDisplay display_;
  std::optional<platform::testing::TrayHost> tray_;  // started once DISPLAY names display_
};

}  // namespace lumanor::e2e
