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

SourcePicture source_picture(bool synthetic, std::uint16_t& selected_monitor) {
  if (synthetic) {
    selected_monitor = 0;
    return {synthetic_pattern(), 0, 1};
  }
  platform::ScreenCapture& screen = platform::thread_screen_capture();
  const std::vector<Monitor> monitors = order_monitors(screen.monitors());
  const auto count = static_cast<std::uint16_t>(monitors.size());
  if (selected_monitor >= count) selected_monitor = 0;
  return {screen.capture(monitors[selected_monitor]), selected_monitor, count};
}

}  // namespace

nlohmann::json capture_frame_message(protocol::ChannelKey& frame_key, std::uint64_t seq, bool synthetic,
                                     std::uint16_t& selected_monitor, const FrameProfile& profile) {
  SourcePicture source = source_picture(synthetic, selected_monitor);
  FittedFrame frame =
      encode_within_limit(scale_to_fit(std::move(source.image), profile.max_width, profile.max_height), profile);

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
