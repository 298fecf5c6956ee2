/*
 * Pure functions from plain values to the window's enabled states, labels and image sizes, with no
 * toolkit calls. Monitor stepping defers to protocol::validate_input_event, so the buttons offer
 * only a SelectMonitor the protocol accepts. Entries are trimmed of ASCII white space only, and
 * platform names are compared ignoring ASCII case.
 */
#include "window/panel_rules.h"

#include <algorithm>
#include <utility>

#include "lumanor/protocol/input_event.h"

namespace lumanor::controller {
namespace {

// Compared with the code's length in bytes, not in characters.
constexpr std::size_t PAIRING_CODE_BYTES = 8;
constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";
// The platforms whose targets take mouse and keyboard input: as the plane names them, and as
// the note under the checkbox names them.
constexpr std::pair<std::string_view, std::string_view> INPUT_PLATFORMS[] = {{"windows", "Windows"},
                                                                             {"linux", "Linux"}};

// Folds only the ASCII capitals of text; lower must already be lower case, and different lengths
// never match, so "WINDOWS" matches "windows" but "Windows 11" does not.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  return std::ranges::equal(
      text, lower, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

// The protocol's own rule decides, so that the window offers exactly what the session sends.
bool selectable(std::uint16_t monitor) {
  return protocol::validate_input_event({protocol::InputEvent::SelectMonitor{monitor}}).has_value();
}

}  // namespace

bool pairing_code_complete(std::string_view code) { return code.size() == PAIRING_CODE_BYTES; }

std::optional<std::string> trimmed_entry(std::string_view text) {
  // For "  pc 1 \n", first is 2 and last is 5, giving "pc 1"; an empty or all-white-space string
  // gives none.
  const auto first = text.find_first_not_of(WHITE_SPACE);
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = text.find_last_not_of(WHITE_SPACE);
  return std::string(text.substr(first, last - first + 1));
}

InputOffer input_offer(std::string_view platform) {
  for (const auto& [lower, name] : INPUT_PLATFORMS) {
    if (equals_ignoring_ascii_case(platform, lower)) {
      return {true, "Off by default. The " + std::string(name) +
                        " target receives a separate local Yes/No prompt and may continue screen-only."};
    }
  }
  return {false, "Remote input is currently available only when the target is Windows."};
}

RequestButton request_button(const client_core::AddressBookDevice& device, bool request_input_ticked,
                             bool session_active) {
  RequestButton button;
  button.label = request_input_ticked ? "Request screen + input" : "Request remote screen";
  // Not controllable, offline, or a session already active each disables it, all with the same
  // hover text.
  button.enabled = device.controllable && device.online && !session_active;
  if (!button.enabled) button.hover = "The target must be online and controllable";
  return button;
}

bool monitor_step_enabled(MonitorStep step, std::uint16_t index, std::uint16_t count) {
  // Index 0 has no previous monitor, which also keeps the subtraction from wrapping.
  if (step == MonitorStep::previous) return index != 0 && selectable(static_cast<std::uint16_t>(index - 1));
  const auto next = static_cast<std::uint16_t>(index + 1);
  // For index 2 and count 3, next is 3 and the button is disabled.
  return next < count && selectable(next);
}

std::optional<std::uint16_t> monitor_to_select(MonitorStep step, std::uint16_t index, std::uint16_t count,
                                               bool session_active) {
  // A click while no session is active asks for nothing, even if the button was drawn enabled.
  if (!session_active || !monitor_step_enabled(step, index, count)) return std::nullopt;
  const auto wanted = static_cast<std::uint16_t>(step == MonitorStep::previous ? index - 1 : index + 1);
  if (wanted >= count) return std::nullopt;
  return wanted;
}

ImageSize fit_image(std::uint64_t frame_width, std::uint64_t frame_height, float space_width, float space_height) {
  // A frame with no width or height has no aspect ratio, so the size is zero.
  if (frame_width == 0 || frame_height == 0) return {};
  // The smaller ratio keeps the aspect and the 1.0 cap stops enlarging: 1920x1080 in 960x720 gives
  // min(0.5, 0.667, 1) = 0.5, so 960x540; in 3840x2160 it stays 1920x1080.
  const float scale =
      std::min({space_width / static_cast<float>(frame_width), space_height / static_cast<float>(frame_height), 1.0f});
  // Negative space gives a zero size rather than a negative one.
  const float kept = std::max(scale, 0.0f);
  return {static_cast<float>(frame_width) * kept, static_cast<float>(frame_height) * kept};
}

}  // namespace lumanor::controller
