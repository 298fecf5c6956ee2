#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

#include "lumanor/platform/synthetic_input_release.h"
#include "lumanor/protocol/error.h"
#include "xtest_devices.h"
#include "xcb_handles.h"

namespace lumanor::platform {
namespace {

bool bit_set(const std::uint8_t* bits, unsigned index) { return ((bits[index / 8] >> (index % 8)) & 1) != 0; }

// The releases for what one device holds, by the state the server reports for it.
void release_held_by(xcb_connection_t* connection, xcb_input_device_id_t device) {
  x11::Reply<xcb_input_query_device_state_reply_t> state(xcb_input_query_device_state_reply(
      connection, xcb_input_query_device_state(connection, static_cast<std::uint8_t>(device)), nullptr));
  if (!state) return;
  for (auto it = xcb_input_query_device_state_classes_iterator(state.get()); it.rem > 0;
       xcb_input_input_state_next(&it)) {
    if (it.data->class_id == XCB_INPUT_INPUT_CLASS_KEY) {
      const auto* keys = reinterpret_cast<const xcb_input_key_state_t*>(it.data);
      for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (bit_set(keys->keys, keycode)) {
          xcb_test_fake_input(connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
      }
    } else if (it.data->class_id == XCB_INPUT_INPUT_CLASS_BUTTON) {
      const auto* buttons = reinterpret_cast<const xcb_input_button_state_t*>(it.data);
      for (unsigned button = 1; button <= buttons->num_buttons && button < 256; ++button) {
        if (bit_set(buttons->buttons, button)) {
          xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
      }
    }
  }
}

}  // namespace

void release_synthetic_input() {
  x11::Connection connection(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) throw Error("cannot connect to the X display");
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection.get(), &xcb_test_id);
  if (xtest == nullptr || xtest->present == 0) throw Error("the X server has no XTEST extension");
  const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection.get(), &xcb_input_id);
  if (xinput == nullptr || xinput->present == 0) throw Error("the X server has no XInput extension");
  x11::Reply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(connection.get(), xcb_input_xi_query_version(connection.get(), 2, 2), nullptr));

  for (const xcb_input_device_id_t device : x11::find_xtest_devices(connection.get()).xtest) {
    release_held_by(connection.get(), device);
  }
  // The answer to any request comes after the releases have been handled.
  x11::Reply<xcb_get_input_focus_reply_t> done(
      xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
  if (!done) throw Error("the X connection broke while letting go of synthetic input");
}

}  // namespace lumanor::platform
