// The remote view: the session's controls, the target's screen as one image, and the operator's
// input over it sent to the target.
#include <algorithm>

#include "window/desktop_layout.h"
#include "window/layout_report.h"
#include "window/panel_rules.h"
#include "window/remote_input_capture.h"

namespace lumanor::controller {
namespace {

void monitor_button(ControllerApp& app, MonitorStep step, const char* text, const char* hover) {
  const bool enabled = monitor_step_enabled(step, app.monitor_index, app.monitor_count);
  const bool clicked = button(text, enabled);
  if (enabled) hover_text(hover);
  if (!clicked) return;
  // The label follows the monitor of the frames that arrive afterwards.
  if (const auto index = monitor_to_select(step, app.monitor_index, app.monitor_count, app.session_active)) {
    app.send({DesktopCommand::SendInput{{protocol::InputEvent::SelectMonitor{*index}}}});
  }
}

void remote_screen_controls(ControllerApp& app, const FrameContext& frame) {
  ImGui::AlignTextToFramePadding();
  heading(frame.fonts, "Remote screen");
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  if (app.input_granted) {
    coloured_label(INPUT_BADGE_COLOUR, "SCREEN + INPUT — approved on target");
  } else {
    coloured_label(ONLINE_COLOUR, "SCREEN ONLY");
  }
  report_item("session_badge");
  row_separator();
  ImGui::AlignTextToFramePadding();
  label("Monitor " + std::to_string(static_cast<std::uint16_t>(app.monitor_index + 1)) + " of " +
        std::to_string(app.monitor_count));
  ImGui::SameLine();
  monitor_button(app, MonitorStep::previous, "Previous", "Show the previous target monitor");
  ImGui::SameLine();
  monitor_button(app, MonitorStep::next, "Next", "Show the next target monitor");
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, ERROR_COLOUR);
  const bool stop = button("Stop session");
  ImGui::PopStyleColor();
  // The view stays until the session reports its end.
  if (stop) stop_session(app);
}

// The image, reacting to clicks and drags and holding keyboard focus once clicked.
ImageInteraction remote_image(ControllerApp& app, const FrameContext& frame) {
  const ImVec2 space = ImGui::GetContentRegionAvail();
  const ImageSize size = fit_image(app.frame_width, app.frame_height, space.x, space.y);
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton(
      "remote_image", {std::max(size.width, 1.f), std::max(size.height, 1.f)},
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
  report_item("remote_image");
  ImGui::GetWindowDrawList()->AddImage(app.live_frame->id(), top_left,
                                       {top_left.x + size.width, top_left.y + size.height});
  ImageInteraction image;
  image.rect = {top_left.x, top_left.y, top_left.x + size.width, top_left.y + size.height};
  image.hovered = ImGui::IsItemHovered();
  // A click on the image gives it the toolkit's focus; a click elsewhere takes it away, and so
  // does the desktop moving its focus to another window.
  image.focused = ImGui::IsItemFocused() && frame.window_focused;
  return image;
}

}  // namespace

void remote_view(ControllerApp& app, const FrameContext& frame) {
  remote_screen_controls(app, frame);
  if (!app.live_frame) return;  // no image before the first frame
  const ImageInteraction image = remote_image(app, frame);
  capture_remote_input(app.input_granted, frame.input, image, app.held_input, app.wheel_units,
                       [&app](const protocol::InputEvent& event) { return app.send_input(event); });
}

}  // namespace lumanor::controller
