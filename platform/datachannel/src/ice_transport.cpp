#include "ice_transport.h"

#include <algorithm>
#include <iostream>
#include <utility>
#include <memory>

#include <gio/gio.h>
#include <nice/agent.h>
#include <openssl/crypto.h>

#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {
namespace {

constexpr unsigned component = 1;

// Name look-ups run on GLib's resolver threads; a name still unresolved after this long is left
// out, so gathering always starts well within the caller's deadline for it.
constexpr unsigned resolve_limit_milliseconds = 4000;

// After the first answer from a server, the other interfaces' requests to it are given as long
// again as that answer took, and at least this: an interface that answers at all answers about
// as fast, and libnice starts each interface's request a few milliseconds after the previous one.
constexpr auto gathering_grace_floor = std::chrono::milliseconds(100);

// One line to standard error per server left out: it names the server, never the credential.
void note_left_out(const IceServerUrl& server, const std::string& why) {
  std::cerr << "WebRTC: ICE server \"" << server.host << "\" left out: " << why << std::endl;
}

// "address:port", which tells a stream's candidates of one component apart.
std::string candidate_address(const NiceCandidate& candidate) {
  char text[NICE_ADDRESS_STRING_LEN];
  nice_address_to_string(&candidate.addr, text);
  return std::string(text) + ":" + std::to_string(nice_address_get_port(&candidate.addr));
}

std::string candidate_type(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_HOST:
      return "host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
      return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
      return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED:
      return "relay";
  }
  return "unknown";
}

}  // namespace

IceTransport::IceTransport(GlibLoop& loop, const IceSettings& settings, IceCallbacks callbacks)
    : loop_(loop),
      callbacks_(std::move(callbacks)),
      servers_(settings.servers),
      username_(settings.username),
      credential_(settings.credential) {
  // Consent freshness (RFC 7675) keeps checking that the peer still wants our traffic, as
  // browsers do, and stops sending to one that no longer answers.
  agent_ = nice_agent_new_full(
      loop_.context(), NICE_COMPATIBILITY_RFC5245,
      static_cast<NiceAgentOption>(NICE_AGENT_OPTION_REGULAR_NOMINATION | NICE_AGENT_OPTION_CONSENT_FRESHNESS));
  if (!agent_) throw Error("could not create the ICE agent");
  try {
    configure(settings);
  } catch (...) {
    g_object_unref(agent_);
    throw;
  }
}

void IceTransport::configure(const IceSettings& settings) {
  g_object_set(agent_, "upnp", FALSE, "ice-tcp", FALSE, "ice-udp", TRUE, "controlling-mode",
               settings.controlling ? TRUE : FALSE, "force-relay", settings.relay_only ? TRUE : FALSE, nullptr);
  for (const auto& text : settings.local_addresses) {
    NiceAddress address;
    nice_address_init(&address);
    if (!nice_address_set_from_string(&address, text.c_str()) || !nice_agent_add_local_address(agent_, &address)) {
      throw Error("invalid local address \"" + text + "\"");
    }
  }
  stream_ = nice_agent_add_stream(agent_, component);
  if (stream_ == 0) throw Error("could not add the ICE stream");
  nice_agent_set_stream_name(agent_, stream_, "application");
  g_signal_connect(agent_, "candidate-gathering-done", G_CALLBACK(on_gathering_done), this);
  g_signal_connect(agent_, "new-candidate-full", G_CALLBACK(on_new_candidate), this);
  g_signal_connect(agent_, "component-state-changed", G_CALLBACK(on_state_changed), this);
  nice_agent_attach_recv(agent_, stream_, component, loop_.context(), reinterpret_cast<NiceAgentRecvFunc>(on_receive),
                         this);
}

IceTransport::~IceTransport() {
  if (agent_) {
    detach();
    g_object_unref(agent_);
  }
  OPENSSL_cleanse(credential_.data(), credential_.size());
}

void IceTransport::stop() {
  if (std::exchange(stopped_, true)) return;
  // Removing the stream closes its sockets and ends its TURN allocations as the release would.
  nice_agent_remove_stream(agent_, stream_);
}

void IceTransport::detach() {
  if (lookups_) {
    lookups_->owner = nullptr;
    g_cancellable_cancel(lookups_->cancellable);
    lookups_.reset();
  }
  loop_.cancel_timer(std::exchange(resolve_timer_, 0));
  loop_.cancel_timer(std::exchange(gathering_grace_timer_, 0));
  // Detaching the receive callback would also stop libnice reading its sockets, and with them
  // the TURN server's answers to the release; a callback that discards keeps them read without
  // reaching this object.
  if (!stopped_) {
    nice_agent_attach_recv(
        agent_, stream_, component, loop_.context(), [](NiceAgent*, guint, guint, guint, gchar*, gpointer) {}, nullptr);
  }
  g_signal_handlers_disconnect_by_data(agent_, this);
}

