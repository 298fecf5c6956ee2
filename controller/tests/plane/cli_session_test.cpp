// The command line's remote session against the local control plane, with the agent's side
// played by the test through the real client core (scripted_agent.h).
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "lumanor/protocol/frame_sealing.h"
#include "cli_session_fixture.h"
#include "run_coroutine.h"
#include "session/connect_session.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/test_support/wait_until.h"
#include "session/operator_stream.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using client_core::testing::run_coroutine;
using nlohmann::json;
using testing::ScriptedAgent;

// Opens every frame with the session's key, as the viewer does, and keeps what it showed;
// the operator "closes the window" at the frame with sequence `close_at`.
class RecordingSink : public FrameSink {
 public:
  // Without close_at, present() never returns false, because a sequence never equals an empty
  // optional; the viewer then stays open until the session ends some other way.
  explicit RecordingSink(std::optional<std::uint64_t> close_at = std::nullopt) : close_at_(close_at) {}

  // Each frame is decrypted with the session key before it is recorded. A frame that fails to open
  // throws, so it is never counted as shown. Returning false tells the flow that the operator
  // closed the viewer.
  bool present(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame) override {
    auto pixels = protocol::open_frame(frame_key, frame);
    if (!pixels) throw to_error(pixels.error());
    // This runs only after opening succeeds, so shown lists just the sequences of frames that
    // decrypted.
    shown.push_back(frame.header.sequence);
    return frame.header.sequence != close_at_;
  }
  // Each call records how many frames had been shown so far, so a test can tell whether preparing
  // came before the first frame.
  void prepare() override { readied_after.push_back(shown.size()); }

  std::vector<std::uint64_t> shown;
  std::vector<std::size_t> readied_after;  // how many frames had been shown at each prepare()

 private:
  std::optional<std::uint64_t> close_at_;
};

// Uses the suite's shared plane. connect_beside runs the controller's flow and an agent script
// together on io_ and returns the flow's outcome string.
class CliSessionPlane : public testing::CliSessionFixture<client_core::testing::SharedPlaneTest> {
 protected:
  using Script = std::function<asio::awaitable<void>(ScriptedAgent&)>;

  // The connect flow beside `script`, played by a fresh agent: how the flow ended.
  std::string connect_beside(RecordingSink& frames, const Script& script) {
    // Each call gets a new ScriptedAgent, empty output streams and a cleared stop, so the cases of
    // a table do not see one another's state.
    fresh_agent();
    // The && operator awaits both coroutines. The script yields void, so the combined result is
    // the connect flow's string alone.
    return run_coroutine(
        io_, [&]() -> asio::awaitable<std::string> { co_return co_await (connect(frames) && script(*agent_)); }());
  }
};

// This is the end of the session_requested line. Tests append it to the session id to check how
// the output begins.
const std::string SESSION_LINE_END = "; waiting for visible target consent\n";

