#pragma once
// The connection tree of the address book as the window shows it: at each level first the
// devices of that level, then its folders, each in the order the control plane sent them
// (positions are not used), and the texts of a device row. Built afresh from the book each
// frame; the nodes point into the book, which must outlive the tree.

#include <string>
#include <vector>

#include "lumanor/client_core/plane/records/address_book.h"

namespace lumanor::controller {

struct FolderNode;

struct TreeLevel {
  std::vector<const client_core::AddressBookDevice*> devices;
  std::vector<FolderNode> folders;
};

struct FolderNode {
  const client_core::AddressBookGroup* group = nullptr;
  TreeLevel contents;
};

// Devices without a folder and top-level folders at the root. A device whose folder is not in
// the book, and a folder whose parent is not, are not shown, nor is anything under them. Each
// folder id is entered once: a folder whose id the tree has already entered (ids the book
// repeats, or a folder under itself) is shown again but empty, so that a faulty or hostile
// book can neither loop nor multiply the tree beyond its own length.
TreeLevel build_connection_tree(const client_core::AddressBook& book);

// "● Online — {name}  [{public_id}]" or "○ Offline — …", the name being the alias when the
// device has one, else its display name.
std::string device_row_text(const client_core::AddressBookDevice& device);
// The row's hover text: platform, last heartbeat and whether this device may be asked for a
// session.
std::string device_row_hover(const client_core::AddressBookDevice& device);
// The alias when present, else the display name.
const std::string& device_name(const client_core::AddressBookDevice& device);

}  // namespace lumanor::controller
