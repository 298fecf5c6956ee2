#include "window/remote_input_rules.h"

#include <algorithm>
#include <cmath>

namespace lumanor::controller {
namespace {

constexpr double REMOTE_SCALE = 65535.0;

std::uint16_t remote_axis(float position, float low, float high) {
  if (high == low) return 0;  // an image with no extent on this axis
  const double fraction = (static_cast<double>(position) - low) / (static_cast<double>(high) - low);
  if (std::isnan(fraction)) return 0;  // a position that is not a number
  return static_cast<std::uint16_t>(std::clamp(fraction, 0.0, 1.0) * REMOTE_SCALE);
}

// The whole units of `notches` and what `rest` held; `rest` keeps the fraction. Rounded rather
// than truncated, so that turns a float holds a hair short of whole units still send them.
std::int16_t wheel_axis(double notches, double& rest) {
  const double units = notches * WHEEL_UNITS_PER_NOTCH + rest;
  if (!std::isfinite(units)) return 0;
  const double whole = std::nearbyint(units);
  rest = units - whole;
  return static_cast<std::int16_t>(std::clamp(whole, -32768.0, 32767.0));
}

bool starts_scalar(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

bool on_image(const ImageRect& image, float px, float py) {
  return image.left <= px && px <= image.right && image.top <= py && py <= image.bottom;
}

RemotePosition remote_position(const ImageRect& image, float px, float py) {
  return {remote_axis(px, image.left, image.right), remote_axis(py, image.top, image.bottom)};
}

std::optional<WheelDeltas> WheelUnits::turn(float dx, float dy) {
  // The window counts horizontal turns positive to the left, the wire to the right.
  const WheelDeltas deltas{wheel_axis(-static_cast<double>(dx), rest_x_), wheel_axis(dy, rest_y_)};
  if (deltas == WheelDeltas{}) return std::nullopt;
  return deltas;
}

std::vector<std::string> text_pieces(std::string_view utf8) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < utf8.size()) {
    // The piece ends before its 65th scalar value begins.
    std::size_t end = start, scalars = 0;
    while (end < utf8.size() && !(starts_scalar(utf8[end]) && scalars == TEXT_PIECE_LENGTH)) {
      scalars += starts_scalar(utf8[end]);
      ++end;
    }
    const auto piece = utf8.substr(start, end - start);
    if (piece.find('\0') == std::string_view::npos) pieces.emplace_back(piece);
    start = end;
  }
  return pieces;
}

}  // namespace lumanor::controller
