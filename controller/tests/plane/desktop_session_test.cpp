// Remote sessions of the desktop's network thread, driven only through the window's channels,
// against the real local control plane and a target scripted with client-core (ScriptedAgent):
// it accepts, joins the session socket, agrees the keys, answers the WebRTC offer, sends sealed
// frames and opens the operator's input, one step at a time on the test's thread while the
// network thread runs the operator's end.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "lumanor/client_core/sockets/session_message.h"
#include "plane/desktop_network_fixture.h"
#include "plane/plane_session.h"
#include "plane/scripted_agent.h"

namespace lumanor::controller {
namespace {

using namespace testing;
namespace asio = boost::asio;
using client_core::testing::run_coroutine;
using nlohmann::json;
using protocol::InputEvent;

constexpr std::uint64_t STOP_SEQ = 9'007'199'254'740'991;      // 2^53 - 1
constexpr std::uint64_t FALLBACK_SEQ = 9'007'199'254'740'990;  // 2^53 - 2
constexpr std::uint64_t FIRST_KEEPALIVE = 9'000'000'000'000'000;

class DesktopSession : public DesktopNetwork {
 protected:
  void SetUp() override { session_settings_.limits.negotiation_options = client_core::testing::loopback_options(); }

  // Starts registered and paired with a new target; returns the target's scripted end.
  ScriptedAgent start_paired() {
    start_registered();
    auto target = registered_device(client_, "Front desk");
    target_id_ = *target.device_id;
    const auto code = run_awaitable(client_core::request_pairing_code(client_, target));
    send({Command::ClaimPairing{code["code"]}});
    expect_status("Paired with " + target_id_);
    expect<Event::AddressBookLoaded>();
    return ScriptedAgent(client_, std::move(target));
  }

  // One of the target's steps, on the test's thread.
  template <class T>
  T run(asio::awaitable<T> step) {
    return run_coroutine(io_, std::move(step));
  }
  // The target's key exchange, whose first signal from the operator's end is its key.
  void exchange_keys(ScriptedAgent& target) { EXPECT_EQ(run(target.exchange_keys())["seq"], 0); }

  // StartSession up to the target's consent, which the window hears at once, before the target
  // does anything more; returns the session id.
  std::string request_and_accept(ScriptedAgent& target, bool request_input, bool grant_input) {
    send({Command::StartSession{target_id_, request_input}});
    expect_status("Waiting for visible consent on " + target_id_);
    run(target.accept(grant_input));
    EXPECT_EQ(next<Event::InputGranted>().granted, grant_input);
    return target.session_id();
  }

  // Up to the "ACTIVE" status on the data channel.
  std::string activate(ScriptedAgent& target, bool grant_input) {
    const auto session_id = request_and_accept(target, true, grant_input);
    run(target.join());
    exchange_keys(target);
    run(target.answer_data_channel());
    expect_status("ACTIVE session " + session_id + " — WebRTC ICE (direct or TURN) (direct) — " +
                  (grant_input ? "screen + input granted locally" : "screen only"));
    return session_id;
  }

  void expect_normal_end() {
    expect<Event::SessionEnded>();
    expect<Event::AddressBookLoaded>();
  }

  // The roles that called the end endpoint for the session.
  std::vector<std::string> end_calls(const std::string& session_id) const {
    std::vector<std::string> roles;
    for (const auto& call : plane_->test_get("logs/end_calls")) {
      if (call["session_id"] == session_id) roles.push_back(call["role"]);
    }
    return roles;
  }

  // The session messages of `type` and payload `kind` (any, where empty) that the operator's end
  // sent, in the order the plane received them.
  std::vector<json> sent_by_operator(const std::string& session_id, std::string_view type,
                                     std::string_view kind = {}) const {
    std::vector<json> sent;
    for (const auto& event : plane_->test_get("logs/socket_events")) {
      if (event.value("session_id", "") != session_id || event.value("from", "") != "controller" ||
          !event["text"].is_string()) {
        continue;
      }
      auto message = json::parse(event["text"].get<std::string>());
      if ((type.empty() || client_core::message_type(message) == type) &&
          (kind.empty() || client_core::payload_kind(message) == kind))
        sent.push_back(std::move(message));
    }
    return sent;
  }
  std::vector<std::uint64_t> stop_seqs_sent(const std::string& session_id) const {
    std::vector<std::uint64_t> seqs;
    for (const auto& stop : sent_by_operator(session_id, "stop")) seqs.push_back(stop["seq"]);
    return seqs;
  }

