#include "window/connection_tree.h"

#include <algorithm>
#include <optional>

namespace lumanor::controller {
namespace {

using client_core::AddressBook;

TreeLevel level_under(const AddressBook& book, const std::optional<std::string>& parent,
                      std::vector<const std::string*>& open_path) {
  TreeLevel level;
  for (const auto& device : book.devices) {
    if (device.group_id == parent) level.devices.push_back(&device);
  }
  for (const auto& group : book.groups) {
    if (group.parent_group_id != parent) continue;
    FolderNode node{&group, {}};
    const bool open_above = std::any_of(open_path.begin(), open_path.end(),
                                        [&](const std::string* id) { return *id == group.id; });
    if (!open_above) {
      open_path.push_back(&group.id);
      node.contents = level_under(book, group.id, open_path);
      open_path.pop_back();
    }
    level.folders.push_back(std::move(node));
  }
  return level;
}

}  // namespace

TreeLevel build_connection_tree(const AddressBook& book) {
  std::vector<const std::string*> open_path;
  return level_under(book, std::nullopt, open_path);
}

const std::string& device_name(const client_core::AddressBookDevice& device) {
  return device.alias ? *device.alias : device.display_name;
}

std::string device_row_text(const client_core::AddressBookDevice& device) {
  const std::string mark = device.online ? "● Online" : "○ Offline";
  return mark + " — " + device_name(device) + "  [" + device.public_id + "]";
}

std::string device_row_hover(const client_core::AddressBookDevice& device) {
  return "Platform: " + device.platform + "\nLast seen: " + device.last_seen_at + "\n" +
         (device.controllable ? "Remote connection allowed after target consent"
                              : "Paired as controller; not remotely controllable from this device");
}

}  // namespace lumanor::controller
