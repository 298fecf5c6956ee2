#pragma once
// The operator's address book as the control plane returns it: folders (groups) and paired
// devices, each list in the order received. Only read, never written. Plain values, moved or
// copied between threads whole.
//
// The readers take a reply body's text: an object in any key order, or an array with exactly
// the record's fields in order; unknown keys skipped, a key named twice refused, nothing but
// white space after the value. They throw Error with the reader's message and its place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumanor::client_core {

struct AddressBookGroup {
  std::string id;
  std::optional<std::string> parent_group_id;  // none: a top-level folder
  std::string name;
  std::int32_t position = 0;
};

struct AddressBookDevice {
  std::string public_id;  // target of session requests and of placement
  std::string display_name;
  std::string platform;
  std::string last_seen_at;  // held as received
  bool controllable = false;
  std::optional<std::string> group_id;  // none: the root of the tree
  std::optional<std::string> alias;
  std::int32_t position = 0;
  bool online = false;
};

struct AddressBook {
  std::vector<AddressBookGroup> groups;
  std::vector<AddressBookDevice> devices;
  std::string generated_at;  // held as received
};

AddressBook address_book_from_json(std::string_view text);
AddressBookGroup address_book_group_from_json(std::string_view text);

}  // namespace lumanor::client_core
