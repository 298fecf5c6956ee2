/*
 * Wraps the control plane's address-book calls: fetching the whole book, creating a group and
 * setting a device's group and alias. Each call sends a signed request for the given device
 * record. The first two turn the reply into a typed value through decode_response_as with a
 * converter; the last returns the reply JSON as it stands. Optional fields go out as JSON null
 * when absent rather than being left out.
 */
#include "lumanor/client_core/plane/endpoints/address_book_endpoints.h"

#include "lumanor/client_core/plane/control_plane_reply.h"
#include "lumanor/client_core/plane/path_segment.h"
#include "lumanor/client_core/plane/signed_request.h"

namespace lumanor::client_core {
namespace {

nlohmann::json text_or_null(std::optional<std::string> text) {
  // An empty optional becomes JSON null, so with no parent the body reads "parent_group_id": null
  // and the key is always present.
  return text ? nlohmann::json(std::move(*text)) : nlohmann::json(nullptr);
}

}  // namespace

boost::asio::awaitable<AddressBook> fetch_address_book(const ApiClient& client, const DeviceRecord& record) {
  const auto reply = co_await send_signed(client, record, "GET", "/v1/address-book", nullptr);
  co_return decode_response_as(reply, address_book_from_json);
}

boost::asio::awaitable<AddressBookGroup> create_group(const ApiClient& client, const DeviceRecord& record,
                                                      std::string name, std::optional<std::string> parent_group_id) {
  // Built before the co_await (client-core/README.md, "g++ 12 and coroutines").
  nlohmann::json body = {{"name", std::move(name)}, {"parent_group_id", text_or_null(std::move(parent_group_id))}};
  const auto reply = co_await send_signed(client, record, "POST", "/v1/address-book/groups", std::move(body));
  co_return decode_response_as(reply, address_book_group_from_json);
}

boost::asio::awaitable<nlohmann::json> update_address_book_device(const ApiClient& client, const DeviceRecord& record,
                                                                  std::string public_id,
                                                                  std::optional<std::string> group_id,
                                                                  std::optional<std::string> alias) {
  nlohmann::json body = {{"alias", text_or_null(std::move(alias))}, {"group_id", text_or_null(std::move(group_id))}};
  // The public id is passed through encode_path_segment before it is joined onto the devices path.
  co_return co_await signed_request(client, record, "PUT", "/v1/address-book/devices/" + encode_path_segment(public_id),
                                    std::move(body));
}

}  // namespace lumanor::client_core
