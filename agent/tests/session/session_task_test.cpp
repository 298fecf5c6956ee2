// The session task against the local control plane on a private X server with a real
// notification area: the test plays the controller on the other end of the session socket
// (and of the data channel), and chooses Stop in the indicator's menu as the local user does.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <errno.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/client_core/session/remote_frame.h"
#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/frame_sealing.h"
#include "lumanor/protocol/input_sealing.h"
#include "lumanor/protocol/wire_record_readers.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/test_support/local_user.h"
#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/x11_probe.h"
#include "plane/plane_session.h"
#include "run_coroutine.h"
#include "session/run_session.h"
#include "controller_end.h"
#include "input/typing_queue.h"
#include "keyboard_editor.h"
#include "session_desktop.h"
#include "tray_host.h"

namespace lumanor::agent {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using client_core::SessionSocket;
using client_core::testing::PlaneSession;
using nlohmann::json;
using testing::ControllerKey;
using testing::key_signal;
using testing::next_of;

// What the session task printed and how it ended ("stopped" or its error chain).
struct Outcome {
  std::string ended;
  std::string out;
  std::string err;
};

// The controller's end of the socket, joined once the agent has joined too.
asio::awaitable<SessionSocket> join(const client_core::ApiClient& client, const std::string& ticket) {
  auto socket = co_await client_core::connect_session_socket(client, ticket);
  co_await client_core::wait_for_peer_ready(socket);
  co_return socket;
}

// A relay frame message that opens with `key` and decodes to the synthetic test pattern.
void expect_test_pattern(const protocol::ChannelKey& key, const json& message, std::uint64_t seq) {
  EXPECT_EQ(message["seq"], seq);
  const auto frame = protocol::encrypted_frame_from_json(client_core::frame_envelope(message)).value();
  const auto bytes = protocol::open_frame(key, frame);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(client_core::decode_remote_frame(frame.header, *bytes).size(), 320u * 180u * 4u);
  EXPECT_EQ(frame.header.width, 320u);
  EXPECT_EQ(frame.header.monitor_index, 0u);
  EXPECT_EQ(frame.header.monitor_count, 1u);
}

json fallback_signal() {
  return client_core::signal_message(1, "transport.fallback",
                                     json{{"reason", "test"}, {"transport", client_core::FALLBACK_TRANSPORT}});
}

// The controller's end of a session with the keys agreed.
struct ControllerKeyed {
  SessionSocket socket;
  protocol::SessionKeys keys;
};

asio::awaitable<ControllerKeyed> agree_keys(const client_core::ApiClient& client, const PlaneSession& session) {
  auto socket = co_await join(client, session.controller_ticket);
  const json agent_key = co_await next_of(socket, "key");
  ControllerKey key;
  co_await client_core::send_session_message(socket, key.signal());
  auto keys = key.session_keys(agent_key, session.id);
  co_return ControllerKeyed{std::move(socket), std::move(keys)};
}

// The controller's WebRTC end of a session: keys agreed, then the data channel offered.
struct ControllerWebRtc {
  SessionSocket socket;
  protocol::SessionKeys keys;
  client_core::WebRtc webrtc;
};

asio::awaitable<ControllerWebRtc> open_webrtc(const client_core::ApiClient& client, const PlaneSession& session) {
  auto keyed = co_await agree_keys(client, session);
  auto negotiated = co_await client_core::negotiate_transport(keyed.socket, client_core::NegotiationRole::Offerer,
                                                              session.turn, client_core::TRANSPORT_NEGOTIATION_DEADLINE,
                                                              client_core::testing::loopback_options());
  auto webrtc = std::get<client_core::WebRtc>(std::get<client_core::SessionTransport>(std::move(negotiated)));
  co_return ControllerWebRtc{std::move(keyed.socket), std::move(keyed.keys), std::move(webrtc)};
}

// Reads the session socket until the agent leaves; whether it sent a fallback signal meanwhile.
asio::awaitable<bool> fallback_until_closed(SessionSocket& socket) {
  bool seen = false;
  try {
    for (;;) seen |= client_core::is_fallback_signal(co_await client_core::next_session_message(socket));
  } catch (const Error&) {
    // The agent left.
  }
  co_return seen;
}

// The agent's next message on the socket; none when `until` passes first.
asio::awaitable<std::optional<json>> next_before(SessionSocket& socket, std::chrono::steady_clock::time_point until) {
  asio::steady_timer limit(co_await asio::this_coro::executor, until);
  auto ready = co_await client_core::select(socket, client_core::TimerSource(limit));
  if (ready.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(ready));
}

// The controller's end on the relay, keys agreed, frames about to come.
asio::awaitable<ControllerKeyed> open_relay(const client_core::ApiClient& client, const PlaneSession& session) {
  auto keyed = co_await agree_keys(client, session);
  const json fallback = fallback_signal();
  co_await client_core::send_session_message(keyed.socket, fallback);
  co_await next_of(keyed.socket, "transport.fallback");
  co_return keyed;
}

// Chooses Stop in the indicator's menu beside the session; whether it could.
std::future<bool> stop_from_the_indicator() {
  return std::async(std::launch::async, [] { return platform::testing::choose_stop(); });
}

// Seals and sends one of the operator's events on the relay.
asio::awaitable<void> send_input(SessionSocket& socket, protocol::SessionKeys& keys, std::uint64_t seq,
                                 const protocol::InputEvent& event) {
  const json message = client_core::relay_input_message(seq, protocol::seal_input(keys, event).value());
  co_await client_core::send_session_message(socket, message);
}

class SessionTask : public testing::SessionDesktopTest {
 protected:
  // Sends `frames` into one end's socket as the server; false while that end has none open.
  static bool inject(const PlaneSession& session, std::string_view role, const json& frames) {
    try {
      plane_->test_post("sockets/send",
                        {{"socket", "session"}, {"session_id", session.id}, {"role", role}, {"frames", frames}});
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Runs the session task for a new session beside `controller`, which plays the other end.
  template <class Controller>
  Outcome run_beside(Controller controller, bool input_allowed = false) {
    const auto session = client_core::testing::new_session(*plane_);
    const client_core::ApiClient client(plane_->base_url());
    const SessionGrant grant{session.id, session.agent_ticket, session.turn, input_allowed, true, limits_};
    client_core::DeviceRecord record;
    Outcome outcome;
    auto agent = [&]() -> asio::awaitable<void> {
      try {
        co_await run_session(grant, client, record, signals_);
        outcome.ended = "stopped";
      } catch (const Error& error) {
        outcome.ended = one_line(error);
      }
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    asio::io_context io;
    try {
      client_core::testing::run_coroutine(io, agent() && controller(client, session));
    } catch (const std::exception& error) {
      ADD_FAILURE() << "controller side: " << error.what();
    }
    outcome.out = ::testing::internal::GetCapturedStdout();
    outcome.err = ::testing::internal::GetCapturedStderr();
    return outcome;
  }

  // Takes no signal: the tests raise none.
  client_core::TerminationSignals signals_{std::initializer_list<int>{}};
  client_core::SessionLimits limits_ = [] {
    client_core::SessionLimits limits;
    limits.negotiation_options = client_core::testing::loopback_options();
    return limits;
  }();
};

TEST_F(SessionTask, KeyBeforePeerReadyIsDroppedThenRelayUntilTheControllersStop) {
  std::string session_id;
  const auto outcome =
      run_beside([&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
        session_id = session.id;
        // A key that reaches the agent before "peer.ready", once the agent's socket is open.
        const json early = json::array({{{"type", "json"}, {"value", key_signal("AAAA")}}});
        asio::steady_timer retry(co_await asio::this_coro::executor);
        while (!inject(session, "agent", early)) {
          retry.expires_after(50ms);
          co_await retry.async_wait(asio::use_awaitable);
        }
        auto socket = co_await join(client, session.controller_ticket);
        const json agent_key = co_await next_of(socket, "key");
        EXPECT_EQ(agent_key["seq"], 0);
        EXPECT_EQ(agent_key["payload"]["public_key"].get<std::string>().size(), 43u);
        ControllerKey key;
        co_await client_core::send_session_message(socket, key.signal());
        const json fallback = fallback_signal();
        co_await client_core::send_session_message(socket, fallback);
        const json agent_fallback = co_await next_of(socket, "transport.fallback");
        EXPECT_EQ(agent_fallback["seq"], 2);
        EXPECT_EQ(agent_fallback["payload"]["reason"], client_core::REASON_PEER_FALLBACK);
        // Already on the relay: another fallback signal changes nothing.
        co_await client_core::send_session_message(socket, fallback);
        const json stop = {{"type", "stop"}, {"seq", 9}, {"payload", json::object()}};
        co_await client_core::send_session_message(socket, stop);
      });
  EXPECT_EQ(outcome.ended, "stopped");
  EXPECT_EQ(outcome.out, "ACTIVE SESSION " + session_id +
                             ". SCREEN ONLY indicator is ON. Use Stop to end.\n"
                             "session_transport=encrypted WebSocket relay fallback\n"
                             "session_route=relay protocol=unknown\n"
                             "session_stopped=" +
                             session_id + "\n");
  // The session's record here is no registered device: the report fails, the session goes on.
  // (The toolkit's own warnings share standard error.)
  EXPECT_NE(outcome.err.find("transport_fallback_reason=peer selected encrypted WebSocket fallback\n"
                             "connectivity_telemetry_error=device is not registered\n"),
            std::string::npos)
      << outcome.err;
}

TEST_F(SessionTask, KeysThatEndTheSession) {
  struct Case {
    json public_key;
    std::string ended;
  };
  const std::string key_31 = protocol::base64url_encode(std::vector<std::uint8_t>(31, 7));
  const std::string key_32 = protocol::base64url_encode(std::vector<std::uint8_t>(32, 7));
  for (const auto& c :
       {Case{key_32 + "=", protocol::base64url_decode(key_32 + "=").error().text()},
        Case{key_31, "peer key must be 32 bytes"}, Case{5, "missing peer key"}, Case{nullptr, "missing peer key"}}) {
    const auto outcome =
        run_beside([&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
          auto socket = co_await join(client, session.controller_ticket);
          // An offer during the key wait is not the key.
          const json offer = client_core::signal_message(1, "webrtc.offer", json{{"sdp", "v=0"}});
          co_await client_core::send_session_message(socket, offer);
          const json key = key_signal(c.public_key);
          co_await client_core::send_session_message(socket, key);
          co_await next_of(socket, "key");
        });
    EXPECT_EQ(outcome.ended, c.ended) << c.public_key;
    EXPECT_EQ(outcome.out.find("session_stopped"), std::string::npos);
  }
  const auto outcome =
      run_beside([&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
        auto socket = co_await join(client, session.controller_ticket);
        const json stop = {{"type", "stop"}, {"seq", 0}, {"payload", json::object()}};
        co_await client_core::send_session_message(socket, stop);
        co_await next_of(socket, "key");
      });
  EXPECT_EQ(outcome.ended, "controller stopped before key exchange");
}

// One limit from the socket's "ready" to the controller's key; the error says which was
// missing. The agent leaves, so its controller's socket closes.
TEST_F(SessionTask, AControllerThatNeverJoinsOrNeverSendsItsKeyEndsTheSessionAtTheLimit) {
  limits_.key_exchange = 1s;
  const struct {
    const char* name;
    bool joins;
    std::string ended;
  } cases[] = {
      {"never joins", false, "timed out waiting for the peer to join"},
      {"joins without a key", true, "timed out waiting for the peer's session key"},
  };
  for (const auto& c : cases) {
    const auto outcome =
        run_beside([&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
          if (!c.joins) co_return;
          auto socket = co_await join(client, session.controller_ticket);
          co_await next_of(socket, "key");
          EXPECT_EQ(co_await client_core::testing::failure_in(next_of(socket, "key")), "session socket closed");
        });
    EXPECT_EQ(outcome.ended, c.ended) << c.name;
    EXPECT_EQ(outcome.out.find("session_stopped"), std::string::npos) << c.name;
  }
}

// The indicator's Stop ends the session in each phase; where the controller is there, it is
// told with "stop" and the message counter of that phase: 0 before the keys, 1 after them,
// one more for every relay frame sent (three frames, then "stop" with 4). The frames open
// with the controller's key and show the 320 x 180 test pattern.
TEST_F(SessionTask, StopFromTheIndicatorInEveryPhase) {
  enum class Phase { WaitingForController, KeyExchange, Negotiation, Streaming };
  for (const Phase phase : {Phase::WaitingForController, Phase::KeyExchange, Phase::Negotiation, Phase::Streaming}) {
    std::optional<json> told;
    std::uint64_t frames = 0;
    const auto outcome =
        run_beside([&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
          if (phase == Phase::WaitingForController) {
            EXPECT_TRUE(platform::testing::choose_stop());
            co_return;
          }
          auto socket = co_await join(client, session.controller_ticket);
          const json agent_key = co_await next_of(socket, "key");
          ControllerKey key;
          if (phase >= Phase::Negotiation) co_await client_core::send_session_message(socket, key.signal());
          std::optional<protocol::SessionKeys> keys;
          if (phase == Phase::Streaming) {
            keys.emplace(key.session_keys(agent_key, session.id));
            const json fallback = fallback_signal();
            co_await client_core::send_session_message(socket, fallback);
            co_await next_of(socket, "transport.fallback");
            while (frames < 3) {
              expect_test_pattern(keys->frame, co_await next_of(socket, "frame"), frames + 1);
              ++frames;
            }
          }
          // Chosen once the agent is in the phase; the socket is read meanwhile.
          auto stopping = std::async(std::launch::async, [] { return platform::testing::choose_stop(); });
          for (;;) {
            json message = co_await client_core::next_session_message(socket);
            if (client_core::message_type(message) == "stop") {
              told = std::move(message);
              break;
            }
            if (keys && client_core::payload_kind(message) == "frame") {
              expect_test_pattern(keys->frame, message, frames + 1);
              ++frames;
            }
          }
          EXPECT_TRUE(stopping.get());
        });
    EXPECT_EQ(outcome.ended, "stopped") << static_cast<int>(phase);
    EXPECT_NE(outcome.out.find("session_stopped="), std::string::npos) << static_cast<int>(phase);
    if (phase == Phase::WaitingForController) continue;
    ASSERT_TRUE(told) << static_cast<int>(phase);
    EXPECT_EQ((*told)["seq"], phase >= Phase::Negotiation ? 1 + frames : 0) << static_cast<int>(phase);
    EXPECT_EQ((*told)["payload"], json::object());
  }
}

// The controller's end of the socket, in two phases: its "stop" while the transport is being
// negotiated ends the session in order, with no fallback signal; the socket closing while
// frames stream ends it with the socket's error.
TEST_F(SessionTask, ControllerStopDuringNegotiationAndClosedSocketWhileStreaming) {
  bool fallback_seen = false;
  auto outcome = run_beside([&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
    auto socket = co_await join(client, session.controller_ticket);
    ControllerKey key;
    co_await client_core::send_session_message(socket, key.signal());
    const json stop = {{"type", "stop"}, {"seq", 1}, {"payload", json::object()}};
    co_await client_core::send_session_message(socket, stop);
    try {
      for (;;) fallback_seen |= client_core::is_fallback_signal(co_await client_core::next_session_message(socket));
    } catch (const Error&) {
      // The agent left.
    }
  });
  EXPECT_EQ(outcome.ended, "stopped");
  EXPECT_FALSE(fallback_seen);
  EXPECT_EQ(outcome.out.find("session_transport="), std::string::npos) << outcome.out;

  outcome = run_beside([&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
    auto socket = co_await join(client, session.controller_ticket);
    ControllerKey key;
    co_await client_core::send_session_message(socket, key.signal());
    const json fallback = fallback_signal();
    co_await client_core::send_session_message(socket, fallback);
    co_await next_of(socket, "frame");
  });
  EXPECT_EQ(outcome.ended, "session socket closed");
}

// Over a real data channel on loopback: frames come on it, input goes on it, a "stop" there
// is ignored; the controller's fallback request moves the session to the relay, where frames
// go on with the counter the fallback signal carried; the socket's "stop" ends it.
TEST_F(SessionTask, WebRtcThenThePeersFallbackThenStop) {
  std::string session_id;
  const auto outcome =
      run_beside([&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
        session_id = session.id;
        auto [socket, keys, webrtc] = co_await open_webrtc(client, session);
        const json stop = {{"type", "stop"}, {"seq", 3}, {"payload", json::object()}};
        co_await client_core::send_json(webrtc, stop);
        const json select_first = client_core::relay_input_message(
            1, protocol::seal_input(keys, protocol::InputEvent{protocol::InputEvent::SelectMonitor{0}}).value());
        co_await client_core::send_json(webrtc, select_first);
        // The first frame leaves as streaming starts, perhaps before the selection is taken; the
        // next comes a cadence later, by when it has been.
        expect_test_pattern(keys.frame, co_await client_core::recv_json(webrtc), 1);
        expect_test_pattern(keys.frame, co_await client_core::recv_json(webrtc), 2);

        const json fallback = fallback_signal();
        co_await client_core::send_session_message(socket, fallback);
        const json agent_fallback = co_await next_of(socket, "transport.fallback");
        EXPECT_GE(agent_fallback["seq"], 2);
        EXPECT_EQ(agent_fallback["payload"]["reason"], "peer requested encrypted WebSocket fallback");
        const json first_relayed = co_await next_of(socket, "frame");
        EXPECT_EQ(first_relayed["seq"], agent_fallback["seq"]);
        client_core::close_transport(webrtc);
        co_await client_core::send_session_message(socket, stop);
      });
  EXPECT_EQ(outcome.ended, "stopped");
  EXPECT_NE(outcome.out.find("session_transport=WebRTC ICE (direct or TURN)\nsession_route=direct protocol=udp\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("selected_monitor=0\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.err.find("transport_switched=encrypted_websocket_relay reason=peer requested encrypted WebSocket "
                             "fallback\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_TRUE(outcome.out.ends_with("session_stopped=" + session_id + "\n"));
}

// Input every 100 ms on the data channel holds no frame back: frames keep their cadence (about
// ten in two seconds; the bound is loose for a loaded machine). Then the controller closes
// the channel right after a frame, well before the next one is due: the session ends with the
// channel's error instead of moving to the relay.
TEST_F(SessionTask, FramesKeepTheirCadenceUnderInputThenAClosedDataChannelEndsTheSession) {
  int frames = 0;
  bool fallback_seen = false;
  const auto outcome =
      run_beside([&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
        auto controller = co_await open_webrtc(client, session);
        asio::steady_timer input_tick(co_await asio::this_coro::executor, 100ms);
        const auto until = std::chrono::steady_clock::now() + 2s;
        std::uint64_t input_seq = 1;
        while (std::chrono::steady_clock::now() < until) {
          auto ready = co_await client_core::select(controller.webrtc, client_core::TimerSource(input_tick));
          if (ready.index() == 1) {
            const json select_first = client_core::relay_input_message(
                input_seq++,
                protocol::seal_input(controller.keys, protocol::InputEvent{protocol::InputEvent::SelectMonitor{0}})
                    .value());
            co_await client_core::send_json(controller.webrtc, select_first);
            input_tick.expires_after(100ms);
            continue;
          }
          const auto& received = std::get<0>(ready);
          if (!received) throw received.error();
          expect_test_pattern(controller.keys.frame, *received, ++frames);
        }
        expect_test_pattern(controller.keys.frame, co_await client_core::recv_json(controller.webrtc), frames + 1);
        client_core::close_transport(controller.webrtc);
        fallback_seen = co_await fallback_until_closed(controller.socket);
      });
  EXPECT_GE(frames, 4);
  EXPECT_NE(outcome.out.find("selected_monitor=0\n"), std::string::npos);
  EXPECT_EQ(outcome.ended, "WebRTC data channel closed");
  EXPECT_FALSE(fallback_seen);
  EXPECT_EQ(outcome.err.find("transport_switched="), std::string::npos) << outcome.err;
}

// Text that the keyboard map lacks, on a map with a single spare keycode: each character must
// wait for the keycode the one before it used, 64 of them in each of 16 events, far more than
// can be typed. The session goes on meanwhile: frames keep leaving (about fifteen in three
// seconds at the cadence; the bound is loose for a loaded machine, and typing that held the
// session would let none through), and the indicator's Stop still ends the session (typing that
// held the session would hold it for minutes).
TEST_F(SessionTask, AFloodOfTextOnOneSpareKeycodeHoldsBackNeitherFramesNorTheStop) {
  testing::KeyboardEditor keyboard(display_->name());
  keyboard.leave_spare(1);
  std::string text;
  for (int i = 0; i < 64; ++i) text += i % 2 == 0 ? "\u0416" : "\u0436";  // Cyrillic Zhe, capital and small
  int frames = 0;
  bool stop_came = false;
  const auto outcome = run_beside(
      [&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
        auto [socket, keys] = co_await open_relay(client, session);
        for (std::uint64_t seq = 1; seq <= 16; ++seq) {
          const json typed = client_core::relay_input_message(
              seq, protocol::seal_input(keys, protocol::InputEvent{protocol::InputEvent::Text{text}}).value());
          co_await client_core::send_session_message(socket, typed);
        }
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (auto message = co_await next_before(socket, until)) {
          if (client_core::payload_kind(*message) == "frame") ++frames;
        }
        auto stopping = stop_from_the_indicator();
        const auto limit = std::chrono::steady_clock::now() + test_support::HANG_LIMIT;
        while (auto message = co_await next_before(socket, limit)) {
          if (client_core::message_type(*message) != "stop") continue;
          stop_came = stopping.get();
          break;
        }
      },
      true);
  EXPECT_GE(frames, 4);
  EXPECT_EQ(outcome.ended, "stopped");
  EXPECT_TRUE(stop_came) << "no stop came";
}

// Text keeps coming faster than one spare keycode can type it: once what waits would pass the
// queue's bound, the session ends with an error that says so instead of losing any of it.
TEST_F(SessionTask, TextBeyondWhatCanWaitToBeTypedEndsTheSession) {
  testing::KeyboardEditor keyboard(display_->name());
  keyboard.leave_spare(1);
  std::string text;
  for (int i = 0; i < 64; ++i) text += i % 2 == 0 ? "\u0416" : "\u0436";
  const auto outcome = run_beside(
      [&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
        auto [socket, keys] = co_await open_relay(client, session);
        const protocol::InputEvent typed{protocol::InputEvent::Text{text}};
        for (std::uint64_t seq = 1; seq <= TypingQueue::MOST_PENDING / 64 + 1; ++seq) {
          co_await send_input(socket, keys, seq, typed);
        }
        // The agent leaves; a session that goes on is stopped at the limit (within the run's own).
        const auto limit = std::chrono::steady_clock::now() + 10s;
        try {
          while (co_await next_before(socket, limit)) {
          }
          const json stop = {{"type", "stop"}, {"seq", 0}, {"payload", json::object()}};
          co_await client_core::send_session_message(socket, stop);
        } catch (const Error&) {
          // The socket closed.
        }
      },
      true);
  EXPECT_EQ(outcome.ended,
            "remote text arrives faster than it can be typed: more than 32768 characters would wait to be typed");
}

// The operator holds the middle button down and keeps pressing it again. The local user, at the
// device's own mouse and keyboard, clicks the indicator twice (the first click may go to the
// grab that the held button made), keeps a hand on the keyboard while the menu opens, and
// chooses Stop: the session ends (while the operator's presses won, the user never got there).
TEST_F(SessionTask, TheLocalUserReachesStopWhileTheOperatorHoldsAButton) {
  using Clock = std::chrono::steady_clock;
  test_support::X11Probe server(display_->name());
  const std::string display_name = display_->name();
  bool user_reached_stop = false;
  const auto outcome = run_beside(
      [&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
        auto [socket, keys] = co_await open_relay(client, session);
        const protocol::InputEvent press{protocol::InputEvent::PointerButton{protocol::MouseButton::Middle, true}};
        std::uint64_t seq = 1;
        const protocol::InputEvent to_the_middle{protocol::InputEvent::PointerMove{32768, 32768}};
        co_await send_input(socket, keys, seq++, to_the_middle);
        co_await send_input(socket, keys, seq++, press);
        auto user = std::async(std::launch::async, [&server, &display_name]() -> std::optional<Clock::time_point> {
          if (!test_support::wait_until([&] { return server.buttons_down() == std::vector<int>{2}; })) {
            return std::nullopt;
          }
          const std::string icon = platform::testing::run_tool("xdotool search --classname lumanor-session");
          platform::testing::run_tool("xdotool mousemove --window " + icon + " 8 8");
          test_support::LocalUser user(display_name);
          const auto first_click = Clock::now();
          user.click(1);
          std::this_thread::sleep_for(200ms);
          user.click(1);
          const std::string find_menu =
              std::string("xdotool search --onlyvisible --class ") + program_invocation_short_name;
          const bool menu_shown = test_support::wait_until([&] {
            user.type_keysym(XK_Shift_L);
            return !platform::testing::run_tool(find_menu).empty();
          });
          if (!menu_shown) return std::nullopt;
          user.type_keysym(XK_Down);
          user.type_keysym(XK_Return);
          return first_click;
        });
        asio::steady_timer again(co_await asio::this_coro::executor, 100ms);
        asio::steady_timer give_up(co_await asio::this_coro::executor, test_support::HANG_LIMIT);
        for (;;) {
          auto ready =
              co_await client_core::select(socket, client_core::TimerSource(again), client_core::TimerSource(give_up));
          if (ready.index() == 2) break;
          if (ready.index() == 1) {
            co_await send_input(socket, keys, seq++, press);
            again.expires_after(100ms);
            continue;
          }
          if (client_core::message_type(std::get<0>(ready)) != "stop") continue;
          user_reached_stop = user.get().has_value();
          break;
        }
      },
      true);
  EXPECT_EQ(outcome.ended, "stopped");
  EXPECT_TRUE(user_reached_stop) << "the user never reached Stop; the agent said: " << outcome.err;
  EXPECT_NE(outcome.err.find("remote_input_discarded=local_user_active\n"), std::string::npos) << outcome.err;
  EXPECT_EQ(server.buttons_down(), std::vector<int>{});
}

// What `work` beside the session comes to, awaited without holding up the session, which runs
// on the same thread.
template <class T>
asio::awaitable<T> beside(std::future<T> work) {
  asio::steady_timer look(co_await asio::this_coro::executor);
  while (work.wait_for(0s) != std::future_status::ready) {
    look.expires_after(20ms);
    co_await look.async_wait(asio::use_awaitable);
  }
  co_return work.get();
}

// The local user opened the indicator's menu and takes their time over it. The operator's
// Escape and click would close it under the user's hand, so they wait for as long as it is
// open (the menu is opened by a plain XTEST click here, which is no local user's, so nothing
// else pauses the operator); the user then chooses Stop from the keyboard.
TEST_F(SessionTask, TheOperatorCannotCloseTheIndicatorsMenu) {
  test_support::X11Probe server(display_->name());
  const std::string display_name = display_->name();
  const std::string find_menu = std::string("xdotool search --onlyvisible --class ") + program_invocation_short_name;
  const auto menu_shown = [find_menu] { return !platform::testing::run_tool(find_menu).empty(); };
  std::optional<json> told;
  const auto outcome = run_beside(
      [&](const client_core::ApiClient& client, PlaneSession session) -> asio::awaitable<void> {
        auto [socket, keys] = co_await open_relay(client, session);
        const bool opened = co_await beside(std::async(std::launch::async, [&] {
          const std::string icon = platform::testing::run_tool("xdotool search --classname lumanor-session");
          platform::testing::run_tool("xdotool mousemove --window " + icon + " 8 8 click 1");
          return test_support::wait_until(menu_shown);
        }));
        EXPECT_TRUE(opened);
        std::uint64_t seq = 1;
        using E = protocol::InputEvent;
        for (const E& event : {E{E::Key{0x1B, true}}, E{E::Key{0x1B, false}}, E{E::PointerMove{32768, 32768}},
                               E{E::PointerButton{protocol::MouseButton::Left, true}},
                               E{E::PointerButton{protocol::MouseButton::Left, false}}}) {
          co_await send_input(socket, keys, seq++, event);
        }
        // Were the operator's input let through, the menu would be gone at once.
        const bool closed = co_await beside(std::async(
            std::launch::async, [&] { return test_support::wait_until([&] { return !menu_shown(); }, 2s); }));
        EXPECT_FALSE(closed);
        const bool chose_stop = co_await beside(std::async(std::launch::async, [&] {
          test_support::LocalUser user(display_name);
          user.type_keysym(XK_Down);
          user.type_keysym(XK_Return);
          return test_support::wait_until([&] { return !menu_shown(); });
        }));
        EXPECT_TRUE(chose_stop);
        if (chose_stop) told = co_await next_of(socket, "stop");
      },
      true);
  EXPECT_EQ(outcome.ended, "stopped");
  EXPECT_TRUE(told);
  EXPECT_NE(outcome.err.find("remote_input_discarded=local_user_active\n"), std::string::npos) << outcome.err;
  EXPECT_EQ(server.buttons_down(), std::vector<int>{});
  EXPECT_EQ(server.keys_down(), std::vector<int>{});
}

// A data channel that refuses the agent's frames: the controller's offer reaches the agent
// with a message limit below a frame's size (dropped on its way and sent on rewritten). The
// first frame fails, the session moves to the relay with the unchanged counter, and the relay
// frames that follow open with the same key, their sealed sequence past the dropped frame's.
TEST_F(SessionTask, AFrameTheDataChannelRefusesMovesTheSessionToTheRelay) {
  const auto outcome = run_beside([&](const client_core::ApiClient& client,
                                      PlaneSession session) -> asio::awaitable<void> {
    plane_->test_post("faults/forwarding",
                      {{"kinds", {"webrtc.offer"}}, {"to", "agent"}, {"session_id", session.id}, {"times", 1}});
    auto socket = co_await join(client, session.controller_ticket);
    const json agent_key = co_await next_of(socket, "key");
    ControllerKey key;
    co_await client_core::send_session_message(socket, key.signal());
    auto keys = key.session_keys(agent_key, session.id);
    auto pass_offer_on_narrowed = [&]() -> asio::awaitable<void> {
      asio::steady_timer retry(co_await asio::this_coro::executor);
      for (;;) {
        for (const auto& event : plane_->test_get("logs/socket_events")) {
          if (event.value("session_id", "") != session.id || event.value("action", "") != "dropped") continue;
          std::string narrowed = event["text"].get<std::string>();
          const std::string attribute = "a=max-message-size:";
          for (auto at = narrowed.find(attribute); at != std::string::npos; at = narrowed.find(attribute, at + 1)) {
            const auto digits = at + attribute.size();
            narrowed.replace(digits, narrowed.find_first_not_of("0123456789", digits) - digits, "256");
          }
          EXPECT_TRUE(inject(session, "agent", json::array({{{"type", "text"}, {"data", narrowed}}})));
          co_return;
        }
        retry.expires_after(50ms);
        co_await retry.async_wait(asio::use_awaitable);
      }
    };
    auto negotiated =
        co_await (client_core::negotiate_transport(socket, client_core::NegotiationRole::Offerer, session.turn,
                                                   client_core::TRANSPORT_NEGOTIATION_DEADLINE,
                                                   client_core::testing::loopback_options()) &&
                  pass_offer_on_narrowed());
    auto& webrtc = std::get<client_core::WebRtc>(std::get<client_core::SessionTransport>(negotiated));
    const json agent_fallback = co_await next_of(socket, "transport.fallback");
    EXPECT_EQ(agent_fallback["seq"], 1);
    EXPECT_EQ(agent_fallback["payload"]["reason"], "local WebRTC data channel became unavailable");
    const json first_relayed = co_await next_of(socket, "frame");
    expect_test_pattern(keys.frame, first_relayed, 1);
    EXPECT_EQ(protocol::encrypted_frame_from_json(client_core::frame_envelope(first_relayed)).value().header.sequence,
              1u);
    client_core::close_transport(webrtc);
    const json stop = {{"type", "stop"}, {"seq", 3}, {"payload", json::object()}};
    co_await client_core::send_session_message(socket, stop);
  });
  EXPECT_EQ(outcome.ended, "stopped");
  EXPECT_NE(outcome.out.find("session_transport=WebRTC ICE (direct or TURN)\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.err.find("local_webrtc_send_error=WebRTC data-channel send failed: a message of "),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find(" exceeds the peer's limit of 256 bytes\n"
                             "transport_switched=encrypted_websocket_relay reason=local WebRTC data channel became "
                             "unavailable\n"),
            std::string::npos)
      << outcome.err;
}

}  // namespace
}  // namespace lumanor::agent
