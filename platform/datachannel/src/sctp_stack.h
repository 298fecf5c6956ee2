// The process-wide usrsctp instance: initialised once, without usrsctp's own network threads (we
// only use its AF_CONN transport, so it opens no sockets of its own), with one timer thread of
// ours driving its timers. Associations register here to receive usrsctp's callbacks.
//
// The timer thread wakes only as often as the associations need: every few milliseconds while
// one has had data in flight (or a handshake or shutdown under way) for the minimum
// retransmission timeout, once when an acknowledgement it may owe falls due, and otherwise
// seldom (heartbeats, which tolerate some lateness). usrsctp's
// clock moves only when its timers are handled, so every call that may start a timer first
// brings the clock up to now (advance_clock): a timer started on a stale clock fires early.
//
// Ownership: a static instance that lives until the process exits.
// Threads: usrsctp calls back from whichever thread drove it (a connection's loop thread, or the
// timer thread). A callback runs only while its endpoint is registered, and unregister() waits
// for callbacks in flight, so an endpoint may be destroyed once unregister() has returned.
#pragma once

#include <cstddef>

struct socket;

namespace lumanor::datachannel {

class SctpEndpoint {
 public:
  // Encrypts and sends one outgoing SCTP packet; must not call into usrsctp.
  virtual void sctp_output(const void* packet, std::size_t size) = 0;
  // The socket became readable or writable; must only schedule work, never block.
  virtual void sctp_ready() = 0;

 protected:
  ~SctpEndpoint() = default;
};

namespace sctp_stack {

// Starts usrsctp on first use. Returns the address under which usrsctp knows the endpoint (the
// AF_CONN address and the upcall argument).
void* register_endpoint(SctpEndpoint& endpoint);
void unregister_endpoint(void* address);

// The usrsctp upcall to install on an endpoint's socket with its address as argument.
void upcall(struct socket* socket, void* address, int flags);

// Runs the timers due by now. Call before any call into usrsctp that may start a timer, holding
// no lock that a usrsctp callback takes (the DTLS mutex).
void advance_clock();

// What the endpoint's timers need since its last call into usrsctp: prompt ticks while
// `in_flight` (unacknowledged data, a handshake or a shutdown under way), and a look once the
// delayed acknowledgement of just received data is due when `acknowledgement_owed`.
void report_timers(void* address, bool in_flight, bool acknowledgement_owed);

}  // namespace sctp_stack
}  // namespace lumanor::datachannel
