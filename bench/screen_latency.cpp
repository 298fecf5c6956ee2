// How long the target's screen takes to reach the operator's window, for bench/session_cost:
// both programs run a real session, each on its own X display, and this looks at both displays.
//
//   screen_latency first CONTROLLER_DISPLAY TITLE X Y RRGGBB LIMIT_S
//     milliseconds until the window titled TITLE shows the colour at (X, Y) of the window
//     (negative: its centre), counted from the start: the first frame after the target's Yes.
//   screen_latency follow AGENT_DISPLAY CONTROLLER_DISPLAY TITLE X Y ROUNDS
//     paints the target's whole screen one colour after another, at random moments against the
//     agent's cadence, and prints the median and the 90th percentile of the time from each
//     paint until the window shows it: capture, sealing, transport, opening, decoding, drawing.
//
// Prints key=value lines; exits 1 when a colour never shows (within 10 s a round).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Display* open_display(const char* name) {
  Display* display = XOpenDisplay(name);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display %s\n", name);
    std::exit(2);
  }
  return display;
}

std::optional<Window> find_window(Display* display, Window under, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) != 0 && name != nullptr) {
    const bool found = title == name;
    XFree(name);
    if (found) return under;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

// The pixel at (x, y) of the window titled `title` as 0xRRGGBB; none while there is no such
// window or it cannot be read yet.
class WindowPixel {
 public:
  WindowPixel(Display* display, std::string title, int x, int y)
      : display_(display), title_(std::move(title)), x_(x), y_(y) {}

  std::optional<std::uint32_t> read() {
    if (!window_) window_ = find_window(display_, DefaultRootWindow(display_), title_);
    if (!window_) return std::nullopt;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, *window_, &attributes) == 0 || attributes.map_state != IsViewable) {
      window_.reset();  // gone, or another of the same title: looked for again
      return std::nullopt;
    }
    const int x = x_ < 0 ? attributes.width / 2 : x_, y = y_ < 0 ? attributes.height / 2 : y_;
    XImage* image = XGetImage(display_, *window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

 private:
  Display* display_;
  std::string title_;
  int x_, y_;
  std::optional<Window> window_;
};

// Within what JPEG and scaling leave of a flat colour.
bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 24) return false;
  }
  return true;
}

// Milliseconds from `since` until the pixel shows `rgb`; none after `limit`.
std::optional<double> until_shown(WindowPixel& pixel, std::uint32_t rgb, Clock::time_point since,
                                  Clock::duration limit) {
  while (Clock::now() - since < limit) {
    if (const auto seen = pixel.read(); seen && near(*seen, rgb)) {
      return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    }
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

void paint_screen(Display* display, std::uint32_t rgb) {
  const Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, rgb);
  XClearWindow(display, root);
  XSync(display, False);
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5)];
}

int first(char** argv) {
  const auto start = Clock::now();
  Display* display = open_display(argv[2]);
  WindowPixel pixel(display, argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  const auto rgb = static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 16));
  const auto shown = until_shown(pixel, rgb, start, std::chrono::seconds(std::atoi(argv[7])));
  if (!shown) return 1;
  std::printf("first_frame_ms=%.0f\n", *shown);
  return 0;
}

int follow(char** argv) {
  Display* agent = open_display(argv[2]);
  Display* controller = open_display(argv[3]);
  WindowPixel pixel(controller, argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
  const int rounds = std::atoi(argv[7]);
  constexpr std::array<std::uint32_t, 4> COLOURS = {0xC03030, 0x30B040, 0x3040C8, 0xC8A020};
  std::mt19937 random(7);  // the same moments for every build
  std::uniform_int_distribution<int> pause_ms(100, 600);
  std::vector<double> latencies;
  for (int round = 0; round < rounds; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    const std::uint32_t rgb = COLOURS[static_cast<std::size_t>(round) % COLOURS.size()];
    const auto painted = Clock::now();
    paint_screen(agent, rgb);
    const auto shown = until_shown(pixel, rgb, painted, 10s);
    if (!shown) {
      std::fprintf(stderr, "colour %06x never showed\n", rgb);
      return 1;
    }
    latencies.push_back(*shown);
  }
  std::printf("capture_to_display_p50_ms=%.0f\ncapture_to_display_p90_ms=%.0f\n", percentile(latencies, 0.5),
              percentile(latencies, 0.9));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Windows come and go while they are looked for and read: such a look just finds nothing.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "first" && argc == 8) return first(argv);
  if (command == "follow" && argc == 8) return follow(argv);
  std::fprintf(stderr,
               "usage: screen_latency first CONTROLLER_DISPLAY TITLE X Y RRGGBB LIMIT_S\n"
               "       screen_latency follow AGENT_DISPLAY CONTROLLER_DISPLAY TITLE X Y ROUNDS\n");
  return 2;
}
