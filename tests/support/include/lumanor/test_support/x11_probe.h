#pragma once
// A test's own connection to an X display, to look at the windows a program shows and to act
// on them as a person or a window manager would: find a window by its title, read its size,
// size hints and pixels, ask it to close, press keys on it through the X test extension.
// One probe per test thread; it shares nothing with the program under test but the server.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lumanor/test_support/wait_until.h"

struct _XDisplay;

namespace lumanor::test_support {

using X11Window = unsigned long;

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// A position on the screen, counted from the root window's top left corner.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// What the window asked of a window manager in its size hints; zero where it set none.
struct SizeHints {
  WindowSize minimum;
  WindowSize maximum;
};

class X11Probe {
 public:
  explicit X11Probe(const std::string& display_name);  // throws when the display cannot be opened
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;
  ~X11Probe();

  // A viewable top-level window whose UTF-8 title (or, lacking one, its plain name) is exactly
  // `title`; polls until `limit` and throws when none shows up.
  X11Window wait_for_window(const std::string& title, std::chrono::milliseconds limit = HANG_LIMIT);
  // Whether such a window is viewable right now.
  bool has_window(const std::string& title);

  std::string title(X11Window window);
  // The class half of WM_CLASS.
  std::string window_class(X11Window window);
  WindowSize size(X11Window window);
  SizeHints size_hints(X11Window window);
  // Whether the whole window lies on the screen: the server reads no pixels of a window that
  // reaches past its edge.
  bool wholly_on_screen(X11Window window);

  // The window's pixels in the rectangle, row by row, each 0x00RRGGBB.
  std::vector<std::uint32_t> pixels(X11Window window, int x, int y, int width, int height);
  // Polls until the rectangle holds only `rgb`, or `limit` passes; returns whether it did.
  bool wait_for_colour(X11Window window, int x, int y, int width, int height, std::uint32_t rgb,
                       std::chrono::milliseconds limit = HANG_LIMIT);

  // Paints the rectangle of the window one colour from outside, as another program drawing over
  // it would; the window is not told, so only its own next drawing shows its picture again.
  void paint(X11Window window, int x, int y, int width, int height, std::uint32_t rgb);
  // Covers the whole window with another one and takes that away again: the window is told to
  // draw what was covered.
  void cover_and_uncover(X11Window window);

  // Tells the window that it was uncovered (a whole-window Expose), as the server does when
  // another window moves away: a program that draws only on events draws a frame.
  void expose(X11Window window);

  // What a window manager sends when the close button is pressed (WM_DELETE_WINDOW).
  void request_close(X11Window window);
  // Gives the window keyboard focus, as a window manager does when it is clicked.
  void focus(X11Window window);
  // Gives the window keyboard focus and presses or releases the key of an X keysym name
  // ("Escape", "a").
  void key(X11Window window, const std::string& keysym_name, bool pressed);
  // Moves the pointer to (x, y) inside the window.
  void move_pointer(X11Window window, int x, int y);
  // Where the pointer is now.
  ScreenPoint pointer();
  // What the server holds down now, whoever pressed it: the pointer buttons among 1 to 5, and
  // the keycodes.
  std::vector<int> buttons_down();
  std::vector<int> keys_down();
  // Presses or releases pointer button `number` (1 left, 2 middle, 3 right, 4 and 5 the wheel
  // up and down) wherever the pointer is.
  void button(int number, bool pressed);

 private:
  _XDisplay* display_;
};

}  // namespace lumanor::test_support
