#pragma once
// The network thread's actions on the control plane, one per window command (bar sessions).
//
// Each runs on the network thread's runtime and is awaited to its end before the next command
// is taken. The first failing step ends an action with that step's error; the steps after it,
// the closing refresh included, do not run, and a change already made to the identity in
// memory stays. A failed event send is such an error (CLOSED_CHANNEL). The client, the identity
// and the event sender belong to the network thread and must outlive the await.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "desktop/desktop_messages.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"

namespace lumanor::controller {

// The IdentityLoaded event that describes `record` as it is now.
DesktopEvent identity_loaded(const client_core::DeviceRecord& record);

// Heartbeat (its reply dropped), then the address book as AddressBookLoaded. Follows every
// change made at the control plane and every normally ended session.
boost::asio::awaitable<void> refresh_task(const client_core::ApiClient& client, const client_core::DeviceRecord& record,
                                          EventSender& events);

// Registers under `name`, keeps the new device id in `record` and the file, reports the
// identity, then refreshes. Does not look at the accepted terms: the window offers it only once
// they were accepted, and the control plane checks the version it is sent.
boost::asio::awaitable<void> register_device_task(const client_core::ApiClient& client,
                                                  client_core::DeviceRecord& record, std::string name,
                                                  const std::filesystem::path& identity_path, EventSender& events);

// Claims `code`, reports "Paired with" the target's device id ("device" when the reply holds no
// text there), then refreshes.
boost::asio::awaitable<void> claim_pairing_task(const client_core::ApiClient& client,
                                                const client_core::DeviceRecord& record, std::string code,
                                                EventSender& events);

boost::asio::awaitable<void> create_group_task(const client_core::ApiClient& client,
                                               const client_core::DeviceRecord& record, std::string name,
                                               std::optional<std::string> parent_group_id, EventSender& events);

// Absent folder and alias are sent as null: the device goes to the root, its alias is cleared.
boost::asio::awaitable<void> update_placement_task(const client_core::ApiClient& client,
                                                   const client_core::DeviceRecord& record, std::string device_id,
                                                   std::optional<std::string> group_id,
                                                   std::optional<std::string> alias, EventSender& events);

// The operator accepted the current terms: saved to the file first, then told to the control
// plane when the identity is registered (an unregistered one carries the version when it
// registers). No refresh follows. Unlike the tasks above, its event sends ignore a window that
// is gone: it is the network thread's own work.
boost::asio::awaitable<void> accept_legal_terms(const client_core::ApiClient& client, client_core::DeviceRecord& record,
                                                const std::filesystem::path& identity_path, EventSender& events);

}  // namespace lumanor::controller
