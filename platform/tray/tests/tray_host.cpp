#include "tray_host.h"

#include <X11/Xlib.h>

#include <errno.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace lumanor::platform::testing {

TrayHost::TrayHost()
    : tray_({"/usr/bin/trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "200",
             "--heighttype", "pixel", "--height", "32"}) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("cannot open the display for the tray");
  const Atom manager = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (XGetSelectionOwner(display, manager) == None && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool up = XGetSelectionOwner(display, manager) != None;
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

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool choose_stop(int button, const std::string& program) {
  const std::string find_icon = "xdotool search --classname lumanor-session";
  // The menu is a window of the program that shows the indicator, named after it.
  const std::string find_menu =
      "xdotool search --onlyvisible --class " + (program.empty() ? std::string(program_invocation_short_name) : program);
  if (!eventually([&] { return !run_tool(find_icon).empty(); })) return false;
  run_tool("xdotool mousemove --window " + run_tool(find_icon) + " 8 8 click " + std::to_string(button));
  if (!eventually([&] { return !run_tool(find_menu).empty(); })) return false;
  run_tool("xdotool key Down Return");
  return eventually([&] { return run_tool(find_menu).empty(); });
}

}  // namespace lumanor::platform::testing
