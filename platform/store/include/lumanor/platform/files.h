#pragma once
// Whole-file reads and durable writes. Failures are lumanor::Error values carrying the OS
// error text; callers add their own context.

#include <cstdint>
#include <filesystem>
#include <span>

#include "lumanor/protocol/secret.h"

namespace lumanor::platform {

enum class PathState { Exists, Missing };

// Missing only when the path does not exist (ENOENT); any other failure to look is an error.
PathState path_state(const std::filesystem::path& path);

protocol::SecretBytes read_whole_file(const std::filesystem::path& path);

// Creates the folder and every missing folder above it.
void create_folders(const std::filesystem::path& folder);

// Creates or truncates `path` (mode 0600), writes all bytes (interrupted writes retried) and
// flushes them to the disk.
void write_file_durably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Renames `from` over `to` in one step and flushes the folder entry to the disk.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the entries of the folder that holds `path` to the disk.
void flush_parent_folder(const std::filesystem::path& path);

}  // namespace lumanor::platform
