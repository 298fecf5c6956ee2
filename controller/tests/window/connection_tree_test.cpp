#include "window/connection_tree.h"

#include <gtest/gtest.h>

namespace lumanor::controller {
namespace {

using client_core::AddressBook;
using client_core::AddressBookDevice;
using client_core::AddressBookGroup;

AddressBookGroup folder(std::string id, std::optional<std::string> parent, std::string name, int position = 0) {
  return {std::move(id), std::move(parent), std::move(name), position};
}

AddressBookDevice device(std::string id, std::optional<std::string> group, int position = 0) {
  AddressBookDevice d;
  d.public_id = std::move(id);
  d.display_name = "name of " + d.public_id;
  d.group_id = std::move(group);
  d.position = position;
  return d;
}

// The tree as an indented outline: folders as "[id]", devices by public id.
void outline(const TreeLevel& level, const std::string& indent, std::string& out) {
  for (const auto* d : level.devices) out += indent + d->public_id + "\n";
  for (const auto& f : level.folders) {
    out += indent + "[" + f.group->id + "]\n";
    outline(f.contents, indent + "  ", out);
  }
}

std::string outline(const AddressBook& book) {
  std::string out;
  outline(build_connection_tree(book), "", out);
  return out;
}

TEST(ConnectionTree, DevicesThenFoldersAtEachLevelInBookOrder) {
  AddressBook book;
  book.groups = {folder("g-sales", std::nullopt, "Sales", 2), folder("g-north", "g-sales", "North"),
                 folder("g-ops", std::nullopt, "Ops", 1), folder("g-lost", "g-gone", "Lost"),
                 folder("g-under-lost", "g-lost", "Under lost")};
  book.devices = {device("in-north", "g-north"),     device("root-b", std::nullopt, 9), device("in-sales", "g-sales"),
                  device("root-a", std::nullopt, 1), device("orphan", "g-gone"),        device("in-lost", "g-lost")};
  // Positions are not used; folders and devices that hang from nothing in the book are not shown.
  EXPECT_EQ(outline(book),
            "root-b\n"
            "root-a\n"
            "[g-sales]\n"
            "  in-sales\n"
            "  [g-north]\n"
            "    in-north\n"
            "[g-ops]\n");
}

TEST(ConnectionTree, FoldersOfEqualNameAreSeparateNodes) {
  AddressBook book;
  book.groups = {folder("g-1", std::nullopt, "Clients"), folder("g-2", std::nullopt, "Clients")};
  book.devices = {device("d-2", "g-2"), device("d-1", "g-1")};
  const auto tree = build_connection_tree(book);
  ASSERT_EQ(tree.folders.size(), 2u);
  EXPECT_EQ(tree.folders[0].group, &book.groups[0]);
  EXPECT_EQ(tree.folders[1].group, &book.groups[1]);
  EXPECT_EQ(outline(book), "[g-1]\n  d-1\n[g-2]\n  d-2\n");
}

TEST(ConnectionTree, ABookThatLoopsEnds) {
  AddressBook book;
  // A folder that names itself as parent is never reached; a repeated id under itself is
  // shown once more but not entered again.
  book.groups = {folder("g-self", "g-self", "Self"), folder("g-x", std::nullopt, "X"), folder("g-x", "g-x", "X again")};
  book.devices = {device("d-x", "g-x")};
  EXPECT_EQ(outline(book),
            "[g-x]\n"
            "  d-x\n"
            "  [g-x]\n");
}

std::size_t folder_nodes(const TreeLevel& level) {
  std::size_t count = level.folders.size();
  for (const auto& f : level.folders) count += folder_nodes(f.contents);
  return count;
}

TEST(ConnectionTree, AFolderIdTheBookRepeatsIsEnteredOnce) {
  // Two records of one id at every level: entered at each record, the tree would double with
  // each level down (a million folders for these forty).
  constexpr int LEVELS = 20;
  AddressBook book;
  std::optional<std::string> parent;
  for (int level = 0; level < LEVELS; ++level) {
    const std::string id = "g-" + std::to_string(level);
    for (const char* name : {"A", "B"}) book.groups.push_back(folder(id, parent, name));
    parent = id;
  }
  book.devices = {device("d-deep", "g-19")};
  const auto tree = build_connection_tree(book);
  EXPECT_EQ(folder_nodes(tree), book.groups.size());
  // The first record of each id holds what is under it, the second is shown empty.
  const FolderNode* deepest = &tree.folders[0];
  for (int level = 1; level < LEVELS; ++level) {
    EXPECT_EQ(deepest->contents.folders.size(), 2u) << level;
    EXPECT_TRUE(deepest->contents.folders[1].contents.folders.empty()) << level;
    deepest = &deepest->contents.folders[0];
  }
  ASSERT_EQ(deepest->contents.devices.size(), 1u);
  EXPECT_EQ(deepest->contents.devices[0]->public_id, "d-deep");
}

TEST(DeviceRow, TextsFollowStateAliasAndControl) {
  auto d = device("dev-1", std::nullopt);
  d.display_name = "Front desk";
  d.platform = "linux";
  d.last_seen_at = "2026-12-14T10:00:00Z";
  d.online = true;
  d.controllable = true;
  EXPECT_EQ(device_row_text(d), "● Online — Front desk  [dev-1]");
  EXPECT_EQ(device_row_hover(d),
            "Platform: linux\nLast seen: 2026-12-14T10:00:00Z\nRemote connection allowed after target consent");

  d.online = false;
  d.controllable = false;
  d.alias = "Reception PC";
  EXPECT_EQ(device_row_text(d), "○ Offline — Reception PC  [dev-1]");
  EXPECT_EQ(device_row_hover(d),
            "Platform: linux\nLast seen: 2026-12-14T10:00:00Z\n"
            "Paired as controller; not remotely controllable from this device");
}

}  // namespace
}  // namespace lumanor::controller
