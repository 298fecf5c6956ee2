#include "window/remote_input_rules.h"

#include <algorithm>
#include <cmath>

namespace lumanor::controller {
namespace {

constexpr double REMOTE_SCALE = 65535.0;
constexpr double WHEEL_FACTOR = -4.0;

std::uint16_t remote_axis(float position, float low, float high) {
  const double fraction = (static_cast<double>(position) - low) / (static_cast<double>(high) - low);
  if (std::isnan(fraction)) return 0;  // an image with no extent on this axis
  return static_cast<std::uint16_t>(std::clamp(fraction, 0.0, 1.0) * REMOTE_SCALE);
}

std::int16_t wheel_axis(float delta) {
  const double scaled = std::clamp(static_cast<double>(delta) * WHEEL_FACTOR, -32768.0, 32767.0);
  return std::isnan(scaled) ? 0 : static_cast<std::int16_t>(scaled);
}

bool starts_scalar(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

bool on_image(const ImageRect& image, float px, float py) {
  return image.left <= px && px <= image.right && image.top <= py && py <= image.bottom;
}

RemotePosition remote_position(const ImageRect& image, float px, float py) {
  return {remote_axis(px, image.left, image.right), remote_axis(py, image.top, image.bottom)};
}

std::optional<WheelDeltas> wheel_deltas(float dx, float dy) {
  const WheelDeltas deltas{wheel_axis(dx), wheel_axis(dy)};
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
