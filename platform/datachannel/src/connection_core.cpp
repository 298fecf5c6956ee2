#include "connection_core.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "background_release.h"
#include "dcep.h"
#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {
namespace {

// DTLS records start with a content type in 20..63 (RFC 7983); STUN never reaches us (libnice
// keeps it), anything else is dropped.
bool is_dtls(std::string_view datagram) {
  return !datagram.empty() && static_cast<unsigned char>(datagram[0]) >= 20 &&
         static_cast<unsigned char>(datagram[0]) <= 63;
}

// Records that arrive before the peer's description is applied or before our ICE has a pair (its
// ICE may connect first) are kept and replayed, so the first handshake flight is not lost to a
// retransmission timer.
constexpr std::size_t max_early_datagrams = 16;

// How long a local close lets the peer answer our SCTP shutdown before DTLS and ICE end anyway.
constexpr unsigned close_grace_milliseconds = 500;

std::uint64_t random_session_id() {
  std::uint64_t id = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&id), sizeof id);
  return id >> 1;  // SDP session ids are at most 63 bits
}

IceSettings ice_settings(const PeerConnectionConfig& config) {
  IceSettings settings;
  settings.controlling = config.role == Role::offerer;
  settings.relay_only = config.transport_policy == TransportPolicy::relay_only;
  settings.local_addresses = config.local_addresses;
  if (config.ice_server) {
    for (const auto& url : config.ice_server->urls) settings.servers.push_back(parse_ice_server_url(url));
    settings.username = config.ice_server->username;
    settings.credential = config.ice_server->credential;
  }
  return settings;
}

// What we may send: the peer's advertised limit (0 means none), capped by our send buffer.
std::size_t sendable(std::size_t advertised) {
  return advertised == 0 ? sctp_send_buffer : std::min(advertised, sctp_send_buffer);
}

}  // namespace

ConnectionCore::ConnectionCore(const PeerConnectionConfig& config)
    : role_(config.role),
      max_message_size_(config.max_message_size),
      receive_buffer_(config.sctp_receive_buffer),
      session_id_(random_session_id()),
      events_(
          std::make_shared<Events>(ConnectionStateChange{ConnectionState::closed, "the peer connection is closed"})) {
  IceSettings settings = ice_settings(config);
  loop_ = std::make_unique<GlibLoop>();
  IceCallbacks callbacks{
      .gathering_done =
          [this] {
            gathering_done_ = true;
            events_->push(IceGatheringComplete{});
          },
      .connected = [this] { on_ice_connected(); },
      .failed =
          [this] {
            // Once connected, ICE fails only when the peer's consent to our traffic lapses.
            end_connection(ConnectionState::failed, ice_connected_
                                                        ? "the peer stopped answering: its ICE consent expired"
                                                        : "ICE failed: no candidate pair could connect");
          },
      .failed_to_gather = [this](std::string reason) { end_connection(ConnectionState::failed, reason); },
      .packet = [this](std::string_view datagram) { on_packet(datagram); },
  };
  try {
    loop_->call([&] {
      ice_ = std::make_unique<IceTransport>(*loop_, settings, std::move(callbacks));
      // The answer's candidates do not depend on the offer: gathering them while the offerer
      // gathers its own keeps a slow or silent relay from costing its wait twice.
      if (role_ == Role::answerer) ice_->gather();
    });
  } catch (...) {
    OPENSSL_cleanse(settings.credential.data(), settings.credential.size());
    throw;
  }
  OPENSSL_cleanse(settings.credential.data(), settings.credential.size());
}

ConnectionCore::~ConnectionCore() { shutdown(); }

void ConnectionCore::post(std::function<void()> task) {
  std::lock_guard lock(post_mutex_);
  if (!stopped_) loop_->post(std::move(task));
}

void ConnectionCore::schedule_io() {
  if (io_scheduled_.exchange(true)) return;
  post([this] {
    io_scheduled_ = false;
    if (sctp_) sctp_->process();
    flush();
  });
}

std::shared_ptr<ChannelState> ConnectionCore::make_channel(const std::string& label) {
  auto channel = std::make_shared<ChannelState>(label, std::weak_ptr<ChannelOwner>(shared_from_this()));
  std::weak_ptr<ConnectionCore> weak = shared_from_this();
  channel->inbox()->set_on_room([weak] {
    if (auto self = weak.lock()) {
      self->post([core = self.get()] {
        if (core->sctp_) core->sctp_->resume_reading();
      });
    }
  });
  if (remote_) channel->set_max_message_size(sendable(remote_->max_message_size));
  return channel;
}

