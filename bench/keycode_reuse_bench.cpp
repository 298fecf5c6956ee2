// How soon a keycode lent for typing may be given another character: a timed driver on a
// private Xvfb that prints its figures, once with the machine idle and once with three busy
// threads of its own for every core (the load the busy-machine test run puts on it).
//
// A client reads a key's meaning from its copy of the keyboard map when it handles the key
// event. The server sends a map change to every client (MappingNotify, and XkbMapNotify to XKB
// clients) in order with the key events, so a keycode remapped before it is pressed reads
// right. Remapping it again after a press is safe only once the client has read that press:
// Xlib applies a map change as soon as it reads the notify off its connection, so a press that
// still waits unread behind it is looked up with the next character's keysym.
//
// The figure: for gaps of 0 to 500 ms between a press and the remap that follows it, how many
// of 50 characters typed through one keycode the client read as another character.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "input_recorder.h"
#include "lumanor/test_support/xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using lumanor::agent::testing::InputRecorder;
using lumanor::agent::testing::utf8;

// The injector's side: taps keys through XTEST and remaps one spare keycode.
class KeySender {
 public:
  explicit KeySender(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open the display");
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display_, &first, &last);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &per_keycode_);
    for (int keycode = first; keycode <= last && spare_ == 0; ++keycode) {
      const KeySym* row = map + (keycode - first) * per_keycode_;
      if (std::all_of(row, row + per_keycode_, [](KeySym keysym) { return keysym == NoSymbol; })) spare_ = keycode;
    }
    XFree(map);
    if (spare_ == 0) throw std::runtime_error("the keyboard map has no spare keycode");
  }

  ~KeySender() {
    remap(NoSymbol);
    XCloseDisplay(display_);
  }

  int spare() const { return spare_; }

  void remap(KeySym keysym) {
    std::vector<KeySym> row(static_cast<std::size_t>(per_keycode_), keysym);
    XChangeKeyboardMapping(display_, spare_, per_keycode_, row.data(), 1);
    XSync(display_, False);
  }

  // Taps the key; when the call returns, the server has sent both events to the clients.
  void tap(int keycode) {
    XTestFakeKeyEvent(display_, static_cast<unsigned>(keycode), True, 0);
    XTestFakeKeyEvent(display_, static_cast<unsigned>(keycode), False, 0);
    XSync(display_, False);
  }

 private:
  Display* display_;
  int per_keycode_ = 0;
  int spare_ = 0;
};

// Three spinning threads for every core while it lives, as on a heavily loaded build machine.
class BusyCores {
 public:
  BusyCores() {
    for (unsigned i = 0; i < 3 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
      spinners_.emplace_back([this] {
        while (!stop_) {
        }
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& spinner : spinners_) spinner.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::vector<std::thread> spinners_;
};

// The character typed `i`-th: ideographs in order, none of them in the map.
char32_t character(std::size_t i) { return 0x4E00 + static_cast<char32_t>(i); }

void print_misreads(InputRecorder& reader, KeySender& sender) {
  constexpr std::size_t CHARACTERS = 50;
  std::map<std::string, std::size_t> order;  // "char C down" → the index C was typed at
  for (std::size_t i = 0; i < CHARACTERS; ++i) order["char " + utf8(character(i)) + " down"] = i;
  for (const auto gap : {0ms, 1ms, 5ms, 20ms, 50ms, 100ms, 200ms, 300ms, 500ms}) {
    for (std::size_t i = 0; i < CHARACTERS; ++i) {
      sender.remap(0x01000000 | character(i));
      sender.tap(sender.spare());
      std::this_thread::sleep_for(gap);
    }
    // A press and a release each.
    const auto events = reader.next(2 * CHARACTERS, std::chrono::seconds(2));
    std::size_t presses = 0;
    std::size_t misread = 0;
    std::size_t as_later = 0;  // read as a character typed after it
    for (const auto& event : events) {
      if (!event.ends_with(" down")) continue;
      const auto typed = order.find(event);
      misread += typed == order.end() || typed->second != presses;
      as_later += typed != order.end() && typed->second > presses;
      ++presses;
    }
    misread += CHARACTERS - std::min(CHARACTERS, presses);
    std::printf("  remap %3lld ms after the press: %2zu of %zu characters misread, %2zu as a later one\n",
                static_cast<long long>(gap.count()), misread, CHARACTERS, as_later);
  }
}

}  // namespace

int main() {
  const lumanor::test_support::XvfbDisplay display;
  InputRecorder reader(display.name(), InputRecorder::KeyMeaning::own_copy);
  KeySender sender(display.name());
  std::printf("idle machine:\n");
  print_misreads(reader, sender);
  {
    const BusyCores busy;
    std::printf("three busy threads a core:\n");
    print_misreads(reader, sender);
  }
  return 0;
}
