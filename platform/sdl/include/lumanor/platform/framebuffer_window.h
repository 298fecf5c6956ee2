#pragma once
// A plain window that shows a buffer of 32-bit pixels, each 0x00RRGGBB, and reports whether it
// is still open and whether Escape is down. It takes no other input. The window has a title
// bar, is not resizable, not borderless, not topmost, and shows one window pixel per buffer
// pixel at the size it was created with; a buffer of another size is scaled to fill it.
//
// Thread: create, update and query a window from one thread at a time (the session that owns
// it); the window's events are taken inside `update` and `take_events`, which keep the open and
// key states current. Several windows may exist at once; the display is opened with the first
// and closed with the last.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace lumanor::platform {

class FramebufferWindowWarmup;

class FramebufferWindow {
 public:
  // Shows the window at once. Throws lumanor::Error with the windowing system's reason when
  // there is no display or the window cannot be made (a zero width or height included).
  FramebufferWindow(const std::string& title, std::size_t width, std::size_t height);
  // The same, from the hidden window that `warmup` readied, if it holds one: it is given the
  // title and the size before it is first shown, and `warmup` then holds nothing.
  FramebufferWindow(FramebufferWindowWarmup& warmup, const std::string& title, std::size_t width, std::size_t height);
  FramebufferWindow(const FramebufferWindow&) = delete;
  FramebufferWindow& operator=(const FramebufferWindow&) = delete;
  ~FramebufferWindow();

  // Shows `pixels`, `height` rows of `stride` words of which the first `width` are shown, then
  // takes the window's pending events. Throws lumanor::Error when the buffer is smaller than
  // that (or a size is zero, or the stride below the width) and when drawing fails; the window
  // is left as it was.
  void update(std::span<const std::uint32_t> pixels, std::size_t width, std::size_t height, std::size_t stride);

  // Takes the window's pending events without drawing a new buffer, as `update` does after
  // drawing: while no frame comes, the operator's close and Escape are still seen, and a window
  // uncovered again is drawn anew from the last buffer.
  void take_events();

  // False once the operator closed the window; it stays false.
  bool is_open() const;
  // True when Escape was held down when the events were last taken, or was pressed since the
  // time before, so that a tap between two looks is not lost.
  bool escape_down() const;

 private:
  friend class FramebufferWindowWarmup;
  struct State;
  std::unique_ptr<State> state_;
};

// A framebuffer window made ahead of its first buffer, hidden, with the windowing system's video
// started and its renderer made and drawn with once: on a software renderer that start-up takes
// several hundred milliseconds, which the first frame then need not wait for. It shows nothing
// until a FramebufferWindow takes it. Never throws: where the display cannot be readied it
// holds nothing, and the window made later reports the reason.
//
// Thread: the one that makes the window.
class FramebufferWindowWarmup {
 public:
  FramebufferWindowWarmup();
  FramebufferWindowWarmup(const FramebufferWindowWarmup&) = delete;
  FramebufferWindowWarmup& operator=(const FramebufferWindowWarmup&) = delete;
  ~FramebufferWindowWarmup();

 private:
  friend class FramebufferWindow;
  std::unique_ptr<FramebufferWindow::State> state_;
};

}  // namespace lumanor::platform
