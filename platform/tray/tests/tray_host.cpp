#include "tray_host.h"

#include <X11/Xlib.h>

#include <errno.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "lumanor/test_support/wait_until.h"

namespace lumanor::platform::testing {

TrayHost::TrayHost()
    : tray_({"/usr/bin/trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "200",
             "--heighttype", "pixel", "--height", "32"}) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("cannot open the display for the tray");
  const Atom manager = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
  const bool up = test_support::wait_until([&] { return XGetSelectionOwner(display, manager) != None; },
                                           test_support::HANG_LIMIT, std::chrono::milliseconds(50));
  XCloseDisplay(display);
  if (!up) throw std::runtime_error("the tray host did not take the tray selection");
}

std::string run_tool(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out.substr(0, out.find('\n'));
}

bool choose_stop(int button, const std::string& program) {
  const std::string find_icon = "xdotool search --classname lumanor-session";
  // The menu is a window of the program that shows the indicator, named after it.
  const std::string find_menu = "xdotool search --onlyvisible --class " +
                                (program.empty() ? std::string(program_invocation_short_name) : program);
  using test_support::wait_until;
  if (!wait_until([&] { return !run_tool(find_icon).empty(); })) return false;
  run_tool("xdotool mousemove --window " + run_tool(find_icon) + " 8 8 click " + std::to_string(button));
  if (!wait_until([&] { return !run_tool(find_menu).empty(); })) return false;
  run_tool("xdotool key Down Return");
  return wait_until([&] { return run_tool(find_menu).empty(); });
}

}  // namespace lumanor::platform::testing
