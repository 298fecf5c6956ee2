#pragma once
// The keys and buttons pressed on the target and not yet released there, so that the window
// can release them when the operator lets go somewhere the capture does not look (outside the
// image, with a modifier down), when the image loses keyboard focus, and before a stop. A key
// left down on the target would go on repeating there after the operator has let go.
//
// It follows only the events that went out: a press that the window could not queue holds
// nothing, and the release of what is held is always let out (controller_app.h).
//
// Thread: the window's. Lives in ControllerApp across frames.

#include <cstdint>
#include <set>
#include <vector>

#include "lumanor/protocol/input_event.h"

namespace lumanor::controller {

class HeldInput {
 public:
  // Follows one event that went out to the target.
  void note(const protocol::InputEvent& sent);

  bool holds_button(protocol::MouseButton button) const { return buttons_.contains(button); }
  bool holds_key(std::uint16_t virtual_key) const { return keys_.contains(virtual_key); }
  // Whether `event` lets go of a key or button held on the target.
  bool lets_go(const protocol::InputEvent& event) const;

  // The releases of every held key.
  std::vector<protocol::InputEvent> key_releases() const;
  // The releases of every held button and key.
  std::vector<protocol::InputEvent> all_releases() const;
  // Forgets everything without releasing: the session they were held in is over.
  void forget() { buttons_.clear(), keys_.clear(); }

 private:
  std::set<protocol::MouseButton> buttons_;
  std::set<std::uint16_t> keys_;
};

}  // namespace lumanor::controller
