// A WebRTC peer connection that carries data channels only: ICE (STUN and TURN) over UDP, DTLS 1.2
// with a fresh self-signed ECDSA P-256 certificate checked against the peer's SDP fingerprint,
// and SCTP with the data channel establishment protocol. Descriptions are exchanged whole, with
// every gathered candidate inside (no trickle).
//
// Ownership: the caller owns the PeerConnection; destroying it aborts the association and ends the
// events of every channel at once, and stops the stack's thread once its TURN allocations are
// released. Data channels may outlive it.
//
// Threads: the stack runs on a thread of its own per connection (plus one shared SCTP timer
// thread). Every member may be called from any thread but not concurrently with the destructor;
// completions of next_event() are posted to the executor of the awaiting coroutine, so events
// reach the caller on its own runtime and the stack never waits for the caller.
//
// Call order, offerer: create_data_channel(), set_local_description(), wait for
// IceGatheringComplete, send local_description(), set_remote_description(answer).
// Answerer: set_remote_description(offer), set_local_description(), wait for
// IceGatheringComplete, send local_description(); the offerer's channel arrives as
// RemoteDataChannel. The answerer gathers from its construction on, while the offerer gathers,
// so its IceGatheringComplete may come before the offer; it stays queued until taken.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "lumanor/datachannel/data_channel.h"
#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {

enum class Role { offerer, answerer };

// Relay-only is for tests that prove the TURN path; the programs keep `all`.
enum class TransportPolicy { all, relay_only };

// One ICE server entry: "stun:", "turn:" and "turns:" URLs with an optional "?transport=".
struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
};

inline constexpr std::size_t default_max_message_size = 1024 * 1024;
inline constexpr std::size_t default_sctp_receive_buffer = 2 * 1024 * 1024;

struct PeerConnectionConfig {
  Role role = Role::offerer;
  std::optional<IceServer> ice_server;
  // Advertised as "a=max-message-size"; a longer incoming message fails its channel.
  std::size_t max_message_size = default_max_message_size;
  std::size_t sctp_receive_buffer = default_sctp_receive_buffer;
  TransportPolicy transport_policy = TransportPolicy::all;
  // Addresses to gather host candidates on; empty means every interface except loopback.
  // Tests set {"127.0.0.1"} so that no packet leaves the machine.
  std::vector<std::string> local_addresses;
};

struct SessionDescription {
  std::string type;  // "offer" or "answer"
  std::string sdp;
};

struct SelectedPairStats {
  std::string local_candidate_type;   // "host", "srflx", "prflx" or "relay"
  std::string remote_candidate_type;  // likewise
  std::string protocol;               // "udp" or "tcp"
  std::optional<double> rtt_seconds;  // SCTP's smoothed round-trip time, once measured
};

// The connection's statistics as of now, in the shape of a WebRTC statistics report: the
// transport entry's selected pair id, candidate-pair entries naming their candidates, and the
// candidate entries. ICE here exposes its selected pair only, so a report holds that pair
// (nominated) and its two candidates, or nothing before ICE selected one.
struct CandidateStats {
  std::string id;
  std::string type;      // "host", "srflx", "prflx" or "relay"
  std::string protocol;  // "udp" or "tcp"
};
struct CandidatePairStats {
  std::string id;
  std::string local_candidate_id;
  std::string remote_candidate_id;
  bool nominated = false;
  std::optional<double> current_rtt_seconds;  // SCTP's smoothed round-trip time, once measured
};
struct StatsReport {
  std::string selected_candidate_pair_id;  // empty before ICE selected a pair
  std::vector<CandidatePairStats> candidate_pairs;
  std::vector<CandidateStats> local_candidates;
  std::vector<CandidateStats> remote_candidates;
};

enum class ConnectionState { connected, closed, failed };

struct IceGatheringComplete {};
struct RemoteDataChannel {
  std::shared_ptr<DataChannel> channel;
};
struct ConnectionStateChange {
  ConnectionState state;
  std::string reason;  // why it closed or failed; empty for `connected`
};
using PeerConnectionEvent = std::variant<IceGatheringComplete, RemoteDataChannel, ConnectionStateChange>;

class ConnectionCore;

class PeerConnection {
 public:
  // Throws Error when the configuration is refused or the stack cannot start.
  explicit PeerConnection(const PeerConnectionConfig& config);
  // Returns at once: the TURN allocations are released at the server in the background (one
  // round trip, or about two seconds when it no longer answers), after which the stack's
  // thread and sockets are gone too.
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Offerer only, before set_local_description(). The channel opens once the peer acknowledges it.
  std::shared_ptr<DataChannel> create_data_channel(const std::string& label);

  // Creates the offer (offerer) or the answer (answerer, after set_remote_description()). The
  // offerer's ICE gathering starts here, the answerer's at construction; it ends in one
  // IceGatheringComplete or, when it cannot start, in a failed ConnectionStateChange. Server
  // names are resolved in the background; a server that cannot be used (a name that does not
  // resolve within a few seconds, a "turns:" URL) is left out with a line on standard error and
  // gathering goes on with the rest. Throws Error when called out of order.
  void set_local_description();

  // The local description with every candidate gathered so far; empty before
  // set_local_description().
  std::optional<SessionDescription> local_description() const;

  // Applies the peer's description. Throws Error when it is unreadable or of the wrong type.
  void set_remote_description(const SessionDescription& description);

  // Waits for the next event; cancellable like DataChannel::next_event(). After a closed or
  // failed ConnectionStateChange no further events come.
  boost::asio::awaitable<PeerConnectionEvent> next_event();

  // The selected candidate pair, or nothing before ICE selected one.
  std::optional<SelectedPairStats> selected_pair_stats() const;
  StatsReport stats_report() const;

  // Returns at once and closes so that the peer sees it at once: every open stream is reset
  // (the peer's channels close), the association is shut down, and once that completes (or
  // after half a second) DTLS ends with close_notify and ICE stops answering. Local events end
  // with ChannelClosed and a closed ConnectionStateChange. A remote description applied later
  // is refused. Idempotent, never throws.
  void close();

 private:
  std::shared_ptr<ConnectionCore> core_;
};

}  // namespace lumanor::datachannel
