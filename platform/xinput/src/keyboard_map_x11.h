#pragma once
// The keyboard map of an X server as the injector needs it: which keycode gives a keysym, and
// the keycodes the map leaves empty, lent out one keysym at a time for typing.
//
// Owned by the injector, used on its thread; holds no X state of its own beyond the
// connection it is given, which must outlive it. Dropping it empties every keycode it lent.

#include <chrono>
#include <cstdint>
#include <vector>

#include <xcb/xcb.h>

namespace lumanor::platform::x11 {

class KeyboardMap {
 public:
  explicit KeyboardMap(xcb_connection_t* connection);
  KeyboardMap(const KeyboardMap&) = delete;
  KeyboardMap& operator=(const KeyboardMap&) = delete;
  ~KeyboardMap();

  // A keycode that produces `keysym` in the current map, or 0 when none does. Prefers a key
  // that gives it without a modifier.
  xcb_keycode_t keycode_for(xcb_keysym_t keysym);

  // A spare keycode that now produces `keysym` at every level, mapping one when needed: the
  // one already lent for it, else one never lent, else the one used longest ago. 0 when the
  // map has no empty keycode or the server refuses the change.
  //
  // A client reads a key's meaning when it handles the event, which can be some time after the
  // server sent it. A keycode is therefore given a new keysym, or emptied when the map is
  // dropped, only once REUSE_DELAY has passed since it was last typed; until then this waits.
  xcb_keycode_t lend_keycode(xcb_keysym_t keysym);

  static constexpr std::chrono::milliseconds REUSE_DELAY{200};

 private:
  struct Loan {
    xcb_keycode_t keycode;
    xcb_keysym_t keysym;  // 0 while the keycode is still empty
    std::chrono::steady_clock::time_point last_used;
  };

  struct Map {
    xcb_keycode_t first = 0;
    std::uint8_t per_keycode = 0;
    std::vector<xcb_keysym_t> keysyms;  // per_keycode entries for each keycode from `first`
  };

  Map read_map(xcb_keycode_t first, std::uint8_t count);
  bool set_keycode(xcb_keycode_t keycode, xcb_keysym_t keysym);
  void find_spare_keycodes();

  xcb_connection_t* connection_;
  bool spares_found_ = false;
  std::vector<Loan> loans_;  // least recently used first
};

}  // namespace lumanor::platform::x11
