#pragma once
// The agent's frame pipeline, one call per frame tick of the session task: pick the picture
// (the selected monitor, or the synthetic pattern), fit it to the session's profile, encode it
// under the size limit, seal it with the session's frame key and wrap it in a relay frame
// message. The monitors are listed afresh every time.
//
// One source per session: it keeps the last picture it encoded, and while nothing has been
// drawn on its monitor since (the X DAMAGE record says so), and neither the monitor nor the
// profile changed, the next frame is that picture sealed anew under the next sequence: no
// capture, no scaling, no encoding. Without that record every frame is captured, and so is
// every synthetic frame.
//
// Runs synchronously on the session task's thread (the main thread); blocks it for one frame.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "frames/encode_frame.h"
#include "frames/frame_profile.h"
#include "frames/picture_origin.h"
#include "lumanor/protocol/session_keys.h"

namespace lumanor::agent {

// A picture encoded for sending, and what it was made from.
struct EncodedPicture {
  PictureOrigin origin;
  std::uint32_t width = 0;  // as fitted, possibly scaled down once more for the size limit
  std::uint32_t height = 0;
  EncodedFrame encoded;
};

class FrameSource {
 public:
  // The relay frame message {"type":"relay","seq":seq,"payload":{"kind":"frame","envelope":…}}.
  // `frame_key` is the session's frame ChannelKey; sealing advances its sequence.
  // `selected_monitor` is the session's selection: set to 0 when it is not below the monitor
  // count (and by a synthetic frame).
  // Throws the Errors of listing, capture, encoding and the size limit unchanged, and a sealing
  // failure as its protocol error; after a failure the next frame is captured afresh.
  nlohmann::json capture_frame_message(protocol::ChannelKey& frame_key, std::uint64_t seq, bool synthetic,
                                       std::uint16_t& selected_monitor, const FrameProfile& profile);

  // Before the first frame, while the session still settles its route: readies the capture of
  // the selected monitor (platform::ScreenCapture::prepare), so that the first frame, which the
  // operator waits for, does not pay for setting it up. Never throws: a screen that cannot be
  // captured fails the frame as before.
  void prepare_screen(std::uint16_t selected_monitor);

 private:
  // The picture of the screen's selected monitor: the last one while it still shows the
  // monitor, a new capture otherwise.
  const EncodedPicture& screen_picture(std::uint16_t& selected_monitor, const FrameProfile& profile);

  std::optional<EncodedPicture> last_;
};

}  // namespace lumanor::agent
