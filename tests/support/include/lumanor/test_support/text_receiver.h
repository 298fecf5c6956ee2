#pragma once
// A small X client that takes the keyboard focus of a display and keeps what is typed to it, as
// a text field of a program there would: for checking what reaches a display's keyboard.
//
// Construction opens a connection of its own, maps a one-pixel window at the screen's top-left
// corner and gives it the focus; a thread of its own then reads every key press as it happens,
// each by the keyboard map of that moment (so a key remapped for typing reads right, as long as
// it is not remapped again before the press is read). The destructor stops the thread and
// closes the connection. text() may be called from any thread.

#include <memory>
#include <string>

namespace lumanor::test_support {

class TextReceiver {
 public:
  explicit TextReceiver(const std::string& display_name);  // throws when the display cannot be opened
  TextReceiver(const TextReceiver&) = delete;
  TextReceiver& operator=(const TextReceiver&) = delete;
  ~TextReceiver();

  // The printable ASCII text of the key presses received so far (other keys add nothing).
  std::string text() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace lumanor::test_support
