/*
 * Sends clicks and key strokes through the X test extension as coming from the devices named "Xvfb
 * mouse" and "Xvfb keyboard". These devices are opened by name on a display connection of the
 * object's own. Each press and each release is followed by XSync, so the server has handled it
 * before the call returns. Devices owns the connection and both devices.
 */
#include "lumanor/test_support/local_user.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace lumanor::test_support {

struct LocalUser::Devices {
  Display* display = nullptr;
  XDevice* mouse = nullptr;
  XDevice* keyboard = nullptr;

  // The devices are closed before the display they were opened on. A constructor that throws
  // partway leaves the later members null, and these are skipped.
  ~Devices() {
    if (mouse != nullptr) XCloseDevice(display, mouse);
    if (keyboard != nullptr) XCloseDevice(display, keyboard);
    if (display != nullptr) XCloseDisplay(display);
  }

  XDevice* open(const std::string& name) {
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display, &count);
    XDevice* device = nullptr;
    // Opens the first device whose name matches exactly. The list is freed either way, and no
    // match throws.
    for (int i = 0; i < count && device == nullptr; ++i) {
      if (name == devices[i].name) device = XOpenDevice(display, devices[i].id);
    }
    XFreeDeviceList(devices);
    if (device == nullptr) throw std::runtime_error("no device " + name);
    return device;
  }
};

LocalUser::LocalUser(const std::string& display_name) : devices_(std::make_unique<Devices>()) {
  devices_->display = XOpenDisplay(display_name.c_str());
  if (devices_->display == nullptr) throw std::runtime_error("cannot open " + display_name);
  devices_->mouse = devices_->open("Xvfb mouse");
  devices_->keyboard = devices_->open("Xvfb keyboard");
}

LocalUser::~LocalUser() = default;

// Press then release at wherever the pointer already is.
void LocalUser::click(unsigned button) {
  set_button(button, true);
  set_button(button, false);
}

void LocalUser::type(unsigned keycode) {
  set_key(keycode, true);
  set_key(keycode, false);
}

void LocalUser::set_key(unsigned keycode, bool pressed) {
  XTestFakeDeviceKeyEvent(devices_->display, devices_->keyboard, keycode, pressed ? True : False, nullptr, 0,
                          CurrentTime);
  XSync(devices_->display, False);
}

void LocalUser::set_button(unsigned button, bool pressed) {
  XTestFakeDeviceButtonEvent(devices_->display, devices_->mouse, button, pressed ? True : False, nullptr, 0,
                             CurrentTime);
  XSync(devices_->display, False);
}

// Looks the keysym up in the current keyboard map; XKeysymToKeycode gives 0 when no key has it.
void LocalUser::type_keysym(unsigned long keysym) { type(XKeysymToKeycode(devices_->display, keysym)); }

}  // namespace lumanor::test_support
