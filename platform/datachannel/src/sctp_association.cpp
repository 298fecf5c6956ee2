/*
 * Drives one SCTP association over a usrsctp AF_CONN socket. The constructor creates the socket,
 * configures it, binds it and connects it to the remote port. input() feeds received packets into
 * usrsctp, and process() drains the socket: it reassembles messages per stream and turns
 * notifications into callbacks. Each entry point advances the shared sctp_stack clock before
 * calling usrsctp and reports its timer needs afterwards. paused_ stops draining once a message
 * callback refuses a message, and ended_ makes end() report only once and makes later sends and
 * resets do nothing.
 */
#include "sctp_association.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <usrsctp.h>

#include "lumanor/datachannel/error.h"
#include "sctp_packet.h"
#include "sctp_stack.h"

namespace lumanor::datachannel {
namespace {

// SCTP packets must fit one DTLS record inside one ICE datagram on any path (RFC 8831 section 5).
constexpr std::uint32_t path_mtu = 1200;
// Used for both outgoing and incoming stream counts in the INIT.
constexpr std::uint16_t stream_count = 1024;
// One recvv call reads at most this much; a longer message arrives over several calls, and only
// the last carries MSG_EOR.
constexpr std::size_t read_chunk = 64 * 1024;
// Chunk type of an SCTP ABORT, looked for right after the assoc-change notification.
constexpr unsigned char abort_chunk_type = 6;

template <class Value>
void set_option(struct socket* socket, int level, int name, const Value& value, const char* what) {
  // errno is read at once, before building the message can change it.
  if (usrsctp_setsockopt(socket, level, name, &value, sizeof value) != 0) {
    throw Error(std::string("could not set SCTP option ") + what + ": " + std::strerror(errno));
  }
}

// Local and remote addresses share the same registered pointer and differ only by port.
sockaddr_conn conn_address(void* address, std::uint16_t port) {
  sockaddr_conn out{};
  out.sconn_family = AF_CONN;
  out.sconn_port = htons(port);
  out.sconn_addr = address;
  return out;
}

}  // namespace

SctpAssociation::SctpAssociation(void* address, const SctpSettings& settings, SctpCallbacks callbacks)
    : address_(address), callbacks_(std::move(callbacks)), max_message_size_(settings.max_message_size) {
  // No receive callback is given: readiness arrives through the upcall, and reading happens in
  // process().
  socket_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
  if (!socket_) throw Error(std::string("could not create the SCTP socket: ") + std::strerror(errno));
  try {
    configure(settings);
  } catch (...) {
    usrsctp_close(socket_);
    throw;
  }
}

void SctpAssociation::configure(const SctpSettings& settings) {
  // The upcall gets address_, which sctp_stack maps back to the registered endpoint.
  usrsctp_set_upcall(socket_, sctp_stack::upcall, address_);
  usrsctp_set_non_blocking(socket_, 1);
  // Closing without a shutdown aborts at once: the peer learns of it without waiting for timers.
  set_option(socket_, SOL_SOCKET, SO_LINGER, linger{1, 0}, "SO_LINGER");
  set_option(socket_, SOL_SOCKET, SO_RCVBUF, static_cast<int>(settings.receive_buffer), "SO_RCVBUF");
  set_option(socket_, SOL_SOCKET, SO_SNDBUF, static_cast<int>(sctp_send_buffer), "SO_SNDBUF");
  set_option(socket_, IPPROTO_SCTP, SCTP_NODELAY, int{1}, "SCTP_NODELAY");
  // Makes recvv return sctp_rcvinfo, which gives process_socket the stream id and PPID of each
  // message.
  set_option(socket_, IPPROTO_SCTP, SCTP_RECVRCVINFO, int{1}, "SCTP_RECVRCVINFO");
  // Needed before reset_streams can send outgoing stream reset requests.
  set_option(socket_, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET,
             sctp_assoc_value{SCTP_FUTURE_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ}, "SCTP_ENABLE_STREAM_RESET");
  sctp_initmsg init{};
  init.sinit_num_ostreams = stream_count;
  init.sinit_max_instreams = stream_count;
  set_option(socket_, IPPROTO_SCTP, SCTP_INITMSG, init, "SCTP_INITMSG");
  // The three notification kinds that handle_notification acts on.
  for (const std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_SHUTDOWN_EVENT, SCTP_STREAM_RESET_EVENT}) {
    set_option(socket_, IPPROTO_SCTP, SCTP_EVENT, sctp_event{SCTP_FUTURE_ASSOC, type, 1}, "SCTP_EVENT");
  }

