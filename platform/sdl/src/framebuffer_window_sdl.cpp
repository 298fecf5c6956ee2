#include "lumanor/platform/framebuffer_window.h"

#include <SDL2/SDL.h>

#include <limits>
#include <utility>

#include "lumanor/protocol/error.h"

namespace lumanor::platform {
namespace {

[[noreturn]] void fail(const std::string& what) { throw Error(what, {SDL_GetError()}); }

int checked_int(std::size_t value) {
  return value > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? 0 : static_cast<int>(value);
}

// The video subsystem is reference-counted by SDL: each window holds one reference.
class VideoSubsystem {
 public:
  VideoSubsystem() {
    // The program's own signal handling stays in charge of SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window belongs on the operator's X display; without one SDL would go on to try the
    // console or an off-screen driver, and the operator would see nothing. SDL_VIDEODRIVER in
    // the environment still overrides this.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) fail("cannot start the display for the viewer window");
  }
  VideoSubsystem(const VideoSubsystem&) = delete;
  VideoSubsystem& operator=(const VideoSubsystem&) = delete;
  ~VideoSubsystem() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

template <class T, void (*Destroy)(T*)>
struct SdlDeleter {
  void operator()(T* object) const { Destroy(object); }
};
using WindowHandle = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using RendererHandle = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>>;

// A display without accelerated rendering (a virtual X server, a remote session) still gets
// the software renderer.
RendererHandle make_renderer(SDL_Window* window) {
  if (auto* accelerated = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)) return RendererHandle(accelerated);
  if (auto* software = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE)) return RendererHandle(software);
  fail("cannot draw into the viewer window");
}

}  // namespace

struct FramebufferWindow::State {
  VideoSubsystem video;
  WindowHandle window;
  RendererHandle renderer;
  TextureHandle texture;  // sized to the last buffer shown
  int texture_width = 0;
  int texture_height = 0;
  bool open = true;
  bool escape = false;

  void take_events() {
    const Uint32 id = SDL_GetWindowID(window.get());
    bool escape_pressed = false;
    bool exposed = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_WINDOWEVENT && event.window.windowID == id && event.window.event == SDL_WINDOWEVENT_CLOSE) {
        open = false;
      }
      if (event.type == SDL_WINDOWEVENT && event.window.windowID == id &&
          event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        exposed = true;
      }
      if (event.type == SDL_KEYDOWN && event.key.windowID == id && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        escape_pressed = true;
      }
    }
    escape = escape_pressed || SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_ESCAPE] != 0;
    // A picture that does not change is drawn once: what covered the window is repaired from it.
    if (exposed && texture) present();
  }

  // Draws the texture over the whole window; false when drawing failed.
  bool present() {
    if (SDL_RenderClear(renderer.get()) != 0 || SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr) != 0) {
      return false;
    }
    SDL_RenderPresent(renderer.get());
    return true;
  }

  // A window with its renderer, not shown yet: making a renderer may replace the window with
  // another of the same title (an OpenGL one), and a close sent to a window that had been shown
  // and then replaced would be lost with it.
  static std::unique_ptr<State> hidden(const std::string& title, int width, int height) {
    auto state = std::make_unique<State>();
    state->window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                         SDL_WINDOW_HIDDEN));
    if (!state->window) fail("cannot open the viewer window");
    state->renderer = make_renderer(state->window.get());
    return state;
  }

  SDL_Texture* texture_for(int width, int height) {
    if (!texture || texture_width != width || texture_height != height) {
      texture.reset(
          SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height));
      if (!texture) fail("cannot hold the frame for the viewer window");
      texture_width = width;
      texture_height = height;
    }
    return texture.get();
  }
};

namespace {

std::pair<int, int> window_area(std::size_t width, std::size_t height) {
  const int w = checked_int(width), h = checked_int(height);
  if (w == 0 || h == 0) throw Error("cannot open the viewer window", {"the window has no area"});
  return {w, h};
}

}  // namespace

FramebufferWindow::FramebufferWindow(const std::string& title, std::size_t width, std::size_t height) {
  const auto [w, h] = window_area(width, height);
  state_ = State::hidden(title, w, h);
  SDL_ShowWindow(state_->window.get());
}

FramebufferWindow::FramebufferWindow(FramebufferWindowWarmup& warmup, const std::string& title, std::size_t width,
                                     std::size_t height) {
  const auto [w, h] = window_area(width, height);
  if (!warmup.state_) {
    state_ = State::hidden(title, w, h);
  } else {
    state_ = std::move(warmup.state_);
    SDL_SetWindowTitle(state_->window.get(), title.c_str());
    SDL_SetWindowSize(state_->window.get(), w, h);
    // Placed as a window made at this size would be: where the small readied one sat, the
    // frame's size would reach past the screen's edge.
    SDL_SetWindowPosition(state_->window.get(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  SDL_ShowWindow(state_->window.get());
}

FramebufferWindowWarmup::FramebufferWindowWarmup() {
  try {
    auto state = FramebufferWindow::State::hidden("", 1, 1);
    // Drawn with once: the renderer builds the code that copies a frame to the window.
    const std::uint32_t pixel = 0;
    if (SDL_UpdateTexture(state->texture_for(1, 1), nullptr, &pixel, sizeof pixel) != 0 || !state->present()) return;
    state->texture.reset();
    state_ = std::move(state);
  } catch (const Error&) {
    // Nothing readied: the window made later says why.
  }
}

FramebufferWindowWarmup::~FramebufferWindowWarmup() = default;

FramebufferWindow::~FramebufferWindow() = default;

void FramebufferWindow::update(std::span<const std::uint32_t> pixels, std::size_t width, std::size_t height,
                               std::size_t stride) {
  const int w = checked_int(width), h = checked_int(height);
  const int pitch = stride > pixels.size() ? 0 : checked_int(stride * 4);
  // Every row but the last needs its whole stride; the last needs only its width.
  if (w == 0 || h == 0 || pitch == 0 || stride < width || (pixels.size() - width) / stride < height - 1) {
    throw Error("cannot show the frame", {"the pixel buffer is smaller than its size says"});
  }
  SDL_Texture* texture = state_->texture_for(w, h);
  if (SDL_UpdateTexture(texture, nullptr, pixels.data(), pitch) != 0) fail("cannot show the frame");
  if (!state_->present()) fail("cannot show the frame");
  state_->take_events();
}

void FramebufferWindow::take_events() { state_->take_events(); }

bool FramebufferWindow::is_open() const { return state_->open; }

bool FramebufferWindow::escape_down() const { return state_->escape; }

}  // namespace lumanor::platform
