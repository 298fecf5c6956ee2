// The right column of the registered layout: the chosen device's details, the session request
// and its placement in the tree; or, while a session is under way, the remote view.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "window/connection_tree.h"
#include "window/desktop_layout.h"
#include "window/layout_report.h"
#include "window/panel_rules.h"

namespace lumanor::controller {
namespace {

// Vertical space in pixels between the details table and the session request.
constexpr float DETAILS_GAP = 12.f;

using client_core::AddressBookDevice;

// Finds the selected id by public_id; gives null when nothing is selected or the id is not in the
// current device list. The pointer is valid only while address_book.devices is unchanged.
const AddressBookDevice* chosen_device(const ControllerApp& app) {
  if (!app.selected_device) return nullptr;
  const auto& devices = app.address_book.devices;
  const auto found = std::ranges::find(devices, *app.selected_device, &AddressBookDevice::public_id);
  return found == devices.end() ? nullptr : &*found;
}

// Starts a row with the name in the left cell and leaves the cursor in the right cell for the
// caller's value.
void details_row(std::string_view name) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  label(name);
  ImGui::TableNextColumn();
}

void device_details_grid(const AddressBookDevice& device, const FrameContext& frame) {
  // BeginTable returns false when the table is not visible, and EndTable must then not be called,
  // hence the early return.
  if (!ImGui::BeginTable("device_details", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) return;
  details_row("Device ID");
  monospace_label(frame.fonts, device.public_id);
  details_row("Platform");
  label(device.platform);
  details_row("Status");
  if (device.online) {
    coloured_label(ONLINE_COLOUR, "Online");
  } else {
    coloured_label(OFFLINE_DETAIL_COLOUR, "Offline");
  }
  details_row("Last heartbeat");
  label(device.last_seen_at);
  ImGui::EndTable();
}

// Gives null for the root (no id) and for an id that names no group; the caller shows "Root" in
// both cases.
const std::string* folder_name(const ControllerApp& app, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& group : app.address_book.groups) {
    if (group.id == *id) return &group.name;
  }
  return nullptr;
}

// Each group's id is pushed so folders sharing a name stay separate widgets; rows are reported as
// "folder choice 1", "folder choice 2", ..., with Root counted first.
void placement_folder_picker(ControllerApp& app) {
  if (ImGui::Selectable("Root", !app.placement_folder)) app.placement_folder.reset();
  report_numbered_item("folder choice");
  for (const auto& group : app.address_book.groups) {
    ImGui::PushID(group.id.c_str());
    if (ImGui::Selectable(group.name.c_str(), app.placement_folder == group.id)) app.placement_folder = group.id;
    report_numbered_item("folder choice");
    ImGui::PopID();
  }
}

void session_request(ControllerApp& app, const AddressBookDevice& device) {
  // On a platform without input the tick is cleared every frame, so a tick left from another
  // device never reaches StartSession.
  if (const auto offer = input_offer(device.platform); offer.offered) {
    ImGui::Checkbox("Also request mouse and keyboard control for this session##input", &app.request_input_ticked);
    report_item("##input");
    small_label(offer.note);
  } else {
    app.request_input_ticked = false;
    small_label(offer.note);
  }
  const auto request = request_button(device, app.request_input_ticked, app.session_active);
  // Its label changes with the input box; its name does not.
  const bool clicked = button(request.label + "##request", request.enabled);
  if (request.hover) hover_text(*request.hover);
  // session_active is set at once, before any reply, so request_button disables the button from
  // the next frame and a second click cannot send a second StartSession.
  if (clicked) {
    app.session_active = true;
    app.send({DesktopCommand::StartSession{device.public_id, app.request_input_ticked}});
  }
}

void placement_form(ControllerApp& app, const AddressBookDevice& device) {
  ImGui::Separator();
  label("Tree placement and local alias");
  ImGui::InputText("##alias_edit", &app.alias_edit);
  report_item("##alias_edit");
  const std::string* shown = folder_name(app, app.placement_folder);
  // The preview falls back to Root; the list is drawn, and EndCombo called, only while the combo
  // is open.
  const bool open = ImGui::BeginCombo("Folder", shown ? shown->c_str() : "Root");
  report_item("Folder");
  if (open) {
    placement_folder_picker(app);
    ImGui::EndCombo();
  }
  if (button("Save placement")) {
    // An alias that is empty or only white space is sent as none.
    app.send({DesktopCommand::UpdatePlacement{device.public_id, app.placement_folder, trimmed_entry(app.alias_edit)}});
  }
}

}  // namespace

void device_panel(ControllerApp& app, const FrameContext& frame) {
  // From the target's consent to the session's end the column is the session's, so that its
  // Stop is at hand whether or not a frame ever comes.
  if (app.session_stage == SessionStage::under_way) {
    remote_view(app, frame);
    return;
  }
  // Reached only when no session is under way.
  const AddressBookDevice* device = chosen_device(app);
  if (!device) {
    heading(frame.fonts, "Select a device from the connection tree");
    label("Pair a device using the one-time code shown locally on the target.");
    return;
  }
  heading(frame.fonts, device_name(*device));
  device_details_grid(*device, frame);
  ImGui::Dummy({0, DETAILS_GAP});
  session_request(app, *device);
  placement_form(app, *device);
}

}  // namespace lumanor::controller
