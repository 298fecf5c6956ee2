#pragma once

#include <filesystem>

namespace lumanor::agent {

// Prints the device id, or "not-registered"; never creates an identity.
void run_id_command(const std::filesystem::path& identity_path);

}  // namespace lumanor::agent
