#pragma once
// Per-user data protection: a blob that only the user who made it can open again.
//
// The blob is sealed with ChaCha20-Poly1305 under a 32-byte key that lives in the user's
// configuration folder (a 0700 folder, a 0600 file, made on first protect). It keeps the data
// safe when the protected file alone is copied elsewhere; it does not protect against someone
// who can read the user's files (the key file included) or run code as that user.
//
// Blob layout: a version byte (1), a 12-byte nonce, the ciphertext with its 16-byte tag.

#include <cstdint>
#include <filesystem>
#include <span>

#include "lumanor/protocol/secret.h"

namespace lumanor::platform {

// How many bytes a blob is longer than the data it protects.
inline constexpr std::size_t PROTECTION_OVERHEAD = 1 + 12 + 16;

// The folder that holds the key: $XDG_CONFIG_HOME/lumanor-protect, else ~/.config/lumanor-protect.
std::filesystem::path protection_key_folder();

// Seals `plain`; creates the user's key when it has none yet.
std::vector<std::uint8_t> protect_data(std::span<const std::uint8_t> plain);

// Opens a blob made by protect_data for this user. Refuses damaged blobs, other users' blobs
// and plain data; never creates a key.
protocol::SecretBytes unprotect_data(std::span<const std::uint8_t> blob);

}  // namespace lumanor::platform
