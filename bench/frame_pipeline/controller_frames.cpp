/*
 * Times the controller's handling of one frame message in two ways each round. The first is whole,
 * through ViewerFrameSink. The second is step by step in ShowSteps, which has a window of its own.
 * Both paths read the text with read_frame. The output gives median figures per step and per whole
 * frame, and the ratio between them.
 */
#include "controller_frames.h"

#include <turbojpeg.h>
#include <zstd.h>

#include <cstdio>
#include <vector>

#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/platform/framebuffer_window.h"
#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/chacha20_poly1305.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/frame_sealing.h"
#include "lumanor/protocol/json/json_dom.h"
#include "lumanor/protocol/wire_record_readers.h"
#include "round_timing.h"
#include "session/viewer_frame_sink.h"
#include "viewer/frame_viewer.h"

namespace lumanor::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The strict parser every controller transport reads its messages with.
protocol::EncryptedFrame read_frame(const std::string& text) {
  // Each parse step's result is dereferenced straight away, so `text` must be a well-formed frame
  // message.
  return *protocol::encrypted_frame_from_json(client_core::frame_envelope(*protocol::parse_json_dom(text)));
}

// Showing a frame taken apart into its steps, each done by the library call that does it.
// Every step's result is the next step's input.
class ShowSteps {
 public:
  // The window is sized from the header of the message it will show. Every run must bring a
  // picture of that size.
  explicit ShowSteps(const protocol::FrameHeader& header)
      : window_("frame pipeline steps", header.width, header.height), decoder_(tjInitDecompress()) {}
  ~ShowSteps() { tjDestroy(decoder_); }

  void run(Steps& steps, const std::string& text, const protocol::ChannelKey& frame_key) {
    protocol::EncryptedFrame frame;
    steps.time("parse", [&] { frame = read_frame(text); });
    const protocol::FrameHeader& header = frame.header;
    steps.time("base64", [&] { sealed_ = *protocol::base64url_decode(frame.ciphertext); });
    // Decoding the nonce and building the associated data happen outside any timed step, so they
    // count towards no figure.
    const auto nonce_bytes = *protocol::base64url_decode(frame.nonce);
    protocol::AeadNonce nonce;
    std::copy(nonce_bytes.begin(), nonce_bytes.end(), nonce.begin());
    const std::string associated = protocol::frame_associated_data(header);
    const std::span<const std::uint8_t> associated_bytes(reinterpret_cast<const std::uint8_t*>(associated.data()),
                                                         associated.size());
    steps.time("open", [&] {
      // The opened plaintext is the sealed bytes minus the AEAD tag.
      opened_.resize(sealed_.size() - protocol::kAeadTagSize);
      // Throws when authentication fails, which ends the benchmark rather than timing a frame that
      // was never shown.
      if (!protocol::chacha20_poly1305_open(frame_key.key, nonce, associated_bytes, sealed_, opened_.data()))
        throw Error("the benchmark's frame does not open");
    });
    steps.time("decode", [&] {
      // The output size comes from the header, width × height × 4 bytes. Both decoders write into
      // this buffer.
      rgba_.resize(std::size_t{header.width} * header.height * 4);
      // A pixel format of "jpeg" goes to TurboJPEG. Any other format is treated as zstd-compressed
      // RGBA.
      if (header.pixel_format == "jpeg")
        tjDecompress2(decoder_, opened_.data(), opened_.size(), rgba_.data(), int(header.width), 0, int(header.height),
                      TJPF_RGBA, 0);
      else
        ZSTD_decompress(rgba_.data(), rgba_.size(), opened_.data(), opened_.size());
    });
    steps.time("convert", [&] { controller::rgba_to_0rgb(rgba_, words_); });
    // The last argument is the row stride in pixels, which equals the width because the rows are
    // packed.
    steps.time("show", [&] { window_.update(words_, header.width, header.height, header.width); });
  }

 private:
  platform::FramebufferWindow window_;
  tjhandle decoder_;
  Bytes sealed_, opened_, rgba_;
  std::vector<std::uint32_t> words_;
};

}  // namespace

void controller_figures(const std::string& name, const std::string& text, const protocol::ChannelKey& frame_key) {
  const protocol::FrameHeader header = read_frame(text).header;
  controller::ViewerFrameSink viewer;
  ShowSteps show_steps(header);
  // The same text is presented every round with a const key, so each round opens an identical
  // frame.
  const auto whole_frame = [&] { viewer.present(frame_key, read_frame(text)); };
  // The first present, which makes the window, is outside the timed rounds.
  whole_frame();  // makes the window
  Series frames;
  Steps steps;
  // Whole frames and step runs alternate within each round, so both see the same conditions.
  for (int round = 0; round < ROUNDS; ++round) {
    frames.add(timed(whole_frame));
    show_steps.run(steps, text, frame_key);
  }
  const std::string prefix = "controller_" + name;
  std::printf("%s_message_bytes=%zu\n%s_steps_ms=%s\n", prefix.c_str(), text.size(), prefix.c_str(),
              steps.text().c_str());
  std::printf("%s_frame_ms=%.3f\n%s_frame_cpu_ms=%.3f\n%s_frame_page_faults=%.0f\n%s_frame_vs_steps=%.2f\n",
              prefix.c_str(), frames.wall_ms(), prefix.c_str(), frames.cpu_ms(), prefix.c_str(), frames.page_faults(),
              prefix.c_str(), frames.wall_ms() / steps.sum_ms());
}

}  // namespace lumanor::bench
