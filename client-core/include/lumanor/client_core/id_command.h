#pragma once
// The `id` command of both programs: no terms gate, no network, never creates an identity.

#include <filesystem>

namespace lumanor::client_core {

// Prints the device id alone on its line, or "not-registered"; a missing identity is an error.
void run_id_command(const std::filesystem::path& identity_path);

}  // namespace lumanor::client_core
