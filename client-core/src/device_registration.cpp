/*
 * Registers the device with the server under this build's platform name, stores the returned id in
 * the record and saves the record to the identity file before returning the id.
 */
#include "lumanor/client_core/device_registration.h"

#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/identity/identity_store.h"

namespace lumanor::client_core {

boost::asio::awaitable<std::string> register_and_save(const ApiClient& client,
                                                      const std::filesystem::path& identity_path, DeviceRecord& record,
                                                      std::string display_name) {
  auto device_id = co_await register_device(client, record, std::move(display_name), std::string(PLATFORM));
  record.device_id = device_id;
  save_identity(identity_path, record);
  co_return device_id;
}

}  // namespace lumanor::client_core
