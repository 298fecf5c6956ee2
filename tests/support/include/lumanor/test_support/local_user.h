#pragma once
// The person at the device, for tests on a private X server: input through the server's own
// "Xvfb mouse" and "Xvfb keyboard" devices. XTEST aimed at a device reports that device as the
// events' source, so the agent's watch on its local user tells this input from the operator's,
// which comes through the XTEST devices (as xdotool's does).

#include <memory>
#include <string>

namespace lumanor::test_support {

class LocalUser {
 public:
  // Throws std::runtime_error when the display or its devices cannot be opened.
  explicit LocalUser(const std::string& display_name);
  LocalUser(const LocalUser&) = delete;
  LocalUser& operator=(const LocalUser&) = delete;
  ~LocalUser();

  // Clicks pointer button `button` wherever the pointer is.
  void click(unsigned button);
  // Presses and releases the key `keycode`.
  void type(unsigned keycode);
  // Presses or releases only, to hold a key or button down (a modifier, a drag).
  void set_key(unsigned keycode, bool pressed);
  void set_button(unsigned button, bool pressed);
  // The same for the first key that gives `keysym`.
  void type_keysym(unsigned long keysym);

 private:
  struct Devices;
  std::unique_ptr<Devices> devices_;
};

}  // namespace lumanor::test_support
