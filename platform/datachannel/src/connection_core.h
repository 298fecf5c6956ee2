// The working part of a PeerConnection: it wires ICE, DTLS and SCTP together on the connection's
// loop thread, runs the data channel establishment protocol, moves channel messages between the
// SCTP association and the channels' queues, and reports connection events.
//
// Ownership: held by the PeerConnection (std::shared_ptr) and weakly by its channels. shutdown()
// tears the stack down and hands the loop thread and the ICE agent to the background release;
// the object may outlive it as an empty shell.
// Threads: public members from any thread (never from the loop thread, and never concurrently
// with shutdown()); they run their work on the loop thread and wait for it. Everything private
// runs on the loop thread, except sctp_output(), which the SCTP stack calls from its threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel_state.h"
#include "dtls_certificate.h"
#include "dtls_transport.h"
#include "event_inbox.h"
#include "glib_loop.h"
#include "ice_transport.h"
#include "lumanor/datachannel/peer_connection.h"
#include "sctp_association.h"
#include "sctp_stack.h"
#include "sdp.h"

namespace lumanor::datachannel {

class ConnectionCore final : public ChannelOwner,
                             public SctpEndpoint,
                             public std::enable_shared_from_this<ConnectionCore> {
 public:
  using Events = EventInbox<PeerConnectionEvent>;

  // Throws Error for a configuration the stack refuses.
  explicit ConnectionCore(const PeerConnectionConfig& config);
  ~ConnectionCore();

  const std::shared_ptr<Events>& events() const { return events_; }

  std::shared_ptr<ChannelState> create_channel(const std::string& label);
  void set_local_description();
  std::optional<SessionDescription> local_description();
  void set_remote_description(const SessionDescription& description);
  std::optional<SelectedPairStats> stats();
  StatsReport stats_report();
  void close();
  void shutdown();

  void flush_channels() override;
  void close_channel(const std::shared_ptr<ChannelState>& channel) override;
  void sctp_output(const void* packet, std::size_t size) override;
  void sctp_ready() override;

 private:
  void post(std::function<void()> task);
  void schedule_io();
  std::shared_ptr<ChannelState> make_channel(const std::string& label);
  void apply_remote(const SdpMedia& media);

  void on_ice_connected();
  void start_dtls();
  void on_packet(std::string_view datagram);
  void on_dtls(DtlsReceived received);
  void start_sctp();
  void on_sctp_connected();
  bool on_sctp_message(std::uint16_t stream, std::uint32_t ppid, std::string data);
  void on_dcep(std::uint16_t stream, std::string_view bytes);
  void on_stream_closed(std::uint16_t stream, DataChannelEvent last);
  void assign_stream(const std::shared_ptr<ChannelState>& channel);
  void flush();
  void finish_close(std::map<std::uint16_t, std::shared_ptr<ChannelState>>::iterator found);
  void finish_local_close();
  void end_connection(ConnectionState state, const std::string& reason);
  void teardown();

  const Role role_;
  const std::size_t max_message_size_;
  const std::size_t receive_buffer_;
  const std::uint64_t session_id_;
  const std::shared_ptr<Events> events_;
  const DtlsCertificate certificate_;

  // Loop-thread state.
  bool local_set_ = false;
  bool gathering_done_ = false;
  bool ice_connected_ = false;
  bool sctp_connected_ = false;
  bool ended_ = false;
  bool closed_locally_ = false;
  std::optional<SdpMedia> remote_;
  std::string local_setup_;
  std::vector<std::string> early_datagrams_;
  std::vector<std::shared_ptr<ChannelState>> unassigned_;
  std::map<std::uint16_t, std::shared_ptr<ChannelState>> channels_;
  std::uint16_t next_stream_ = 0;
  unsigned closing_timer_ = 0;  // armed while a local close waits for the SCTP shutdown
  void* sctp_address_ = nullptr;
  std::unique_ptr<IceTransport> ice_;
  std::unique_ptr<DtlsTransport> dtls_;
  std::unique_ptr<SctpAssociation> sctp_;

  std::atomic<bool> io_scheduled_ = false;
  std::mutex post_mutex_;
  bool stopped_ = false;
  std::unique_ptr<GlibLoop> loop_;
};

}  // namespace lumanor::datachannel
