#pragma once
// One session between the agent and a controller, from the accepted ticket to a stop: the one
// session loop of every side (the agent, the command line, the desktop).
//
// The stream owns the session socket and the transport (the WebRTC data channel, or the
// encrypted relay through the socket) with the one-way switch between them. It joins the
// socket, waits for the peer and its key, derives the session keys, negotiates the transport,
// reports the route, and then runs passes until either side stops:
//   1. the session's stop, once requested, ends the session;
//   2. a keepalive when one is due (controllers);
//   3. the role's per-pass hook (the desktop forwards the operator's input here);
//   4. one wait on the stop, the socket, the data channel while it is used, a clock (the
//      tick, or the role's due time, whichever is earlier) and the role's own source; a ready
//      stop is taken first;
//   5. what came: the peer's "stop" on the socket ends the session; its fallback signal, or a
//      data channel that failed (and no "stop" followed it within the stop-after-close
//      grace), moves the session to the relay; the peer's other messages, the due time and
//      the role's source go to the role;
//   6. the switch to the relay, when one was asked for: the data channel closed, the fallback
//      signal sent, the observer told.
// An orderly end sends "stop" when this side stopped (as far as the socket still takes it
// within a second) and closes the data channel; a failed session releases everything as it is.
//
// What a side does with the session is its SessionRole (the agent sends frames and takes
// input, a controller takes frames and sends input); what it tells its user goes to its
// SessionObserver (key=value lines, or the desktop window's events). Where the sides differ on
// purpose, SessionStreamOptions names the difference, chosen at each program's call.
//
// Every send is bounded: a stop ends a pending send, a send that gets nothing out for
// `send_stall` ends the session with an error naming the stall, and a send that fails while
// the peer's "stop" already waits on the socket ends the session in order (the peer stopped,
// then left). Threads: everything runs on the executor of the awaiting coroutine; the role and
// the observer are called there, one call at a time. The stop may be raised from any thread.

#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/session/session_observer.h"
#include "lumanor/client_core/session/session_role.h"
#include "lumanor/client_core/session/session_stream_options.h"
#include "lumanor/client_core/sockets/stop_signal.h"
#include "lumanor/protocol/uuid.h"

namespace lumanor::client_core {

// The reasons of a switch to the relay in the middle of a session.
inline constexpr std::string_view REASON_PEER_REQUESTED_FALLBACK = "peer requested encrypted WebSocket fallback";
inline constexpr std::string_view REASON_LOCAL_CHANNEL_UNAVAILABLE = "local WebRTC data channel became unavailable";

// The accepted session to join. The ticket is the socket's bearer token: never shown.
struct SessionTicket {
  // A constructor, not aggregate initialisation: g++ 12 may build a coroutine local's
  // aggregate elsewhere and copy its bytes, which breaks the strings' inner pointers.
  SessionTicket(std::string session_id, protocol::Uuid uuid, std::string ticket, TurnCredential turn)
      : session_id(std::move(session_id)), uuid(uuid), ticket(std::move(ticket)), turn(std::move(turn)) {}
  // The id as the control plane wrote it, parsed here: a text that is no UUID fails with
  // "invalid session id: expected a UUID", before anything is opened.
  SessionTicket(std::string session_id, std::string ticket, TurnCredential turn);

  std::string session_id;  // as the control plane wrote it; the route report names it
  protocol::Uuid uuid;     // the same, parsed: the key derivation's salt
  std::string ticket;
  TurnCredential turn;
};

enum class SessionEnd { StoppedHere, StoppedByPeer };

// Runs the session to its end. Returns how it ended in order: this side's stop (at any step:
// the socket is then told when it is open), or the peer's "stop" (or, before its key, as
// `peer_stop_before_keys` says). Throws Error for everything else, having sent no "stop":
// the socket's errors ("session socket closed", …), "timed out waiting for the peer to join",
// "timed out waiting for the peer's session key", the key's errors (`key_texts`), the
// derivation's, the negotiation's fallback signal's, those of the role and the observer, of
// the sends ("… stalled …" included), and a failed data channel's where it ends the session.
// `client` (with `record`) posts the route report; everything must outlive the await.
boost::asio::awaitable<SessionEnd> run_session_stream(const ApiClient& client, const DeviceRecord& record,
                                                      const SessionTicket& ticket, StopSignal& stop, SessionRole& role,
                                                      SessionObserver& observer, const SessionStreamOptions& options);

}  // namespace lumanor::client_core
