// The command line's session with the real viewer window on a private X display, the agent's
// side scripted against the local control plane: what the operator sees, and what closing the
// window or Escape sends.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <functional>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cli_session_fixture.h"
#include "lumanor/test_support/display_test.h"
#include "lumanor/test_support/wait_until.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "session/viewer_frame_sink.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using client_core::testing::run_coroutine;
using nlohmann::json;
using testing::pause;
using testing::ScriptedAgent;

class CliViewer : public testing::CliSessionFixture<test_support::PlaneDisplayTest> {
 protected:
  // Polls without holding up the session, which runs on the same thread. A window still being
  // set up cannot have its pixels read: a failed look counts as "not yet".
  asio::awaitable<void> until(const std::function<bool()>& done) {
    const auto looks_done = [&] {
      try {
        return done();
      } catch (const std::exception&) {
        return false;
      }
    };
    const auto limit = std::chrono::steady_clock::now() + test_support::HANG_LIMIT;
    while (!looks_done() && std::chrono::steady_clock::now() < limit) co_await pause(std::chrono::milliseconds(20));
    EXPECT_TRUE(looks_done());
  }
};

const std::string TITLE(VIEWER_TITLE);
constexpr std::uint32_t WIDTH = 24, HEIGHT = 10;

// Left half one colour, right half another, alpha varying: a frame whose pixels show where
// they land.
std::vector<std::uint8_t> two_halves() {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < HEIGHT; ++y)
    for (std::uint32_t x = 0; x < WIDTH; ++x)
      rgba.insert(rgba.end(), x < WIDTH / 2 ? std::initializer_list<std::uint8_t>{0x12, 0x34, 0x56, 0x00}
                                            : std::initializer_list<std::uint8_t>{0xC8, 0x64, 0x0A, 0xFF});
  return rgba;
}

const std::vector<std::uint32_t> SOLID_WORDS(WIDTH* HEIGHT, 0x2080F0);

std::vector<std::uint32_t> two_halves_words() {
  std::vector<std::uint32_t> words;
  for (std::uint32_t y = 0; y < HEIGHT; ++y)
    for (std::uint32_t x = 0; x < WIDTH; ++x) words.push_back(x < WIDTH / 2 ? 0x123456 : 0xC8640A);
  return words;
}

// The frame as a JPEG, the way the agent encodes a picture.
std::vector<std::uint8_t> two_halves_jpeg() {
  tjhandle encoder = tjInitCompress();
  unsigned char* data = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(encoder, two_halves().data(), WIDTH, 0, HEIGHT, TJPF_RGBX, &data, &size, TJSAMP_420, 74, 0), 0);
  std::vector<std::uint8_t> jpeg(data, data + size);
  tjFree(data);
  tjDestroy(encoder);
  return jpeg;
}

// The operator stops while frame 41 is shown and the agent sends nothing more; over the data
// channel and over the relay.
TEST_F(CliViewer, TheWindowShowsTheAgentsScreenAndClosingItOrEscapeStopsAfterTheShownFrame) {
  using Stop = std::function<void(test_support::X11Probe&, test_support::X11Window)>;
  const struct {
    const char* name;
    bool relay;
    Stop stop;
  } cases[] = {
      {"closing the window, on the data channel", false, [](auto& probe, auto window) { probe.request_close(window); }},
      // The viewer keeps a press between two updates, so a tap is enough.
      {"Escape, on the relay", true,
       [](auto& probe, auto window) {
         probe.key(window, "Escape", true);
         probe.key(window, "Escape", false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_agent();
    ViewerFrameSink viewer;
    const auto pixels = two_halves();
    run_coroutine(io_, [&]() -> asio::awaitable<void> {
      auto [outcome, stop] = co_await (connect(viewer) && [&]() -> asio::awaitable<json> {
        co_await agent_->accept_and_join();
        co_await agent_->exchange_keys();
        if (c.relay) {
          co_await agent_->refuse_data_channel();
        } else {
          co_await agent_->answer_data_channel();
        }
        co_await agent_->send_frame(40, WIDTH, HEIGHT, pixels);
        co_await until([&] { return probe_.has_window(TITLE); });
        const auto window = probe_.wait_for_window(TITLE);
        EXPECT_EQ(probe_.size(window), (test_support::WindowSize{WIDTH, HEIGHT}));
        co_await until([&] { return probe_.pixels(window, 0, 0, WIDTH, HEIGHT) == two_halves_words(); });
        co_await agent_->send_frame(41, WIDTH, HEIGHT, testing::solid_rgba(WIDTH, HEIGHT, 0x20, 0x80, 0xF0));
        co_await until([&] { return probe_.pixels(window, 0, 0, WIDTH, HEIGHT) == SOLID_WORDS; });
        // Silent from here on: the viewer reads the window between frames too.
        c.stop(probe_, window);
        const std::vector<std::string> negotiation_kinds = {"webrtc.offer", "transport.fallback"};
        co_return co_await agent_->next_message(negotiation_kinds);
      }());
      EXPECT_EQ(outcome, "succeeded");
      EXPECT_EQ(stop, client_core::stop_message(1041));
    }());
    EXPECT_EQ(end_calls().size(), 1u);
  }
}

// The decoder makes up what a cut-off JPEG lacks and calls that a warning: such a frame must
// end the session with the decoder's error, not reach the window.
TEST_F(CliViewer, AJpegTheDecoderCannotReadWholeEndsTheSessionWithItsError) {
  const auto whole = two_halves_jpeg();
  const struct {
    const char* name;
    std::size_t kept;
  } cases[] = {
      {"cut in the middle of its picture data", whole.size() - 12},
      {"only the end marker missing", whole.size() - 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_agent();
    ViewerFrameSink viewer;
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.kept));
    // Outside the coroutine: g++ 12 mishandles a braced initialiser inside one.
    const protocol::FrameMetadata jpeg_frame{"jpeg", WIDTH, HEIGHT, 0, 1, false};
    run_coroutine(io_, [&]() -> asio::awaitable<void> {
      auto [outcome, controller_left] = co_await (connect(viewer) && [&]() -> asio::awaitable<bool> {
        co_await agent_->join_over_data_channel();
        co_await agent_->send_encoded_frame(40, jpeg_frame, cut);
        // A controller that shows the frame carries on; the agent then ends the session itself.
        const bool left = co_await agent_->closed_within(std::chrono::seconds(30));
        if (!left) co_await agent_->send(client_core::stop_message(1));
        co_return left;
      }());
      EXPECT_EQ(outcome, "Premature end of JPEG file");
      EXPECT_TRUE(controller_left);
    }());
    EXPECT_FALSE(probe_.has_window(TITLE)) << "the frame reached the window";
    EXPECT_EQ(end_calls().size(), 0u) << "a failed session makes no end call";
  }
}

}  // namespace
}  // namespace lumanor::controller
