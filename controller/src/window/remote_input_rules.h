#pragma once
// How the operator's input over the remote image becomes input-event values: the pointer
// position on the 0..65535 scale of the shown monitor, the wheel's scaled deltas and typed
// text in pieces that an input event can carry. Plain values in and out; the window's input
// capture applies them to the toolkit's events.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumanor::controller {

// The image's rectangle on the screen, in logical points.
struct ImageRect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

struct RemotePosition {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  friend bool operator==(const RemotePosition&, const RemotePosition&) = default;
};

// Whether (px, py) lies on the image, its edges included.
bool on_image(const ImageRect& image, float px, float py);

// The left and top edges give 0, the right and bottom edges 65535; positions beyond are held
// to the edges, and an image without width or height gives 0 on that axis.
RemotePosition remote_position(const ImageRect& image, float px, float py);

struct WheelDeltas {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend bool operator==(const WheelDeltas&, const WheelDeltas&) = default;
};

// The toolkit's deltas times -4, held to the signed 16-bit range and truncated toward zero;
// none when both come out 0, as such a turn moves nothing.
std::optional<WheelDeltas> wheel_deltas(float dx, float dy);

// Longest text of one input event, in Unicode scalar values.
inline constexpr std::size_t TEXT_PIECE_LENGTH = 64;

// `utf8` cut into consecutive pieces of at most 64 scalar values, in order; a piece that holds
// U+0000 is dropped, the others are kept.
std::vector<std::string> text_pieces(std::string_view utf8);

}  // namespace lumanor::controller
