#pragma once
// The window laid out from ControllerApp, one frame at a time: the top bar, then the legal panel,
// the registration panel, or the two columns of a registered workstation with the status row.
// What the operator does changes the state and sends commands; nothing is kept between frames
// but the state and the toolkit's own widget memory.
//
// Thread: the window's, inside GuiWindow::run's frame.

#include <span>

#include "lumanor/platform/gui_input.h"
#include "window/controller_app.h"
#include "window/widgets.h"

namespace lumanor::controller {

// The operator's input of the frame, for the remote view; the toolkit has taken it already.
struct FrameContext {
  const WindowFonts& fonts;
  std::span<const platform::GuiInputEvent> input;
  bool window_focused = true;  // the desktop's keyboard focus is on the window
};

void draw_desktop_window(ControllerApp& app, const FrameContext& frame);

void top_bar(ControllerApp& app, const FrameContext& frame);
void legal_acceptance_panel(ControllerApp& app, const FrameContext& frame);
void legal_links();
void registration_panel(ControllerApp& app, const FrameContext& frame);
void main_columns(ControllerApp& app, const FrameContext& frame);
void status_row(ControllerApp& app);

// Part of the registered layout: the connection tree column and the device column.
void connection_tree_panel(ControllerApp& app, const FrameContext& frame);
void device_panel(ControllerApp& app, const FrameContext& frame);
// Drawn by device_panel in place of the device's details while a session is under way: its
// controls, then the remote image once the first frame has come.
void remote_view(ControllerApp& app, const FrameContext& frame);

}  // namespace lumanor::controller