void IceTransport::release(std::function<void()> done) {
  // The completion owns its copy of `done`: it may come after this object is gone.
  nice_agent_close_async(
      agent_,
      [](GObject*, GAsyncResult*, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        (*done)();
      },
      new std::function<void()>(std::move(done)));
}

void IceTransport::gather() {
  auto lookups = std::make_shared<Lookups>();
  lookups->owner = this;
  lookups->cancellable = g_cancellable_new();
  for (const auto& server : servers_) {
    if (server.scheme == IceUrlScheme::turns) {
      // libnice's "TLS" relay type speaks TURN in the clear over TCP, which a TLS port
      // cannot answer; such an entry would only cost a failed allocation.
      note_left_out(server, "\"turns:\" relays are not supported");
      continue;
    }
    lookups->servers.push_back(server);
  }
  lookups->addresses.resize(lookups->servers.size());
  lookups_ = lookups;
  GResolver* resolver = g_resolver_get_default();
  for (std::size_t i = 0; i < lookups->servers.size(); ++i) {
    const std::string& host = lookups->servers[i].host;
    if (g_hostname_is_ip_address(host.c_str())) {
      lookups->addresses[i] = host;
      continue;
    }
    ++lookups->pending;
    // The completion owns its reference to the look-ups: it may come after this object is gone.
    g_resolver_lookup_by_name_async(resolver, host.c_str(), lookups->cancellable, on_resolved, new Lookup{lookups, i});
  }
  g_object_unref(resolver);
  if (lookups->pending == 0) {
    start_gathering();
  } else {
    resolve_timer_ = loop_.add_timer(resolve_limit_milliseconds, [lookups] {
      g_cancellable_cancel(lookups->cancellable);
      return false;
    });
  }
}

IceTransport::Lookups::~Lookups() { g_object_unref(cancellable); }

void IceTransport::on_resolved(GObject* source, GAsyncResult* result, void* data) {
  std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
  Lookups& lookups = *lookup->lookups;
  GList* found = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
  if (found) {
    gchar* text = g_inet_address_to_string(G_INET_ADDRESS(found->data));
    lookups.addresses[lookup->index] = text;
    g_free(text);
    g_resolver_free_addresses(found);
  }
  if (--lookups.pending == 0 && lookups.owner) lookups.owner->start_gathering();
}

void IceTransport::start_gathering() {
  loop_.cancel_timer(std::exchange(resolve_timer_, 0));
  const auto lookups = std::exchange(lookups_, nullptr);
  if (stopped_) return;  // closed while the names were being resolved
  bool stun_set = false;
  for (std::size_t i = 0; i < lookups->servers.size(); ++i) {
    const IceServerUrl& server = lookups->servers[i];
    const auto& address = lookups->addresses[i];
    if (!address) {
      note_left_out(server, "its name could not be resolved");
      continue;
    }
    if (server.scheme != IceUrlScheme::stun) relay_servers_ = true;
    if (server.scheme == IceUrlScheme::stun) {
      // libnice takes one STUN server; TURN servers also report the reflexive address.
      if (!stun_set)
        g_object_set(agent_, "stun-server", address->c_str(), "stun-server-port", unsigned{server.port}, nullptr);
      stun_set = true;
      continue;
    }
    const NiceRelayType type =
        server.transport == IceUrlTransport::tcp ? NICE_RELAY_TYPE_TURN_TCP : NICE_RELAY_TYPE_TURN_UDP;
    if (!nice_agent_set_relay_info(agent_, stream_, component, address->c_str(), server.port, username_.c_str(),
                                   credential_.c_str(), type)) {
      note_left_out(server, "libnice refused it");
    }
  }
  gathering_started_ = std::chrono::steady_clock::now();
  if (!nice_agent_gather_candidates(agent_, stream_)) callbacks_.failed_to_gather("ICE gathering could not start");
}

IceCredentials IceTransport::local_credentials() const {
  gchar* ufrag = nullptr;
  gchar* pwd = nullptr;
  nice_agent_get_local_credentials(agent_, stream_, &ufrag, &pwd);
  IceCredentials out{ufrag ? ufrag : "", pwd ? pwd : ""};
  g_free(ufrag);
  g_free(pwd);
  return out;
}

