#pragma once
// The working parts of one session stream (session_stream.h), one object per session on the
// session task's executor. Its steps live in three files by what they do: stream_setup.cpp
// (joining, keys, transport, route), stream_passes.cpp (the passes, the switch, the end) and
// stream_sends.cpp (every send and the rules that bound it).
//
// Every step that the stop or the peer's "stop" ends sets `ending_` and returns; the caller
// checks it and goes straight to end(). Errors are thrown.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/session/session_stream.h"
#include "lumanor/client_core/sockets/session_socket.h"

namespace lumanor::client_core::session {

class Stream final : public SessionStream {
 public:
  Stream(const ApiClient& client, const DeviceRecord& record, const SessionTicket& ticket, StopSignal& stop,
         SessionRole& role, SessionObserver& observer, const SessionStreamOptions& options,
         const boost::asio::any_io_executor& executor);

  boost::asio::awaitable<SessionEnd> run();

  boost::asio::awaitable<bool> send(const nlohmann::json& message) override;
  bool on_data_channel() const override;

 private:
  enum class Ending { Here, ByPeer };

  // The data channel while it carries the session.
  WebRtc* webrtc();

  // stream_setup.cpp
  boost::asio::awaitable<SessionEnd> steps();
  boost::asio::awaitable<void> join();
  boost::asio::awaitable<void> agree_keys();
  boost::asio::awaitable<std::optional<nlohmann::json>> next_before(boost::asio::steady_timer& deadline,
                                                                    std::string_view awaited);
  boost::asio::awaitable<void> settle_transport();
  boost::asio::awaitable<void> report_route();

  // stream_passes.cpp
  boost::asio::awaitable<void> stream();
  boost::asio::awaitable<void> pass();
  void arm_clock();
  boost::asio::awaitable<void> on_socket_message(const nlohmann::json& message);
  boost::asio::awaitable<void> on_data_channel_message(WebRtc::result_type received);
  boost::asio::awaitable<void> on_clock();
  boost::asio::awaitable<void> data_channel_failed(Error error);
  boost::asio::awaitable<std::optional<Ending>> stop_after_close();
  boost::asio::awaitable<void> switch_to_relay(std::string reason);
  boost::asio::awaitable<SessionEnd> end();

  // stream_sends.cpp
  boost::asio::awaitable<bool> send_on_socket(const nlohmann::json& message);
  boost::asio::awaitable<bool> send_on_data_channel(WebRtc& webrtc, const nlohmann::json& message);
  boost::asio::awaitable<void> send_due_keepalive();
  boost::asio::awaitable<void> announce_stop();
  // After a failed send: whether the peer's "stop" already waits on the socket (the peer
  // stopped, then left). Takes and drops what waits before it.
  bool peer_stopped_meanwhile();

  const ApiClient& client_;
  const DeviceRecord& record_;
  const SessionTicket& ticket_;
  StopSignal& stop_;
  SessionRole& role_;
  SessionObserver& observer_;
  const SessionStreamOptions& options_;
  boost::asio::any_io_executor executor_;

  std::optional<SessionSocket> socket_;
  std::optional<SessionTransport> transport_;
  std::optional<Ending> ending_;
  std::optional<std::string> switch_reason_;     // set during a pass, taken at its end
  boost::asio::steady_timer clock_;              // the end of one pass's wait
  std::optional<SessionClock::time_point> due_;  // the role's, for this pass
  std::uint64_t keepalive_sequence_ = FIRST_KEEPALIVE_SEQUENCE;
  SessionClock::time_point keepalive_due_;
};

}  // namespace lumanor::client_core::session
