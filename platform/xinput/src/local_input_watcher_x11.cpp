#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "lumanor/platform/local_input_watcher.h"
#include "lumanor/protocol/error.h"
#include "xtest_devices.h"
#include "xcb_handles.h"

namespace lumanor::platform {
namespace {

class XInputWatcher final : public LocalInputWatcher {
 public:
  XInputWatcher(xcb_connection_t* connection, std::uint8_t xinput_opcode)
      : connection_(connection), xinput_opcode_(xinput_opcode) {
    find_devices();
  }

  int file_descriptor() const override { return xcb_get_file_descriptor(connection_.get()); }

  std::optional<std::chrono::steady_clock::time_point> local_user_acted() override {
    bool acted = false;
    while (x11::Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get())}) {
      if ((event->response_type & 0x7F) != XCB_GE_GENERIC) continue;
      const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
      if (generic->extension != xinput_opcode_) continue;
      if (generic->event_type == XCB_INPUT_HIERARCHY) {
        find_devices();
        continue;
      }
      // The raw events share their layout up to the detail and the source device.
      const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get());
      if (xtest_devices_.contains(raw->sourceid)) continue;
      const Held held{raw->sourceid, generic->event_type, raw->detail};
      switch (generic->event_type) {
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_BUTTON_PRESS:
          held_.insert(held);
          acted = true;
          break;
        case XCB_INPUT_RAW_KEY_RELEASE:
          held_.erase({held.device, XCB_INPUT_RAW_KEY_PRESS, held.detail});
          acted = true;
          break;
        case XCB_INPUT_RAW_BUTTON_RELEASE:
          held_.erase({held.device, XCB_INPUT_RAW_BUTTON_PRESS, held.detail});
          acted = true;
          break;
        case XCB_INPUT_RAW_MOTION:
          acted = true;
          break;
        default:
          break;
      }
    }
    if (xcb_connection_has_error(connection_.get()) != 0)
      throw Error("the X connection watching local input is broken");
    if (!acted) return std::nullopt;
    return std::chrono::steady_clock::now();
  }

  bool local_user_holding() const override { return !held_.empty(); }

 private:
  // A key or button of one of the local user's devices, by the raw press that pressed it.
  struct Held {
    xcb_input_device_id_t device;
    std::uint16_t press_type;
    std::uint32_t detail;
    auto operator<=>(const Held&) const = default;
  };

  // Asked again whenever devices come and go: a new master device brings XTEST devices of its
  // own, and what a device that went away held is held no longer.
  void find_devices() {
    const x11::XTestDevices devices = x11::find_xtest_devices(connection_.get());
    xtest_devices_ = devices.xtest;
    std::erase_if(held_, [&](const Held& held) { return !devices.present.contains(held.device); });
  }

  x11::Connection connection_;
  std::uint8_t xinput_opcode_;
  std::set<xcb_input_device_id_t> xtest_devices_;
  std::set<Held> held_;
};

// One event mask as the request carries it: the header and its one word of bits.
struct OneWordMask {
  xcb_input_event_mask_t head;
  std::uint32_t bits;
};

}  // namespace

std::unique_ptr<LocalInputWatcher> watch_local_input() {
  int screen_number = 0;
  x11::Connection connection(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(connection.get()) != 0) throw Error("cannot connect to the X display");

  const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection.get(), &xcb_input_id);
  if (xinput == nullptr || xinput->present == 0) throw Error("the X server has no XInput extension");
  // Raw events during grabs need XInput 2.1; the version must be announced before selecting.
  x11::Reply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(connection.get(), xcb_input_xi_query_version(connection.get(), 2, 2), nullptr));
  if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2)) {
    throw Error("the X server lacks XInput 2.2");
  }

  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) throw Error("the X display has no screen " + std::to_string(screen_number));

  const OneWordMask masks[] = {
      {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
       XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
           XCB_INPUT_XI_EVENT_MASK_RAW_MOTION},
      {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY},
  };
  for (const auto& mask : masks) {
    const auto cookie = xcb_input_xi_select_events_checked(connection.get(), screens.data->root, 1, &mask.head);
    x11::Reply<xcb_generic_error_t> error(xcb_request_check(connection.get(), cookie));
    if (error) throw Error("the X server refused to report raw input events");
  }
  return std::make_unique<XInputWatcher>(connection.release(), xinput->major_opcode);
}

}  // namespace lumanor::platform
