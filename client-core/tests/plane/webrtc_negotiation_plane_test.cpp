// Both roles of the WebRTC negotiation signalling through the local control plane's session
// socket, with the plane's fault injection for a peer that stops, falls back or never answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/client_core/webrtc/webrtc_negotiation.h"
#include "lumanor/client_core/webrtc/webrtc_signals.h"
#include "lumanor/protocol/error.h"
#include "lumanor/datachannel/peer_connection.h"
#include "peer_pair.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/wait_until.h"
#include "plane/plane_client.h"
#include "plane/plane_session.h"
#include "run_coroutine.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::LocalPlane;
using testing::loopback_options;
using testing::new_session;
using testing::run_coroutine;
using Session = testing::PlaneSession;

// Sends text frames of these messages into one end's socket as the server.
void inject(const LocalPlane& plane, const Session& session, std::string_view role, const std::vector<json>& messages) {
  json frames = json::array();
  for (const auto& message : messages) frames.push_back({{"type", "json"}, {"value", message}});
  plane.test_post("sockets/send",
                  {{"socket", "session"}, {"session_id", session.id}, {"role", role}, {"frames", frames}});
}

// The negotiation's failure as a value, so that `||` does not wait on for the other side.
asio::awaitable<std::string> failure_of_negotiation(SessionSocket& socket, NegotiationRole role,
                                                    const TurnCredential& turn, NegotiationOptions options) {
  try {
    co_await negotiate_webrtc(socket, role, turn, std::move(options));
  } catch (const Error& error) {
    co_return error.message();
  }
  co_return "succeeded";
}

// Both ends of the session, joined and past "peer.ready": agent first, then controller.
asio::awaitable<std::pair<SessionSocket, SessionSocket>> join_both(const ApiClient& client, const Session& session) {
  auto agent = co_await connect_session_socket(client, session.agent_ticket);
  auto controller = co_await connect_session_socket(client, session.controller_ticket);
  co_await (wait_for_peer_ready(agent) && wait_for_peer_ready(controller));
  co_return std::pair{std::move(agent), std::move(controller)};
}

const json STOP = {{"type", "stop"}, {"seq", 4}, {"payload", json::object()}};

// The plane hands out a working TURN server, as a real one does, so that every connection here
// also allocates relays and must give them back.
class WebRtcNegotiationPlane : public testing::SharedPlaneTest {
 protected:
  static void SetUpTestSuite() { plane_.make(test_support::LocalPlaneOptions{.turn = "coturn"}); }

  asio::io_context io_;
  const ApiClient client_{plane_->base_url()};
};

TEST_F(WebRtcNegotiationPlane, BothRolesOpenTheChannelAndExchangeTextsUpToTheLimit) {
  const auto session = new_session(*plane_);
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto [agent, controller] = co_await join_both(client_, session);
    // What else travels while an end waits for the peer's description is passed over.
    const json key = signal_message(1, "key", {{"public_key", "AAAA"}});
    const json keepalive = signal_message(9, "controller.keepalive");
    inject(*plane_, session, "agent", {key, keepalive});
    inject(*plane_, session, "controller", {key, keepalive});

    auto offering = negotiate_webrtc(controller, NegotiationRole::Offerer, session.turn, loopback_options());
    auto answering = negotiate_webrtc(agent, NegotiationRole::Answerer, session.turn, loopback_options());
    auto [at_controller, at_agent] = co_await (std::move(offering) && std::move(answering));

    const std::string largest(MAX_DATA_CHANNEL_MESSAGE, 'x');
    co_await at_controller.send_text(largest);
    co_await at_controller.send_text("second");
    EXPECT_EQ(co_await receive(at_agent.incoming()), largest);
    EXPECT_EQ(co_await receive(at_agent.incoming()), "second");
    co_await at_agent.send_text("reply");
    EXPECT_EQ(co_await receive(at_controller.incoming()), "reply");

    const auto stats = at_controller.selected_pair_stats();
    EXPECT_TRUE(stats && stats->local_candidate_type == "host" && stats->protocol == "udp");
    // An orderly close reaches the peer: its queue ends.
    at_controller.close();
    EXPECT_EQ(co_await receive(at_agent.incoming()), std::nullopt);
  }());
}

struct SignalCase {
  const char* name;
  NegotiationRole role;
  json message;
  std::string failure;
};

