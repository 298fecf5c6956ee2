// The agent's role in a session, driven pass by pass as the session stream drives it, on a stream
// that only records what is sent: when its frames are due.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "frames/frame_profile.h"
#include "lumanor/client_core/session/session_role.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/protocol/uuid.h"
#include "lumanor/test_support/display_test.h"
#include "run_coroutine.h"
#include "session/screen_share.h"

namespace lumanor::agent {
namespace {

using client_core::SessionClock;

// The stream as the role sees it: every send goes out, on the data channel or on the relay.
class RecordingStream final : public client_core::SessionStream {
 public:
  explicit RecordingStream(bool data_channel) : data_channel_(data_channel) {}

  boost::asio::awaitable<bool> send(const nlohmann::json& message) override {
    sent.push_back(message);
    co_return true;
  }
  bool on_data_channel() const override { return data_channel_; }

  std::vector<nlohmann::json> sent;

 private:
  bool data_channel_;
};

protocol::SessionKeys some_session_keys() {
  const auto peer = protocol::new_x25519_secret();
  auto keys =
      protocol::derive_session_keys(protocol::new_x25519_secret(), protocol::x25519_public_key(peer), protocol::Uuid{});
  return std::move(keys).value();
}

using ScreenShareCadence = test_support::DisplayTest;

// The operator waits for the first picture from the moment the route is settled: it is due at
// the first pass, not a tick later, and the cadence then runs from it on either transport.
TEST_F(ScreenShareCadence, TheFirstFrameIsDueAtTheFirstPassAndTheNextOneIntervalAfterIt) {
  const struct {
    bool data_channel;
    FrameProfile profile;
  } cases[] = {{true, WEBRTC_FRAME_PROFILE}, {false, RELAY_FRAME_PROFILE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_channel ? "data channel" : "relay");
    ScreenShare share(false, true, [] { return false; });
    share.keys_agreed(some_session_keys());
    RecordingStream stream(c.data_channel);
    boost::asio::io_context io;

    const auto first = share.due(stream);
    ASSERT_TRUE(first.has_value());
    EXPECT_LE(*first, SessionClock::now());
    client_core::testing::run_coroutine(io, share.on_due(stream));
    ASSERT_EQ(stream.sent.size(), 1u);
    EXPECT_EQ(stream.sent[0]["seq"], 1);

    const auto second = share.due(stream);
    ASSERT_TRUE(second.has_value());
    EXPECT_GE(*second, *first + c.profile.interval);
  }
}

}  // namespace
}  // namespace lumanor::agent
