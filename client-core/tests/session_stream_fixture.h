#pragma once
// The session stream against a scripted session socket: the peer's side is a fixed script
// ("ready", "peer.ready", its key, then whatever the case needs), this side is the stream with
// a role that records what reaches it and sends what the case asks for.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lumanor/client_core/session/key_signal.h"
#include "lumanor/client_core/session/session_stream.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"
#include "run_coroutine.h"
#include "scripted_websocket_server.h"

namespace lumanor::client_core::testing {

inline constexpr std::string_view SESSION_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The peer's side up to its key (`keyed`), or up to the moment it would send it.
inline std::vector<ScriptedWebSocketServer::Step> joined(bool keyed = true) {
  using Server = ScriptedWebSocketServer;
  std::vector<Server::Step> script = {Server::text(R"({"type":"ready"})"), Server::text(R"({"type":"peer.ready"})")};
  if (keyed) script.push_back(Server::text(key_signal(protocol::new_x25519_secret()).dump()));
  return script;
}

// The peer's side up to the relay: the stream (answering) reads the fallback signal where it
// waits for the offer.
inline std::vector<ScriptedWebSocketServer::Step> joined_on_the_relay() {
  auto script = joined();
  script.push_back(ScriptedWebSocketServer::text(fallback_signal(2, "peer's own").dump()));
  return script;
}

// Records the messages that reach it and how often the passes ended; raises the stop at the
// `stop_at`th message; runs `each_pass` before every wait.
class RecordingRole : public SessionRole {
 public:
  using Pass = std::function<boost::asio::awaitable<void>(SessionStream&)>;
  RecordingRole(StopSignal& stop, std::size_t stop_at = 0, Pass each_pass = {})
      : stop_(stop), stop_at_(stop_at), each_pass_(std::move(each_pass)) {}

  void keys_agreed(protocol::SessionKeys) override {}
  boost::asio::awaitable<void> before_wait(SessionStream& stream) override {
    if (each_pass_) co_await each_pass_(stream);
  }
  boost::asio::awaitable<void> on_message(SessionStream&, const nlohmann::json& message) override {
    received.push_back(message);
    if (received.size() == stop_at_) stop_.request();
    co_return;
  }
  void streaming_ended() override { ++ended; }

  std::vector<nlohmann::json> received;
  int ended = 0;

 protected:
  StopSignal& stop_;

 private:
  std::size_t stop_at_;
  Pass each_pass_;
};

class SessionStreamTest : public ::testing::Test {
 protected:
  SessionStreamTest() : options_(scripted_options()) {}

  // The stream answers: the peer's script offers, or sends its fallback signal instead.
  static SessionStreamOptions scripted_options() {
    SessionStreamOptions options;
    options.negotiation_role = NegotiationRole::Answerer;
    options.stop_sequence = fixed_sequence(9);
    options.fallback_sequence = fixed_sequence(9);
    return options;
  }

  // The stream's end against `server`: "stopped here", "stopped by the peer", or its error.
  std::string run(ScriptedWebSocketServer& server, SessionRole& role) {
    SessionObserver silent;
    return run(server, role, silent);
  }
  std::string run(ScriptedWebSocketServer& server, SessionRole& role, SessionObserver& observer) {
    const ApiClient client(server.base_url());
    // Unregistered: the route report fails before anything is dialled, and the session goes on.
    const DeviceRecord record;
    const SessionTicket ticket(std::string(SESSION_ID), *protocol::parse_uuid(SESSION_ID), "ticket", {});
    return awaited_failure([&]() -> boost::asio::awaitable<void> {
      const auto end = co_await run_session_stream(client, record, ticket, stop_, role, observer, options_);
      throw Error(end == SessionEnd::StoppedHere ? "stopped here" : "stopped by the peer");
    }());
  }

  SessionStreamOptions options_;
  StopSignal stop_;
};

}  // namespace lumanor::client_core::testing