TEST_F(WebRtcNegotiationPlane, StopFallbackAndBadDescriptionsEndTheWaitForThePeer) {
  const json no_description = signal_message(1, "webrtc.answer");
  const json bad_description = signal_message(1, "webrtc.offer", {{"description", {{"type", "offer"}}}});
  const json fallback =
      signal_message(2, "transport.fallback", {{"transport", "encrypted-websocket-relay"}, {"reason", "r"}});
  const SignalCase cases[] = {
      {"stop to the offerer", NegotiationRole::Offerer, STOP, "peer stopped during WebRTC negotiation"},
      {"stop to the answerer", NegotiationRole::Answerer, STOP, "peer stopped during WebRTC negotiation"},
      {"fallback to the offerer", NegotiationRole::Offerer, fallback, "peer selected encrypted WebSocket fallback"},
      {"fallback to the answerer", NegotiationRole::Answerer, fallback, "peer selected encrypted WebSocket fallback"},
      {"answer without description", NegotiationRole::Offerer, no_description, "invalid WebRTC session description"},
      {"offer without sdp", NegotiationRole::Answerer, bad_description, "invalid WebRTC session description"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const auto session = new_session(*plane_);
    const bool offers = each.role == NegotiationRole::Offerer;
    const std::string& ticket = offers ? session.controller_ticket : session.agent_ticket;
    const std::string failure = run_coroutine(io_, [&]() -> asio::awaitable<std::string> {
      // Only the end under test joins; the server's message waits in its socket until read.
      auto socket = co_await connect_session_socket(client_, ticket);
      inject(*plane_, session, offers ? "controller" : "agent", {each.message});
      co_return co_await failure_of_negotiation(socket, each.role, session.turn, loopback_options());
    }());
    EXPECT_EQ(failure, each.failure);
  }
}

std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// The plane drops the answer: the answerer gives up waiting for the channel while the offerer,
// still waiting for its answer, is abandoned. Neither leaves a thread or descriptor behind.
TEST_F(WebRtcNegotiationPlane, ALostAnswerTimesOutTheAnswererAndTheAbandonedOffererLeavesNothing) {
  auto options = loopback_options();
  options.remote_channel = 1s;
  const auto lose_the_answer = [&] {
    const auto session = new_session(*plane_);
    plane_->test_post("faults/forwarding",
                      {{"kinds", {"webrtc.answer"}}, {"to", "controller"}, {"session_id", session.id}});
    return run_coroutine(io_, [&]() -> asio::awaitable<std::string> {
      auto agent = co_await connect_session_socket(client_, session.agent_ticket);
      auto controller = co_await connect_session_socket(client_, session.controller_ticket);
      auto offering = failure_of_negotiation(controller, NegotiationRole::Offerer, session.turn, options);
      auto answering = failure_of_negotiation(agent, NegotiationRole::Answerer, session.turn, options);
      const auto first = co_await (std::move(offering) || std::move(answering));
      EXPECT_EQ(first.index(), 1u) << "the offerer has no wait of its own for the answer";
      co_return std::visit([](const std::string& text) { return text; }, first);
    }());
  };
  // The first run also starts what the process keeps for good (the SCTP stack's thread).
  EXPECT_EQ(lose_the_answer(), "timed out waiting for the remote WebRTC data channel");
  io_.poll();
  const auto threads = entries_in("/proc/self/task");
  const auto descriptors = entries_in("/proc/self/fd");
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(lose_the_answer(), "timed out waiting for the remote WebRTC data channel");
  // A dropped connection finishes its teardown on a thread of its own, so the last run's (and,
  // on a slow machine, the first's, counted above) may still be going: a leak is what stays.
  EXPECT_TRUE(test_support::wait_until([&] {
    io_.poll();
    return entries_in("/proc/self/task") <= threads && entries_in("/proc/self/fd") <= descriptors;
  })) << entries_in("/proc/self/task")
      << " threads, " << entries_in("/proc/self/fd") << " descriptors";
}

// Changes one description on its way between the two ends.
using Tamper = std::function<void(WebRtcDescription&)>;

void keep(WebRtcDescription&) {}

// A fingerprint that no longer names the sender's certificate: the handshake fails.
void wrong_fingerprint(WebRtcDescription& description) {
  const auto line = description.sdp.find("a=fingerprint:");
  const auto end = description.sdp.find("\r\n", line);
  ASSERT_NE(line, std::string::npos);
  char& last = description.sdp[end - 1];
  last = last == '0' ? '1' : '0';
}

// Without candidates on both sides no path is ever found.
void no_candidates(WebRtcDescription& description) {
  std::string kept;
  std::istringstream lines(description.sdp);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("a=candidate")) kept += line + "\n";
  }
  description.sdp = kept;
}

// Passes the description of `kind` from one session's socket into the other's.
asio::awaitable<void> bridge(SessionSocket& from, SessionSocket& to, std::string_view kind, Tamper tamper) {
  auto description = co_await wait_for_signal(from, kind);
  tamper(description);
  co_await send_signal(to, kind, description);
}

