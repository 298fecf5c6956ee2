// The left column of the registered layout: the folders and devices of the address book, the
// pairing form and the new-folder form.
#include <imgui.h>
#include <imgui_stdlib.h>

#include "window/connection_tree.h"
#include "window/desktop_layout.h"
#include "window/layout_report.h"
#include "window/panel_rules.h"

namespace lumanor::controller {
namespace {

constexpr float PAIRING_FIELD_WIDTH = 150.f;

using client_core::AddressBookDevice;

// What the operator clicked in the tree this frame; a later click replaces an earlier one.
struct TreeClicks {
  // Both may be set in one frame; the device is applied first and the folder after, so a clicked
  // folder wins and clears the device selection.
  const AddressBookDevice* device = nullptr;
  const client_core::AddressBookGroup* folder = nullptr;
};

// The colour is popped right after the Selectable so that only this row's text takes the online or
// offline tint.
bool device_row(const AddressBookDevice& device, bool selected) {
  ImGui::PushStyleColor(ImGuiCol_Text, device.online ? ONLINE_COLOUR : OFFLINE_ROW_COLOUR);
  // The public id keeps rows of equal text apart.
  const bool clicked = ImGui::Selectable((device_row_text(device) + "##" + device.public_id).c_str(), selected);
  ImGui::PopStyleColor();
  report_numbered_item("tree row");
  hover_text(device_row_hover(device));
  return clicked;
}

void device_rows(const ControllerApp& app, const TreeLevel& level, TreeClicks& clicks) {
  for (const auto* device : level.devices) {
    // Selection is compared by public id, so every row that carries the selected id is
    // highlighted.
    if (device_row(*device, app.selected_device == device->public_id)) clicks.device = device;
  }
}

// Declared ahead because folder_body and group_tree call each other, once per level of the tree.
void group_tree(const ControllerApp& app, const TreeLevel& level, TreeClicks& clicks);

void folder_body(const ControllerApp& app, const FolderNode& folder, TreeClicks& clicks) {
  device_rows(app, folder.contents, clicks);
  group_tree(app, folder.contents, clicks);
}

void group_tree(const ControllerApp& app, const TreeLevel& level, TreeClicks& clicks) {
  for (const auto& folder : level.folders) {
    // The id, not the name, keeps each folder's open state: names may repeat.
    ImGui::PushID(folder.group->id.c_str());
    const bool open = ImGui::CollapsingHeader(("▾  " + folder.group->name).c_str(), ImGuiTreeNodeFlags_DefaultOpen);
    report_numbered_item("tree row");
    // Opening or shutting a header also chooses that folder, which makes it the parent of the
    // new-folder form.
    if (ImGui::IsItemClicked() || ImGui::IsItemToggledOpen()) clicks.folder = folder.group;
    if (open) {
      ImGui::Indent();
      folder_body(app, folder, clicks);
      ImGui::Unindent();
    }
    ImGui::PopID();
  }
}

void connection_tree_rows(ControllerApp& app) {
  // The tree's pointers go into app.address_book, which this function does not change, and the
  // tree is dropped at its end.
  const TreeLevel tree = build_connection_tree(app.address_book);
  TreeClicks clicks;
  device_rows(app, tree, clicks);
  group_tree(app, tree, clicks);
  // A device click clears the input-request tick and loads the alias and placement editors from
  // that device; no alias gives an empty field.
  if (clicks.device) {
    app.selected_device = clicks.device->public_id;
    app.selected_folder.reset();
    app.request_input_ticked = false;
    app.alias_edit = clicks.device->alias.value_or("");
    app.placement_folder = clicks.device->group_id;
  }
  if (clicks.folder) {
    app.selected_folder = clicks.folder->id;
    app.selected_device.reset();
  }
}

void pairing_form(ControllerApp& app) {
  ImGui::SetNextItemWidth(PAIRING_FIELD_WIDTH);
  ImGui::InputTextWithHint("##pairing_code", "8-digit code", &app.pairing_code);
  report_item("##pairing_code");
  ImGui::SameLine();
  if (button("Pair", pairing_code_complete(app.pairing_code))) {
    // std::exchange hands the typed code to the command and empties the field in one step.
    app.send({DesktopCommand::ClaimPairing{std::exchange(app.pairing_code, {})}});
  }
}

void new_folder_form(ControllerApp& app) {
  ImGui::InputText("##new_folder_name", &app.new_folder_name);
  report_item("##new_folder_name");
  ImGui::SameLine();
  // Add is enabled only when trimmed_entry yields a name, and that name, not the raw field, is
  // sent with the selected folder as parent.
  const auto name = trimmed_entry(app.new_folder_name);
  if (button("Add", name.has_value())) {
    app.send({DesktopCommand::CreateGroup{*name, app.selected_folder}});
    app.new_folder_name.clear();
  }
}

}  // namespace

void connection_tree_panel(ControllerApp& app, const FrameContext& frame) {
  // The column width less the Add text and four item spacings leaves the field and its button room
  // on one line.
  ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("Add").x -
                       4 * ImGui::GetStyle().ItemSpacing.x);
  heading(frame.fonts, "Connection tree");
  label("● Online   ○ Offline (status is also written as text)");
  ImGui::Separator();
  // The forms below keep their place: the rows scroll in what is left.
  const float forms = 4 * ImGui::GetFrameHeightWithSpacing() + 2 * ImGui::GetStyle().ItemSpacing.y;
  ImGui::BeginChild("connection_tree_rows", {0, std::max(ImGui::GetContentRegionAvail().y - forms, 60.f)});
  connection_tree_rows(app);
  ImGui::EndChild();
  report_item("connection_tree_rows");
  ImGui::Separator();
  label("Pair a target");
  pairing_form(app);
  label("Create a folder under the selected folder");
  new_folder_form(app);
  ImGui::PopItemWidth();
}

}  // namespace lumanor::controller
