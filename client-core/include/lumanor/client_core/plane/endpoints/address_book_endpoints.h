#pragma once
// The control-plane operations on the operator's address book: fetch, folder creation and
// device placement. All signed; the device's public id goes into the placement path as one
// percent-encoded segment (path_segment.h).
//
// Every operation is one request and one reply under the client's 15-second deadline, never
// retried. The client and the record are taken by reference and must outlive the await. A reply
// that does not fit its record fails with "invalid control-plane JSON response" over the
// reader's message.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/records/address_book.h"

namespace lumanor::client_core {

// GET /v1/address-book.
boost::asio::awaitable<AddressBook> fetch_address_book(const ApiClient& client, const DeviceRecord& record);

// POST /v1/address-book/groups with {"name", "parent_group_id"} (null for a top-level folder).
boost::asio::awaitable<AddressBookGroup> create_group(const ApiClient& client, const DeviceRecord& record,
                                                      std::string name, std::optional<std::string> parent_group_id);

// PUT /v1/address-book/devices/{public id} with {"alias", "group_id"}; none sends null, which
// clears the alias or moves the device to the root.
boost::asio::awaitable<nlohmann::json> update_address_book_device(const ApiClient& client, const DeviceRecord& record,
                                                                  std::string public_id,
                                                                  std::optional<std::string> group_id,
                                                                  std::optional<std::string> alias);

}  // namespace lumanor::client_core
