// The cost of one screen frame on each side, printed beside the sum of the raw primitives it is
// built from, measured in the same run on the same picture, as key=value lines.
//
// Agent: capture_frame_message on a 1920 × 1080 Xvfb desktop (listing, capture, scaling, both
// encodings, sealing, base64 and JSON) against shared-memory capture + zstd level 1 +
// tjCompress2 + ChaCha20-Poly1305 on the same bytes. Controller: JSON, base64, opening and
// decoding to RGBA against ChaCha20-Poly1305 opening + the decoder alone. Frames per second at
// both profiles show how much of each profile's interval a frame takes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <turbojpeg.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frames/capture_frame_message.h"
#include "frames/encode_frame.h"
#include "frames/scale_to_fit.h"
#include "lumanor/client_core/session/remote_frame.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/platform/screen_capture.h"
#include "lumanor/protocol/chacha20_poly1305.h"
#include "lumanor/protocol/frame_sealing.h"
#include "lumanor/protocol/json/json_dom.h"
#include "lumanor/protocol/wire_record_readers.h"
#include "screen_painter.h"
#include "lumanor/test_support/xvfb_display.h"

namespace {

using namespace lumanor;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int ROUNDS = 40;
constexpr std::uint32_t DESKTOP_WIDTH = 1920;
constexpr std::uint32_t DESKTOP_HEIGHT = 1080;

// The median time of `body` in milliseconds.
double median_ms(const std::function<void()>& body) {
  std::vector<double> times;
  for (int round = 0; round < ROUNDS; ++round) {
    const auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::ranges::nth_element(times, times.begin() + ROUNDS / 2);
  return times[ROUNDS / 2];
}

// A desktop-like picture: a gradient wallpaper, flat windows and rows of fine detail.
void paint_desktop() {
  platform::testing::ScreenPainter painter;
  platform::RgbaImage wallpaper{DESKTOP_WIDTH, DESKTOP_HEIGHT, {}};
  for (std::uint32_t y = 0; y < DESKTOP_HEIGHT; ++y)
    for (std::uint32_t x = 0; x < DESKTOP_WIDTH; ++x)
      wallpaper.pixels.insert(wallpaper.pixels.end(),
                              {static_cast<std::uint8_t>(x / 8), static_cast<std::uint8_t>(y / 5), 150, 255});
  painter.put(0, 0, wallpaper);
  painter.fill(100, 80, 900, 700, {240, 240, 240});
  painter.fill(1100, 200, 700, 600, {40, 44, 52});
  for (int row = 0; row < 30; ++row)
    for (int word = 0; word < 12; ++word)
      painter.fill(120 + word * 70, 100 + row * 22, 20 + (row * 7 + word * 13) % 45, 12, {30, 30, 30});
}

// Shared-memory capture of the whole screen with nothing else around it.
class RawCapture {
 public:
  RawCapture() : display_(XOpenDisplay(nullptr)) {
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                             nullptr, &segment_, DESKTOP_WIDTH, DESKTOP_HEIGHT);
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

 private:
  Display* display_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
};

struct Keys {
  protocol::ChannelKey agent;
  protocol::ChannelKey controller;
};

Keys frame_keys() {
  const protocol::Uuid session = *protocol::parse_uuid("b3c10000-0000-4000-8000-000000000001");
  auto agent = protocol::new_x25519_secret();
  auto controller = protocol::new_x25519_secret();
  const auto agent_public = protocol::x25519_public_key(agent);
  const auto controller_public = protocol::x25519_public_key(controller);
  return {std::move(protocol::derive_session_keys(std::move(agent), controller_public, session)->frame),
          std::move(*protocol::derive_frame_keys(std::move(controller), agent_public, session))};
}

void agent_figures(const char* name, const agent::FrameProfile& profile, Keys& keys) {
  // The picture the pipeline encodes, for the primitives.
  platform::ScreenCapture screen;
  platform::RgbaImage scaled = agent::scale_to_fit(screen.capture(screen.monitors().front()), profile.max_width,
                                                   profile.max_height);
  const agent::EncodedFrame encoded = agent::encode_frame(scaled.width, scaled.height, scaled.pixels, profile.quality);

  RawCapture raw;
  const double capture = median_ms([&] { raw.grab(); });
  ZSTD_CCtx* zstd_context = ZSTD_createCCtx();
  Bytes zstd_out(ZSTD_compressBound(scaled.pixels.size()));
  const double zstd = median_ms([&] {
    ZSTD_compressCCtx(zstd_context, zstd_out.data(), zstd_out.size(), scaled.pixels.data(), scaled.pixels.size(), 1);
  });
  ZSTD_freeCCtx(zstd_context);
  tjhandle encoder = tjInitCompress();
  const double jpeg = median_ms([&] {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, scaled.pixels.data(), scaled.width, 0, scaled.height, TJPF_RGBX, &out, &size, TJSAMP_420,
                profile.quality, 0);
    tjFree(out);
  });
  tjDestroy(encoder);
  const protocol::AeadKey key{};
  const protocol::AeadNonce nonce{};
  Bytes sealed(encoded.bytes.size() + 16);
  const double seal = median_ms([&] { protocol::chacha20_poly1305_seal(key, nonce, {}, encoded.bytes, sealed.data()); });

  std::uint16_t selected = 0;
  std::uint64_t seq = 0;
  const double whole = median_ms([&] { agent::capture_frame_message(keys.agent, ++seq, false, selected, profile); });
  const double sum = capture + zstd + jpeg + seal;
  std::printf("agent_%s_format=%s\nagent_%s_size=%ux%u\nagent_%s_encoded_bytes=%zu\n", name, encoded.pixel_format.c_str(),
              name, scaled.width, scaled.height, name, encoded.bytes.size());
  std::printf("agent_%s_primitives_ms=capture %.2f + zstd %.2f + jpeg %.2f + seal %.2f = %.2f\n", name, capture, zstd,
              jpeg, seal, sum);
  std::printf("agent_%s_frame_ms=%.2f\nagent_%s_ratio=%.2f\nagent_%s_fps=%.1f\nagent_%s_interval_used=%.0f%%\n", name,
              whole, name, whole / sum, name, 1000.0 / whole, name, 100.0 * whole / profile.interval.count());
}

void controller_figures(const char* name, const agent::FrameProfile& profile, Keys& keys) {
  std::uint16_t selected = 0;
  const std::string text = agent::capture_frame_message(keys.agent, 0, false, selected, profile).dump();

  const auto received = protocol::encrypted_frame_from_json(client_core::frame_envelope(*protocol::parse_json_dom(text)));
  const protocol::FrameHeader header = received->header;
  const Bytes plain = *protocol::open_frame(keys.controller, *received);
  Bytes sealed(plain.size() + 16);
  const protocol::AeadKey key{};
  const protocol::AeadNonce nonce{};
  protocol::chacha20_poly1305_seal(key, nonce, {}, plain, sealed.data());
  Bytes opened(plain.size());
  const double open = median_ms([&] { protocol::chacha20_poly1305_open(key, nonce, {}, sealed, opened.data()); });
  Bytes rgba(std::size_t{header.width} * header.height * 4);
  tjhandle decoder = tjInitDecompress();
  const double decode = median_ms([&] {
    if (header.pixel_format == "jpeg")
      tjDecompress2(decoder, plain.data(), plain.size(), rgba.data(), header.width, 0, header.height, TJPF_RGBA, 0);
    else
      ZSTD_decompress(rgba.data(), rgba.size(), plain.data(), plain.size());
  });
  tjDestroy(decoder);

  const double whole = median_ms([&] {
    // The strict parser every controller transport reads its messages with.
    const auto frame = protocol::encrypted_frame_from_json(client_core::frame_envelope(*protocol::parse_json_dom(text)));
    const auto bytes = protocol::open_frame(keys.controller, *frame);
    client_core::decode_remote_frame(frame->header, *bytes);
  });
  const double sum = open + decode;
  std::printf("controller_%s_message_bytes=%zu\n", name, text.size());
  std::printf("controller_%s_primitives_ms=open %.2f + decode %.2f = %.2f\n", name, open, decode, sum);
  std::printf("controller_%s_frame_ms=%.2f\ncontroller_%s_ratio=%.2f\ncontroller_%s_fps=%.1f\n", name, whole, name,
              whole / sum, name, 1000.0 / whole);
}

}  // namespace

int main() {
  test_support::XvfbDisplay display("1920x1080x24");
  ::setenv("DISPLAY", display.name().c_str(), 1);
  paint_desktop();
  Keys keys = frame_keys();
  agent_figures("webrtc", agent::WEBRTC_FRAME_PROFILE, keys);
  agent_figures("relay", agent::RELAY_FRAME_PROFILE, keys);
  controller_figures("webrtc", agent::WEBRTC_FRAME_PROFILE, keys);
  controller_figures("relay", agent::RELAY_FRAME_PROFILE, keys);
  return 0;
}
