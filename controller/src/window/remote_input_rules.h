#pragma once
// How the operator's input over the remote image becomes input-event values: the pointer
// position on the 0..65535 scale of the shown monitor, the wheel's turns in the target's units
// and typed text in pieces that an input event can carry. Plain values in and out (the wheel
// keeps only what its turns leave of a unit); the window's input capture applies them to the
// toolkit's events.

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

// One notch of a wheel on the wire: the target scrolls one notch for every 120 units.
inline constexpr int WHEEL_UNITS_PER_NOTCH = 120;

// The operator's wheel turns in wire units: 120 to a notch, positive up (away from the
// operator) and to the right, so that one notch here scrolls the target one notch the same way.
// A fine-grained wheel or touchpad turns by fractions of a unit: each turn sends the whole
// units of what it adds to what earlier turns left over, and keeps the rest, so the units sent
// stay within half a unit of the turns made. A turn beyond the signed 16-bit range is held to
// it, and its excess is not carried over.
//
// One per session's input capture.
class WheelUnits {
 public:
  // `dx` positive to the left and `dy` positive up, in notches, as the window reports them;
  // none when both axes send 0 units.
  std::optional<WheelDeltas> turn(float dx, float dy);

 private:
  double rest_x_ = 0;
  double rest_y_ = 0;
};

// Longest text of one input event, in Unicode scalar values.
inline constexpr std::size_t TEXT_PIECE_LENGTH = 64;

// `utf8` cut into consecutive pieces of at most 64 scalar values, in order; a piece that holds
// U+0000 is dropped, the others are kept.
std::vector<std::string> text_pieces(std::string_view utf8);

}  // namespace lumanor::controller
