/*
 * Reads and drives windows on an X display for tests. It finds top-level windows by title, reads
 * their title, class, size, size hints and pixels, and injects input and window-manager-style
 * events through Xlib and the XTest extension. Each X11Probe holds one display connection, opened
 * in the constructor and closed in the destructor, and every method works through it. The
 * constructor installs a process-wide error handler that ignores errors from windows that vanished
 * or shrank, so calls on such windows report failure through their own return values. Methods that
 * change server state end with XSync or XFlush so the request reaches the server before the test
 * checks its effect.
 */
#include "lumanor/test_support/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "lumanor/test_support/wait_until.h"

namespace lumanor::test_support {
namespace {

// Interval between polls in wait_for_window and wait_for_colour.
constexpr auto POLL_STEP = std::chrono::milliseconds(20);

// Returns the property's bytes only when the call succeeds with 8-bit data, and nothing otherwise.
// The length argument counts 32-bit units, so at most 4096 bytes are read and a longer title comes
// back cut.
std::optional<std::string> text_property(Display* display, Window window, const char* name, const char* type) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const auto status =
      XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                         XInternAtom(display, type, False), &actual_type, &format, &count, &after, &data);
  std::optional<std::string> text;
  if (status == Success && data != nullptr && format == 8) {
    text.emplace(reinterpret_cast<const char*>(data), count);
  }
  // Xlib allocates the buffer whenever data is returned, even when the format check rejects it, so
  // it is freed on every path.
  if (data != nullptr) XFree(data);
  return text;
}

// Handler that was installed before the first probe; errors this file does not ignore are passed
// on to it.
XErrorHandler previous_handler = nullptr;

// A window can go between listing it and looking at it (programs make and drop short-lived
// windows while they start), or shrink between reading its size and reading its pixels (a viewer
// fits itself to a smaller picture), which the server refuses with BadMatch; Xlib's default
// handler would end the test, and leave its programs running, for either. The call that met the
// error reports it instead.
int ignore_windows_that_changed(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch) return 0;
  // Any other error goes to the earlier handler, or is dropped if none was recorded.
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  // IsViewable needs the window and all its ancestors mapped, so an unmapped window with a
  // matching title is passed over.
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

std::string window_title(Display* display, Window window) {
  // Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME; a window with neither has the title
  // "".
  if (auto utf8 = text_property(display, window, "_NET_WM_NAME", "UTF8_STRING")) return *utf8;
  return text_property(display, window, "WM_NAME", "STRING").value_or("");
}

// With no window manager running, a program's top-level windows are the root's children.
std::optional<Window> find_window(Display* display, const std::string& wanted) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<Window> found;
  // XQueryTree lists children in stacking order from bottom to top, so with duplicate titles the
  // lowest viewable match is returned.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (viewable(display, children[i]) && window_title(display, children[i]) == wanted) found = children[i];
    }
    if (children != nullptr) XFree(children);
  }
  return found;
}

}  // namespace

X11Probe::X11Probe(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open X display " + display_name);
  // Xlib keeps one error handler for the whole process, not one per display, so this covers every
  // connection in it.
  XErrorHandler replaced = XSetErrorHandler(ignore_windows_that_changed);
  // A second probe gets this same handler back; recording it would make the handler call itself
  // for every error it passes on.
  if (replaced != ignore_windows_that_changed) previous_handler = replaced;
}

X11Probe::~X11Probe() { XCloseDisplay(display_); }

std::string X11Probe::title(X11Window window) { return window_title(display_, window); }

std::string X11Probe::window_class(X11Window window) {
  XClassHint hint{};
  // A window with no WM_CLASS property gives "".
  if (!XGetClassHint(display_, window, &hint)) return "";
  std::string result = hint.res_class != nullptr ? hint.res_class : "";
  // Xlib allocates both strings, and both must be freed even though only the class is returned.
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return result;
}

bool X11Probe::has_window(const std::string& wanted) { return find_window(display_, wanted).has_value(); }

X11Window X11Probe::wait_for_window(const std::string& wanted, std::chrono::milliseconds limit) {
  std::optional<X11Window> found;
  // The lambda stores each poll's result in found, so after success found holds the window that
  // the last poll saw.
  if (!wait_until([&] { return (found = find_window(display_, wanted)).has_value(); }, limit, POLL_STEP)) {
    throw std::runtime_error("no window titled " + wanted);
  }
  return *found;
}

WindowSize X11Probe::size(X11Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) throw std::runtime_error("window is gone");
  return {attributes.width, attributes.height};
}

bool X11Probe::wholly_on_screen(X11Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) throw std::runtime_error("window is gone");
  int x = 0, y = 0;
  Window child = 0;
  // Translates the window's origin into root coordinates. A 200-wide window at x 900 on a
  // 1024-wide screen reaches 1100, which is more than 1024, so the result is false.
  XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
  return x >= 0 && y >= 0 && x + attributes.width <= WidthOfScreen(attributes.screen) &&
         y + attributes.height <= HeightOfScreen(attributes.screen);
}

SizeHints X11Probe::size_hints(X11Window window) {
  XSizeHints hints{};
  long supplied = 0;
  SizeHints result;
  // A field stays empty when the window set no normal hints or did not flag that field.
  if (!XGetWMNormalHints(display_, window, &hints, &supplied)) return result;
  if (hints.flags & PMinSize) result.minimum = {hints.min_width, hints.min_height};
  if (hints.flags & PMaxSize) result.maximum = {hints.max_width, hints.max_height};
  return result;
}

