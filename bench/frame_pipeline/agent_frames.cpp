#include "agent_frames.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <turbojpeg.h>

#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "frames/encode_frame.h"
#include "frames/frame_source.h"
#include "frames/scale_to_fit.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/platform/screen_capture.h"
#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/chacha20_poly1305.h"
#include "lumanor/protocol/frame_sealing.h"
#include "pixel_layout.h"
#include "round_timing.h"

namespace lumanor::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Shared-memory capture of the whole screen with nothing else around it.
class RawCapture {
 public:
  RawCapture() : display_(XOpenDisplay(nullptr)) {
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                             nullptr, &segment_, SCREEN_WIDTH, SCREEN_HEIGHT);
    segment_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    XShmAttach(display_, &segment_);
    XSync(display_, False);
  }
  ~RawCapture() {
    XShmDetach(display_, &segment_);
    XDestroyImage(image_);
    shmdt(segment_.shmaddr);
    XCloseDisplay(display_);
  }
  void grab() { XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes); }

  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(image_->data), std::size_t(image_->bytes_per_line) * SCREEN_HEIGHT};
  }
  std::size_t bytes_per_line() const { return std::size_t(image_->bytes_per_line); }

  // The true-colour layout of the screen's pixels, as the capture works it out.
  platform::PixelLayout layout() const {
    platform::PixelLayout layout;
    layout.bits_per_pixel = image_->bits_per_pixel;
    layout.msb_first = image_->byte_order == MSBFirst;
    layout.masks = {std::uint32_t(image_->red_mask), std::uint32_t(image_->green_mask),
                    std::uint32_t(image_->blue_mask)};
    for (int c = 0; c < 3; ++c) layout.channel_values[c] = platform::scaled_channel(layout.masks[c]);
    return layout;
  }

 private:
  Display* display_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
};

// The pipeline taken apart into its steps, each done by the call that does it in the pipeline,
// on the screen's current picture. Every step's result is the next step's input.
class FrameSteps {
 public:
  explicit FrameSteps(const agent::FrameProfile& profile)
      : profile_(profile),
        layout_(raw_.layout()),
        grid_(agent::fitting_grid(SCREEN_WIDTH, SCREEN_HEIGHT, profile.max_width, profile.max_height)),
        jpeg_(tjInitCompress()) {}
  ~FrameSteps() { tjDestroy(jpeg_); }

  // A new picture: listing, the look at what was drawn, capture, conversion with scaling, both
  // encodings, sealing, base64 and the message text.
  void run(Steps& steps, protocol::ChannelKey& frame_key) {
    steps.time("list", [&] { screen_.monitors(); });
    steps.time("changes", [&] { screen_.take_changes(); });
    steps.time("capture", [&] { raw_.grab(); });
    steps.time("convert_scale", [&] {
      scaled_ = platform::to_rgba(raw_.bytes(), raw_.bytes_per_line(), SCREEN_WIDTH, SCREEN_HEIGHT, layout_, grid_);
    });
    const auto width = static_cast<std::uint32_t>(grid_.columns.size());
    const auto height = static_cast<std::uint32_t>(grid_.rows.size());
    steps.time("jpeg", [&] {
      unsigned char* out = nullptr;
      unsigned long size = 0;
      tjCompress2(jpeg_, scaled_.data(), int(width), 0, int(height), TJPF_RGBX, &out, &size, TJSAMP_420,
                  profile_.quality, 0);
      jpeg_bytes_.assign(out, out + size);
      tjFree(out);
    });
    // As the pipeline runs it: only as far as zstd can still win against the JPEG.
    std::optional<Bytes> zstd;
    steps.time("zstd",
               [&] { zstd = agent::zstd_level_1_within(scaled_, agent::longest_zstd_chosen(jpeg_bytes_.size())); });
    const bool jpeg = !zstd;
    encoded_ = jpeg ? jpeg_bytes_ : *zstd;
    metadata_ = {jpeg ? "jpeg" : "rgba8", width, height, 0, 1, !jpeg};
    seal_and_write(steps, frame_key);
  }

  // The picture of the run before sent again: listing, the look at what was drawn, sealing,
  // base64 and the message text.
  void run_unchanged(Steps& steps, protocol::ChannelKey& frame_key) {
    steps.time("list", [&] { screen_.monitors(); });
    steps.time("changes", [&] { screen_.take_changes(); });
    seal_and_write(steps, frame_key);
  }

