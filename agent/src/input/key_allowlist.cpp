#include "input/key_allowlist.h"

#include <array>
#include <utility>

namespace lumanor::agent {
namespace {

constexpr std::uint16_t LAST_ALLOWED = 0x2E;

// Virtual key, X keysym.
constexpr std::array<std::pair<std::uint16_t, std::uint32_t>, 15> KEYSYMS{{
    {0x08, 0xFF08},  // Backspace: BackSpace
    {0x09, 0xFF09},  // Tab
    {0x0D, 0xFF0D},  // Enter: Return
    {0x1B, 0xFF1B},  // Esc: Escape
    {0x20, 0x0020},  // space
    {0x21, 0xFF55},  // Page Up: Prior
    {0x22, 0xFF56},  // Page Down: Next
    {0x23, 0xFF57},  // End
    {0x24, 0xFF50},  // Home
    {0x25, 0xFF51},  // Left
    {0x26, 0xFF52},  // Up
    {0x27, 0xFF53},  // Right
    {0x28, 0xFF54},  // Down
    {0x2D, 0xFF63},  // Insert
    {0x2E, 0xFFFF},  // Delete
}};

constexpr std::uint64_t mask_of_table() {
  std::uint64_t mask = 0;
  for (const auto& [virtual_key, keysym] : KEYSYMS) mask |= std::uint64_t{1} << virtual_key;
  return mask;
}
static_assert(mask_of_table() == VIRTUAL_KEY_ALLOWLIST, "every allowed key has its keysym, and no other");

}  // namespace

std::optional<std::uint32_t> allowlisted_keysym(std::uint16_t virtual_key) {
  if (virtual_key > LAST_ALLOWED || (VIRTUAL_KEY_ALLOWLIST >> virtual_key & 1) == 0) return std::nullopt;
  for (const auto& [allowed, keysym] : KEYSYMS) {
    if (allowed == virtual_key) return keysym;
  }
  return std::nullopt;
}

}  // namespace lumanor::agent
