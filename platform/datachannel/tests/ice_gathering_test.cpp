// When gathering counts as complete. A relay server that never answers (a dead link, a VPN or a
// container bridge that swallows requests) must not hold the description back once a server has
// answered, and must not hold it back for good when none does.
#include <chrono>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "peer_pair.h"
#include "silent_relay.h"
#include "turn_server.h"

namespace lumanor::datachannel {
namespace {

using test_support::run_async;
using test_support::SilentRelay;

PeerConnectionConfig config_with_servers(std::vector<std::string> urls, const std::string& username,
                                         const std::string& credential) {
  auto config = test_support::loopback_config(Role::offerer);
  config.ice_server = IceServer{std::move(urls), username, credential};
  return config;
}

bool has_relay_candidate(const SessionDescription& description) {
  return description.sdp.find(" typ relay") != std::string::npos;
}

// The offer once gathering is complete.
boost::asio::awaitable<SessionDescription> gathered_offer(PeerConnection& peer) {
  peer.create_data_channel(test_support::channel_label);
  peer.set_local_description();
  co_await test_support::wait_for_gathering(peer);
  const auto description = peer.local_description();
  if (!description) throw std::runtime_error("no local description after gathering");
  co_return *description;
}

// Once libnice gives up on a server it asks it nothing more: gathering that waited for that
// leaves the silent server unasked from then on, while gathering that ended on the live
// server's answer leaves libnice still asking.
TEST(IceGatheringTest, EndsOnTheFirstRelayAnswerWhileAnotherServerIsStillUnanswered) {
  test_support::TurnServer turn;
  SilentRelay silent;
  const std::string live = "turn:127.0.0.1:" + std::to_string(turn.port()) + "?transport=udp";
  PeerConnection peer(config_with_servers({silent.url(), live}, turn.username(), turn.credential()));
  run_async([&]() -> boost::asio::awaitable<void> {
    const auto offer = co_await gathered_offer(peer);
    EXPECT_TRUE(has_relay_candidate(offer)) << offer.sdp;
    EXPECT_GT(silent.drain(), 0) << "the silent server was never asked";
    EXPECT_TRUE(silent.another_request(std::chrono::seconds(20)))
        << "gathering ended only after the unanswered requests were given up";
  });
}

TEST(IceGatheringTest, EndsWithHostCandidatesAloneWhenNoServerAnswers) {
  SilentRelay silent;
  PeerConnection peer(config_with_servers({silent.url()}, "user", "secret"));
  run_async([&]() -> boost::asio::awaitable<void> {
    const auto offer = co_await gathered_offer(peer);
    EXPECT_FALSE(has_relay_candidate(offer));
    EXPECT_NE(offer.sdp.find(" typ host"), std::string::npos) << offer.sdp;
  });
}

// The answerer's candidates do not depend on the offer, so it gathers from the start: its
// gathering ends with no offer given, and the answer carries those candidates, complete, as soon
// as it is made, with no second gathering to wait for.
TEST(IceGatheringTest, AnswererGathersBeforeTheOfferAndAnswersWithThoseCandidates) {
  test_support::TurnServer turn;
  const std::string live = "turn:127.0.0.1:" + std::to_string(turn.port()) + "?transport=udp";
  auto answerer_config = config_with_servers({live}, turn.username(), turn.credential());
  answerer_config.role = Role::answerer;
  PeerConnection answerer(answerer_config);
  PeerConnection offerer(test_support::loopback_config(Role::offerer));
  run_async(
      [&]() -> boost::asio::awaitable<void> {
        co_await test_support::wait_for_gathering(answerer);
        EXPECT_FALSE(answerer.local_description()) << "an answer before the offer";
        answerer.set_remote_description(co_await gathered_offer(offerer));
        answerer.set_local_description();
        const auto answer = answerer.local_description();
        CO_ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(has_relay_candidate(*answer)) << answer->sdp;
        EXPECT_NE(answer->sdp.find("a=end-of-candidates"), std::string::npos) << answer->sdp;
      },
      std::chrono::seconds(30));
}

}  // namespace
}  // namespace lumanor::datachannel