std::shared_ptr<ChannelState> ConnectionCore::create_channel(const std::string& label) {
  if (role_ != Role::offerer) throw Error("only the offerer creates data channels");
  if (label.size() > 0xffff) throw Error("data channel label too long");
  return loop_->call([&] {
    if (local_set_) throw Error("data channels are created before the local description");
    auto channel = make_channel(label);
    unassigned_.push_back(channel);
    return channel;
  });
}

void ConnectionCore::set_local_description() {
  loop_->call([&] {
    if (local_set_) throw Error("the local description is already set");
    if (role_ == Role::offerer) {
      local_setup_ = "actpass";
    } else {
      if (!remote_) throw Error("the answer needs the offer first");
      local_setup_ = remote_->setup == "active" ? "passive" : "active";
    }
    local_set_ = true;
  });
  if (role_ == Role::offerer) post([this] { ice_->gather(); });
}

std::optional<SessionDescription> ConnectionCore::local_description() {
  return loop_->call([&]() -> std::optional<SessionDescription> {
    if (!local_set_) return std::nullopt;
    const IceCredentials credentials = ice_->local_credentials();
    SdpMedia media;
    media.ice_ufrag = credentials.ufrag;
    media.ice_pwd = credentials.pwd;
    media.fingerprint = certificate_.fingerprint();
    media.setup = local_setup_;
    if (remote_) media.mid = remote_->mid;
    media.sctp_port = default_sctp_port;
    media.max_message_size = max_message_size_;
    media.candidates = ice_->local_candidates();
    return SessionDescription{role_ == Role::offerer ? "offer" : "answer",
                              write_sdp(media, session_id_, gathering_done_)};
  });
}

void ConnectionCore::set_remote_description(const SessionDescription& description) {
  const std::string expected = role_ == Role::offerer ? "answer" : "offer";
  if (description.type != expected)
    throw Error("expected a remote description of type " + expected + ", got \"" + description.type + "\"");
  SdpMedia media = read_sdp(description.sdp);
  loop_->call([&] { apply_remote(media); });
}

void ConnectionCore::apply_remote(const SdpMedia& media) {
  if (closed_locally_) throw Error("the peer connection is closed");
  if (remote_) throw Error("the remote description is already set");
  if (role_ == Role::offerer && !local_set_) throw Error("the offer must be set before the answer");
  if (role_ == Role::offerer && media.setup != "active" && media.setup != "passive") {
    throw Error("the answer must take the DTLS role active or passive");
  }
  // An offer's "actpass" or "passive" makes us the client; "active" from either side makes us
  // the server.
  const DtlsRole dtls_role = media.setup == "active" ? DtlsRole::server : DtlsRole::client;
  dtls_ = std::make_unique<DtlsTransport>(
      *loop_, certificate_, dtls_role, media.fingerprint,
      [this](const void* data, std::size_t size) { return ice_->send(data, size); },
      [this](std::string reason) { end_connection(ConnectionState::failed, reason); });
  remote_ = media;
  // RFC 8832 section 6: the DTLS client uses even stream ids, the server odd ones.
  next_stream_ = dtls_role == DtlsRole::client ? 0 : 1;
  for (const auto& channel : unassigned_) channel->set_max_message_size(sendable(media.max_message_size));
  ice_->set_remote(media.ice_ufrag, media.ice_pwd, media.candidates);
  if (ice_connected_) start_dtls();
}

// Early records are replayed only once ICE has a pair: our replies to them can then go out.
void ConnectionCore::start_dtls() {
  for (const auto& datagram : std::exchange(early_datagrams_, {})) on_dtls(dtls_->receive(datagram));
  dtls_->start();
}

std::optional<SelectedPairStats> ConnectionCore::stats() {
  return loop_->call([&]() -> std::optional<SelectedPairStats> {
    if (!ice_) return std::nullopt;
    const auto pair = ice_->selected_pair();
    if (!pair) return std::nullopt;
    return SelectedPairStats{pair->local_type, pair->remote_type, pair->protocol,
                             sctp_ ? sctp_->smoothed_rtt_seconds() : std::nullopt};
  });
}

StatsReport ConnectionCore::stats_report() {
  return loop_->call([&] {
    StatsReport report;
    const auto pair = ice_ ? ice_->selected_pair() : std::nullopt;
    if (!pair) return report;
    const std::string local_id = "local-" + pair->local_address;
    const std::string remote_id = "remote-" + pair->remote_address;
    report.selected_candidate_pair_id = local_id + "/" + remote_id;
    // libnice selects only nominated pairs.
    report.candidate_pairs.push_back({report.selected_candidate_pair_id, local_id, remote_id, true,
                                      sctp_ ? sctp_->smoothed_rtt_seconds() : std::nullopt});
    report.local_candidates.push_back({local_id, pair->local_type, pair->protocol});
    report.remote_candidates.push_back({remote_id, pair->remote_type, pair->protocol});
    return report;
  });
}