std::vector<std::string> IceTransport::local_candidates() const {
  std::vector<std::string> lines;
  GSList* candidates = nice_agent_get_local_candidates(agent_, stream_, component);
  for (GSList* item = candidates; item; item = item->next) {
    auto* candidate = static_cast<NiceCandidate*>(item->data);
    if (gchar* sdp = nice_agent_generate_local_candidate_sdp(agent_, candidate)) {
      std::string_view line = sdp;
      if (line.starts_with("a=")) line.remove_prefix(2);
      lines.emplace_back(line);
      g_free(sdp);
    }
    nice_candidate_free(candidate);
  }
  g_slist_free(candidates);
  return lines;
}

void IceTransport::set_remote(const std::string& ufrag, const std::string& pwd,
                              const std::vector<std::string>& candidates) {
  if (!nice_agent_set_remote_credentials(agent_, stream_, ufrag.c_str(), pwd.c_str())) {
    throw Error("libnice refused the remote ICE credentials");
  }
  GSList* list = nullptr;
  for (const auto& line : candidates) {
    const std::string sdp = "a=" + line;
    NiceCandidate* candidate = nice_agent_parse_remote_candidate_sdp(agent_, stream_, sdp.c_str());
    if (!candidate) continue;
    if (candidate->component_id == component && candidate->transport == NICE_CANDIDATE_TRANSPORT_UDP) {
      list = g_slist_append(list, candidate);
    } else {
      nice_candidate_free(candidate);
    }
  }
  if (list) nice_agent_set_remote_candidates(agent_, stream_, component, list);
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
}

bool IceTransport::send(const void* data, std::size_t size) {
  // Not stopped_: this runs on other threads. A removed stream refuses the datagram itself.
  return nice_agent_send(agent_, stream_, component, static_cast<guint>(size), static_cast<const gchar*>(data)) >= 0;
}

std::optional<IcePair> IceTransport::selected_pair() const {
  NiceCandidate* local = nullptr;
  NiceCandidate* remote = nullptr;
  if (!nice_agent_get_selected_pair(agent_, stream_, component, &local, &remote) || !local || !remote)
    return std::nullopt;
  return IcePair{candidate_type(local->type), candidate_type(remote->type),
                 local->transport == NICE_CANDIDATE_TRANSPORT_UDP ? "udp" : "tcp", candidate_address(*local),
                 candidate_address(*remote)};
}

void IceTransport::finish_gathering() {
  if (std::exchange(gathering_reported_, true)) return;
  loop_.cancel_timer(std::exchange(gathering_grace_timer_, 0));
  callbacks_.gathering_done();
}

void IceTransport::on_gathering_done(NiceAgent*, unsigned, void* self) {
  static_cast<IceTransport*>(self)->finish_gathering();
}

// Host candidates are all in before the first server answers; the grace starts at the first
// answer of the kind that matters most: a relayed address when relays are configured (the route
// that works where no other does), a reflexive one otherwise.
void IceTransport::on_new_candidate(NiceAgent*, NiceCandidate* candidate, void* self) {
  auto* transport = static_cast<IceTransport*>(self);
  const NiceCandidateType awaited =
      transport->relay_servers_ ? NICE_CANDIDATE_TYPE_RELAYED : NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
  if (candidate->type != awaited || transport->gathering_reported_ || transport->gathering_grace_timer_ != 0) return;
  const auto answered_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                    transport->gathering_started_);
  const auto grace = std::max<std::chrono::milliseconds>(gathering_grace_floor, answered_after);
  transport->gathering_grace_timer_ = transport->loop_.add_timer(static_cast<unsigned>(grace.count()), [transport] {
    transport->gathering_grace_timer_ = 0;
    transport->finish_gathering();
    return false;
  });
}

void IceTransport::on_state_changed(NiceAgent*, unsigned, unsigned, unsigned state, void* self) {
  auto* transport = static_cast<IceTransport*>(self);
  if (state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY) {
    if (!transport->reported_connected_) {
      transport->reported_connected_ = true;
      transport->callbacks_.connected();
    }
  } else if (state == NICE_COMPONENT_STATE_FAILED) {
    transport->callbacks_.failed();
  }
}

void IceTransport::on_receive(NiceAgent*, unsigned, unsigned, unsigned size, char* data, void* self) {
  static_cast<IceTransport*>(self)->callbacks_.packet(std::string_view(data, size));
}

}  // namespace lumanor::datachannel
