#include "ice_transport.h"

#include <netdb.h>
#include <memory>

#include <nice/agent.h>
#include <openssl/crypto.h>

#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {
namespace {

constexpr unsigned component = 1;

// Resolves a server host to its first address. Runs on the connection's own loop thread before
// gathering starts, so a slow resolver delays only this connection's gathering, which its caller
// bounds with a deadline.
std::string resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        throw Error("could not resolve ICE server \"" + host + "\"");
    }
    char text[NI_MAXHOST];
    const int status = getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    freeaddrinfo(found);
    if (status != 0) throw Error("could not resolve ICE server \"" + host + "\"");
    return text;
}

// "address:port", which tells a stream's candidates of one component apart.
std::string candidate_address(const NiceCandidate& candidate) {
    char text[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&candidate.addr, text);
    return std::string(text) + ":" + std::to_string(nice_address_get_port(&candidate.addr));
}

std::string candidate_type(NiceCandidateType type) {
    switch (type) {
    case NICE_CANDIDATE_TYPE_HOST: return "host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED: return "relay";
    }
    return "unknown";
}

}  // namespace

IceTransport::IceTransport(GlibLoop& loop, const IceSettings& settings, IceCallbacks callbacks)
    : loop_(loop), callbacks_(std::move(callbacks)), servers_(settings.servers), username_(settings.username),
      credential_(settings.credential) {
    agent_ = nice_agent_new_full(loop_.context(), NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_REGULAR_NOMINATION);
    if (!agent_) throw Error("could not create the ICE agent");
    try {
        configure(settings);
    } catch (...) {
        g_object_unref(agent_);
        throw;
    }
}

void IceTransport::configure(const IceSettings& settings) {
    g_object_set(agent_, "upnp", FALSE, "ice-tcp", FALSE, "ice-udp", TRUE, "controlling-mode", settings.controlling ? TRUE : FALSE,
                 "force-relay", settings.relay_only ? TRUE : FALSE, nullptr);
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
    g_signal_connect(agent_, "component-state-changed", G_CALLBACK(on_state_changed), this);
    nice_agent_attach_recv(agent_, stream_, component, loop_.context(), reinterpret_cast<NiceAgentRecvFunc>(on_receive), this);
}

IceTransport::~IceTransport() {
    if (agent_) {
        detach();
        g_object_unref(agent_);
    }
    OPENSSL_cleanse(credential_.data(), credential_.size());
}

void IceTransport::detach() {
    // Detaching the receive callback would also stop libnice reading its sockets, and with them
    // the TURN server's answers to the release; a callback that discards keeps them read without
    // reaching this object.
    nice_agent_attach_recv(agent_, stream_, component, loop_.context(), [](NiceAgent*, guint, guint, guint, gchar*, gpointer) {}, nullptr);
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
    bool stun_set = false;
    for (const auto& server : servers_) {
        const std::string address = resolve(server.host);
        if (server.scheme == IceUrlScheme::stun) {
            // libnice takes one STUN server; TURN servers also report the reflexive address.
            if (!stun_set) g_object_set(agent_, "stun-server", address.c_str(), "stun-server-port", unsigned{server.port}, nullptr);
            stun_set = true;
            continue;
        }
        if (server.scheme == IceUrlScheme::turns) {
            // libnice's "TLS" relay type speaks TURN in the clear over TCP, which a TLS port
            // cannot answer; such an entry would only cost a failed allocation, so it is skipped.
            continue;
        }
        const NiceRelayType type = server.transport == IceUrlTransport::tcp ? NICE_RELAY_TYPE_TURN_TCP : NICE_RELAY_TYPE_TURN_UDP;
        if (!nice_agent_set_relay_info(agent_, stream_, component, address.c_str(), server.port, username_.c_str(), credential_.c_str(), type)) {
            throw Error("libnice refused the TURN server " + server.host);
        }
    }
    if (!nice_agent_gather_candidates(agent_, stream_)) throw Error("ICE gathering could not start");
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

void IceTransport::set_remote(const std::string& ufrag, const std::string& pwd, const std::vector<std::string>& candidates) {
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
    return nice_agent_send(agent_, stream_, component, static_cast<guint>(size), static_cast<const gchar*>(data)) >= 0;
}

std::optional<IcePair> IceTransport::selected_pair() const {
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (!nice_agent_get_selected_pair(agent_, stream_, component, &local, &remote) || !local || !remote) return std::nullopt;
    return IcePair{candidate_type(local->type), candidate_type(remote->type), local->transport == NICE_CANDIDATE_TRANSPORT_UDP ? "udp" : "tcp",
                   candidate_address(*local), candidate_address(*remote)};
}

void IceTransport::on_gathering_done(NiceAgent*, unsigned, void* self) { static_cast<IceTransport*>(self)->callbacks_.gathering_done(); }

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
