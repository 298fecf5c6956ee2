#include "frames/frame_source.h"

#include "frames/frame_size_limit.h"
#include "frames/monitor_list.h"
#include "frames/synthetic_pattern.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/platform/screen_capture.h"
#include "lumanor/protocol/frame_sealing.h"

namespace lumanor::agent {
namespace {

// A picture already fitted to the profile, encoded under the size limit.
EncodedPicture encoded_picture(RgbaImage fitted, const PictureOrigin& origin) {
  FittedFrame frame = encode_within_limit(std::move(fitted), origin.profile);
  return {origin, frame.image.width, frame.image.height, std::move(frame.encoded)};
}

nlohmann::json sealed_message(protocol::ChannelKey& frame_key, std::uint64_t seq, const EncodedPicture& picture) {
  protocol::FrameMetadata metadata{
      .pixel_format = picture.encoded.pixel_format,
      .width = picture.width,
      .height = picture.height,
      .monitor_index = picture.origin.monitor_index,
      .monitor_count = picture.origin.monitor_count,
      .compressed = picture.encoded.compressed,
  };
  auto sealed = protocol::seal_frame(frame_key, std::move(metadata), picture.encoded.bytes);
  if (!sealed) throw to_error(sealed.error());
  return client_core::relay_frame_message(seq, std::move(*sealed));
}

}  // namespace

const EncodedPicture& FrameSource::screen_picture(std::uint16_t& selected_monitor, const FrameProfile& profile) {
  platform::ScreenCapture& screen = platform::thread_screen_capture();
  const std::vector<Monitor> monitors = order_monitors(screen.monitors());
  const auto count = static_cast<std::uint16_t>(monitors.size());
  if (selected_monitor >= count) selected_monitor = 0;
  const Monitor& monitor = monitors[selected_monitor];
  // Taken before the capture, so that whatever is drawn while it runs counts for the next frame.
  const platform::ScreenChanges changes = screen.take_changes();
  const PictureOrigin origin = origin_of(monitor, selected_monitor, count, profile);
  if (last_ && still_shows(last_->origin, origin, changes)) return *last_;

  last_.reset();
  // Only the pixels the fitting keeps are converted, never the whole monitor: the same picture
  // as capturing and then scaling.
  RgbaImage picture = screen.capture(monitor, [&](std::uint32_t width, std::uint32_t height) {
    return fitting_grid(width, height, profile.max_width, profile.max_height);
  });
  return last_.emplace(encoded_picture(std::move(picture), origin));
}

void FrameSource::prepare_screen(std::uint16_t selected_monitor) {
  try {
    platform::ScreenCapture& screen = platform::thread_screen_capture();
    const std::vector<Monitor> monitors = order_monitors(screen.monitors());
    screen.prepare(monitors[selected_monitor < monitors.size() ? selected_monitor : 0]);
  } catch (const Error&) {
    // The frame's own capture meets the same fault and reports it.
  }
}

nlohmann::json FrameSource::capture_frame_message(protocol::ChannelKey& frame_key, std::uint64_t seq, bool synthetic,
                                                  std::uint16_t& selected_monitor, const FrameProfile& profile) {
  if (!synthetic) return sealed_message(frame_key, seq, screen_picture(selected_monitor, profile));
  selected_monitor = 0;
  const PictureOrigin pattern{.monitor_index = 0, .monitor_count = 1, .profile = profile};
  RgbaImage fitted = scale_to_fit(synthetic_pattern(), profile.max_width, profile.max_height);
  return sealed_message(frame_key, seq, encoded_picture(std::move(fitted), pattern));
}

}  // namespace lumanor::agent
