#include "tray_host.h"

#include <X11/Xlib.h>

#include <chrono>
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

}  // namespace lumanor::platform::testing
