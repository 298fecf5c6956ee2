#pragma once
// Registration as both programs' `register` commands do it: the control plane issues a device
// id for this identity's key, and the identity file keeps it.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/identity/device_record.h"

namespace lumanor::client_core {

// The platform text this build registers with.
inline constexpr std::string_view PLATFORM = "linux";

// Registers `record` under `display_name` (sent unchanged), replaces any earlier device id
// with the new one and saves the record; the file changes only after a valid reply. Returns
// the new device id. `client` and `record` must outlive the await.
boost::asio::awaitable<std::string> register_and_save(const ApiClient& client,
                                                      const std::filesystem::path& identity_path, DeviceRecord& record,
                                                      std::string display_name);

}  // namespace lumanor::client_core
