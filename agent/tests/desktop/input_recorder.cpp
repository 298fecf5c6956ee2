/*
 * Records what an X client receives during the end-to-end input tests. The constructor maps a
 * full-screen override-redirect window, waits until it is mapped, and gives it the focus. A reader
 * thread then turns each pointer and key event into a text line and queues it under a mutex;
 * next() waits on the condition variable and takes lines from the front. Writing to, or closing,
 * the pipe's write end is how the destructor stops the reader before the display is closed. Key
 * lines use either a fresh server query or Xlib's cached map, chosen at construction.
 */
#include "input_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include <stdexcept>

namespace lumanor::agent::testing {
namespace {

// StructureNotifyMask is added only on the window, so the constructor can wait for MapNotify. Only
// these five kinds of event become lines.
constexpr long EVENTS = PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask;

}  // namespace

// Worked example: U+20AC is below 0x10000, so it takes three bytes: 0xE0|0x2 = 0xE2, 0x80|0x02 =
// 0x82, then 0x80|0x2C = 0xAC, giving E2 82 AC.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

namespace {

// The key's symbol as the server maps it now, at the level Shift selects: asked anew, so that
// no cached copy of the keyboard map can hide a change the injector made.
KeySym current_keysym(Display* display, KeyCode keycode, bool shifted) {
  int per_keycode = 0;
  KeySym* keysyms = XGetKeyboardMapping(display, keycode, 1, &per_keycode);
  // An empty reply counts as NoSymbol, so describe_key writes "key NoSymbol".
  KeySym keysym = keysyms == nullptr || per_keycode == 0 ? NoSymbol : keysyms[0];
  // Shifted, the second level wins only if the key has one. A lent keycode with a single keysym
  // gives the same symbol with or without Shift.
  if (shifted && per_keycode > 1 && keysyms[1] != NoSymbol) keysym = keysyms[1];
  XFree(keysyms);
  return keysym;
}

// The key's symbol in the client's own copy of the map, at the level Shift selects.
KeySym copied_keysym(XKeyEvent& key) {
  const bool shifted = (key.state & ShiftMask) != 0;
  // Level 1 is tried only under Shift, falling back to level 0, just as current_keysym does.
  const KeySym keysym = shifted ? XLookupKeysym(&key, 1) : NoSymbol;
  return keysym != NoSymbol ? keysym : XLookupKeysym(&key, 0);
}

std::string describe_key(XKeyEvent& key, InputRecorder::KeyMeaning meaning) {
  const KeySym keysym =
      meaning == InputRecorder::KeyMeaning::own_copy
          ? copied_keysym(key)
          : current_keysym(key.display, static_cast<KeyCode>(key.keycode), (key.state & ShiftMask) != 0);
  const std::string state = key.type == KeyPress ? " down" : " up";
  // Unicode keysyms are 0x01000000 plus the code point, e.g. 0x010020AC becomes "char €".
  if (keysym >= 0x01000000 && keysym <= 0x0110FFFF)
    return "char " + utf8(static_cast<char32_t>(keysym & 0xFFFFFF)) + state;
  // Latin-1 keysyms equal their code points. Space (0x20) is left out, so it stays "key space",
  // which typed_text counts as a space.
  if ((keysym >= 0x21 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    return "char " + utf8(static_cast<char32_t>(keysym)) + state;
  }
  const char* name = XKeysymToString(keysym);
  return "key " + std::string(name == nullptr ? "NoSymbol" : name) + state;
}

}  // namespace

InputRecorder::InputRecorder(const std::string& display_name, KeyMeaning meaning)
    : display_(XOpenDisplay(display_name.c_str())), meaning_(meaning) {
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display_name);
  const int screen = DefaultScreen(display_);
  XSetWindowAttributes attributes{};
  // Override-redirect keeps any window manager from placing or decorating the window, so it covers
  // the screen exactly.
  attributes.override_redirect = True;
  attributes.event_mask = EVENTS | StructureNotifyMask;
  window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                          DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display_, window_);
  XEvent event;
  // Focus can only be given to a viewable window, so the constructor waits for MapNotify first.
  do {
    XWindowEvent(display_, window_, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  // The sync makes the focus take effect before the constructor returns and the tests send input.
  XSync(display_, False);
  // The pipe exists before the thread starts, since the reader polls its read end.
  if (::pipe(stop_pipe_) != 0) throw std::runtime_error("cannot make a pipe");
  reader_ = std::thread([this] { read_events(); });
}

InputRecorder::~InputRecorder() {
  ::close(stop_pipe_[1]);
  reader_.join();
  ::close(stop_pipe_[0]);
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void InputRecorder::read_events() {
  while (true) {
    // Events Xlib has already buffered would not wake poll, so poll only runs once the queue is
    // empty. XPending also flushes the output.
    if (XPending(display_) == 0) {
      pollfd ready[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      ::poll(ready, 2, -1);
      // The stop is only noticed while no event is queued.
      if (ready[1].revents != 0) return;
      continue;
    }
    XEvent event;
    XNextEvent(display_, &event);
    std::string line;
    switch (event.type) {
      case MotionNotify:
        line = "move " + std::to_string(event.xmotion.x_root) + "," + std::to_string(event.xmotion.y_root);
        break;
      case ButtonPress:
      case ButtonRelease:
        line = "button " + std::to_string(event.xbutton.button) + (event.type == ButtonPress ? " down" : " up");
        break;
      case KeyPress:
      case KeyRelease:
        line = describe_key(event.xkey, meaning_);
        break;
      case MappingNotify:
        // Brings Xlib's own copy of the map up to date for own_copy mode; a map change is not
        // recorded as a line.
        XRefreshKeyboardMapping(&event.xmapping);
        continue;
      default:
        continue;
    }
    const std::lock_guard lock(mutex_);
    seen_.push_back(std::move(line));
    arrived_.notify_all();
  }
}

std::vector<std::string> InputRecorder::next(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // On timeout the predicate is false and fewer lines are taken. With count 3 and two seen, both
  // are returned and the queue is emptied.
  arrived_.wait_for(lock, limit, [&] { return seen_.size() >= count; });
  const auto taken = seen_.begin() + static_cast<std::ptrdiff_t>(std::min(count, seen_.size()));
  std::vector<std::string> events(seen_.begin(), taken);
  seen_.erase(seen_.begin(), taken);
  return events;
}

std::vector<unsigned long> InputRecorder::keyboard_map() {
  // A connection of its own: the reader thread owns the recorder's.
  Display* display = XOpenDisplay(DisplayString(display_));
  if (display == nullptr) throw std::runtime_error("cannot open display");
  int first = 0;
  int last = 0;
  XDisplayKeycodes(display, &first, &last);
  int per_keycode = 0;
  KeySym* keysyms = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &per_keycode);
  // The map is flat: one row of per_keycode keysyms for each keycode from first to last.
  std::vector<unsigned long> map(keysyms, keysyms + (last - first + 1) * per_keycode);
  XFree(keysyms);
  XCloseDisplay(display);
  return map;
}

std::string typed_text(const std::vector<std::string>& events) {
  std::string text;
  for (const auto& event : events) {
    // substr(5, size - 10) drops "char " and " down", e.g. "char a down" (11 bytes) gives "a". Up
    // lines and other keys add nothing.
    if (event.starts_with("char ") && event.ends_with(" down")) text += event.substr(5, event.size() - 10);
    if (event == "key space down") text += ' ';
  }
  return text;
}

}  // namespace lumanor::agent::testing
