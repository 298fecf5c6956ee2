/*
 * Checks a decoded frame's length against its header, converts its RGBA bytes into 0x00RRGGBB
 * words in the slot's kept buffer, and creates the window on the first frame, from the hidden
 * warmup when one was readied.
 */
#include "viewer/frame_viewer.h"

#include <string>

#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

// Width x height x 4 without the product overflowing: the pixel count is divided back.
bool holds_exactly(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
  if (bytes % 4 != 0) return false;
  const std::size_t pixels = bytes / 4;
  // A zero side passes only with no bytes at all; for 0x5 with 20 bytes, pixels is 5 and the check
  // fails, and the division below never sees a zero width.
  if (width == 0 || height == 0) return pixels == 0;
  // For 1920x1080, 8294400 bytes give 2073600 pixels, and 2073600 / 1920 is exactly 1080, so no
  // width x height product is ever formed.
  return pixels % width == 0 && pixels / width == height;
}

// As the window's events last left it.
bool watching(const platform::FramebufferWindow& window) { return window.is_open() && !window.escape_down(); }

}  // namespace

void rgba_to_0rgb(std::span<const std::uint8_t> rgba, std::vector<std::uint32_t>& words) {
  words.resize(rgba.size() / 4);
  const std::uint8_t* pixel = rgba.data();
  for (std::uint32_t& word : words) {
    // The fourth byte, alpha, is skipped: (0x12, 0x34, 0x56, 0xFF) gives 0x00123456.
    word = std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
    pixel += 4;
  }
}

bool show_decoded_frame(const protocol::FrameHeader& header, std::span<const std::uint8_t> rgba, ViewerSlot& slot) {
  if (!holds_exactly(rgba.size(), header.width, header.height)) throw Error("invalid RGBA frame length");
  if (!slot.window) {
    const std::string title(VIEWER_TITLE);
    if (slot.warmup) {
      slot.window.emplace(*slot.warmup, title, header.width, header.height);
    } else {
      slot.window.emplace(title, header.width, header.height);
    }
    slot.warmup.reset();
  }
  rgba_to_0rgb(rgba, slot.pixels);
  slot.window->update(slot.pixels, header.width, header.height, header.width);
  return watching(*slot.window);
}

bool operator_watching(ViewerSlot& slot) {
  if (!slot.window) return true;
  slot.window->take_events();
  return watching(*slot.window);
}

}  // namespace lumanor::controller
