#include "frames/capture_frame_message.h"

#include "frames/frame_size_limit.h"
#include "frames/monitor_list.h"
#include "frames/synthetic_pattern.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/platform/screen_capture.h"
#include "lumanor/protocol/frame_sealing.h"

namespace lumanor::agent {
namespace {

struct SourcePicture {
  RgbaImage image;
  std::uint16_t monitor_index = 0;
  std::uint16_t monitor_count = 1;
};

// The picture already fitted to the profile. A capture converts only the pixels the fitting
// keeps, never the whole monitor: the same picture as capturing and then scaling.
SourcePicture fitted_source(bool synthetic, std::uint16_t& selected_monitor, const FrameProfile& profile) {
  if (synthetic) {
    selected_monitor = 0;
    return {scale_to_fit(synthetic_pattern(), profile.max_width, profile.max_height), 0, 1};
  }
  platform::ScreenCapture& screen = platform::thread_screen_capture();
  const std::vector<Monitor> monitors = order_monitors(screen.monitors());
  const auto count = static_cast<std::uint16_t>(monitors.size());
  if (selected_monitor >= count) selected_monitor = 0;
  RgbaImage picture = screen.capture(monitors[selected_monitor], [&](std::uint32_t width, std::uint32_t height) {
    return fitting_grid(width, height, profile.max_width, profile.max_height);
  });
  return {std::move(picture), selected_monitor, count};
}

}  // namespace

nlohmann::json capture_frame_message(protocol::ChannelKey& frame_key, std::uint64_t seq, bool synthetic,
                                     std::uint16_t& selected_monitor, const FrameProfile& profile) {
  SourcePicture source = fitted_source(synthetic, selected_monitor, profile);
  FittedFrame frame = encode_within_limit(std::move(source.image), profile);

  protocol::FrameMetadata metadata{
      .pixel_format = frame.encoded.pixel_format,
      .width = frame.image.width,
      .height = frame.image.height,
      .monitor_index = source.monitor_index,
      .monitor_count = source.monitor_count,
      .compressed = frame.encoded.compressed,
  };
  frame.image = {};  // the sealed copy is all that is needed from here on
  auto sealed = protocol::seal_frame(frame_key, std::move(metadata), frame.encoded.bytes);
  if (!sealed) throw to_error(sealed.error());
  return client_core::relay_frame_message(seq, std::move(*sealed));
}

}  // namespace lumanor::agent
