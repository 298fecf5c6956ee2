#pragma once
// The command-line session's view of the target's screen: each opened and decoded frame is
// converted to the framebuffer window's pixel words and shown, in the order frames arrive,
// none held back or skipped. The window is made by the first frame, at that frame's size, and
// kept for the rest of the session; it is view-only, and its close button and Escape both
// mean "stop".
//
// Thread: the session task that owns the slot; one frame at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lumanor/platform/framebuffer_window.h"
#include "lumanor/protocol/frame_records.h"

namespace lumanor::controller {

inline constexpr std::string_view VIEWER_TITLE = "lumanor - remote screen (Esc to stop)";

// The window, empty until the first frame is shown, and the buffer the frames' pixels are
// converted into, kept from frame to frame so that none needs a fresh one. Released with the
// session. The window may be readied, hidden, ahead of the first frame (`warmup`): the first
// frame then shows that one.
struct ViewerSlot {
  std::optional<platform::FramebufferWindowWarmup> warmup;
  std::optional<platform::FramebufferWindow> window;
  std::vector<std::uint32_t> pixels;
};

// Fills `words` (resized, its storage kept) with one word 0x00RRGGBB per whole 4-byte pixel
// (R, G, B, A), in order, in one pass; alpha and the bytes after the last whole pixel are
// dropped.
void rgba_to_0rgb(std::span<const std::uint8_t> rgba, std::vector<std::uint32_t>& words);

// Shows decoded pixels of the frame with `header`, creating the window in an empty slot. True
// while the operator still watches; false once the window was closed or Escape is down at this
// update. Throws lumanor::Error "invalid RGBA frame length" when the bytes are not width x
// height x 4 of the header (an existing window is left untouched), and the window's own error
// when it cannot be made or drawn.
bool show_decoded_frame(const protocol::FrameHeader& header, std::span<const std::uint8_t> rgba, ViewerSlot& slot);

// Between frames: takes the window's pending events. True while the operator still watches
// (no window yet included); false once the window was closed or Escape is down.
bool operator_watching(ViewerSlot& slot);

}  // namespace lumanor::controller
