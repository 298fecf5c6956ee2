#pragma once
// HKDF with SHA-256 (RFC 5869), in its two halves so one extraction serves several expansions.

#include <cstdint>
#include <optional>
#include <span>

#include "lumanor/protocol/secret.h"

namespace lumanor::protocol {

using HkdfPrk = SecretArray<32>;

// The pseudorandom key of `ikm` under `salt` (an empty salt stands for 32 zero bytes).
std::optional<HkdfPrk> hkdf_sha256_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm);

// Fills `out` (at most 255 * 32 bytes) with the expansion of `prk` for `info`.
bool hkdf_sha256_expand(const HkdfPrk& prk, std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

}  // namespace lumanor::protocol
