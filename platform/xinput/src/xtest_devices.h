#pragma once
// The devices through which the X server delivers XTEST input: synthetic input of every XTEST
// client (the agent's among them), never the person at the device.

#include <set>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace lumanor::platform::x11 {

struct XTestDevices {
  std::set<xcb_input_device_id_t> xtest;    // the XTEST devices
  std::set<xcb_input_device_id_t> present;  // every device, the XTEST ones among them
};

// Asks the server anew; nothing when the server has no XInput or no XTEST device property.
XTestDevices find_xtest_devices(xcb_connection_t* connection);

}  // namespace lumanor::platform::x11