struct RelayedCase {
  const char* name;
  NegotiationRole role;  // of the end under test; a real peer of the other role answers it
  Tamper offer, answer;
  std::string failure;
};

// The end under test negotiates in one session and a real peer in another; the test carries
// the descriptions between them and spoils them on the way.
TEST_F(WebRtcNegotiationPlane, SpoiledDescriptionsFailTheWaitsForTheChannel) {
  const RelayedCase cases[] = {
      {"answer with a wrong fingerprint", NegotiationRole::Offerer, keep, wrong_fingerprint,
       "WebRTC data channel closed before opening"},
      {"no path either way", NegotiationRole::Offerer, no_candidates, no_candidates,
       "timed out waiting for WebRTC data channel to open"},
      {"offer with a wrong fingerprint", NegotiationRole::Answerer, wrong_fingerprint, keep,
       "peer connection closed before creating a data channel"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const auto tested = new_session(*plane_);
    const auto helping = new_session(*plane_);
    auto options = loopback_options();
    options.channel_open = 2s;
    const bool offers = each.role == NegotiationRole::Offerer;
    const std::string failure = run_coroutine(io_, [&]() -> asio::awaitable<std::string> {
      auto [tested_agent, tested_controller] = co_await join_both(client_, tested);
      auto [helping_agent, helping_controller] = co_await join_both(client_, helping);
      // The offer travels from the offering session's controller end to the answering one's agent end.
      SessionSocket& offer_from = offers ? tested_agent : helping_agent;
      SessionSocket& offer_to = offers ? helping_controller : tested_controller;
      auto under_test =
          failure_of_negotiation(offers ? tested_controller : tested_agent, each.role, tested.turn, options);
      auto helper =
          failure_of_negotiation(offers ? helping_agent : helping_controller,
                                 offers ? NegotiationRole::Answerer : NegotiationRole::Offerer, helping.turn, options);
      auto carry = bridge(offer_from, offer_to, WEBRTC_OFFER, each.offer) &&
                   bridge(offer_to, offer_from, WEBRTC_ANSWER, each.answer);
      // The peer may see the fault first; it then stays until the end under test has failed too.
      auto peer = [&](auto both) -> asio::awaitable<void> {
        co_await std::move(both);
        asio::steady_timer stay(io_, 60s);
        co_await stay.async_wait(asio::use_awaitable);
      };
      const auto first = co_await (std::move(under_test) || peer(std::move(helper) && std::move(carry)));
      EXPECT_EQ(first.index(), 0u);
      co_return first.index() == 0 ? std::get<0>(first) : "the end under test did not fail";
    }());
    EXPECT_EQ(failure, each.failure);
  }
}

// The agent takes whatever channel the peer opens, whatever its label.
TEST_F(WebRtcNegotiationPlane, TheAnswererTakesAChannelWithAnotherLabel) {
  const auto session = new_session(*plane_);
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto [agent, controller] = co_await join_both(client_, session);
    datachannel::PeerConnection offerer(datachannel::test_support::loopback_config(datachannel::Role::offerer));
    auto channel = offerer.create_data_channel("another.label");
    auto offer = [&]() -> asio::awaitable<void> {
      offerer.set_local_description();
      co_await datachannel::test_support::wait_for_gathering(offerer);
      const auto local = *offerer.local_description();
      const WebRtcDescription description{local.type, local.sdp};
      co_await send_signal(controller, WEBRTC_OFFER, description);
      const auto answer = co_await wait_for_signal(controller, WEBRTC_ANSWER);
      offerer.set_remote_description({answer.type, answer.sdp});
      while (!std::holds_alternative<datachannel::ChannelOpen>(co_await channel->next_event())) {
      }
    };
    auto at_agent =
        co_await (negotiate_webrtc(agent, NegotiationRole::Answerer, session.turn, loopback_options()) && offer());
    co_await channel->async_send("hello");
    EXPECT_EQ(co_await receive(at_agent.incoming()), "hello");
  }());
}

TEST(WebRtcNegotiationUnreachableTurn, GatheringThatCannotFinishTimesOut) {
  LocalPlane plane({.turn = "unreachable"});
  const ApiClient client(plane.base_url());
  const auto session = new_session(plane);
  auto options = loopback_options();
  options.ice_gathering = 1s;
  asio::io_context io;
  EXPECT_EQ(run_coroutine(io,
                          [&]() -> asio::awaitable<std::string> {
                            auto socket = co_await connect_session_socket(client, session.controller_ticket);
                            co_return co_await failure_of_negotiation(socket, NegotiationRole::Offerer, session.turn,
                                                                      options);
                          }()),
            "ICE gathering timed out");
}

}  // namespace
}  // namespace lumanor::client_core
