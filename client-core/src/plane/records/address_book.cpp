#include "lumanor/client_core/plane/records/address_book.h"

#include "lumanor/client_core/plane/records/read_record.h"
#include "lumanor/protocol/json/reader_combinators.h"
#include "lumanor/protocol/json/record_reader.h"

namespace lumanor::client_core {
namespace {

using protocol::list_of;
using protocol::record_field;
using protocol::RecordReader;

const RecordReader<AddressBookGroup>& group_reader() {
  static const RecordReader<AddressBookGroup> reader(
      "AddressBookGroup",
      {record_field("id", &AddressBookGroup::id), record_field("parent_group_id", &AddressBookGroup::parent_group_id),
       record_field("name", &AddressBookGroup::name), record_field("position", &AddressBookGroup::position)});
  return reader;
}

const RecordReader<AddressBookDevice>& device_reader() {
  static const RecordReader<AddressBookDevice> reader(
      "AddressBookDevice",
      {record_field("public_id", &AddressBookDevice::public_id),
       record_field("display_name", &AddressBookDevice::display_name),
       record_field("platform", &AddressBookDevice::platform),
       record_field("last_seen_at", &AddressBookDevice::last_seen_at),
       record_field("controllable", &AddressBookDevice::controllable),
       record_field("group_id", &AddressBookDevice::group_id), record_field("alias", &AddressBookDevice::alias),
       record_field("position", &AddressBookDevice::position), record_field("online", &AddressBookDevice::online)});
  return reader;
}

const RecordReader<AddressBook>& book_reader() {
  static const RecordReader<AddressBook> reader(
      "AddressBook", {record_field("groups", &AddressBook::groups, list_of(group_reader())),
                      record_field("devices", &AddressBook::devices, list_of(device_reader())),
                      record_field("generated_at", &AddressBook::generated_at)});
  return reader;
}

}  // namespace

AddressBook address_book_from_json(std::string_view text) { return read_record_text(book_reader(), text); }

AddressBookGroup address_book_group_from_json(std::string_view text) { return read_record_text(group_reader(), text); }

}  // namespace lumanor::client_core
