// How soon a keycode lent for typing may be given another character: a timed driver on a
// private Xvfb that prints its figures, once with the machine idle and once with every core
// kept busy by threads of its own.
//
// A client reads a key's meaning from its copy of the keyboard map when it handles the key
// event. The server sends a map change to every client (MappingNotify, and XkbMapNotify to XKB
// clients) in order with the key events, so a keycode remapped before it is pressed reads
// right. Remapping it again after a press is safe only once the client has read that press:
// Xlib applies a map change as soon as it reads the notify off its connection, so a press that
// still waits unread behind it is looked up with the next character's keysym.
//
// The figure: for gaps of 0 to 200 ms between a press and the remap that follows it, how many
// of 50 characters typed through one keycode the client read as another character.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "lumanor/test_support/xvfb_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// An ordinary Xlib client with the keyboard focus: it reads each key press as it arrives and
// looks the key up in its own copy of the map, refreshed on every MappingNotify.
class KeyReader {
 public:
  struct Press {
    Clock::time_point read;
    KeySym keysym;
  };

  explicit KeyReader(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open the display");
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XEvent event;
    do {
      XWindowEvent(display_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    reader_ = std::thread([this] { read(); });
  }

  ~KeyReader() {
    stop_ = true;
    reader_.join();
    XCloseDisplay(display_);
  }

  // The presses read so far, once `count` have come or two seconds passed.
  std::vector<Press> take(std::size_t count) {
    const auto limit = Clock::now() + 2s;
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        if (presses_.size() >= count || Clock::now() > limit) return std::exchange(presses_, {});
      }
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  void read() {
    while (!stop_) {
      if (XPending(display_) == 0) {
        pollfd ready{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&ready, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
      if (event.type != KeyPress) continue;
      const Press press{Clock::now(), XLookupKeysym(&event.xkey, 0)};
      const std::lock_guard lock(mutex_);
      presses_.push_back(press);
    }
  }

  Display* display_;
  Window window_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<Press> presses_;
  std::thread reader_;
};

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
  Clock::time_point tap(int keycode) {
    XTestFakeKeyEvent(display_, static_cast<unsigned>(keycode), True, 0);
    XTestFakeKeyEvent(display_, static_cast<unsigned>(keycode), False, 0);
    XSync(display_, False);
    return Clock::now();
  }

 private:
  Display* display_;
  int per_keycode_ = 0;
  int spare_ = 0;
};

// Every core busy while it lives, as on a loaded build machine.
class BusyCores {
 public:
  BusyCores() {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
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

void print_misreads(KeyReader& reader, KeySender& sender) {
  constexpr std::size_t CHARACTERS = 50;
  for (const auto gap : {0ms, 1ms, 5ms, 20ms, 50ms, 100ms, 200ms}) {
    for (std::size_t i = 0; i < CHARACTERS; ++i) {
      sender.remap(0x1004E00 + i);
      sender.tap(sender.spare());
      std::this_thread::sleep_for(gap);
    }
    const auto presses = reader.take(CHARACTERS);
    std::size_t misread = CHARACTERS - std::min(CHARACTERS, presses.size());
    std::size_t as_later = 0;  // read with the keysym of a character typed after it
    for (std::size_t i = 0; i < presses.size(); ++i) {
      misread += presses[i].keysym != 0x1004E00 + i;
      as_later += presses[i].keysym > 0x1004E00 + i;
    }
    std::printf("  remap %3lld ms after the press: %2zu of %zu characters misread, %2zu as a later one\n",
                static_cast<long long>(gap.count()), misread, CHARACTERS, as_later);
  }
}

}  // namespace

int main() {
  const lumanor::test_support::XvfbDisplay display;
  KeyReader reader(display.name());
  KeySender sender(display.name());
  std::printf("idle machine:\n");
  print_misreads(reader, sender);
  {
    const BusyCores busy;
    std::printf("every core busy:\n");
    print_misreads(reader, sender);
  }
  return 0;
}