// Frame 41 is close_at, so presenting it closes the viewer. The controller then stops, and exactly
// one route report and one end call are logged for this session.
TEST_F(CliSessionPlane, OverTheDataChannelFramesAreShownKeepalivesFlowAndClosingTheViewerStopsInOrder) {
  RecordingSink frames(41);
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto [outcome, seen] = co_await (connect(frames) && [&]() -> asio::awaitable<json> {
      co_await agent_->join_over_data_channel();
      const auto first = co_await agent_->next_keepalive();
      co_await agent_->send_frame(40);
      const auto second = co_await agent_->next_keepalive();
      co_await agent_->send_frame(41);
      const auto stop = co_await agent_->next_message();
      co_return json::array({first, second, stop});
    }());
    EXPECT_EQ(outcome, "succeeded");
    // Keepalive values are checked exactly: the first is 9'000'000'000'000'000 and the second
    // 9'000'000'000'000'001, one more per keepalive.
    EXPECT_EQ(seen[0], client_core::keepalive_signal(9'000'000'000'000'000));
    EXPECT_EQ(seen[1], client_core::keepalive_signal(9'000'000'000'000'001));
    // After the viewer closed at frame 41 the expected stop is stop_message(1041); likewise the
    // relay test expects 1007 after frame 7.
    EXPECT_EQ(seen[2], client_core::stop_message(1041));
  }());
  EXPECT_EQ(frames.shown, (std::vector<std::uint64_t>{40, 41}));
  EXPECT_EQ(frames.readied_after, (std::vector<std::size_t>{0})) << "readied once, ahead of the first frame";
  // Only the start of out_ is compared, because the route line continues past rtt_ms= with a value
  // that is not checked.
  EXPECT_TRUE(out_.str().starts_with("session_requested=" + agent_->session_id() + SESSION_LINE_END +
                                     "session_transport=WebRTC ICE (direct or TURN)\n"
                                     "session_route=direct protocol=udp rtt_ms="))
      << out_.str();
  EXPECT_EQ(err_.str(), "");
  // The fixture filters both logs by this session's id, so these counts of one concern this
  // session only.
  ASSERT_EQ(route_reports().size(), 1u);
  EXPECT_EQ(route_reports()[0]["report"]["transport"], "webrtc");
  ASSERT_EQ(end_calls().size(), 1u);
  EXPECT_EQ(end_calls()[0]["role"], "controller");
}

// Every case must still come out succeeded, with no stop or fallback sent by the controller,
// nothing written to err_ and one end call.
TEST_F(CliSessionPlane, AStopFromTheAgentEndsTheSessionInOrderAtEveryStage) {
  // Every stage ends with the agent's stop: the wait for it after a closed channel is a hang's,
  // so that a loaded machine cannot make the stop miss it.
  timings_.session.limits.stop_after_close = test_support::HANG_LIMIT;
  // A stop built by hand with seq 9 and an empty payload. It is sent raw, either on the session
  // socket or over the data channel, depending on the case.
  const json stop = {{"type", "stop"}, {"seq", 9}, {"payload", json::object()}};
  // This is the shared opening of the streaming cases: join over the data channel, send frame 5,
  // then wait for a keepalive. That way every later stop arrives after frame 5.
  auto streaming = [](ScriptedAgent& agent) -> asio::awaitable<void> {
    co_await agent.join_over_data_channel();
    co_await agent.send_frame(5);
    co_await agent.next_keepalive();
  };
  const struct {
    const char* stage;
    Script script;
    std::vector<std::uint64_t> shown;
  } cases[] = {
      {"before its key",
       [&](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await agent.accept_and_join();
         co_await agent.send(stop);
       },
       {}},
      {"during the negotiation",
       [&](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await agent.accept_and_join();
         co_await agent.exchange_keys();
         EXPECT_EQ(client_core::payload_kind(co_await agent.next_message()), "webrtc.offer");
         co_await agent.send(stop);
       },
       {}},
      // A frame that comes on the socket while the data channel carries them is not shown.
      {"on the session socket while streaming",
       [&](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await streaming(agent);
         co_await agent.send_frame_on_socket(6);
         co_await agent.send(stop);
       },
       {5}},
      {"on the data channel",
       [&](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await streaming(agent);
         co_await agent.send_on_transport(stop);
       },
       {5}},
      // The agent's stop travels through the plane, its channel's close does not: the close,
      // straight over loopback, comes first, and is then no failure of the channel.
      {"just after its data channel closed",
       [&](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await streaming(agent);
         agent.close_data_channel();
         co_await agent.send(stop);
       },
       {5}},
  };
  // end_calls() and sent_by_controller() filter by the current agent's session id, so each case
  // sees only its own session in the shared logs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    RecordingSink frames;
    EXPECT_EQ(connect_beside(frames, c.script), "succeeded");
    EXPECT_EQ(frames.shown, c.shown);
    EXPECT_EQ(sent_by_controller("stop"), json::array());
    EXPECT_EQ(sent_by_controller("transport.fallback"), json::array());
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(end_calls().size(), 1u);
  }
}

// After a switch the relay carries the frames; a later fallback signal there is dropped.
TEST_F(CliSessionPlane, ALostDataChannelOrTheAgentsFallbackSwitchesToTheRelayOnce) {
  using Trigger = std::function<asio::awaitable<void>(ScriptedAgent&)>;
  // Reused in both cases. After use_relay the agent sends it again, which checks that the
  // controller switches only once.
  const json peer_fallback = client_core::signal_message(
      2, "transport.fallback", {{"transport", client_core::FALLBACK_TRANSPORT}, {"reason", "agent's own"}});
  // Each trigger expects its own reason in the controller's fallback signal and its own first line
  // on err_.
  const struct {
    const char* trigger;
    Trigger trigger_switch;
    std::string reason;
    std::string err_begins;
  } cases[] = {
      {"the agent's fallback signal", [&](ScriptedAgent& agent) { return agent.send(peer_fallback); },
       "peer requested encrypted WebSocket fallback", "transport_switched="},
      {"a data-channel message that is not JSON",
       [](ScriptedAgent& agent) { return agent.webrtc().connection().send_text("{not json"); },
       "local WebRTC data channel became unavailable", "local_webrtc_receive_error=invalid WebRTC data-channel JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger);
    fresh_agent();
    RecordingSink frames(41);
    run_coroutine(io_, [&]() -> asio::awaitable<void> {
      auto [outcome, stop] = co_await (connect(frames) && [&]() -> asio::awaitable<json> {
        co_await agent_->join_over_data_channel();
        co_await c.trigger_switch(*agent_);
        // The controller answers either trigger with a fallback signal of its own, which the agent
        // must read before it moves to the relay.
        EXPECT_TRUE(client_core::is_fallback_signal(co_await agent_->next_message()));
        // From here on the agent talks over the relay. Frame 41 is then the only frame shown, and
        // it closes the viewer.
        agent_->use_relay();
        co_await agent_->send(peer_fallback);
        co_await agent_->send_frame(41);
        co_return co_await agent_->next_message();
      }());
      EXPECT_EQ(outcome, "succeeded");
      EXPECT_EQ(stop, client_core::stop_message(1041));
    }());
    EXPECT_EQ(frames.shown, std::vector<std::uint64_t>{41});
    // Exactly one fallback comes from the controller, carrying SWITCH_FALLBACK_SEQUENCE and the
    // case's reason, even though the agent's signal arrived again after the switch.
    EXPECT_EQ(sent_by_controller("transport.fallback"),
              json::array({client_core::fallback_signal(SWITCH_FALLBACK_SEQUENCE, c.reason)}));
    // For the signal trigger the expected start is the switch line itself; for bad JSON a
    // receive-error line comes first.
    EXPECT_TRUE(err_.str().starts_with(c.err_begins)) << err_.str();
    EXPECT_TRUE(err_.str().ends_with("transport_switched=encrypted_websocket_relay reason=" + c.reason + "\n"))
        << err_.str();
    EXPECT_EQ(end_calls().size(), 1u);
  }
}

// Whatever the controller was doing, the socket's own error is the one reported.
TEST_F(CliSessionPlane, TheSessionSocketClosingFailsTheSessionWithItsErrorWithoutEndCall) {
  const struct {
    const char* stage;
    Script script;
    std::vector<std::uint64_t> shown;
  } cases[] = {
      {"during the negotiation",
       [](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await agent.accept_and_join();
         co_await agent.exchange_keys();
         EXPECT_EQ(client_core::payload_kind(co_await agent.next_message()), "webrtc.offer");
         // leave() drops the agent from the session while the controller still awaits its answer
         // to the offer.
         agent.leave();
       },
       {}},
      {"while streaming",
       [](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await agent.join_over_data_channel();
         co_await agent.send_frame(1);
         co_await agent.next_keepalive();
         agent.leave();
       },
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    RecordingSink frames;
    // The outcome is the same text at both stages, and a failed session logs no end call and sends
    // no stop.
    EXPECT_EQ(connect_beside(frames, c.script), "session socket closed");
    EXPECT_EQ(frames.shown, c.shown);
    EXPECT_EQ(sent_by_controller("stop"), json::array());
    EXPECT_EQ(end_calls(), json::array());
  }
}

// One limit from the socket's "ready" to the agent's key; the error says which was missing.
TEST_F(CliSessionPlane, AnAgentThatNeverJoinsOrNeverSendsItsKeyFailsTheSessionAtTheLimit) {
  // A one-second key_exchange limit makes both cases time out quickly.
  timings_.session.limits.key_exchange = 1s;
  const struct {
    const char* name;
    Script script;
    std::string outcome;
  } cases[] = {
      {"never joins", [](ScriptedAgent& agent) { return agent.accept(); }, "timed out waiting for the peer to join"},
      {"joins without a key", [](ScriptedAgent& agent) { return agent.accept_and_join(); },
       "timed out waiting for the peer's session key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink frames;
    EXPECT_EQ(connect_beside(frames, c.script), c.outcome);
    // end_calls_of_controller() looks at every session of this test's controller, so it also shows
    // that no earlier case made an end call.
    EXPECT_EQ(end_calls_of_controller(), json::array());
  }
}

// The agent refuses WebRTC; the route report fails once and the session goes on.
TEST_F(CliSessionPlane, OnTheRelayTheRouteIsReportedAsSuchAndAFailedReportIsOnlyPrinted) {
  // Because times is 1, only the first report_connectivity call gets a 500. The session must still
  // succeed and only print connectivity_telemetry_error.
  plane_->test_post("faults/http", {{"endpoint", "report_connectivity"}, {"status", 500}, {"times", 1}});
  RecordingSink frames(7);
  // These kinds are passed over by next_message, so what comes back is the controller's stop and
  // not a late offer or fallback.
  const std::vector<std::string> negotiation_kinds = {"webrtc.offer", "transport.fallback"};
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto [outcome, stop] = co_await (connect(frames) && [&]() -> asio::awaitable<json> {
      co_await agent_->accept_and_join();
      co_await agent_->exchange_keys();
      co_await agent_->refuse_data_channel();
      co_await agent_->send_frame(7, 4, 2);
      co_return co_await agent_->next_message(negotiation_kinds);
    }());
    EXPECT_EQ(outcome, "succeeded");
    EXPECT_EQ(stop, client_core::stop_message(1007));
  }());
  EXPECT_EQ(frames.shown, std::vector<std::uint64_t>{7});
  // On the relay there is no measured protocol or round-trip time, so the whole output is compared
  // and both values read unknown.
  EXPECT_EQ(out_.str(), "session_requested=" + agent_->session_id() + SESSION_LINE_END +
                            "session_transport=encrypted WebSocket relay fallback\n"
                            "session_route=relay protocol=unknown rtt_ms=unknown\n");
  EXPECT_TRUE(
      err_.str().starts_with("transport_fallback_reason=peer selected encrypted WebSocket fallback\n"
                             "connectivity_telemetry_error="))
      << err_.str();
  EXPECT_EQ(end_calls().size(), 1u);
}

// Events are injected on the controller's presence socket once the request is pending.
TEST_F(CliSessionPlane, TheConsentWaitSkipsOtherEventsAndRefusesIncompleteAcceptances) {
  // These TURN credentials are complete; between the acceptance cases only the ticket and turn
  // members vary.
  const json turn = {{"username", "u"},
                     {"credential", "c"},
                     {"realm", "r"},
                     {"urls", {"turn:127.0.0.1:9"}},
                     {"expires_at", "2030-01-01T00:00:00Z"}};
  // Captures the parser's own message for a null turn, so the last case expects exactly that text
  // without copying it.
  std::string null_turn_error;
  try {
    client_core::turn_credential_from_json(nullptr);
  } catch (const Error& error) {
    null_turn_error = error.message();
  }
  const struct {
    const char* name;
    std::function<json(const std::string&)> events;
    bool agent_rejects;
    std::string outcome;
  } cases[] = {
      {"others skipped, then the target rejects",
       [&](const std::string& id) {
         // Acceptances for another id or a non-text id, a rejection without an id, and progress
         // for this session are all passed over. Only the agent's real rejection ends the wait.
         return json::array({{{"type", "session.accepted"}, {"session_id", "another"}},
                             {{"type", "session.accepted"}, {"session_id", 5}},
                             {{"type", "session.rejected"}},
                             {{"type", "session.progress"}, {"session_id", id}}});
       },
       true, "target rejected the session"},
      {"accepted without ticket",
       [&](const std::string& id) {
         return json::array({{{"type", "session.accepted"}, {"session_id", id}, {"turn", turn}}});
       },
       false, "accepted event has no ticket"},
      {"accepted with a ticket that is no text",
       [&](const std::string& id) {
         return json::array({{{"type", "session.accepted"}, {"session_id", id}, {"ticket", 5}, {"turn", turn}}});
       },
       false, "accepted event has no ticket"},
      {"accepted without turn",
       [&](const std::string& id) {
         return json::array({{{"type", "session.accepted"}, {"session_id", id}, {"ticket", "t"}}});
       },
       false, "accepted event has no TURN credentials"},
      {"accepted with turn null",
       [&](const std::string& id) {
         return json::array({{{"type", "session.accepted"}, {"session_id", id}, {"ticket", "t"}, {"turn", nullptr}}});
       },
       false, null_turn_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_agent();
    RecordingSink frames;
    std::string id;
    run_coroutine(io_, [&]() -> asio::awaitable<void> {
      auto [outcome, done] = co_await (connect(frames) && [&]() -> asio::awaitable<bool> {
        // pending_session returns once the request is waiting, so the injected events reach the
        // controller during its consent wait.
        id = co_await agent_->pending_session();
        json injected = json::array();
        // Each event is wrapped as a json frame and pushed onto the controller's presence socket
        // through the plane's test endpoint.
        for (const auto& event : c.events(id)) injected.push_back({{"type", "json"}, {"value", event}});
        plane_->test_post("sockets/send",
                          {{"socket", "presence"}, {"device_id", *controller_.device_id}, {"frames", injected}});
        // Only the first case needs the agent to act. The others fail on the injected acceptance
        // itself.
        if (c.agent_rejects) co_await client_core::reject_session(client_, agent_record_, id);
        co_return true;
      }());
      EXPECT_EQ(outcome, c.outcome);
    }());
    EXPECT_EQ(end_calls_of_controller(), json::array());
    // Not left pending for the next case's agent to find.
    if (!c.agent_rejects) run_coroutine(io_, client_core::reject_session(client_, agent_record_, id));
  }
}

// The request's reply, replaced after the plane made the session; one second of the consent
// wait lasts 50 ms here.
TEST_F(CliSessionPlane, TheRequestReplyGivesTheSessionIdAndTheConsentWaitsLimit) {
  timings_.consent_second = 50ms;
  // at_least is a floor on the elapsed time. Even with expires_in_seconds 0, the expiry case waits
  // at least 300 ms, six of the shortened 50 ms seconds. A reply without a text session_id fails
  // at once.
  const struct {
    const char* reply;
    std::string outcome;
    std::chrono::milliseconds at_least;
  } cases[] = {
      {R"({"session_id":"6e8bc430-9c3a-11d9-9669-0800200c9a66","expires_in_seconds":0})",
       "target consent request expired", 300ms},
      {R"({"expires_in_seconds":0})", "missing session id", 0ms},
      {R"({"session_id":5})", "missing session id", 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The value times 1 confines the replaced reply to this case's own create_session request.
    plane_->test_post("faults/http", {{"endpoint", "create_session"},
                                      {"status", 200},
                                      {"body", c.reply},
                                      {"content_type", "application/json"},
                                      {"process", true},
                                      {"times", 1}});
    RecordingSink frames;
    // The time is taken before the flow starts, with steady_clock, so a change of the wall clock
    // cannot shorten the measured wait.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_coroutine(io_, connect(frames)), c.outcome);
    EXPECT_GE(std::chrono::steady_clock::now() - started, c.at_least);
  }
  // Checked once after all the cases, because the same controller device makes every request in
  // this test.
  EXPECT_EQ(end_calls_of_controller(), json::array());
}

// Each case sends one malformed key signal after joining. The outcome is the error for that shape:
// missing, not text, not decodable, or not exactly 32 bytes long.
TEST_F(CliSessionPlane, AnUnusableKeyFromTheAgentFailsTheSession) {
  const auto key = [](json members) { return client_core::signal_message(0, "key", std::move(members)); };
  // bytes(n) encodes n bytes of value 7, so 31 and 33 lie on either side of the accepted length of
  // 32.
  const auto bytes = [](std::size_t count) { return protocol::base64url_encode(std::vector<std::uint8_t>(count, 7)); };
  // The decoder's own error for "!!" is taken as the expected outcome, so the test follows the
  // decoder's wording rather than a copied message.
  const auto decoder_error = protocol::base64url_decode("!!").error().text();
  const struct {
    const char* name;
    json signal;
    std::string outcome;
  } cases[] = {
      {"no public key", key(json::object()), "missing peer key"},
      {"a public key that is no text", key({{"public_key", 32}}), "missing peer key"},
      {"not base64url", key({{"public_key", "!!"}}), decoder_error},
      {"31 bytes", key({{"public_key", bytes(31)}}), "peer key must be 32 bytes"},
      {"33 bytes", key({{"public_key", bytes(33)}}), "peer key must be 32 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_agent();
    RecordingSink frames;
    run_coroutine(io_, [&]() -> asio::awaitable<void> {
      auto [outcome, done] = co_await (connect(frames) && [&]() -> asio::awaitable<bool> {
        co_await agent_->accept_and_join();
        co_await agent_->send(c.signal);
        co_return true;
      }());
      EXPECT_EQ(outcome, c.outcome);
    }());
    // A key refused during the exchange ends the flow without any end call from the controller.
    EXPECT_EQ(end_calls_of_controller(), json::array());
  }
}

}  // namespace
}  // namespace lumanor::controller
