/*
 * Makes a 1x1 override-redirect window, gives it keyboard focus, and records the printable
 * characters of the key presses it receives. A reader thread runs the event loop on the receiver's
 * own display connection. The text that thread builds is shared with text() under a mutex. The
 * destructor stops the thread before it closes the connection.
 */
#include "lumanor/test_support/text_receiver.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lumanor::test_support {

struct TextReceiver::Parts {
  Display* display = nullptr;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::string text;
  std::thread reader;

  // The printable ASCII character the key's first symbol stands for, or 0. The map is asked
  // afresh: keys remapped for typing must not be read from a cached map.
  char character_of(unsigned int keycode) {
    int per_keycode = 0;
    KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(keycode), 1, &per_keycode);
    if (symbols == nullptr) return 0;
    // Only the first symbol is used, so the shift level is not applied.
    const KeySym symbol = per_keycode > 0 ? symbols[0] : NoSymbol;
    XFree(symbols);
    // Keysyms from 0x20 to 0x7e equal the ASCII codes of their characters, so the cast gives the
    // character; others give 0 and are dropped.
    return symbol >= 0x20 && symbol <= 0x7e ? static_cast<char>(symbol) : 0;
  }

  // Reads events until asked to stop, waking at least every 50 ms to look.
  void read_events() {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    // stop is checked on each pass, and the 50 ms poll limits how long the destructor's join can
    // wait.
    while (!stop) {
      // Handles all queued events before sleeping in poll.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
          const char typed = character_of(event.xkey.keycode);
          const std::lock_guard lock(mutex);
          if (typed != 0) text.push_back(typed);
        }
      }
      ::poll(&connection, 1, 50);
    }
  }
};

TextReceiver::TextReceiver(const std::string& display_name) : parts_(std::make_unique<Parts>()) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) throw std::runtime_error("cannot open X display " + display_name);
  parts_->display = display;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = KeyPressMask;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display, window);
  // The window must be viewable before it can take focus, hence the sync in between.
  XSync(display, False);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  // Started last, so the thread finds display already set. It holds a raw pointer to the Parts,
  // which outlives it because the destructor joins first.
  parts_->reader = std::thread([parts = parts_.get()] { parts->read_events(); });
}

TextReceiver::~TextReceiver() {
  parts_->stop = true;
  parts_->reader.join();
  // Closed only after join, because the reader uses the connection until it stops.
  XCloseDisplay(parts_->display);
}

std::string TextReceiver::text() const {
  const std::lock_guard lock(parts_->mutex);
  return parts_->text;
}

}  // namespace lumanor::test_support
