// `lumanor_agent listen` as a process on a private X server with a real notification area,
// its consent dialogs answered from the keyboard, against the local control plane; the test
// is the operator: a registered, paired controller that asks for sessions, learns the answer
// on its presence socket and plays its end of the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <future>
#include <string>

#include "child_process.h"
#include "controller_end.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/input_sealing.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/x11_probe.h"
#include "plane/plane_client.h"
#include "run_coroutine.h"
#include "session_desktop.h"
#include "test_home.h"

namespace lumanor::agent {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using client_core::testing::run_awaitable;
using e2e::ProcessResult;
using nlohmann::json;

const std::string AGENT = LUMANOR_AGENT_PATH;
const std::string SCREEN_TITLE = "lumanor screen sharing request";
const std::string INPUT_TITLE = "lumanor mouse and keyboard request";
const std::string WAITING = "lumanor agent is visible and waiting. Every session requires local consent.\n";

class Listen : public testing::SessionDesktopTest {
 protected:
  ProcessResult run_agent(std::vector<std::string> args) {
    std::vector<std::string> argv = {AGENT, "--server", plane_->base_url()};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_process(argv, home_.environment(display_->name()));
  }

  // Registers the agent, pairs the test's controller with it; returns the agent's device id.
  std::string pair() {
    home_.accept_terms_locally();
    auto result = run_agent({"register", "--name", "Reception PC"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto agent_id = result.out.substr(10, result.out.size() - 11);
    result = run_agent({"pair-code"});
    const auto code = result.out.substr(13, result.out.find('\n') - 13);
    run_awaitable(client_core::claim_pairing_code(client_, controller_, code));
    return agent_id;
  }

  // Answers the next consent dialog from the keyboard, beside whatever the test does meanwhile.
  std::future<ProcessResult> answer(bool yes, const std::string& title = SCREEN_TITLE) {
    return std::async(std::launch::async, [this, yes, title] {
      return e2e::run_process({LUMANOR_ANSWER_DIALOG_PATH, title, yes ? "yes" : "no"},
                              home_.environment(display_->name()));
    });
  }

  std::vector<std::string> listen_argv() const {
    return {AGENT, "--server", plane_->base_url(), "--synthetic-capture", "listen"};
  }

  // Asks the listening agent for a session with input, answers both dialogs yes, and has the
  // operator hold Delete and the left and middle buttons, as the X server shows; then `then`
  // with the operator's socket. Returns the session id.
  std::string hold_in_session(const std::string& agent_id,
                              const std::function<asio::awaitable<void>(client_core::SessionSocket&)>& then);

  e2e::TestHome home_;
  test_support::X11Probe server_{display_->name()};
  client_core::ApiClient client_{plane_->base_url()};
  client_core::DeviceRecord controller_ = client_core::testing::registered_device(client_, "Operator Desk");
};

// The next presence event about `session_id`.
asio::awaitable<client_core::PresenceEvent> event_for(client_core::PresenceSocket& presence,
                                                      const std::string& session_id) {
  for (;;) {
    auto event = co_await client_core::receive(presence);
    if (event.fields["session_id"] == session_id) co_return event;
  }
}

// The controller's end of an accepted session: keys, the relay, then the controller's stop.
asio::awaitable<void> play_session(const client_core::ApiClient& client, const std::string& ticket) {
  auto socket = co_await client_core::connect_session_socket(client, ticket);
  co_await client_core::wait_for_peer_ready(socket);
  auto secret = protocol::new_x25519_secret();
  const json key = client_core::signal_message(
      0, "key", json{{"public_key", protocol::base64url_encode(protocol::x25519_public_key(secret))}});
  co_await client_core::send_session_message(socket, key);
  const json fallback = client_core::signal_message(
      2, "transport.fallback", json{{"reason", "operator's choice"}, {"transport", client_core::FALLBACK_TRANSPORT}});
  co_await client_core::send_session_message(socket, fallback);
  for (;;) {
    const json message = co_await client_core::next_session_message(socket);
    if (client_core::is_fallback_signal(message)) break;
  }
  const json stop = {{"type", "stop"}, {"seq", 3}, {"payload", json::object()}};
  co_await client_core::send_session_message(socket, stop);
}

// The controller's side of a joined session socket up to streaming: the peer, the keys, and the
// relay chosen by the controller's fallback signal and confirmed by the agent's.
asio::awaitable<protocol::SessionKeys> keys_over_the_relay(client_core::SessionSocket& socket,
                                                           const std::string& session_id) {
  co_await client_core::wait_for_peer_ready(socket);
  const json agent_key = co_await testing::next_of(socket, "key");
  testing::ControllerKey key;
  co_await client_core::send_session_message(socket, key.signal());
  auto keys = key.session_keys(agent_key, session_id);
  const json fallback = client_core::signal_message(
      2, "transport.fallback", json{{"reason", "operator's choice"}, {"transport", client_core::FALLBACK_TRANSPORT}});
  co_await client_core::send_session_message(socket, fallback);
  co_await testing::next_of(socket, "transport.fallback");
  co_return keys;
}

std::string Listen::hold_in_session(const std::string& agent_id,
                                    const std::function<asio::awaitable<void>(client_core::SessionSocket&)>& then) {
  std::string session_id;
  run_awaitable([&]() -> asio::awaitable<void> {
    auto presence = co_await client_core::connect_presence(client_, controller_);
    session_id = (co_await client_core::create_session(client_, controller_, agent_id, true)).session_id;
    EXPECT_EQ(answer(true).get().status, 0);
    auto input = answer(true, INPUT_TITLE);
    auto accepted = co_await event_for(presence, session_id);
    EXPECT_EQ(input.get().status, 0);
    auto socket = co_await client_core::connect_session_socket(client_, accepted.fields["ticket"].get<std::string>());
    auto keys = co_await keys_over_the_relay(socket, session_id);
    std::uint64_t seq = 1;
    for (const auto& event :
         {protocol::InputEvent{protocol::InputEvent::Key{0x2E, true}},
          protocol::InputEvent{protocol::InputEvent::PointerButton{protocol::MouseButton::Left, true}},
          protocol::InputEvent{protocol::InputEvent::PointerButton{protocol::MouseButton::Middle, true}}}) {
      const json message = client_core::relay_input_message(seq++, protocol::seal_input(keys, event).value());
      co_await client_core::send_session_message(socket, message);
    }
    EXPECT_TRUE(test_support::wait_until([&] { return server_.buttons_down() == std::vector<int>{1, 2}; }));
    EXPECT_EQ(server_.keys_down().size(), 1u);
    co_await then(socket);
  }());
  return session_id;
}

// Two requests waiting at one poll: the first is let through and runs until the controller
// stops it, the second is offered only afterwards and refused; the agent ends each session it
// ran at the control plane and keeps listening.
TEST_F(Listen, TwoRequestsOneRunUntilTheControllersStopOneRefused) {
  const auto agent_id = pair();
  e2e::ChildProcess agent({AGENT, "--server", plane_->base_url(), "--synthetic-capture", "listen"},
                          home_.environment(display_->name()));
  std::string first, second;
  client_core::testing::run_awaitable([&]() -> asio::awaitable<void> {
    auto presence = co_await client_core::connect_presence(client_, controller_);
    first = (co_await client_core::create_session(client_, controller_, agent_id, false)).session_id;
    second = (co_await client_core::create_session(client_, controller_, agent_id, false)).session_id;
    auto yes = answer(true);
    auto accepted = co_await event_for(presence, first);
    EXPECT_EQ(yes.get().status, 0);
    EXPECT_EQ(accepted.type, "session.accepted");
    co_await play_session(client_, accepted.fields["ticket"].get<std::string>());
    auto no = answer(false);
    const auto rejected = co_await event_for(presence, second);
    EXPECT_EQ(no.get().status, 0);
    EXPECT_EQ(rejected.type, "session.rejected");
  }());
  (void)agent.wait_for_output("session_rejected=" + second + "\n", test_support::HANG_LIMIT);
  const auto result = agent.wait(3s);
  EXPECT_TRUE(result.timed_out) << "listen never ends by itself";
  EXPECT_EQ(result.out, WAITING + "ACTIVE SESSION " + first + ". SCREEN ONLY indicator is ON. Use Stop to end.\n" +
                            "session_transport=encrypted WebSocket relay fallback\n" +
                            "session_route=relay protocol=unknown\n" + "session_stopped=" + first + "\n" +
                            "session_rejected=" + second + "\n");
  // Neither the dialogs nor the indicator leave GTK's bookkeeping in a state it complains of.
  EXPECT_EQ(result.err.find("CRITICAL"), std::string::npos) << result.err;
  const auto ends = plane_->test_get("logs/end_calls");
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.back()["session_id"], first);
  EXPECT_EQ(ends.back()["role"], "agent");
  const auto reports = plane_->test_get("logs/route_reports");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back()["report"]["route"], "relay");
}

// A session that fails is reported on standard error and ended at the plane, and the loop
// goes on: a refused ticket, and an accept reply about another session than the one the user
// let through (which then does not run at all).
TEST_F(Listen, FailedSessionsAreReportedAndEnded) {
  const auto agent_id = pair();
  const json other_session = {{"session_id", "00000000-0000-4000-8000-000000000001"},
                              {"state", "accepted"},
                              {"ticket", "t"},
                              {"expires_in_seconds", 60},
                              {"turn",
                               {{"username", "u"},
                                {"credential", "c"},
                                {"realm", "r"},
                                {"urls", json::array({"turn:127.0.0.1:9"})},
                                {"expires_at", "2030-01-01T00:00:00Z"}}}};
  struct Case {
    std::string fault;
    json details;
    std::string error;
  };
  for (const auto& c : {Case{"socket",
                             {{"socket", "session"}, {"mode", "401"}, {"times", 1}},
                             "The WebSocket handshake was declined by the remote peer: HTTP status 401"},
                        Case{"http",
                             {{"endpoint", "accept_session"},
                              {"status", 200},
                              {"body", other_session.dump()},
                              {"content_type", "application/json"},
                              {"process", true},
                              {"times", 1}},
                             "accept reply names another session"}}) {
    plane_->test_post("faults/" + c.fault, c.details);
    e2e::ChildProcess agent({AGENT, "--server", plane_->base_url(), "listen"}, home_.environment(display_->name()));
    const std::string session_id =
        run_awaitable(client_core::create_session(client_, controller_, agent_id, false)).session_id;
    EXPECT_EQ(answer(true).get().status, 0);
    // The loop goes on: the next request is offered too.
    const std::string next =
        run_awaitable(client_core::create_session(client_, controller_, agent_id, false)).session_id;
    EXPECT_EQ(answer(false).get().status, 0);
    (void)agent.wait_for_output("session_rejected=" + next + "\n", test_support::HANG_LIMIT);
    const auto result = agent.wait(3s);
    EXPECT_NE(result.err.find("session_error=" + session_id + " error=" + c.error + "\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("session_rejected=" + next + "\n"), std::string::npos) << result.out;
    const auto ends = plane_->test_get("logs/end_calls");
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back()["session_id"], session_id);
  }
}

// Input requested and let through by the local user, but the control plane's accept grants
// the screen alone: the session runs screen only. Choosing a monitor still works; pointer
// input is discarded.
TEST_F(Listen, InputGrantedLocallyButNotByThePlaneRunsScreenOnly) {
  const auto agent_id = pair();
  e2e::ChildProcess agent({AGENT, "--server", plane_->base_url(), "--synthetic-capture", "listen"},
                          home_.environment(display_->name()));
  std::string session_id;
  run_awaitable([&]() -> asio::awaitable<void> {
    auto presence = co_await client_core::connect_presence(client_, controller_);
    session_id = (co_await client_core::create_session(client_, controller_, agent_id, true)).session_id;
    plane_->test_post("sessions/grant-limit",
                      {{"session_id", session_id}, {"granted_permissions", json::array({"screen_view"})}});
    EXPECT_EQ(answer(true).get().status, 0);
    auto input = answer(true, INPUT_TITLE);
    auto accepted = co_await event_for(presence, session_id);
    EXPECT_EQ(input.get().status, 0);
    EXPECT_EQ(accepted.fields["granted_permissions"], json::array({"screen_view"}));

    auto socket = co_await client_core::connect_session_socket(client_, accepted.fields["ticket"].get<std::string>());
    auto keys = co_await keys_over_the_relay(socket, session_id);
    std::uint64_t seq = 1;
    for (const auto& event : {protocol::InputEvent{protocol::InputEvent::SelectMonitor{0}},
                              protocol::InputEvent{protocol::InputEvent::PointerMove{100, 100}}}) {
      const json message = client_core::relay_input_message(seq++, protocol::seal_input(keys, event).value());
      co_await client_core::send_session_message(socket, message);
    }
    // A stop is taken before messages that wait beside it, so it is sent once the input was read.
    EXPECT_TRUE(
        agent.wait_for_error_output("remote_input_discarded=permission_not_granted\n", test_support::HANG_LIMIT))
        << agent.err();
    const json stop = {{"type", "stop"}, {"seq", seq}, {"payload", json::object()}};
    co_await client_core::send_session_message(socket, stop);
  }());
  (void)agent.wait_for_output("session_stopped=" + session_id + "\n", test_support::HANG_LIMIT);
  const auto result = agent.wait(3s);
  EXPECT_NE(result.out.find("ACTIVE SESSION " + session_id + ". SCREEN ONLY indicator is ON. Use Stop to end.\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("selected_monitor=0\nsession_stopped=" + session_id + "\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("remote_input_discarded=permission_not_granted\n"), std::string::npos) << result.err;
}

// The controller's own words in a session's error reach the agent's terminal only as printable
// text of bounded length: here a reader's message that quotes a hostile sequence number, a terminal
// escape introducer (U+009B) and 100,000 characters more.
TEST_F(Listen, PeerTextInASessionErrorIsPrintedHarmless) {
  const auto agent_id = pair();
  e2e::ChildProcess agent({AGENT, "--server", plane_->base_url(), "--synthetic-capture", "listen"},
                          home_.environment(display_->name()));
  std::string session_id;
  run_awaitable([&]() -> asio::awaitable<void> {
    auto presence = co_await client_core::connect_presence(client_, controller_);
    session_id = (co_await client_core::create_session(client_, controller_, agent_id, false)).session_id;
    EXPECT_EQ(answer(true).get().status, 0);
    auto accepted = co_await event_for(presence, session_id);
    auto socket = co_await client_core::connect_session_socket(client_, accepted.fields["ticket"].get<std::string>());
    auto keys = co_await keys_over_the_relay(socket, session_id);
    const auto event = protocol::InputEvent{protocol::InputEvent::PointerMove{1, 1}};
    json message = client_core::relay_input_message(1, protocol::seal_input(keys, event).value());
    message["payload"]["envelope"]["header"]["sequence"] = "\u009B2J" + std::string(100'000, 'x');
    co_await client_core::send_session_message(socket, message);
    // The socket stays until the agent has read the message: once it closes, the plane may close
    // the agent's side before the message is through.
    (void)agent.wait_for_error_output("session_error=" + session_id + " error=", test_support::HANG_LIMIT);
  }());
  // The rest of the line comes in the same write, read while the agent is given time to end.
  const auto result = agent.wait(3s);
  const auto line_start = result.err.find("session_error=" + session_id + " error=");
  ASSERT_NE(line_start, std::string::npos) << result.err.substr(0, 2000);
  const auto line = result.err.substr(line_start, result.err.find('\n', line_start) - line_start);
  EXPECT_EQ(line.find("\u009B"), std::string::npos);
  EXPECT_NE(line.find("\uFFFD2J"), std::string::npos) << line.substr(0, 200);
  EXPECT_LE(line.size(), 4096 + 200);
  EXPECT_TRUE(line.ends_with("\u2026")) << line.substr(line.size() - std::min<std::size_t>(line.size(), 100));
}

// A termination signal during a session where the operator holds a key and a button stops the
// session as the indicator's Stop does: "stop" to the controller, everything let go on the X
// server, the session ended at the control plane, then the agent ends with the status a shell
// expects for that signal. Ctrl+\\ (SIGQUIT) in the agent's terminal is such a request too.
TEST_F(Listen, ATerminationSignalStopsTheSessionInOrderThenEndsTheAgent) {
  const auto agent_id = pair();
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    e2e::ChildProcess agent(listen_argv(), home_.environment(display_->name()));
    std::optional<json> told;
    const auto session_id = hold_in_session(agent_id, [&](client_core::SessionSocket& socket) -> asio::awaitable<void> {
      agent.signal(signal_number);
      told = co_await testing::next_of(socket, "stop");
    });
    const auto result = agent.wait(test_support::HANG_LIMIT);
    EXPECT_EQ(result.status, 128 + signal_number) << result.err;
    EXPECT_TRUE(told);
    EXPECT_TRUE(result.out.ends_with("session_stopped=" + session_id + "\n")) << result.out;
    EXPECT_EQ(server_.keys_down(), std::vector<int>{});
    EXPECT_EQ(server_.buttons_down(), std::vector<int>{});
    const auto ends = plane_->test_get("logs/end_calls");
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back()["session_id"], session_id);
  }
}

// An agent that cannot let go itself (SIGKILL, a crash) still leaves nothing pressed: what its
// operator held is let go from outside the process within a second. The limit here only ends a
// hang.
TEST_F(Listen, NothingTheOperatorHeldOutlivesAKilledAgent) {
  const auto agent_id = pair();
  e2e::ChildProcess agent(listen_argv(), home_.environment(display_->name()));
  hold_in_session(agent_id, [&](client_core::SessionSocket&) -> asio::awaitable<void> {
    agent.signal(SIGKILL);
    co_return;
  });
  EXPECT_EQ(agent.wait(10s).status, -1);  // killed
  EXPECT_TRUE(test_support::wait_until([&] { return server_.keys_down().empty() && server_.buttons_down().empty(); }));
}

// Whatever synthetic input still holds when the agent starts (an agent of an older make killed
// mid-session, any XTEST client) is let go before it waits for sessions.
TEST_F(Listen, AKeyOrButtonLeftDownIsLetGoAtStart) {
  pair();
  server_.button(2, true);
  ASSERT_EQ(server_.buttons_down(), std::vector<int>{2});
  e2e::ChildProcess agent(listen_argv(), home_.environment(display_->name()));
  ASSERT_TRUE(agent.wait_for_output(WAITING, 30s));
  EXPECT_EQ(server_.buttons_down(), std::vector<int>{});
}

TEST_F(Listen, UnregisteredIdentityFailsBeforeTheStartLine) {
  home_.accept_terms_locally();
  const auto result = run_agent({"listen"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: device is not registered\n");
}

}  // namespace
}  // namespace lumanor::agent
