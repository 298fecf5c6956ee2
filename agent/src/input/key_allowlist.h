#pragma once
// The only keys the operator may press on the device: fifteen editing and navigation keys,
// named by their Windows virtual-key codes on the wire and typed through their X keysyms.
// Everything else the operator types travels as text. Pure; any thread.

#include <cstdint>
#include <optional>

namespace lumanor::agent {

// Bit n set: virtual key n (0 to 0x2E) is allowed.
inline constexpr std::uint64_t VIRTUAL_KEY_ALLOWLIST = 0x61FF08002300;

// The X keysym of an allowed virtual key; none for any other code.
std::optional<std::uint32_t> allowlisted_keysym(std::uint16_t virtual_key);

}  // namespace lumanor::agent