  // bind and connect start the INIT timer, which must start from a current clock.
  sctp_stack::advance_clock();
  sockaddr_conn local = conn_address(address_, settings.local_port);
  if (usrsctp_bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    throw Error(std::string("could not bind the SCTP socket: ") + std::strerror(errno));
  }
  // Both ends connect; SCTP resolves the crossing INITs into one association.
  sockaddr_conn remote = conn_address(address_, settings.remote_port);
  // A non-blocking connect normally reports EINPROGRESS; the handshake completes later as
  // SCTP_COMM_UP.
  if (usrsctp_connect(socket_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
    throw Error(std::string("could not start the SCTP association: ") + std::strerror(errno));
  }
  // Disables path MTU discovery for the remote address and fixes the packet size at path_mtu.
  sctp_paddrparams path{};
  std::memcpy(&path.spp_address, &remote, sizeof remote);
  path.spp_flags = SPP_PMTUD_DISABLE;
  path.spp_pathmtu = path_mtu;
  set_option(socket_, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, path, "SCTP_PEER_ADDR_PARAMS");
  // The association is still in its handshake here, so it counts as in flight and gets prompt
  // ticks.
  report_timers(false);
}

// The upcall is cleared before close so that closing does not reach sctp_ready; with SO_LINGER at
// zero, close aborts.
SctpAssociation::~SctpAssociation() {
  sctp_stack::advance_clock();
  usrsctp_set_upcall(socket_, nullptr, nullptr);
  usrsctp_close(socket_);
}

void SctpAssociation::input(std::string_view packet) {
  sctp_stack::advance_clock();
  usrsctp_conninput(address_, packet.data(), packet.size(), 0);
  // Only packets that may owe a delayed acknowledgement schedule a look when that acknowledgement
  // falls due.
  report_timers(may_owe_acknowledgement(packet));
}

void SctpAssociation::report_timers(bool received) {
  sctp_status status{};
  socklen_t size = sizeof status;
  bool in_flight = false;
  if (usrsctp_getsockopt(socket_, IPPROTO_SCTP, SCTP_STATUS, &status, &size) == 0) {
    // Handshake or shutdown states, unacknowledged data or pending data all count as in flight; if
    // SCTP_STATUS fails, the association is reported as idle.
    const bool settled = status.sstat_state == SCTP_ESTABLISHED || status.sstat_state == SCTP_CLOSED;
    in_flight = !settled || status.sstat_unackdata > 0 || status.sstat_penddata > 0;
  }
  sctp_stack::report_timers(address_, in_flight, received);
}

void SctpAssociation::resume_reading() {
  // Clears the pause and drains whatever usrsctp kept while reading was paused.
  paused_ = false;
  process();
}

void SctpAssociation::process() {
  sctp_stack::advance_clock();
  process_socket();
  report_timers(false);
}

void SctpAssociation::process_socket() {
  std::vector<char> buffer(read_chunk);
  while (!paused_ && !ended_) {
    sockaddr_conn from{};
    socklen_t from_size = sizeof from;
    sctp_rcvinfo info{};
    socklen_t info_size = sizeof info;
    unsigned info_type = 0;
    int flags = 0;
    const ssize_t size = usrsctp_recvv(socket_, buffer.data(), buffer.size(), reinterpret_cast<sockaddr*>(&from),
                                       &from_size, &info, &info_size, &info_type, &flags);
    if (size < 0) {
      // EAGAIN means the socket is drained; any other error ends the association as failed.
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        end(std::string("SCTP receive failed: ") + std::strerror(errno), true);
      return;
    }
    // A zero-length read is the peer's orderly close, so it is not a failure.
    if (size == 0) {
      end("the peer closed the connection", false);
      return;
    }
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(size));
    // Notifications can also span several reads, so notification_ collects them until MSG_EOR.
    if (flags & MSG_NOTIFICATION) {
      notification_.append(chunk);
      if (flags & MSG_EOR) {
        handle_notification(notification_);
        notification_.clear();
      }
      continue;
    }
    // Data that arrives without rcvinfo cannot be tied to a stream and is skipped.
    if (info_type == SCTP_RECVV_RCVINFO) handle_data(info.rcv_sid, ntohl(info.rcv_ppid), chunk, (flags & MSG_EOR) != 0);
  }
}

void SctpAssociation::handle_data(std::uint16_t stream, std::uint32_t ppid, std::string_view chunk,
                                  bool end_of_record) {
  // operator[] creates the stream's entry on its first chunk.
  Partial& partial = partial_[stream];
  if (!partial.oversized) {
    // With a limit of 262144, 200000 bytes held and a 65536-byte chunk, 265536 exceeds it; the
    // buffer is freed, and later chunks are dropped until MSG_EOR.
    if (partial.data.size() + chunk.size() > max_message_size_) {
      // Reassembly stops here: an over-long message never grows our memory.
      partial.oversized = true;
      partial.data = std::string();
    } else {
      partial.data.append(chunk);
    }
  }
  if (!end_of_record) return;
  // The entry is removed before any callback, so the next message on this stream starts empty.
  Partial done = std::move(partial);
  partial_.erase(stream);
  if (done.oversized) {
    callbacks_.oversized(stream);
  } else if (!callbacks_.message(stream, ppid, std::move(done.data))) {
    // The read loop stops after this message; the rest stays queued in usrsctp until
    // resume_reading().
    paused_ = true;
  }
}

