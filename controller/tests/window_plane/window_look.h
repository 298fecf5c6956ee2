#pragma once
// The operator's window's dark look, for tests that drive it and read its pixels: the colours
// of its controls. Where the controls are, the window itself reports (window_layout.h).

#include <cstdint>

namespace lumanor::controller::window_look {

// A button, a disabled button, a text field, the text of an online device.
constexpr std::uint32_t BUTTON = 0x22446c;
constexpr std::uint32_t DISABLED_BUTTON = 0x1b2f47;
constexpr std::uint32_t TEXT_FIELD = 0x1c2e48;
constexpr std::uint32_t ONLINE_TEXT = 0x169b62;

}  // namespace lumanor::controller::window_look
