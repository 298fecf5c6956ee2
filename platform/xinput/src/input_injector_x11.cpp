#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "keyboard_map_x11.h"
#include "lumanor/platform/input_injector.h"
#include "lumanor/protocol/error.h"
#include "release_watch.h"
#include "xcb_handles.h"

namespace lumanor::platform {
namespace {

constexpr const char* REJECTED = "X server rejected remote input event";
constexpr const char* INVALID_GEOMETRY = "X server returned invalid monitor geometry";
constexpr xcb_keysym_t XK_SHIFT_L = 0xFFE1;

// The keysym X gives a character: Latin-1 printables are their own keysym, every other
// character takes the Unicode range; tab and line ends take the keys that type them, as no
// client reads a control character from a Unicode keysym.
xcb_keysym_t keysym_for_character(char32_t code_point) {
  switch (code_point) {
    case U'\t':
      return 0xFF09;  // Tab
    case U'\n':
    case U'\r':
      return 0xFF0D;  // Return
    default:
      break;
  }
  if ((code_point >= 0x20 && code_point <= 0x7E) || (code_point >= 0xA0 && code_point <= 0xFF)) return code_point;
  return 0x01000000 | code_point;
}

class XTestInjector final : public InputInjector {
 public:
  XTestInjector(xcb_connection_t* connection, xcb_window_t root)
      : connection_(connection), root_(root), keyboard_(connection) {}

  DesktopSize desktop_size() override {
    x11::Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_.get(), xcb_get_geometry(connection_.get(), root_), nullptr));
    if (geometry == nullptr) throw Error(INVALID_GEOMETRY, {"the X server did not tell the screen size"});
    return {geometry->width, geometry->height};
  }

  void move_pointer(std::int32_t x, std::int32_t y) override {
    // The protocol carries 16-bit coordinates; no X screen is larger.
    send(XCB_MOTION_NOTIFY, 0, clamp16(x), clamp16(y));
  }

  void set_button(XButton button, bool pressed) override {
    send(pressed ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
  }

  std::uint8_t keycode_of(std::uint32_t keysym) override {
    const auto key = keyboard_.key_for(keysym);
    if (!key || key->shifted) {
      throw Error(REJECTED, {"no key of the keyboard map produces keysym " + std::to_string(keysym)});
    }
    return key->keycode;
  }

  void set_keycode(std::uint8_t keycode, bool pressed) override {
    send(pressed ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode);
  }

  Typing type_character(char32_t code_point, std::chrono::steady_clock::time_point now) override {
    const xcb_keysym_t keysym = keysym_for_character(code_point);
    if (const auto key = keyboard_.key_for(keysym); key && (!key->shifted || shift_key())) {
      if (key->shifted) send(XCB_KEY_PRESS, *shift_key());
      tap(key->keycode);
      if (key->shifted) send(XCB_KEY_RELEASE, *shift_key());
      return {};
    }
    const auto loan = keyboard_.lend_keycode(keysym, now);
    if (loan.keycode == 0) {
      if (loan.free_at) return {Typing::Outcome::wait, *loan.free_at};
      return {Typing::Outcome::impossible};
    }
    tap(loan.keycode);
    keyboard_.typed(loan.keycode, now);
    return {};
  }

 private:
  static std::int16_t clamp16(std::int32_t value) { return static_cast<std::int16_t>(std::clamp(value, 0, 32767)); }

  void tap(xcb_keycode_t keycode) {
    send(XCB_KEY_PRESS, keycode);
    send(XCB_KEY_RELEASE, keycode);
  }

  // The key that gives Shift, for characters at the second level.
  std::optional<xcb_keycode_t> shift_key() {
    const auto key = keyboard_.key_for(XK_SHIFT_L);
    if (!key || key->shifted) return std::nullopt;
    return key->keycode;
  }

  // One fake event, checked: the reply to the check also means the server has handed the
  // event to the clients. The release watcher hears of a press before it is sent and of a
  // release once it was.
  void send(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    const bool press = type == XCB_KEY_PRESS || type == XCB_BUTTON_PRESS;
    if (press) release_watch_.tell(type, detail);
    const auto cookie = xcb_test_fake_input_checked(connection_.get(), type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
    x11::Reply<xcb_generic_error_t> error(xcb_request_check(connection_.get(), cookie));
    if (error != nullptr) throw Error(REJECTED, {"X error code " + std::to_string(error->error_code)});
    if (xcb_connection_has_error(connection_.get()) != 0) throw Error(REJECTED, {"the X connection is broken"});
    if (!press && type != XCB_MOTION_NOTIFY) release_watch_.tell(type, detail);
  }

  x11::Connection connection_;
  xcb_window_t root_;
  x11::KeyboardMap keyboard_;  // dropped before the connection: it empties what it lent
  x11::ReleaseWatch release_watch_;
};

}  // namespace

std::unique_ptr<InputInjector> connect_input_injector() {
  int screen_number = 0;
  x11::Connection connection(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(connection.get()) != 0) throw Error("cannot connect to the X display");

  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection.get(), &xcb_test_id);
  if (xtest == nullptr || xtest->present == 0) throw Error("the X server has no XTEST extension");

  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) throw Error("the X display has no screen " + std::to_string(screen_number));
  const xcb_window_t root = screens.data->root;
  return std::make_unique<XTestInjector>(connection.release(), root);
}

}  // namespace lumanor::platform
