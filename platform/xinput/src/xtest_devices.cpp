#include "xtest_devices.h"
#include "xcb_handles.h"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace lumanor::platform::x11 {
namespace {

// The property the server puts on the devices through which XTEST input arrives.
constexpr std::string_view XTEST_DEVICE_PROPERTY = "XTEST Device";

}  // namespace

XTestDevices find_xtest_devices(xcb_connection_t* connection) {
  XTestDevices found;
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, XTEST_DEVICE_PROPERTY.size(), XTEST_DEVICE_PROPERTY.data()), nullptr));
  Reply<xcb_input_xi_query_device_reply_t> devices(xcb_input_xi_query_device_reply(
      connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr));
  if (!devices) return found;
  for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem > 0;
       xcb_input_xi_device_info_next(&it)) {
    const xcb_input_device_id_t id = it.data->deviceid;
    found.present.insert(id);
    if (!atom || atom->atom == XCB_ATOM_NONE) continue;
    Reply<xcb_input_xi_get_property_reply_t> property(xcb_input_xi_get_property_reply(
        connection, xcb_input_xi_get_property(connection, id, 0, atom->atom, XCB_ATOM_ANY, 0, 1), nullptr));
    if (property && property->num_items > 0) found.xtest.insert(id);
  }
  return found;
}

}  // namespace lumanor::platform::x11
