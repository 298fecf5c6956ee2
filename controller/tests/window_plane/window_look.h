#pragma once
// The operator's window as it is drawn at its first size, for tests that drive it and read its
// pixels: the dark look's colours and the places of the controls both window tests use, in
// pixels from the window's top-left corner.

#include <cstdint>

#include "lumanor/test_support/window_driver.h"

namespace lumanor::controller::window_look {

using test_support::Point;

// A button, a disabled button, a text field, the text of an online device.
constexpr std::uint32_t BUTTON = 0x22446c;
constexpr std::uint32_t DISABLED_BUTTON = 0x1b2f47;
constexpr std::uint32_t TEXT_FIELD = 0x1c2e48;
constexpr std::uint32_t ONLINE_TEXT = 0x169b62;

// The connection tree's rows (the top of the scrolled area and its width).
constexpr Point TREE_TOP{8, 84};
constexpr int TREE_WIDTH = 386;

// The first device row of the connection tree, and in the device panel of a chosen device the
// session request button, a place on its face beside its text, and the input checkbox (offered
// for a target that takes input).
constexpr Point FIRST_ROW{100, 92};
constexpr Point REQUEST_BUTTON{490, 208};
constexpr Point REQUEST_BUTTON_FACE{412, 216};
constexpr Point INPUT_CHECKBOX{420, 167};

// The remote view, with the device column's left edge at x 410: its controls row, and the image
// below it. The controls beside the badge "SCREEN ONLY" and a label as wide as "Monitor 1 of 2",
// and a place on the face of "Stop session" beside its text.
constexpr Point CONTROLS_ROW{410, 38};
constexpr int CONTROLS_WIDTH = 700;
constexpr int CONTROLS_HEIGHT = 22;
constexpr Point PREVIOUS_BUTTON{793, 48};
constexpr Point NEXT_BUTTON{852, 48};
constexpr Point STOP_BUTTON{924, 48};
constexpr Point STOP_BUTTON_FACE{883, 40};
constexpr Point IMAGE{410, 64};

// In the registered layout's left column, the pairing field and a place on the face of Pair.
constexpr Point PAIRING_FIELD{80, 632};
constexpr Point PAIR_BUTTON_FACE{170, 626};  // beside the button's text

}  // namespace lumanor::controller::window_look