std::vector<std::uint32_t> X11Probe::pixels(X11Window window, int x, int y, int width, int height) {
  XImage* image = XGetImage(display_, window, x, y, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("cannot read the window's pixels");
  std::vector<std::uint32_t> result;
  result.reserve(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      // Pixels are stored row by row, so (column, row) lands at row*width+column: with width 3,
      // pixel (2,1) is at index 5. The mask keeps the low 24 bits, the same range that
      // wait_for_colour compares with rgb.
      result.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return result;
}

bool X11Probe::wait_for_colour(X11Window window, int x, int y, int width, int height, std::uint32_t rgb,
                               std::chrono::milliseconds limit) {
  // Re-reads the whole region on each poll and succeeds only once every pixel equals rgb; pixels()
  // throws if the region cannot be read.
  return wait_until(
      [&] {
        const auto seen = pixels(window, x, y, width, height);
        return std::all_of(seen.begin(), seen.end(), [rgb](std::uint32_t pixel) { return pixel == rgb; });
      },
      limit, POLL_STEP);
}

void X11Probe::paint(X11Window window, int x, int y, int width, int height, std::uint32_t rgb) {
  const GC gc = XCreateGC(display_, window, 0, nullptr);
  // rgb is used directly as the pixel value, with no colour lookup.
  XSetForeground(display_, gc, rgb);
  XFillRectangle(display_, window, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(display_, gc);
  // XSync waits until the server has done the fill, so a read that follows sees it.
  XSync(display_, False);
}

void X11Probe::cover_and_uncover(X11Window window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, window, &attributes);
  Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
  XSetWindowAttributes unmanaged{};
  unmanaged.override_redirect = True;
  unmanaged.background_pixel = BlackPixel(display_, DefaultScreen(display_));
  // override_redirect stops any window manager from reparenting or moving the cover, so it sits
  // exactly over the window's area.
  const Window cover = XCreateWindow(display_, attributes.root, x, y, static_cast<unsigned>(attributes.width),
                                     static_cast<unsigned>(attributes.height), 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect | CWBackPixel, &unmanaged);
  XMapRaised(display_, cover);
  // Syncing before the destroy makes the server really show the cover; destroying it then uncovers
  // the area, and without backing store the window below is sent Expose events to redraw it.
  XSync(display_, False);
  XDestroyWindow(display_, cover);
  XSync(display_, False);
}

void X11Probe::request_close(X11Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // This is the close message a window manager sends; data.l[1] carries the timestamp.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, XSendEvent delivers the event to the client that created the window;
  // XFlush only sends the request and does not wait for it.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

void X11Probe::expose(X11Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return;  // gone: nothing to draw
  XEvent event{};
  event.xexpose.type = Expose;
  event.xexpose.window = window;
  // x, y and count stay zero: one event that covers the whole window and is the last of its
  // series.
  event.xexpose.width = attributes.width;
  event.xexpose.height = attributes.height;
  // Delivered to the clients that selected ExposureMask on the window.
  XSendEvent(display_, window, False, ExposureMask, &event);
  XFlush(display_);
}

void X11Probe::focus(X11Window window) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

void X11Probe::key(X11Window window, const std::string& keysym_name, bool pressed) {
  const KeySym keysym = XStringToKeysym(keysym_name.c_str());
  if (keysym == NoSymbol) throw std::runtime_error("unknown keysym " + keysym_name);
  // XTest key events go to whichever window has the focus, so the target is focused first.
  focus(window);
  // A name such as "Return" is first turned into a keysym, then into the keycode of the current
  // keyboard map.
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), pressed ? True : False, CurrentTime);
  XSync(display_, False);
}

}  // namespace lumanor::test_support

namespace lumanor::test_support {

void X11Probe::move_pointer(X11Window window, int x, int y) {
  int screen_x = 0, screen_y = 0;
  Window child = 0;
  // XTest motion takes root coordinates, so the point is translated: for a window at root
  // (100,50), the point (10,10) becomes (110,60).
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &screen_x, &screen_y, &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), screen_x, screen_y, CurrentTime);
  XSync(display_, False);
}

ScreenPoint X11Probe::pointer() {
  Window root = 0, child = 0;
  ScreenPoint at;
  int window_x = 0, window_y = 0;
  unsigned int buttons = 0;
  // The query is against the root window, so at holds root coordinates.
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &at.x, &at.y, &window_x, &window_y, &buttons);
  return at;
}

std::vector<int> X11Probe::buttons_down() {
  Window root = 0, child = 0;
  int x = 0, y = 0, window_x = 0, window_y = 0;
  unsigned int state = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &window_x, &window_y, &state);
  std::vector<int> down;
  // masks[button - 1] is the state bit for X button number button.
  const unsigned int masks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
  for (int button = 1; button <= 5; ++button) {
    if ((state & masks[button - 1]) != 0) down.push_back(button);
  }
  return down;
}

std::vector<int> X11Probe::keys_down() {
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  std::vector<int> down;
  for (int keycode = 0; keycode < 256; ++keycode) {
    // Bit k of the 256-bit map is bit k%8 of byte k/8: keycode 36 is bit 4 of byte 4.
    if ((keys[keycode / 8] >> (keycode % 8) & 1) != 0) down.push_back(keycode);
  }
  return down;
}

void X11Probe::button(int number, bool pressed) {
  // number is the X button number; 1 to 5 are the buttons that buttons_down reports.
  XTestFakeButtonEvent(display_, static_cast<unsigned int>(number), pressed ? True : False, CurrentTime);
  XSync(display_, False);
}

}  // namespace lumanor::test_support
