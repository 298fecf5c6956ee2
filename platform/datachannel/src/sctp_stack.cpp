#include "sctp_stack.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include <usrsctp.h>

namespace lumanor::datachannel::sctp_stack {
namespace {

constexpr auto timer_tick = std::chrono::milliseconds(10);

class Stack {
 public:
  Stack() {
    usrsctp_init_nothreads(0, &Stack::output, nullptr);
    // Data channels neither need nor expect these extensions.
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    usrsctp_sysctl_set_sctp_asconf_enable(0);
    usrsctp_sysctl_set_sctp_auto_asconf(0);
    usrsctp_sysctl_set_sctp_nrsack_enable(0);
    usrsctp_sysctl_set_sctp_pktdrop_enable(0);
    usrsctp_sysctl_set_sctp_reconfig_enable(1);
    // Failures must surface within seconds, not the minutes of the kernel defaults: a peer
    // that dies is given up after five unanswered heartbeats or retransmissions, about
    // 5 x 1 s of interval plus 0.2 + 0.4 + 0.8 + 1.6 + 3 s of backed-off timeouts, well
    // within the 15 s in which a browser calls the same connection failed.
    usrsctp_sysctl_set_sctp_rto_initial_default(1000);
    usrsctp_sysctl_set_sctp_rto_min_default(200);
    usrsctp_sysctl_set_sctp_rto_max_default(3000);
    usrsctp_sysctl_set_sctp_init_rto_max_default(3000);
    usrsctp_sysctl_set_sctp_init_rtx_max_default(5);
    usrsctp_sysctl_set_sctp_assoc_rtx_max_default(4);
    usrsctp_sysctl_set_sctp_path_rtx_max_default(4);
    usrsctp_sysctl_set_sctp_heartbeat_interval_default(1000);
    usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
    // A 1 MiB message is about 900 chunks at our MTU; the default limit of 512 queued chunks
    // would refuse it outright.
    usrsctp_sysctl_set_sctp_max_chunks_on_queue(16384);
    usrsctp_sysctl_set_sctp_initial_cwnd(10);
    timer_ = std::thread([this] { run_timers(); });
  }

  ~Stack() {
    stop_ = true;
    timer_.join();
  }

  // usrsctp is never called with mutex_ held: its timer thread holds usrsctp's locks while it
  // waits for mutex_ in output().
  void* add(SctpEndpoint& endpoint) {
    void* address = nullptr;
    {
      std::unique_lock lock(mutex_);
      // Addresses are never reused, so a late timer of a closed association cannot reach a
      // newer endpoint.
      address = reinterpret_cast<void*>(++last_address_);
      endpoints_.emplace(address, &endpoint);
    }
    usrsctp_register_address(address);
    return address;
  }

  void remove(void* address) {
    {
      std::unique_lock lock(mutex_);
      endpoints_.erase(address);
    }
    usrsctp_deregister_address(address);
  }

  template <class F>
  void with_endpoint(void* address, F&& f) {
    std::shared_lock lock(mutex_);
    if (auto found = endpoints_.find(address); found != endpoints_.end()) f(*found->second);
  }

 private:
  static int output(void* address, void* packet, std::size_t size, std::uint8_t, std::uint8_t) {
    instance().with_endpoint(address, [&](SctpEndpoint& endpoint) { endpoint.sctp_output(packet, size); });
    return 0;
  }

  void run_timers() {
    auto last = std::chrono::steady_clock::now();
    while (!stop_) {
      std::this_thread::sleep_for(timer_tick);
      const auto now = std::chrono::steady_clock::now();
      usrsctp_handle_timers(
          static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
      last = now;
    }
  }

 public:
  static Stack& instance() {
    static Stack stack;
    return stack;
  }

 private:
  std::shared_mutex mutex_;
  std::unordered_map<void*, SctpEndpoint*> endpoints_;
  std::uintptr_t last_address_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread timer_;
};

}  // namespace

void* register_endpoint(SctpEndpoint& endpoint) { return Stack::instance().add(endpoint); }

void unregister_endpoint(void* address) { Stack::instance().remove(address); }

void upcall(struct socket*, void* address, int) {
  Stack::instance().with_endpoint(address, [](SctpEndpoint& endpoint) { endpoint.sctp_ready(); });
}

}  // namespace lumanor::datachannel::sctp_stack
