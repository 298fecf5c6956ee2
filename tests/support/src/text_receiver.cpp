#include "lumanor/test_support/text_receiver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

  // Reads events until asked to stop, waking at least every 50 ms to look.
  void read_events() {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (!stop) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
          XRefreshKeyboardMapping(&event.xmapping);
        } else if (event.type == KeyPress) {
          char buffer[16];
          const int length = XLookupString(&event.xkey, buffer, sizeof buffer, nullptr, nullptr);
          const std::lock_guard lock(mutex);
          text.append(buffer, static_cast<std::size_t>(length));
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
  XSync(display, False);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  parts_->reader = std::thread([parts = parts_.get()] { parts->read_events(); });
}

TextReceiver::~TextReceiver() {
  parts_->stop = true;
  parts_->reader.join();
  XCloseDisplay(parts_->display);
}

std::string TextReceiver::text() const {
  const std::lock_guard lock(parts_->mutex);
  return parts_->text;
}

}  // namespace lumanor::test_support