  // The operator's "stop" and the end call that follows it travel on different connections,
  // and the plane closes the session's sockets on the end call: held back a little, the end
  // call no longer overtakes the stop.
  void hold_back_the_end_call() const {
    plane_->test_post("faults/http", {{"endpoint", "end_session"}, {"delay_ms", 500}, {"times", 1}});
  }

  asio::io_context io_;
  std::string target_id_;
};

TEST_F(DesktopSession, RunsFromConsentToTheOperatorsStopWithFramesAndInputInOrder) {
  auto target = start_paired();
  const auto session_id = activate(target, true);

  const std::vector<std::uint8_t> pixels = {1, 2, 3, 255, 4, 5, 6, 255};
  run(target.send_encoded_frame(0, {"rgba8", 2, 1, 1, 2, false}, pixels));
  const auto frame = next<Event::FrameReady>();
  EXPECT_EQ(frame.width, 2u);
  EXPECT_EQ(frame.height, 1u);
  EXPECT_EQ(frame.monitor_index, 1);
  EXPECT_EQ(frame.monitor_count, 2);
  EXPECT_EQ(frame.rgba, pixels);
  // A frame that comes on the socket beside the data channel is shown too.
  run(target.send_frame_on_socket(1, 1, 1, {7, 7, 7, 255}));
  EXPECT_EQ(next<Event::FrameReady>().rgba, (std::vector<std::uint8_t>{7, 7, 7, 255}));

  // A Refresh during the session is taken and dropped; input goes out in the order sent.
  send({Command::Refresh{}});
  send({Command::SendInput{{InputEvent::PointerMove{100, 200}}}});
  send({Command::SendInput{{InputEvent::Text{"hello"}}}});
  send({Command::SendInput{{InputEvent::SelectMonitor{1}}}});
  const auto first = run(target.next_input());
  EXPECT_EQ(first.relay_seq, 1u);
  EXPECT_EQ(first.event, (InputEvent{InputEvent::PointerMove{100, 200}}));
  EXPECT_EQ(run(target.next_input()).event, (InputEvent{InputEvent::Text{"hello"}}));
  const auto third = run(target.next_input());
  EXPECT_EQ(third.relay_seq, 3u);
  EXPECT_EQ(third.event, (InputEvent{InputEvent::SelectMonitor{1}}));

  hold_back_the_end_call();
  stop_requested_->request();
  expect_normal_end();
  EXPECT_EQ(end_calls(session_id), std::vector<std::string>{"controller"});
  EXPECT_EQ(stop_seqs_sent(session_id), std::vector<std::uint64_t>{STOP_SEQ});
  const auto keepalives = sent_by_operator(session_id, "signal", "controller.keepalive");
  ASSERT_FALSE(keepalives.empty());
  EXPECT_EQ(keepalives.front()["seq"], FIRST_KEEPALIVE);

  // Nothing of the session's time is left in the command channel: the next command's events
  // come next.
  send({Command::CreateGroup{"After", std::nullopt}});
  expect_status("Group created: After");
  expect<Event::AddressBookLoaded>();
}

// "Stop session" queues the release of what the operator holds on the target and then raises
// the stop: the releases go out, and before this side's "stop".
TEST_F(DesktopSession, TheReleasesQueuedBeforeTheOperatorsStopGoOutBeforeItsStop) {
  auto target = start_paired();
  const auto session_id = activate(target, true);
  // On the relay, input and the stop share the socket, whose log keeps their order.
  target.close_data_channel();
  expect_status("WebRTC channel unavailable locally: WebRTC data channel closed");
  expect<Event::Status>();
  const InputEvent key_down{InputEvent::Key{0x28, true}};
  send({Command::SendInput{key_down}});
  EXPECT_EQ(run(target.next_input()).event, key_down);

  hold_back_the_end_call();
  const std::vector<InputEvent> releases = {{InputEvent::PointerButton{protocol::MouseButton::Left, false}},
                                            {InputEvent::Key{0x28, false}}};
  for (const auto& release : releases) send({Command::SendInput{release}});
  stop_requested_->request();
  expect_normal_end();

  std::vector<std::string> last_sent;
  for (const auto& message : sent_by_operator(session_id, "")) {
    const auto kind = client_core::payload_kind(message).value_or(client_core::message_type(message).value_or(""));
    if (kind != "controller.keepalive") last_sent.emplace_back(kind);
  }
  ASSERT_GE(last_sent.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(last_sent.end() - 4, last_sent.end()),
            (std::vector<std::string>{"input", "input", "input", "stop"}));
  for (const auto& release : releases) EXPECT_EQ(run(target.next_input()).event, release);
}

TEST_F(DesktopSession, WithoutAnInputGrantOnlyMonitorSwitchesGoOutAndTheTargetsStopEndsItInOrder) {
  auto target = start_paired();
  const auto session_id = activate(target, false);

  send({Command::SendInput{{InputEvent::PointerMove{1, 2}}}});
  send({Command::SendInput{{InputEvent::PointerButton{protocol::MouseButton::Left, true}}}});
  send({Command::SendInput{{InputEvent::Wheel{0, -120}}}});
  send({Command::SendInput{{InputEvent::Key{0x41, true}}}});
  send({Command::SendInput{{InputEvent::Text{"typed"}}}});
  send({Command::SendInput{{InputEvent::SelectMonitor{3}}}});
  const auto only = run(target.next_input());
  EXPECT_EQ(only.relay_seq, 1u);
  EXPECT_EQ(only.event, (InputEvent{InputEvent::SelectMonitor{3}}));

  run(target.send(client_core::stop_message(7)));
  expect_normal_end();
  EXPECT_EQ(end_calls(session_id), std::vector<std::string>{"controller"});
  EXPECT_TRUE(stop_seqs_sent(session_id).empty());
}

TEST_F(DesktopSession, AFailingDataChannelMovesTheSessionToTheRelayOnce) {
  auto target = start_paired();
  const auto session_id = activate(target, true);

  target.close_data_channel();
  expect_status("WebRTC channel unavailable locally: WebRTC data channel closed");
  expect_status("ACTIVE session " + session_id +
                " — encrypted WebSocket relay fallback (local WebRTC data channel became unavailable)");
  const auto fallback = run(target.next_fallback_signal());
  EXPECT_EQ(fallback["seq"], FALLBACK_SEQ);
  EXPECT_EQ(fallback["payload"], (json{{"kind", "transport.fallback"},
                                       {"transport", "encrypted-websocket-relay"},
                                       {"reason", "local WebRTC data channel became unavailable"}}));

  // Frames and input now travel on the session socket; a later fallback signal is dropped.
  run(target.send(client_core::signal_message(5, "transport.fallback", {{"reason", "again"}})));
  run(target.send_frame(0, 1, 1, {9, 8, 7, 255}));
  EXPECT_EQ(next<Event::FrameReady>().rgba, (std::vector<std::uint8_t>{9, 8, 7, 255}));
  send({Command::SendInput{{InputEvent::Key{0x0D, true}}}});
  EXPECT_EQ(run(target.next_input()).event, (InputEvent{InputEvent::Key{0x0D, true}}));

  run(target.send(client_core::stop_message(7)));
  expect_normal_end();
  EXPECT_EQ(sent_by_operator(session_id, "signal", "transport.fallback").size(), 1u);
}

// The target's stop travels through the plane, its channel's close does not: a close that
// comes first is no failure of the channel when the stop follows. The close goes straight over
// loopback, the stop through the plane, so the close comes first; the operator's wait for the
// stop after a close is a hang's here, so that a loaded machine cannot make the stop miss it.
TEST_F(DesktopSession, ADataChannelClosedJustBeforeTheTargetsStopEndsTheSessionInOrderWithoutFallback) {
  session_settings_.limits.stop_after_close = test_support::HANG_LIMIT;
  auto target = start_paired();
  const auto session_id = activate(target, true);
  target.close_data_channel();
  run(target.send(client_core::stop_message(7)));
  expect_normal_end();
  EXPECT_TRUE(sent_by_operator(session_id, "signal", "transport.fallback").empty());
}

// Neither waits for the target nor a failed negotiation waits for the operator's Stop.
TEST_F(DesktopSession, ATargetThatNeverJoinsSendsNoKeyOrLeavesDuringTheNegotiationFailsTheSessionAtOnce) {
  session_settings_.limits.key_exchange = std::chrono::seconds(1);
  struct Case {
    std::string name;
    std::function<void(ScriptedAgent&)> script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"never joins", [](ScriptedAgent&) {}, "timed out waiting for the peer to join"},
      {"no key", [&](ScriptedAgent& target) { run(target.join()); }, "timed out waiting for the peer's session key"},
      {"leaves during the negotiation",
       [&](ScriptedAgent& target) {
         run(target.join());
         exchange_keys(target);
         target.leave();
       },
       "session socket closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(identity_path_);
    auto target = start_paired();
    const auto session_id = request_and_accept(target, true, true);
    c.script(target);
    expect_error(c.error);
    EXPECT_TRUE(end_calls(session_id).empty());
    TearDown();
  }
}

TEST_F(DesktopSession, AStopBeforeTheActiveLoopEndsTheSessionInOrder) {
  struct Case {
    std::string name;
    bool by_operator;
  };
  for (const auto& c : {Case{"the target stops instead of sending its key", false},
                        Case{"the operator stops while the key is awaited", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(identity_path_);
    auto target = start_paired();
    const auto session_id = request_and_accept(target, false, false);
    run(target.join());
    if (c.by_operator) {
      hold_back_the_end_call();
      stop_requested_->request();
    } else {
      run(target.send(client_core::stop_message(7)));
    }
    expect_normal_end();
    EXPECT_EQ(end_calls(session_id), std::vector<std::string>{"controller"});
    EXPECT_EQ(stop_seqs_sent(session_id),
              c.by_operator ? std::vector<std::uint64_t>{STOP_SEQ} : std::vector<std::uint64_t>{});
    TearDown();
  }
}

TEST_F(DesktopSession, TheConsentWaitEndsOnStopRejectionOrExpiryWithoutAnEndCall) {
  struct Case {
    std::string name;
    std::chrono::milliseconds consent_second;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"stop", std::chrono::seconds(1), "connection cancelled before consent"},
      {"reject", std::chrono::seconds(1), "target rejected the session"},
      // 125 "seconds" of 10 ms: the plane's reply carries the default 120.
      {"expiry", std::chrono::milliseconds(10), "target consent request expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(identity_path_);
    session_settings_.consent_second = c.consent_second;
    auto target = start_paired();
    const auto before = request_count(*plane_);
    send({Command::StartSession{target_id_, true}});
    expect_status("Waiting for visible consent on " + target_id_);
    const auto asked = std::chrono::steady_clock::now();
    if (c.name == "stop") stop_requested_->request();
    if (c.name == "reject") run(target.reject());
    expect_error(c.error);
    if (c.name == "stop") {
      // Far below the 125 seconds of a consent wait that the Stop did not end.
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(30));
    }
    const auto calls = endpoints_since(*plane_, before);
    EXPECT_EQ(std::ranges::count(calls, "end_session"), 0);
    TearDown();
  }
}

TEST_F(DesktopSession, AFrameThatDoesNotOpenEndsTheSessionWithItsError) {
  auto target = start_paired();
  const auto session_id = activate(target, false);
  run(target.send_frame_under_other_keys(0));
  EXPECT_FALSE(next<Event::Error>().text.empty());
  EXPECT_TRUE(end_calls(session_id).empty());
}

}  // namespace
}  // namespace lumanor::controller
