#include "screen_painter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

#include "lumanor/test_support/spawn.h"

namespace lumanor::platform::testing {

struct ScreenPainter::Parts {
  Display* display = nullptr;
  ~Parts() {
    if (display) XCloseDisplay(display);
  }
};

ScreenPainter::ScreenPainter() : parts_(std::make_unique<Parts>()) {
  parts_->display = XOpenDisplay(nullptr);
  if (!parts_->display) throw std::runtime_error("painter cannot open the display");
}

ScreenPainter::~ScreenPainter() = default;

namespace {

XColor allocated(Display* display, Rgb colour) {
  XColor wanted{};
  wanted.red = static_cast<unsigned short>(colour[0] * 257);
  wanted.green = static_cast<unsigned short>(colour[1] * 257);
  wanted.blue = static_cast<unsigned short>(colour[2] * 257);
  if (!XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &wanted))
    throw std::runtime_error("painter cannot allocate a colour");
  return wanted;
}

}  // namespace

Rgb ScreenPainter::fill(int x, int y, unsigned width, unsigned height, Rgb colour) {
  Display* display = parts_->display;
  const int screen = DefaultScreen(display);
  const XColor wanted = allocated(display, colour);
  GC gc = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
  XSetForeground(display, gc, wanted.pixel);
  XFillRectangle(display, RootWindow(display, screen), gc, x, y, width, height);
  XFreeGC(display, gc);
  XSync(display, False);
  return {static_cast<std::uint8_t>(wanted.red >> 8), static_cast<std::uint8_t>(wanted.green >> 8),
          static_cast<std::uint8_t>(wanted.blue >> 8)};
}

void ScreenPainter::show_window(int x, int y, unsigned width, unsigned height, Rgb colour) {
  Display* display = parts_->display;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // placed exactly there, whatever manages windows
  attributes.background_pixel = allocated(display, colour).pixel;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapWindow(display, window);
  XSync(display, False);
}

namespace {

// The picture as an image of the screen's own format, ready to be put.
XImage* screen_image(Display* display, const RgbaImage& image) {
  const int screen = DefaultScreen(display);
  if (DefaultDepth(display, screen) != 24) throw std::runtime_error("painter puts pictures on 24-bit screens only");
  XImage* target =
      XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, nullptr, image.width, image.height, 32, 0);
  target->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(target->bytes_per_line) * image.height));
  for (std::uint32_t row = 0; row < image.height; ++row)
    for (std::uint32_t column = 0; column < image.width; ++column) {
      const std::uint8_t* p = &image.pixels[(std::size_t{row} * image.width + column) * 4];
      XPutPixel(target, static_cast<int>(column), static_cast<int>(row),
                (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2]);
    }
  return target;
}

void put_image(Display* display, Drawable drawable, XImage* image, int x, int y) {
  GC gc = XCreateGC(display, drawable, 0, nullptr);
  XPutImage(display, drawable, gc, image, 0, 0, x, y, image->width, image->height);
  XFreeGC(display, gc);
}

}  // namespace

void ScreenPainter::put(int x, int y, const RgbaImage& image) {
  Display* display = parts_->display;
  XImage* source = screen_image(display, image);
  put_image(display, DefaultRootWindow(display), source, x, y);
  XSync(display, False);
  XDestroyImage(source);
}

void ScreenPainter::put_background(const RgbaImage& image) {
  Display* display = parts_->display;
  XImage* source = screen_image(display, image);
  const Window root = DefaultRootWindow(display);
  const Pixmap background = XCreatePixmap(display, root, image.width, image.height, 24);
  put_image(display, background, source, 0, 0);
  XDestroyImage(source);
  // The window keeps its own hold on the pixmap.
  XSetWindowBackgroundPixmap(display, root, background);
  XFreePixmap(display, background);
  XClearWindow(display, root);
  XSync(display, False);
}

void xrandr(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/xrandr"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto process = test_support::spawn_process(argv, {.output = test_support::ChildStream::null});
  int status = 0;
  ::waitpid(process.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("xrandr failed");
}

}  // namespace lumanor::platform::testing