 private:
  void seal_and_write(Steps& steps, protocol::ChannelKey& frame_key) {
    const protocol::FrameHeader header{
        frame_key.session_id,   frame_key.next_sequence, metadata_.width, metadata_.height, 0, 1,
        metadata_.pixel_format, metadata_.compressed};
    const std::string associated = protocol::frame_associated_data(header);
    const std::span<const std::uint8_t> associated_bytes(reinterpret_cast<const std::uint8_t*>(associated.data()),
                                                         associated.size());
    sealed_.resize(encoded_.size() + protocol::kAeadTagSize);
    steps.time("seal", [&] {
      protocol::chacha20_poly1305_seal(frame_key.key, nonce_, associated_bytes, encoded_, sealed_.data());
    });
    std::string text;
    steps.time("base64", [&] { text = protocol::base64url_encode(sealed_); });
    steps.time("json", [&] {
      protocol::EncryptedFrame frame{header, protocol::base64url_encode(nonce_), std::move(text)};
      client_core::relay_frame_message(header.sequence, std::move(frame)).dump();
    });
  }

  agent::FrameProfile profile_;
  platform::ScreenCapture screen_;  // a connection of its own: the pipeline's stays untouched
  RawCapture raw_;
  platform::PixelLayout layout_;
  platform::PixelGrid grid_;
  tjhandle jpeg_;
  protocol::AeadNonce nonce_{};
  Bytes scaled_, jpeg_bytes_, encoded_, sealed_;
  protocol::FrameMetadata metadata_;
};

struct Rounds {
  Series frames;
  Steps steps;
  std::string last_message;
};

// Rounds on a screen that `change` changes before each of them, untimed, or on a static one.
Rounds rounds(const agent::FrameProfile& profile, protocol::ChannelKey& frame_key,
              const std::optional<std::function<void(int)>>& change) {
  Rounds result;
  FrameSteps steps(profile);
  agent::FrameSource frames;
  std::uint16_t selected = 0;
  const auto whole_frame = [&] {
    result.last_message =
        frames.capture_frame_message(frame_key, frame_key.next_sequence, false, selected, profile).dump();
  };
  // Warms up the connections and the encoders, and gives both sides a picture to send again.
  whole_frame();
  Steps warm_up;
  steps.run(warm_up, frame_key);
  for (int round = 0; round < ROUNDS; ++round) {
    if (change) (*change)(round);
    result.frames.add(timed(whole_frame));
    if (change)
      steps.run(result.steps, frame_key);
    else
      steps.run_unchanged(result.steps, frame_key);
  }
  return result;
}

// What the frames sent: their format, size and sealed bytes.
void print_picture(const std::string& prefix, const std::string& message) {
  const auto envelope = nlohmann::json::parse(message)["payload"]["envelope"];
  const auto& header = envelope["header"];
  std::printf("%s_picture=%s %ux%u, %zu sealed bytes\n", prefix.c_str(),
              header["pixel_format"].get<std::string>().c_str(), header["width"].get<unsigned>(),
              header["height"].get<unsigned>(),
              protocol::base64url_decode(envelope["ciphertext"].get<std::string>())->size());
}

void print_rounds(const std::string& prefix, const Rounds& r) {
  std::printf("%s_steps_ms=%s\n", prefix.c_str(), r.steps.text().c_str());
  std::printf("%s_frame_ms=%.3f\n%s_frame_cpu_ms=%.3f\n%s_frame_page_faults=%.0f\n%s_frame_vs_steps=%.2f\n",
              prefix.c_str(), r.frames.wall_ms(), prefix.c_str(), r.frames.cpu_ms(), prefix.c_str(),
              r.frames.page_faults(), prefix.c_str(), r.frames.wall_ms() / r.steps.sum_ms());
}

}  // namespace

std::string agent_figures(const std::string& name, ScreenKind kind, const agent::FrameProfile& profile,
                          protocol::ChannelKey& frame_key) {
  paint_screen(kind);
  const Rounds changing = rounds(profile, frame_key, [&](int round) { change_screen(kind, round); });
  const Rounds still = rounds(profile, frame_key, std::nullopt);
  const std::string prefix = "agent_" + name;
  print_picture(prefix, changing.last_message);
  print_rounds(prefix, changing);
  print_rounds(prefix + "_static", still);
  std::printf("%s_static_vs_changing_cpu=%.2f\n%s_interval_used=%.1f%%\n", prefix.c_str(),
              still.frames.cpu_ms() / changing.frames.cpu_ms(), prefix.c_str(),
              100.0 * changing.frames.wall_ms() / double(profile.interval.count()));
  return changing.last_message;
}

}  // namespace lumanor::bench
