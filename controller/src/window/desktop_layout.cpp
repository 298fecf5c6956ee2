/*
 * Draws the controller's one window every frame, sized to the main viewport, and picks its body
 * from ControllerApp's state: the legal acceptance panel until the terms are accepted, then the
 * registration panel until the device has an id, then the two main columns above a status row.
 * Widgets edit ControllerApp fields in place and buttons send DesktopCommand values through
 * app.send, so the body changes only when the app's state does. Each named widget is passed to
 * report_item straight after it is drawn, because the report reads the last item's rectangle.
 */
#include "window/desktop_layout.h"

#include <imgui_internal.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/settings.h"
#include "window/layout_report.h"
#include "window/panel_rules.h"

namespace lumanor::controller {
namespace {

// Gap in pixels between group_frame's border and its content, left and top, and added again beyond
// the content's right and bottom edges.
constexpr float GROUP_MARGIN = 6.f;
// Bounds for the tree column: 35% of the available width is clamped into 340..400, so a 1000-wide
// region gives 350, 800 gives 340 and 1400 gives 400.
constexpr float TREE_MIN_WIDTH = 340.f;
constexpr float TREE_MAX_WIDTH = 400.f;
// A fixed backdrop window: no title bar or borders, cannot be dragged, writes nothing to the
// settings file, and stays behind other windows when clicked.
constexpr ImGuiWindowFlags WHOLE_WINDOW = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Held as a std::string so labels can join it with the + operator.
const std::string LEGAL_VERSION(client_core::CURRENT_LEGAL_VERSION);

// Draws nothing and reports nothing while app.error_text is empty.
void error_line(const ControllerApp& app) {
  if (!app.error_text) return;
  coloured_label(ERROR_COLOUR, *app.error_text);
  report_item("error");
}

// A bordered box around what `draw` lays out, with a margin inside.
template <class Draw>
void group_frame(Draw draw) {
  // The outer group makes the framed box one item for the surrounding layout; the inner group,
  // offset by the margin, measures only the content.
  ImGui::BeginGroup();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos({start.x + GROUP_MARGIN, start.y + GROUP_MARGIN});
  ImGui::BeginGroup();
  draw();
  ImGui::EndGroup();
  // Read before the outer EndGroup, the last item is the inner group, so this is the content's
  // bottom-right corner.
  const ImVec2 end = ImGui::GetItemRectMax();
  ImGui::EndGroup();
  const ImVec2 corner{end.x + GROUP_MARGIN, end.y + GROUP_MARGIN};
  // The border runs from the original cursor to the content's corner plus the margin, leaving
  // GROUP_MARGIN between content and border on every side.
  ImGui::GetWindowDrawList()->AddRect(start, corner, ImGui::GetColorU32(ImGuiCol_Border),
                                      ImGui::GetStyle().FrameRounding);
  // Puts the cursor back at the left edge just under the border; the Dummy adds one item spacing
  // so the next widget does not touch the frame.
  ImGui::SetCursorScreenPos({start.x, corner.y});
  ImGui::Dummy({0, ImGui::GetStyle().ItemSpacing.y});
}

}  // namespace

void draw_desktop_window(ControllerApp& app, const FrameContext& frame) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  // Position and size are set before every Begin, so the window follows resizes of the host
  // window.
  ImGui::Begin("lumanor", nullptr, WHOLE_WINDOW);
  top_bar(app, frame);
  ImGui::Separator();
  if (!app.legal_accepted) {
    group_frame([&] { legal_acceptance_panel(app, frame); });
    error_line(app);
  } else if (!app.own_device_id) {
    registration_panel(app, frame);
  } else {
    // The status row's height is kept free below the columns.
    const float row = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    // A negative height makes the child stop that many pixels above the bottom of the region,
    // leaving room for the separator and the status row.
    ImGui::BeginChild("main_columns", {0, -row});
    main_columns(app, frame);
    ImGui::EndChild();
    ImGui::Separator();
    status_row(app);
  }
  ImGui::End();
}

void top_bar(ControllerApp& app, const FrameContext& frame) {
  ImGui::AlignTextToFramePadding();
  heading(frame.fonts, "lumanor");
  row_separator();
  ImGui::AlignTextToFramePadding();
  label("Consent-first remote support");
  row_separator();
  ImGui::AlignTextToFramePadding();
  // Shows the device id once registered, else the placeholder text.
  label("This device: " + (app.own_device_id ? *app.own_device_id : std::string("not registered")));
  ImGui::SameLine();
  // Refresh is offered in every state, even before the terms are accepted.
  if (button("Refresh")) app.send({DesktopCommand::Refresh{}});
}

void legal_acceptance_panel(ControllerApp& app, const FrameContext& frame) {
  heading(frame.fonts, "Legal and privacy — B2B pilot");
  label("Version " + LEGAL_VERSION + ". lumanor is for devices your organization owns or is authorized to administer.");
  label(
      "Every target session still requires separate visible local approval. Accepting these terms is not "
      "blanket consent to screen capture.");
  legal_links();
  // The text after ## is the toolkit id, so the long visible label is neither part of the id nor
  // the reported name.
  ImGui::Checkbox(
      "I am authorized to bind my organization and accept the B2B pilot terms and privacy notice.##authority",
      &app.authority_ticked);
  report_item("##authority");
  // The panel stays until the network thread reports the terms accepted.
  if (button("Accept and continue", app.authority_ticked)) app.send({DesktopCommand::AcceptLegalTerms{}});
}

void legal_links() {
  hyperlink("Privacy notice", std::string(settings::PRIVACY_URL));
  row_separator();
  hyperlink("B2B Terms / EULA", std::string(settings::TERMS_URL));
  row_separator();
  hyperlink("Support and downloads", std::string(settings::SUPPORT_URL));
}

void registration_panel(ControllerApp& app, const FrameContext& frame) {
  heading(frame.fonts, REGISTER_HEADING);
  label("A protected Ed25519 identity has been created under a per-user protection key.");
  // The imgui_stdlib overload edits app.device_label directly, so the typed text lives in the app
  // state across frames.
  ImGui::InputText("##device_label", &app.device_label);
  report_item("##device_label");
  // Register stays disabled for an empty or all-white-space label, and the trimmed text, not the
  // raw input, is sent.
  const auto name = trimmed_entry(app.device_label);
  if (button("Register", name.has_value())) app.send({DesktopCommand::RegisterDevice{*name}});
  error_line(app);
}

void main_columns(ControllerApp& app, const FrameContext& frame) {
  // Recomputed every frame from the current width, so the tree column follows the window between
  // its bounds.
  const float tree_width = std::clamp(ImGui::GetContentRegionAvail().x * 0.35f, TREE_MIN_WIDTH, TREE_MAX_WIDTH);
  ImGui::BeginChild("tree_column", {tree_width, 0});
  connection_tree_panel(app, frame);
  ImGui::EndChild();
  ImGui::SameLine();
  // The vertical separator sits between the two SameLine calls, drawing the divider on the same
  // row between the child regions.
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  // A zero size fills whatever width and height remain right of the tree.
  ImGui::BeginChild("device_column", {0, 0});
  device_panel(app, frame);
  ImGui::EndChild();
}

void status_row(ControllerApp& app) {
  ImGui::AlignTextToFramePadding();
  label(app.status);
  report_item("status");
  // The extra separator is drawn only when an error follows it.
  if (app.error_text) {
    row_separator();
    error_line(app);
  }
  row_separator();
  // The legal version and a link to the terms stay visible after acceptance.
  hyperlink("Legal " + LEGAL_VERSION, std::string(settings::TERMS_URL));
}

}  // namespace lumanor::controller
