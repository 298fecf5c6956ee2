// One SCTP association over DTLS (usrsctp's AF_CONN transport): both ends connect from and to the
// ports of their descriptions, messages are reassembled per stream, and the association's
// notifications (up, down, stream resets) become callbacks.
//
// Ownership: owned by the connection core, which registers itself with sctp_stack and passes the
// address it got. Destroying the association aborts it.
// Threads: every member and callback runs on the loop thread. input() and send() call into
// usrsctp and so must never be called with the DTLS mutex held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct socket;

namespace lumanor::datachannel {

struct SctpCallbacks {
  std::function<void()> connected;
  std::function<void(std::string reason, bool failed)> ended;  // at most once
  // A whole message; returning false pauses reading until resume_reading().
  std::function<bool(std::uint16_t stream, std::uint32_t ppid, std::string data)> message;
  std::function<void(std::uint16_t stream)> oversized;     // a message over the limit, dropped
  std::function<void(std::uint16_t stream)> stream_reset;  // the peer closed its side of a stream
};

struct SctpSettings {
  std::uint16_t local_port = 5000;
  std::uint16_t remote_port = 5000;
  std::size_t receive_buffer = 0;
  std::size_t max_message_size = 0;
};

enum class SctpSendResult { sent, would_block, failed };

// The send buffer must hold a whole message: usrsctp refuses a non-blocking send larger than it.
inline constexpr std::size_t sctp_send_buffer = 4 * 1024 * 1024;

class SctpAssociation {
 public:
  // Throws Error when usrsctp refuses the socket.
  SctpAssociation(void* address, const SctpSettings& settings, SctpCallbacks callbacks);
  ~SctpAssociation();
  SctpAssociation(const SctpAssociation&) = delete;
  SctpAssociation& operator=(const SctpAssociation&) = delete;

  void input(std::string_view packet);

  // Reads what the socket holds, until it is empty or a message callback pauses reading.
  void process();
  void resume_reading();

  SctpSendResult send(std::uint16_t stream, std::uint32_t ppid, std::string_view data);
  void reset_stream(std::uint16_t stream);
  // One request for all of them, as a closing connection sends it.
  void reset_streams(const std::vector<std::uint16_t>& streams);

  // Ends the association in order once queued data is acknowledged.
  void shutdown();

  std::optional<double> smoothed_rtt_seconds() const;

 private:
  struct Partial {
    std::string data;
    bool oversized = false;
  };
  void configure(const SctpSettings& settings);
  void process_socket();
  // Tells the stack how promptly this association's timers must run; `received` when a packet
  // just came in, which may be owed a delayed acknowledgement.
  void report_timers(bool received);
  void handle_notification(const std::string& bytes);
  void handle_data(std::uint16_t stream, std::uint32_t ppid, std::string_view chunk, bool end_of_record);
  void end(std::string reason, bool failed);

  struct socket* socket_ = nullptr;
  void* address_;
  SctpCallbacks callbacks_;
  std::size_t max_message_size_;
  std::map<std::uint16_t, Partial> partial_;
  std::string notification_;
  bool paused_ = false;
  bool ended_ = false;
};

}  // namespace lumanor::datachannel
