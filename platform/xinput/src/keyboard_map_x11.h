#pragma once
// The keyboard map of an X server as the injector needs it: which key gives a keysym, and the
// keycodes the map leaves empty, lent out one keysym at a time for typing.
//
// Owned by the injector, used on its thread; holds no X state of its own beyond the
// connection it is given, which must outlive it. Dropping it empties every keycode it lent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace lumanor::platform::x11 {

using Clock = std::chrono::steady_clock;

class KeyboardMap {
 public:
  explicit KeyboardMap(xcb_connection_t* connection);
  KeyboardMap(const KeyboardMap&) = delete;
  KeyboardMap& operator=(const KeyboardMap&) = delete;
  ~KeyboardMap();

  // A key of the current map's first group that gives `keysym`, and whether at its second
  // (Shift) level; the first level is preferred. None when no key does.
  struct Key {
    xcb_keycode_t keycode = 0;
    bool shifted = false;
  };
  std::optional<Key> key_for(xcb_keysym_t keysym);

  // A spare keycode that gives `keysym` at every level from now on: the one already lent for
  // it, else one never lent, else the one typed longest ago, once REUSE_DELAY has passed since
  // then (a client reads a key's meaning when it handles the event, which can be some time
  // after the server sent it). Never waits.
  struct Loan {
    xcb_keycode_t keycode = 0;                 // 0 when none can be lent now
    std::optional<Clock::time_point> free_at;  // when one can, if the map has spare keycodes at all
  };
  Loan lend_keycode(xcb_keysym_t keysym, Clock::time_point now);

  // The lent keycode was typed at `now`: it keeps its keysym for REUSE_DELAY more.
  void typed(xcb_keycode_t keycode, Clock::time_point now);

 private:
  struct Lent {
    xcb_keycode_t keycode;
    xcb_keysym_t keysym;  // 0 while the keycode is still empty
    Clock::time_point last_used;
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
  std::vector<Lent> loans_;  // least recently used first
};

}  // namespace lumanor::platform::x11
