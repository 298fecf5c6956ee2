#pragma once
// The desktop program's window: a native window with an OpenGL 3 surface in which the caller
// draws with the immediate-mode toolkit (imgui.h) once per frame. The toolkit's own state
// (focus, collapsed headers) lives in the window; the caller keeps everything else.
//
// Thread and order: make the window, make textures, `run`, drop the textures, drop the window,
// all on one thread (the program's main thread). Only one window exists at a time: it owns the
// toolkit's context.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "lumanor/platform/gui_input.h"

namespace lumanor::platform {

struct GuiWindowSettings {
  std::string title;
  std::string application_id;  // the window class that desktops group and name windows by
  int width = 0;               // inner size, in logical points
  int height = 0;
  int minimum_width = 0;
  int minimum_height = 0;
  // Longest time between two frames: frames are drawn after every batch of input, after every
  // wake (GuiWindow::waker) and at the latest this long after the previous one.
  std::chrono::milliseconds repaint_wait{250};
};

// The window's typefaces: a proportional body text, a larger bold one for headings and a
// monospace one, each with the punctuation and shapes the windows write (—, ●, ○, ▾). Where the
// font files are missing the toolkit's own font stands in for all three.
enum class GuiFont { body, heading, monospace };

class GuiWindow {
 public:
  // Opens and shows the window. Throws lumanor::Error whose message is the toolkit's or the
  // windowing system's reason when it cannot open the window or its OpenGL 3 surface.
  explicit GuiWindow(const GuiWindowSettings& settings);
  GuiWindow(const GuiWindow&) = delete;
  GuiWindow& operator=(const GuiWindow&) = delete;
  ~GuiWindow();

  // Draws frames until the operator closes the window: `draw_frame` is called between the
  // toolkit's new frame and its rendering, and lays out the whole window with imgui calls.
  // An exception from `draw_frame` ends the loop and leaves through `run`. A frame that would
  // put on the screen exactly what is there (the same draw lists, no texture given pixels, the
  // window not uncovered or resized) is laid out but not drawn.
  void run(const std::function<void()>& draw_frame);

  // What wakes `run` to draw its next frame at once, from any thread, for as long as the window
  // exists: news for the window that arrives while it waits for input. Wakes that come before
  // the next frame starts make one frame.
  std::function<void()> waker() const;

  // The operator's input since the previous frame, for `draw_frame` to read; the toolkit
  // itself takes the same events for its widgets.
  const std::vector<GuiInputEvent>& frame_input() const;

  // Whether the window has the desktop's keyboard focus: when it has not, keys let go elsewhere
  // never reach it.
  bool has_keyboard_focus() const;

  // The font for ImGui::PushFont, valid while the window exists.
  ImFont* font(GuiFont which) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lumanor::platform
