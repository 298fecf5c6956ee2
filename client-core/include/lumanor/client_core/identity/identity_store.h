#pragma once
// The protected identity file: load, create and atomically replace the DeviceRecord.
// Each program loads the record once, holds it for its whole run and is its only writer;
// every save goes through a sibling temporary file and one rename, so readers see the old or
// the new identity, never a mix. Failures throw Error with the texts the commands show.

#include <filesystem>

#include "lumanor/client_core/identity/device_record.h"

namespace lumanor::client_core {

// The local app data folder / "Tervanic" / "lumanor" / "device.identity".
std::filesystem::path default_identity_path();

// The sibling that a save writes first: the file name's extension replaced by "tmp".
std::filesystem::path identity_temporary_path(const std::filesystem::path& identity_path);

std::string identity_read_context(const std::filesystem::path& identity_path);
std::string identity_replace_context(const std::filesystem::path& identity_path,
                                     const std::filesystem::path& temporary_path);

// Reads an existing identity; never creates one.
DeviceRecord load_identity(const std::filesystem::path& identity_path);

void save_identity(const std::filesystem::path& identity_path, const DeviceRecord& record);

// Loads the identity, or creates and saves a new one when no file exists at the path. Any
// other failure to look at the path is an error: an identity is never replaced by a new one.
DeviceRecord load_or_create_identity(const std::filesystem::path& identity_path);

}  // namespace lumanor::client_core
