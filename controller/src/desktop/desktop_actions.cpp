#include "desktop/desktop_actions.h"

#include "lumanor/client_core/device_registration.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/client_core/plane/endpoints/address_book_endpoints.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"

namespace lumanor::controller {

using client_core::ApiClient;
using client_core::DeviceRecord;

DesktopEvent identity_loaded(const DeviceRecord& record) {
  return {DesktopEvent::IdentityLoaded{record.device_id,
                                       record.accepted_legal_version == client_core::CURRENT_LEGAL_VERSION}};
}

boost::asio::awaitable<void> refresh_task(const ApiClient& client, const DeviceRecord& record, EventSender& events) {
  co_await client_core::heartbeat(client, record);
  auto address_book = co_await client_core::fetch_address_book(client, record);
  send_event(events, {DesktopEvent::AddressBookLoaded{std::move(address_book)}});
}

boost::asio::awaitable<void> register_device_task(const ApiClient& client, DeviceRecord& record, std::string name,
                                                  const std::filesystem::path& identity_path, EventSender& events) {
  co_await client_core::register_and_save(client, identity_path, record, std::move(name));
  send_event(events, identity_loaded(record));
  co_await refresh_task(client, record, events);
}

boost::asio::awaitable<void> claim_pairing_task(const ApiClient& client, const DeviceRecord& record, std::string code,
                                                EventSender& events) {
  const auto reply = co_await client_core::claim_pairing_code(client, record, std::move(code));
  std::string label = "device";
  if (reply.is_object()) {
    const auto target = reply.find("target_device_id");
    if (target != reply.end() && target->is_string()) label = target->get<std::string>();
  }
  send_event(events, {DesktopEvent::Status{"Paired with " + label}});
  co_await refresh_task(client, record, events);
}

boost::asio::awaitable<void> create_group_task(const ApiClient& client, const DeviceRecord& record, std::string name,
                                               std::optional<std::string> parent_group_id, EventSender& events) {
  co_await client_core::create_group(client, record, name, std::move(parent_group_id));
  send_event(events, {DesktopEvent::Status{"Group created: " + name}});
  co_await refresh_task(client, record, events);
}

boost::asio::awaitable<void> update_placement_task(const ApiClient& client, const DeviceRecord& record,
                                                   std::string device_id, std::optional<std::string> group_id,
                                                   std::optional<std::string> alias, EventSender& events) {
  co_await client_core::update_address_book_device(client, record, device_id, std::move(group_id), std::move(alias));
  send_event(events, {DesktopEvent::Status{"Device updated: " + device_id}});
  co_await refresh_task(client, record, events);
}

boost::asio::awaitable<void> accept_legal_terms(const ApiClient& client, DeviceRecord& record,
                                                const std::filesystem::path& identity_path, EventSender& events) {
  client_core::mark_legal_version_accepted(record);
  client_core::save_identity(identity_path, record);
  if (record.device_id) co_await client_core::record_legal_acceptance(client, record);
  (void)events.send(identity_loaded(record));
  (void)events.send({DesktopEvent::Status{"Legal terms " + std::string(client_core::CURRENT_LEGAL_VERSION) +
                                          " accepted on this user account"}});
}

}  // namespace lumanor::controller
