/*
 * Implements ScreenCapture over Xlib, with a Connection that holds the display, the default
 * screen's root, visual and depth, the reusable shared-memory image and the damage watch. A
 * capture reads its monitor attributes and chooses the grid, checks the rectangle against the
 * root's geometry, and then reads the rectangle. It uses XShmGetImage into the shared image, or
 * XGetImage once shared memory is off, each inside an XErrorTrap. The bytes are then converted
 * through the layout read from the visual. take_changes starts the damage watch on its first call.
 * thread_screen_capture keeps one capture per thread and replaces it when DISPLAY changes or the
 * socket has closed.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <span>
#include <string>

#include "lumanor/platform/screen_capture.h"
#include "pixel_layout.h"
#include "screen_damage.h"
#include "x_error_trap.h"

namespace lumanor::platform {
namespace {

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

Error unreadable(const char* attribute) { return Error(std::string("monitor reports no ") + attribute); }

std::span<const std::uint8_t> image_bytes(const XImage& image) {
  // The span covers bytes_per_line × height, which to_rgba checks against width and height.
  return {reinterpret_cast<const std::uint8_t*>(image.data),
          static_cast<std::size_t>(image.bytes_per_line) * static_cast<std::size_t>(image.height)};
}

RgbaImage picture_of(const XImage& image, const PixelLayout& layout, const PixelGrid& grid) {
  // The picture's size is the grid's, not the image's.
  return {static_cast<std::uint32_t>(grid.columns.size()), static_cast<std::uint32_t>(grid.rows.size()),
          to_rgba(image_bytes(image), static_cast<std::size_t>(image.bytes_per_line),
                  static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), layout, grid)};
}

}  // namespace

// One display connection and, once the server has accepted it, one shared-memory image that
// is reused while the captured size stays the same.
struct ScreenCapture::Connection {
  Display* display = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  // Starts as whatever the server's extension query says, and fall_back turns it off for the rest
  // of this connection.
  bool shared_memory = false;
  XShmSegmentInfo segment{};
  ImagePtr shared_image;
  // Tells the first take_changes call apart from the later ones, even when the watch came back
  // null.
  bool damage_asked = false;
  std::unique_ptr<ScreenDamage> damage;  // null until asked, and where the server has no DAMAGE

  ~Connection() {
    // A null display means the constructor failed to open one, so there is nothing to release.
    if (!display) return;
    if (!alive()) {
      // Any request on a broken connection ends the process inside Xlib; the record is left.
      if (shared_image) shmdt(segment.shmaddr);
      return;
    }
    drop_shared_image();
    XCloseDisplay(display);
  }

  bool alive() const {
    // POLLRDHUP reports a peer hang-up without reading the socket; poll returns 0 only when no
    // event is pending. Any event, error or failure of poll counts as closed.
    pollfd socket{ConnectionNumber(display), POLLRDHUP, 0};
    return ::poll(&socket, 1, 0) == 0;
  }

  void drop_shared_image() {
    if (!shared_image) return;
    XShmDetach(display, &segment);
    // The server must have detached before the local mapping goes away, hence the round trip
    // before shmdt.
    XSync(display, False);
    shared_image.reset();  // frees only the image record: the pixels are the segment's
    shmdt(segment.shmaddr);
    segment = {};
  }

  // A shared-memory image of the size, or null when the server will not share memory with us.
  XImage* shared_image_of(std::uint32_t width, std::uint32_t height) {
    if (!shared_memory) return nullptr;
    // The same size reuses the segment, so steady captures make no new segment.
    if (shared_image && shared_image->width == static_cast<int>(width) &&
        shared_image->height == static_cast<int>(height))
      return shared_image.get();
    drop_shared_image();
    ImagePtr image(XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment, width, height));
    if (!image) return fall_back();
    // The segment size comes from the image's own line stride, which may exceed width × bytes per
    // pixel.
    const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * height;
    segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (segment.shmid < 0) return fall_back();
    void* address = shmat(segment.shmid, nullptr, 0);
    // Marked for removal right after attaching, so the segment vanishes even if the process dies;
    // the server can still attach to it until then.
    shmctl(segment.shmid, IPC_RMID, nullptr);  // removed for good once both sides detach
    if (address == reinterpret_cast<void*>(-1)) return fall_back();
    segment.shmaddr = image->data = static_cast<char*>(address);
    segment.readOnly = False;
    // A server on another host (or in another IPC namespace) refuses the attach.
    XErrorTrap trap(display);
    XShmAttach(display, &segment);
    // The attach is only known to have worked after the round trip that sync_ok makes.
    if (!trap.sync_ok()) {
      shmdt(segment.shmaddr);
      return fall_back();
    }
    shared_image = std::move(image);
    return shared_image.get();
  }

  // Returning null sends the caller to the plain image request in the same call.
  XImage* fall_back() {
    shared_memory = false;
    segment = {};
    return nullptr;
  }

  // Asked for every capture: the visual's class decides whether the layout gets scaled channel
  // tables, colormap-looked-up channels or a palette.
  PixelLayout layout_of(const XImage& image) {
    PixelLayout layout;
    layout.bits_per_pixel = image.bits_per_pixel;
    layout.msb_first = image.byte_order == MSBFirst;
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(visual);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    if (!info) throw Error("unsupported X pixel layout");
    const int visual_class = info->c_class;
    const int colormap_size = info->colormap_size;
    layout.masks = {static_cast<std::uint32_t>(info->red_mask), static_cast<std::uint32_t>(info->green_mask),
                    static_cast<std::uint32_t>(info->blue_mask)};
    XFree(info);
    if (visual_class == TrueColor) {
      for (int c = 0; c < 3; ++c) layout.channel_values[c] = scaled_channel(layout.masks[c]);
    } else if (visual_class == DirectColor) {
      direct_channels(layout);
    } else {
      // Every other visual class (colour-mapped and grey) gets a palette of colormap_size entries.
      layout.palette = palette(colormap_size);
    }
    return layout;
  }

  std::vector<XColor> query_colours(std::vector<XColor> colours) {
    // The default colormap is used as the visual's colours.
    XQueryColors(display, DefaultColormap(display, DefaultScreen(display)), colours.data(),
                 static_cast<int>(colours.size()));
    return colours;
  }

  std::vector<std::array<std::uint8_t, 3>> palette(int size) {
    std::vector<XColor> colours(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) colours[i].pixel = static_cast<unsigned long>(i);
    std::vector<std::array<std::uint8_t, 3>> table;
    for (const XColor& c : query_colours(std::move(colours)))
      table.push_back({static_cast<std::uint8_t>(c.red >> 8), static_cast<std::uint8_t>(c.green >> 8),
                       static_cast<std::uint8_t>(c.blue >> 8)});
    return table;
  }

  // Direct colour looks every channel's field up in the colormap separately.
  void direct_channels(PixelLayout& layout) {
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t mask = layout.masks[c];
      const int shift = mask ? __builtin_ctz(mask) : 0;
      // For mask 0xff0000 the shift is 16 and there are 256 fields, queried as pixels v << 16.
      const std::uint32_t fields = mask ? (mask >> shift) + 1 : 1;
      std::vector<XColor> colours(fields);
      for (std::uint32_t v = 0; v < fields; ++v) colours[v].pixel = static_cast<unsigned long>(v) << shift;
      colours = query_colours(std::move(colours));
      for (const XColor& colour : colours) {
        const unsigned short channel = c == 0 ? colour.red : c == 1 ? colour.green : colour.blue;
        // Appends to the channel table, so the layout's tables must start empty, as a fresh
        // PixelLayout does.
        layout.channel_values[c].push_back(static_cast<std::uint8_t>(channel >> 8));
      }
    }
  }
};

ScreenCapture::ScreenCapture() : connection_(std::make_unique<Connection>()) {
  // A null name makes Xlib use DISPLAY.
  connection_->display = XOpenDisplay(nullptr);
  if (!connection_->display) {
    const char* name = std::getenv("DISPLAY");
    throw Error("cannot open the X display", {name && *name ? name : "DISPLAY is not set"});
  }
  Display* display = connection_->display;
  const int screen = DefaultScreen(display);
  connection_->root = RootWindow(display, screen);
  connection_->visual = DefaultVisual(display, screen);
  connection_->depth = DefaultDepth(display, screen);
  connection_->shared_memory = XShmQueryExtension(display);
}

ScreenCapture::~ScreenCapture() = default;

bool ScreenCapture::uses_shared_memory() const { return connection_->shared_memory; }

ScreenChanges ScreenCapture::take_changes() {
  Connection& c = *connection_;
  if (!c.damage_asked) {
    // Whatever came before the record began is unknown.
    c.damage_asked = true;
    // A null watch (no DAMAGE or XFixes, or a refusal) leaves every later answer unknown.
    c.damage = ScreenDamage::watch(c.display);
    return {};
  }
  if (!c.damage) return {};
  return {true, c.damage->take()};
}

bool ScreenCapture::connected() const { return connection_->alive(); }

ScreenCapture& thread_screen_capture() {
  thread_local std::unique_ptr<ScreenCapture> capture;
  thread_local std::string display_name;
  const char* name = std::getenv("DISPLAY");
  const std::string wanted = name ? name : "";
  // An unset DISPLAY compares as the empty string, so going from unset to empty does not
  // reconnect.
  if (capture && (display_name != wanted || !capture->connected())) capture.reset();
  if (!capture) {
    // When the constructor throws, the stale capture is already dropped and the next call tries
    // again.
    capture = std::make_unique<ScreenCapture>();
    display_name = wanted;
  }
  return *capture;
}

std::vector<Monitor> ScreenCapture::monitors() {
  Display* display = connection_->display;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) || !XRRQueryVersion(display, &major, &minor) ||
      major * 100 + minor < 105)
    throw Error("the X server cannot list monitors", {"RandR 1.5 is not available"});
  XErrorTrap trap(display);
  int count = 0;
  // Passing True asks for the active monitors only.
  XRRMonitorInfo* infos = XRRGetMonitors(display, connection_->root, True, &count);
  trap.replied_or_throw("listing the X monitors");
  std::vector<Monitor> monitors;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& info = infos[i];
    monitors.push_back({
        .id = static_cast<std::uint32_t>(info.name),
        .primary = info.primary != 0,
        .x = std::int32_t{info.x},
        .y = std::int32_t{info.y},
        .width = info.width > 0 ? MonitorAttribute<std::uint32_t>(static_cast<std::uint32_t>(info.width))
                                : MonitorAttribute<std::uint32_t>(unreadable("width")),
        .height = info.height > 0 ? MonitorAttribute<std::uint32_t>(static_cast<std::uint32_t>(info.height))
                                  : MonitorAttribute<std::uint32_t>(unreadable("height")),
    });
  }
  if (infos) XRRFreeMonitors(infos);
  return monitors;
}

void ScreenCapture::prepare(const Monitor& monitor) {
  // An unreadable attribute throws here before any request.
  const std::int32_t x = monitor.x.get(), y = monitor.y.get();
  const std::uint32_t width = monitor.width.get(), height = monitor.height.get();
  Connection& c = *connection_;
  XErrorTrap trap(c.display);
  // Without shared memory there is nothing to ready, and nothing is read.
  if (XImage* shared = c.shared_image_of(width, height)) {
    XShmGetImage(c.display, c.root, shared, x, y, AllPlanes);
    trap.replied_or_throw("capturing the X screen");
  }
}

RgbaImage ScreenCapture::capture(const Monitor& monitor) { return capture(monitor, PixelGrid::whole); }

RgbaImage ScreenCapture::capture(const Monitor& monitor, const GridChoice& choose) {
  const std::int32_t x = monitor.x.get();
  const std::int32_t y = monitor.y.get();
  const std::uint32_t width = monitor.width.get();
  const std::uint32_t height = monitor.height.get();
  // The grid is chosen from the full monitor size before any request, so a failing choice costs no
  // round trip.
  const PixelGrid grid = choose(width, height);
  Connection& c = *connection_;

  Window root = 0;
  int root_x = 0, root_y = 0;
  unsigned screen_width = 0, screen_height = 0, border = 0, depth = 0;
  XGetGeometry(c.display, c.root, &root, &root_x, &root_y, &screen_width, &screen_height, &border, &depth);
  // The 64-bit sums cannot wrap: a monitor at x=1920, width 1920 fits a 3840-wide screen exactly,
  // and one pixel more throws.
  if (x < 0 || y < 0 || std::uint64_t{static_cast<std::uint32_t>(x)} + width > screen_width ||
      std::uint64_t{static_cast<std::uint32_t>(y)} + height > screen_height)
    throw Error("monitor lies outside the X screen");

  // Both image requests wait for their reply, so their errors are in by the time they return.
  XErrorTrap trap(c.display);
  // When making the shared image fails, shared memory is off from here on and this same call falls
  // through to XGetImage.
  if (XImage* shared = c.shared_image_of(width, height)) {
    XShmGetImage(c.display, c.root, shared, x, y, AllPlanes);
    trap.replied_or_throw("capturing the X screen");
    return picture_of(*shared, c.layout_of(*shared), grid);
  }
  ImagePtr image(XGetImage(c.display, c.root, x, y, width, height, AllPlanes, ZPixmap));
  trap.replied_or_throw("capturing the X screen");
  // A null image without a trapped error still fails the capture.
  if (!image) throw Error("capturing the X screen failed");
  return picture_of(*image, c.layout_of(*image), grid);
}

}  // namespace lumanor::platform
