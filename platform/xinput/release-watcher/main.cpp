// lumanor_input_release: the agent's input release watcher (src/release_watch.h). Its standard
// input is a socket to the injector; it keeps the list of what the injector holds down on the
// X server and, once the socket closes, lets go of all of it through its own connection.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

#include "release_watch_records.h"

namespace {

using Held = std::pair<std::uint8_t, std::uint8_t>;  // the release's event type, keycode or button

// A record of one press or release, applied to the list.
void take(std::set<Held>& held, std::uint8_t type, std::uint8_t detail) {
  switch (type) {
    case XCB_KEY_PRESS:
      held.insert({XCB_KEY_RELEASE, detail});
      break;
    case XCB_BUTTON_PRESS:
      held.insert({XCB_BUTTON_RELEASE, detail});
      break;
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_RELEASE:
      held.erase({type, detail});
      break;
    default:
      break;
  }
}

}  // namespace

int main() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) return EXIT_FAILURE;
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
  if (xtest == nullptr || xtest->present == 0) return EXIT_FAILURE;
  const char ready = lumanor::platform::x11::RELEASE_WATCH_READY;
  if (::write(STDIN_FILENO, &ready, 1) != 1) return EXIT_FAILURE;

  std::set<Held> held;
  std::array<std::uint8_t, 4096> buffer{};
  std::size_t kept = 0;  // the first byte of a record whose second has not come yet
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.data() + kept, buffer.size() - kept);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::size_t have = kept + static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (; at + 2 <= have; at += 2) take(held, buffer[at], buffer[at + 1]);
    kept = have - at;
    if (kept > 0) buffer[0] = buffer[at];
  }

  for (const auto& [type, detail] : held) {
    xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // The answer to a request comes after the releases were handled.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
  return EXIT_SUCCESS;
}