void SctpAssociation::handle_notification(const std::string& bytes) {
  // Too short to hold even the header, so it is ignored.
  if (bytes.size() < sizeof(sctp_notification::sn_header)) return;
  const auto* notification = reinterpret_cast<const sctp_notification*>(bytes.data());
  switch (notification->sn_header.sn_type) {
    case SCTP_ASSOC_CHANGE:
      if (bytes.size() < sizeof(sctp_assoc_change)) return;
      switch (notification->sn_assoc_change.sac_state) {
        case SCTP_COMM_UP:
          callbacks_.connected();
          break;
        case SCTP_COMM_LOST:
          // A peer's ABORT comes with its chunk attached; without one our own timers gave up.
          if (bytes.size() > sizeof(sctp_assoc_change) &&
              static_cast<unsigned char>(bytes[sizeof(sctp_assoc_change)]) == abort_chunk_type) {
            end("the peer closed the connection", false);
          } else {
            end("the peer stopped answering: the SCTP association was lost", true);
          }
          break;
        case SCTP_SHUTDOWN_COMP:
          end("the peer closed the connection", false);
          break;
        case SCTP_CANT_STR_ASSOC:
          end("the SCTP association could not be set up", true);
          break;
        default:
          break;
      }
      break;
    case SCTP_SHUTDOWN_EVENT:
      end("the peer closed the connection", false);
      break;
    case SCTP_STREAM_RESET_EVENT: {
      const auto& reset = notification->sn_strreset_event;
      // Only successful resets of incoming streams are reported; outgoing-only, denied or failed
      // resets are ignored.
      if (!(reset.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) ||
          (reset.strreset_flags & (SCTP_STREAM_RESET_DENIED | SCTP_STREAM_RESET_FAILED))) {
        break;
      }
      // The stream list follows the fixed header and is bounded by both the reported length and
      // the bytes received; a length of header plus 6 gives 3 streams.
      const std::size_t count =
          (std::min<std::size_t>(reset.strreset_length, bytes.size()) - sizeof(sctp_stream_reset_event)) /
          sizeof(std::uint16_t);
      for (std::size_t i = 0; i < count; ++i) callbacks_.stream_reset(reset.strreset_stream_list[i]);
      break;
    }
    default:
      break;
  }
}

SctpSendResult SctpAssociation::send(std::uint16_t stream, std::uint32_t ppid, std::string_view data) {
  // Once ended, a send fails without calling into usrsctp.
  if (ended_) return SctpSendResult::failed;
  sctp_stack::advance_clock();
  sctp_sndinfo info{};
  info.snd_sid = stream;
  info.snd_ppid = htonl(ppid);
  // SCTP_EOR makes each send one complete message.
  info.snd_flags = SCTP_EOR;
  const bool sent =
      usrsctp_sendv(socket_, data.data(), data.size(), nullptr, 0, &info, sizeof info, SCTP_SENDV_SNDINFO, 0) >= 0;
  // Saved before report_timers, which calls usrsctp and may change errno.
  const int error = errno;
  report_timers(false);
  if (sent) return SctpSendResult::sent;
  // A full send buffer reports would_block rather than failed.
  return error == EAGAIN || error == EWOULDBLOCK ? SctpSendResult::would_block : SctpSendResult::failed;
}

void SctpAssociation::reset_stream(std::uint16_t stream) { reset_streams({stream}); }

void SctpAssociation::reset_streams(const std::vector<std::uint16_t>& streams) {
  if (ended_ || streams.empty()) return;
  // sctp_reset_streams ends in a stream list, so the storage holds the header plus one uint16 per
  // stream.
  std::vector<char> storage(sizeof(sctp_reset_streams) + streams.size() * sizeof(std::uint16_t));
  auto* reset = reinterpret_cast<sctp_reset_streams*>(storage.data());
  reset->srs_assoc_id = SCTP_ALL_ASSOC;
  reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
  reset->srs_number_streams = static_cast<std::uint16_t>(streams.size());
  std::copy(streams.begin(), streams.end(), reset->srs_stream_list);
  sctp_stack::advance_clock();
  // The result is not checked; a refused reset leaves the stream open.
  usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_RESET_STREAMS, reset, static_cast<socklen_t>(storage.size()));
  report_timers(false);
}

void SctpAssociation::shutdown() {
  if (ended_) return;
  sctp_stack::advance_clock();
  // Starts a graceful shutdown; its completion arrives as SCTP_SHUTDOWN_COMP and ends the
  // association.
  usrsctp_shutdown(socket_, SHUT_RDWR);
  report_timers(false);
}

std::optional<double> SctpAssociation::smoothed_rtt_seconds() const {
  sctp_status status{};
  socklen_t size = sizeof status;
  if (usrsctp_getsockopt(socket_, IPPROTO_SCTP, SCTP_STATUS, &status, &size) != 0) {
    return std::nullopt;
  }
  // spinfo_srtt is in milliseconds, so 45 becomes 0.045.
  return status.sstat_primary.spinfo_srtt / 1000.0;
}

void SctpAssociation::end(std::string reason, bool failed) {
  if (ended_) return;
  // Set before the callback, so any end() the callback triggers returns at once.
  ended_ = true;
  callbacks_.ended(std::move(reason), failed);
}

}  // namespace lumanor::datachannel
