#pragma once
// A negotiated WebRTC route of one session: the peer connection, its open data channel and the
// receiving end of the channel's incoming queue (filled by the channel's pump).
//
// Ownership: the session task owns it alone; dropping it drops the peer connection, which
// ends the channel, its pump and its queue, without telling the peer in order (close() does).
// Threads: every call on the executor the negotiation ran on. Move-only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/webrtc/incoming_queue.h"
#include "lumanor/client_core/webrtc/webrtc_stats.h"

namespace lumanor::client_core {

// The candidate pair the connection uses, as the stack reports it.
struct WebRtcPairStats {
  std::string local_candidate_type;   // "host", "srflx", "prflx" or "relay"
  std::string remote_candidate_type;  // likewise
  std::string protocol;               // "udp" or "tcp"
  std::optional<double> rtt_seconds;  // round-trip time, once measured
};

class WebRtcConnection {
 public:
  // The stack's objects; defined where the stack is known.
  struct Parts;

  // Empty, like a moved-from connection: only assigned to or dropped. (Asio's co_spawn, which
  // `||` and `&&` use, needs a result it can build without a value.)
  WebRtcConnection();
  WebRtcConnection(std::unique_ptr<Parts> parts, IncomingQueue incoming);
  WebRtcConnection(WebRtcConnection&&) noexcept;
  WebRtcConnection& operator=(WebRtcConnection&&) noexcept;
  ~WebRtcConnection();

  // The peer's texts, in order; a source for `select`.
  IncomingQueue& incoming() { return incoming_; }

  // Sends one text message and returns once the stack has taken it. Throws Error with the
  // stack's own text when the channel is not open or refuses the message (longer than the peer
  // accepts); nothing is sent then. Sends go one at a time.
  boost::asio::awaitable<void> send_text(std::string text);

  // Bytes handed to send_text that the stack has not yet passed on: while a send waits for
  // room, its fall is the channel's progress.
  std::size_t buffered_amount() const;

  // The pair ICE selected, or nothing before one was selected.
  std::optional<WebRtcPairStats> selected_pair_stats() const;

  // The stack's statistics as of now; waits only for the stack's thread to answer.
  WebRtcStatsReport stats_report() const;

  // Closes the data channel, then the peer connection; the peer sees both close. Idempotent;
  // never fails.
  void close();

 private:
  std::unique_ptr<Parts> parts_;
  IncomingQueue incoming_;
};

}  // namespace lumanor::client_core
