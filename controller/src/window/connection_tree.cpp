/*
 * Groups the address book's devices and folders by parent in one pass, then walks down from the
 * top level, copying each level's device pointers and recursing into each folder whose id was not
 * yet entered.
 */
#include "window/connection_tree.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace lumanor::controller {
namespace {

using client_core::AddressBook;
using client_core::AddressBookDevice;
using client_core::AddressBookGroup;

// The folder a record is in; none: the top level.
using Parent = std::optional<std::string_view>;

struct Members {
  std::vector<const AddressBookDevice*> devices;
  std::vector<const AddressBookGroup*> folders;
};

// The book's devices and folders by the folder they are in, each list in book order, so that
// each level is found without reading the whole book again.
std::map<Parent, Members> members_by_parent(const AddressBook& book) {
  std::map<Parent, Members> members;
  // A device without a group id lands under nullopt, the root key, beside the top-level folders.
  for (const auto& device : book.devices) members[device.group_id].devices.push_back(&device);
  for (const auto& group : book.groups) members[group.parent_group_id].folders.push_back(&group);
  return members;
}

TreeLevel level_under(const std::map<Parent, Members>& members, Parent parent, std::set<std::string_view>& entered) {
  TreeLevel level;
  const auto found = members.find(parent);
  // Records whose parent is not a folder in the book sit under a key that no walk looks up, which
  // is why they and everything under them stay hidden.
  if (found == members.end()) return level;
  level.devices = found->second.devices;
  for (const auto* group : found->second.folders) {
    FolderNode node{group, {}};
    // The set is shared by the whole walk, so a second folder with id B anywhere gets an empty
    // body; its subtree is walked once and a folder under itself cannot loop.
    if (entered.insert(group->id).second) node.contents = level_under(members, group->id, entered);
    level.folders.push_back(std::move(node));
  }
  return level;
}

}  // namespace

TreeLevel build_connection_tree(const AddressBook& book) {
  std::set<std::string_view> entered;
  return level_under(members_by_parent(book), std::nullopt, entered);
}

const std::string& device_name(const client_core::AddressBookDevice& device) {
  // Returns a reference into the record, valid only as long as the device itself.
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
