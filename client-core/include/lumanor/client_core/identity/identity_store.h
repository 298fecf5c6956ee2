#pragma once
// The protected identity file: load, create and atomically replace the DeviceRecord.
// Each program loads the record once, holds it for its whole run and is its only writer;
// every save goes through a new temporary file of its own beside the identity and one rename,
// so readers see the old or the new identity, never a mix, and two saves at the same moment
// never write into one file. Folders the store makes are private to the user (0700).
// Failures throw Error with the texts the commands show.

#include <cstddef>
#include <filesystem>

#include "lumanor/client_core/identity/device_record.h"

namespace lumanor::client_core {

// The local app data folder / "Tervanic" / "lumanor" / "device.identity".
std::filesystem::path default_identity_path();

// The largest identity file a save can write: the protection's overhead around the record's
// JSON, whose secret takes at most 138 bytes, its member names and punctuation 45, and each of
// the two texts (a device id is at most 128 bytes; the terms version is far shorter) at most
// 128 bytes written as \u escapes of 6 bytes each. That is under 1,800 bytes; the limit leaves
// room for a longer terms version. Larger files are refused before anything is decrypted.
inline constexpr std::size_t MAX_PROTECTED_IDENTITY_BYTES = 4096;

// The start of the name of the file that a save writes first: the file name's extension
// replaced by "tmp". Each save adds "." and random digits of its own.
std::filesystem::path identity_temporary_path(const std::filesystem::path& identity_path);

std::string identity_read_context(const std::filesystem::path& identity_path);
std::string identity_replace_context(const std::filesystem::path& identity_path,
                                     const std::filesystem::path& temporary_path);

// Reads an existing identity; never creates one. Only a regular file of at most
// MAX_PROTECTED_IDENTITY_BYTES is read (never a FIFO or a device).
DeviceRecord load_identity(const std::filesystem::path& identity_path);

void save_identity(const std::filesystem::path& identity_path, const DeviceRecord& record);

// Loads the identity, or creates and saves a new one when no file exists at the path. Any
// other failure to look at the path is an error: an identity is never replaced by a new one.
DeviceRecord load_or_create_identity(const std::filesystem::path& identity_path);

}  // namespace lumanor::client_core