// Every standard peer must see the close at once, whichever signal it heeds: the streams reset
// closes its channels, the SCTP shutdown its association, close_notify its DTLS, and ICE going
// silent ends its consent. close_notify and the stop of ICE wait for the shutdown to complete,
// briefly, so that the peer's answers to the first two still reach the association.
void ConnectionCore::close() {
  loop_->call([&] {
    if (ended_) return;
    closed_locally_ = true;
    std::vector<std::uint16_t> streams;
    for (const auto& [stream, channel] : channels_) {
      channel->end(ChannelClosed{});
      streams.push_back(stream);
    }
    end_connection(ConnectionState::closed, "the peer connection was closed locally");
    if (sctp_ && sctp_connected_) {
      sctp_->reset_streams(streams);
      sctp_->shutdown();
      closing_timer_ = loop_->add_timer(close_grace_milliseconds, [this] {
        closing_timer_ = 0;
        finish_local_close();
        return false;
      });
    } else {
      finish_local_close();
    }
  });
}

void ConnectionCore::finish_local_close() {
  loop_->cancel_timer(std::exchange(closing_timer_, 0));
  if (dtls_) dtls_->close();
  ice_->stop();
}

void ConnectionCore::shutdown() {
  {
    std::lock_guard lock(post_mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  loop_->call([this] { teardown(); });
  // Releasing TURN allocations takes a round trip to the server, or seconds when it is silent;
  // neither may hold up the caller, who may be abandoning a negotiation on its deadline.
  release_in_background(std::move(loop_), std::move(ice_));
}

void ConnectionCore::teardown() {
  loop_->cancel_timer(std::exchange(closing_timer_, 0));
  sctp_.reset();  // aborts the association if it is still up; the ABORT still goes out
  if (dtls_) dtls_->close();
  if (sctp_address_) sctp_stack::unregister_endpoint(sctp_address_);
  end_connection(ConnectionState::closed, "the peer connection is closed");
  dtls_.reset();
  ice_->detach();
}

void ConnectionCore::flush_channels() { schedule_io(); }

void ConnectionCore::close_channel(const std::shared_ptr<ChannelState>& channel) {
  post([this, channel] {
    std::erase(unassigned_, channel);
    flush();  // resets the channel's stream once its queue has gone out
  });
}

void ConnectionCore::finish_close(std::map<std::uint16_t, std::shared_ptr<ChannelState>>::iterator found) {
  // RFC 8831 section 6.7: closing is a reset of our outgoing stream; the peer answers by
  // resetting its own. SCTP resets the stream only after the data already handed to it.
  if (sctp_) sctp_->reset_stream(found->first);
  found->second->end(ChannelClosed{});
  channels_.erase(found);
}

void ConnectionCore::sctp_output(const void* packet, std::size_t size) {
  if (dtls_) dtls_->send(packet, size);
}

void ConnectionCore::sctp_ready() { schedule_io(); }

void ConnectionCore::on_ice_connected() {
  ice_connected_ = true;
  if (dtls_) start_dtls();
}

void ConnectionCore::on_packet(std::string_view datagram) {
  if (!is_dtls(datagram)) return;
  if (!dtls_ || !ice_connected_) {
    if (early_datagrams_.size() < max_early_datagrams) early_datagrams_.emplace_back(datagram);
    return;
  }
  on_dtls(dtls_->receive(datagram));
}

void ConnectionCore::on_dtls(DtlsReceived received) {
  if (received.handshake_completed) start_sctp();
  if (sctp_) {
    for (const auto& record : received.records) sctp_->input(record);
    sctp_->process();
    flush();
  }
  if (received.peer_closed) end_connection(ConnectionState::closed, "the peer closed the connection");
  if (received.failure) end_connection(ConnectionState::failed, *received.failure);
}

void ConnectionCore::start_sctp() {
  if (ended_ || sctp_) return;
  sctp_address_ = sctp_stack::register_endpoint(*this);
  SctpCallbacks callbacks{
      .connected = [this] { on_sctp_connected(); },
      .ended =
          [this](std::string reason, bool failed) {
            // After our own close this is the shutdown completing (or failing): the rest of
            // the close need wait no longer.
            if (closing_timer_ != 0) finish_local_close();
            end_connection(failed ? ConnectionState::failed : ConnectionState::closed, reason);
          },
      .message = [this](std::uint16_t stream, std::uint32_t ppid,
                        std::string data) { return on_sctp_message(stream, ppid, std::move(data)); },
      .oversized =
          [this](std::uint16_t stream) {
            on_stream_closed(stream, ChannelError{"received a message over the limit of " +
                                                  std::to_string(max_message_size_) + " bytes"});
          },
      .stream_reset = [this](std::uint16_t stream) { on_stream_closed(stream, ChannelClosed{}); },
  };
  const SctpSettings settings{default_sctp_port, remote_->sctp_port, receive_buffer_, max_message_size_};
  try {
    sctp_ = std::make_unique<SctpAssociation>(sctp_address_, settings, std::move(callbacks));
  } catch (const Error& error) {
    end_connection(ConnectionState::failed, error.what());
  }
}

void ConnectionCore::on_sctp_connected() {
  if (sctp_connected_ || ended_) return;
  sctp_connected_ = true;
  events_->push(ConnectionStateChange{ConnectionState::connected, {}});
  for (const auto& channel : std::exchange(unassigned_, {})) {
    assign_stream(channel);
    channel->enqueue_control(
        {static_cast<std::uint32_t>(Ppid::dcep), encode_dcep(DcepOpen{.label = channel->label()}), 0});
  }
  flush();
}

void ConnectionCore::assign_stream(const std::shared_ptr<ChannelState>& channel) {
  channel->stream = next_stream_;
  channels_[next_stream_] = channel;
  next_stream_ += 2;
}

bool ConnectionCore::on_sctp_message(std::uint16_t stream, std::uint32_t ppid, std::string data) {
  if (ppid == static_cast<std::uint32_t>(Ppid::dcep)) {
    on_dcep(stream, data);
    return true;
  }
  const auto found = channels_.find(stream);
  if (found == channels_.end()) return true;
  switch (static_cast<Ppid>(ppid)) {
    case Ppid::text:
      return found->second->deliver(ChannelMessage{std::move(data), false});
    case Ppid::binary:
      return found->second->deliver(ChannelMessage{std::move(data), true});
    case Ppid::text_empty:
      return found->second->deliver(ChannelMessage{{}, false});
    case Ppid::binary_empty:
      return found->second->deliver(ChannelMessage{{}, true});
    default:
      return true;
  }
}

void ConnectionCore::on_dcep(std::uint16_t stream, std::string_view bytes) {
  const auto message = decode_dcep(bytes);
  if (!message) return;
  if (std::holds_alternative<DcepAck>(*message)) {
    if (const auto found = channels_.find(stream); found != channels_.end()) found->second->open();
    return;
  }
  if (channels_.contains(stream)) return;
  auto channel = make_channel(std::get<DcepOpen>(*message).label);
  channel->stream = stream;
  channels_[stream] = channel;
  channel->enqueue_control({static_cast<std::uint32_t>(Ppid::dcep), encode_dcep(DcepAck{}), 0});
  channel->open();
  events_->push(RemoteDataChannel{std::make_shared<DataChannel>(channel)});
  flush();
}

void ConnectionCore::on_stream_closed(std::uint16_t stream, DataChannelEvent last) {
  const auto found = channels_.find(stream);
  if (found == channels_.end()) return;
  auto channel = found->second;
  channels_.erase(found);
  if (sctp_) sctp_->reset_stream(stream);
  channel->end(std::move(last));
}

void ConnectionCore::flush() {
  if (!sctp_ || !sctp_connected_) return;
  for (auto found = channels_.begin(); found != channels_.end();) {
    const auto& [stream, channel] = *found;
    while (auto message = channel->next_outgoing()) {
      switch (sctp_->send(stream, message->ppid, message->data)) {
        case SctpSendResult::sent:
          channel->sent(*message);
          break;
        case SctpSendResult::would_block:
          channel->put_back(std::move(*message));
          return;
        case SctpSendResult::failed:
          channel->end(ChannelError{"SCTP refused the message"});
          break;
      }
    }
    if (channel->done_sending()) {
      finish_close(found++);
    } else {
      ++found;
    }
  }
}

void ConnectionCore::end_connection(ConnectionState state, const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  const DataChannelEvent last =
      state == ConnectionState::failed ? DataChannelEvent{ChannelError{reason}} : DataChannelEvent{ChannelClosed{}};
  for (const auto& [stream, channel] : channels_) channel->end(last);
  for (const auto& channel : unassigned_) channel->end(last);
  channels_.clear();
  unassigned_.clear();
  events_->finish(ConnectionStateChange{state, reason});
}

}  // namespace lumanor::datachannel
