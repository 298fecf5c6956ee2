/*
 * Prints the identity's device id, or "not-registered" when the record has none; errors from
 * loading the identity pass up.
 */
#include "lumanor/client_core/id_command.h"

#include <iostream>

#include "lumanor/client_core/identity/identity_store.h"

namespace lumanor::client_core {

void run_id_command(const std::filesystem::path& identity_path) {
  const auto record = load_identity(identity_path);
  std::cout << record.device_id.value_or("not-registered") << std::endl;
}

}  // namespace lumanor::client_core
