#pragma once
// The rules of the window's forms and buttons that depend only on plain values: when Pair,
// Register, Add and the session request are enabled, what the request button and the input
// offer say, which monitor the monitor buttons ask for, and how large the remote image is drawn.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumanor/client_core/plane/records/address_book.h"

namespace lumanor::controller {

// Pair is enabled for exactly 8 bytes: the code is not trimmed and need not be digits.
bool pairing_code_complete(std::string_view code);

// `text` without white space at either end, or none when nothing is left: what Register and
// Add send (and are enabled for), and the alias a placement saves.
std::optional<std::string> trimmed_entry(std::string_view text);

// Whether the device panel offers the mouse-and-keyboard checkbox for a target platform
// ("windows" or "linux", in any ASCII case), and the small text under it.
struct InputOffer {
  bool offered = false;
  std::string note;
};
InputOffer input_offer(std::string_view platform);

struct RequestButton {
  std::string label;
  bool enabled = false;
  std::optional<std::string> hover;  // shown only while disabled
};
RequestButton request_button(const client_core::AddressBookDevice& device, bool request_input_ticked,
                             bool session_active);

enum class MonitorStep { previous, next };
// Whether the monitor button is enabled for the monitor shown (16-bit arithmetic, as the
// frame header's numbers are). A step to a monitor that the wire cannot select (an index of 32
// or more, whatever count the target claims) is not offered: the session would refuse to send
// it and end.
bool monitor_step_enabled(MonitorStep step, std::uint16_t index, std::uint16_t count);
// The monitor a click on the button asks for: none while no session is active or when it
// would leave the target's monitors.
std::optional<std::uint16_t> monitor_to_select(MonitorStep step, std::uint16_t index, std::uint16_t count,
                                               bool session_active);

struct ImageSize {
  float width = 0;
  float height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};
// The frame shrunk to fit the space with its aspect ratio kept, never enlarged beyond one
// point per frame pixel.
ImageSize fit_image(std::uint64_t frame_width, std::uint64_t frame_height, float space_width, float space_height);

}  // namespace lumanor::controller
