// ICE over UDP with libnice: one stream of one component, host candidates plus whatever the one
// configured STUN/TURN server yields; UPnP and ICE-TCP are off.
//
// Ownership: owned by the connection core; created, used and destroyed on the loop thread
// (send() and selected_pair() excepted). The callbacks run on the loop thread and must not
// destroy the transport.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glib_loop.h"
#include "ice_server_url.h"

typedef struct _NiceAgent NiceAgent;
typedef struct _NiceCandidate NiceCandidate;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace lumanor::datachannel {

struct IceSettings {
  bool controlling = false;
  std::vector<IceServerUrl> servers;
  std::string username;
  std::string credential;
  bool relay_only = false;
  std::vector<std::string> local_addresses;
};

struct IceCallbacks {
  std::function<void()> gathering_done;
  std::function<void()> connected;
  std::function<void()> failed;
  std::function<void(std::string reason)> failed_to_gather;
  std::function<void(std::string_view)> packet;
};

struct IceCredentials {
  std::string ufrag;
  std::string pwd;
};

struct IcePair {
  std::string local_type;
  std::string remote_type;
  std::string protocol;
  std::string local_address;  // "address:port"
  std::string remote_address;
};

class IceTransport {
 public:
  // Throws Error when libnice refuses the settings.
  IceTransport(GlibLoop& loop, const IceSettings& settings, IceCallbacks callbacks);
  ~IceTransport();
  IceTransport(const IceTransport&) = delete;
  IceTransport& operator=(const IceTransport&) = delete;

  // Resolves the servers' names without blocking the loop and then starts gathering;
  // gathering_done follows, or gathering_failed when libnice cannot start. Servers that cannot be
  // used ("turns:", names that do not resolve in time) are left out with a note on standard
  // error. Gathering is done once libnice has heard from every server on every interface, or a
  // short grace after the first server answered: an interface whose requests go unanswered
  // would otherwise hold the description back for seconds.
  void gather();

  IceCredentials local_credentials() const;
  std::vector<std::string> local_candidates() const;  // "candidate:..." attribute values

  // Starts connectivity checks against the peer. Candidates libnice cannot read (TCP, mDNS
  // names) are skipped.
  void set_remote(const std::string& ufrag, const std::string& pwd, const std::vector<std::string>& candidates);

  // Any thread. False when the datagram could not be sent.
  bool send(const void* data, std::size_t size);

  // Any thread.
  std::optional<IcePair> selected_pair() const;

  // Stops answering and sending connectivity checks, as a closed connection must: the peer's
  // consent checks go unanswered. Sending is over too. Idempotent.
  void stop();

  // After detach() no callback reaches the owner; the agent still reads its sockets.
  void detach();

  // Frees the TURN allocations at the server; `done` runs on the loop thread once that has
  // ended. Call after detach(); the transport is of no further use but to be destroyed.
  void release(std::function<void()> done);

 private:
  // The name look-ups of one gathering, shared with their completions.
  struct Lookups {
    IceTransport* owner = nullptr;  // null once the transport is detached
    GCancellable* cancellable = nullptr;
    std::vector<IceServerUrl> servers;
    std::vector<std::optional<std::string>> addresses;
    std::size_t pending = 0;
    ~Lookups();
  };
  struct Lookup {
    std::shared_ptr<Lookups> lookups;
    std::size_t index;
  };
  static void on_resolved(GObject* source, GAsyncResult* result, void* lookup);
  void start_gathering();
  void configure(const IceSettings& settings);
  void finish_gathering();
  static void on_gathering_done(NiceAgent*, unsigned stream, void* self);
  static void on_new_candidate(NiceAgent*, NiceCandidate* candidate, void* self);
  static void on_state_changed(NiceAgent*, unsigned stream, unsigned component, unsigned state, void* self);
  static void on_receive(NiceAgent*, unsigned stream, unsigned component, unsigned size, char* data, void* self);

  GlibLoop& loop_;
  NiceAgent* agent_ = nullptr;
  unsigned stream_ = 0;
  IceCallbacks callbacks_;
  std::vector<IceServerUrl> servers_;
  std::string username_;
  std::string credential_;
  bool reported_connected_ = false;
  bool gathering_reported_ = false;
  bool relay_servers_ = false;  // a relay answer, not a reflexive one, ends the wait then
  unsigned gathering_grace_timer_ = 0;
  std::chrono::steady_clock::time_point gathering_started_;
  bool stopped_ = false;
  std::shared_ptr<Lookups> lookups_;
  unsigned resolve_timer_ = 0;
};

}  // namespace lumanor::datachannel
