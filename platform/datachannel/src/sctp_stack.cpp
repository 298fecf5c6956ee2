#include "sctp_stack.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include <usrsctp.h>

namespace lumanor::datachannel::sctp_stack {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every timer of an association with something in flight (retransmission, handshake, shutdown,
// stream reset) runs for at least the minimum retransmission timeout from when it started, and
// the first of them started when the association went in flight: until then nothing is due.
// From then on the timers are looked at this often.
constexpr std::uint32_t rto_min_milliseconds = 200;
constexpr auto prompt_tick = milliseconds(10);
// Only heartbeats run while nothing is in flight; a peer that stops answering them is given up
// at most five ticks later (each unanswered heartbeat may be late by one tick).
constexpr auto idle_tick = milliseconds(200);
constexpr std::uint32_t delayed_ack_milliseconds = 20;
constexpr const char* timer_thread_name = "sctp timers";
// usrsctp's clock counts whole milliseconds behind ours; its acknowledgement timer is due once
// that clock has passed the delay.
constexpr auto acknowledgement_margin = milliseconds(2);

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
    usrsctp_sysctl_set_sctp_rto_min_default(rto_min_milliseconds);
    usrsctp_sysctl_set_sctp_rto_max_default(3000);
    usrsctp_sysctl_set_sctp_init_rto_max_default(3000);
    usrsctp_sysctl_set_sctp_init_rtx_max_default(5);
    usrsctp_sysctl_set_sctp_assoc_rtx_max_default(4);
    usrsctp_sysctl_set_sctp_path_rtx_max_default(4);
    usrsctp_sysctl_set_sctp_heartbeat_interval_default(1000);
    usrsctp_sysctl_set_sctp_delayed_sack_time_default(delayed_ack_milliseconds);
    // A 1 MiB message is about 900 chunks at our MTU; the default limit of 512 queued chunks
    // would refuse it outright.
    usrsctp_sysctl_set_sctp_max_chunks_on_queue(16384);
    usrsctp_sysctl_set_sctp_initial_cwnd(10);
    timer_ = std::thread([this] { run_timers(); });
    // Named so that a profile or the benchmark can tell it from the connections' loop threads.
    pthread_setname_np(timer_.native_handle(), timer_thread_name);
  }

  ~Stack() {
    {
      std::lock_guard lock(clock_mutex_);
      stop_ = true;
    }
    wake_.notify_one();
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
    {
      std::lock_guard lock(clock_mutex_);
      needs_.erase(address);
    }
    usrsctp_deregister_address(address);
  }

  // clock_mutex_ is taken with no other lock held and usrsctp is called under it: a timer's
  // callbacks take usrsctp's locks, the DTLS mutex and mutex_, never clock_mutex_.
  void advance_clock() {
    std::lock_guard lock(clock_mutex_);
    advance_locked();
  }

  // Wakes the timer thread only when it would otherwise sleep past what is now needed: every
  // packet reports, and waking for each would cost more than the ticks saved.
  void report(void* address, bool in_flight, bool acknowledgement_owed) {
    bool sooner = false;
    {
      std::lock_guard lock(clock_mutex_);
      TimerNeeds& needs = needs_[address];
      if (!in_flight) {
        needs.in_flight_since.reset();
      } else if (!needs.in_flight_since) {
        needs.in_flight_since = Clock::now();
      }
      // From the latest packet: a pending delayed acknowledgement was started by it or by the
      // one before, and a packet that follows its predecessor within the delay is acknowledged
      // at once instead.
      if (acknowledgement_owed) {
        needs.acknowledgement_due = Clock::now() + milliseconds(delayed_ack_milliseconds) + acknowledgement_margin;
      }
      sooner = next_wake_locked() < planned_wake_;
    }
    if (sooner) wake_.notify_one();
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

  struct TimerNeeds {
    std::optional<Clock::time_point> in_flight_since;
    std::optional<Clock::time_point> acknowledgement_due;
  };

  // usrsctp's clock moves by whole milliseconds; the remainder is carried, so that frequent
  // calls neither lose time nor let the clock fall behind.
  void advance_locked() {
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(now - clock_);
    if (elapsed.count() > 0) {
      clock_ += elapsed;
      usrsctp_handle_timers(static_cast<std::uint32_t>(elapsed.count()));
    }
    for (auto& [address, needs] : needs_) {
      if (needs.acknowledgement_due && *needs.acknowledgement_due <= now) needs.acknowledgement_due.reset();
    }
  }

  Clock::time_point next_wake_locked() const {
    auto next = clock_ + idle_tick;
    for (const auto& [address, needs] : needs_) {
      if (needs.in_flight_since) {
        next = std::min(next, std::max(*needs.in_flight_since + milliseconds(rto_min_milliseconds) - prompt_tick,
                                       clock_ + prompt_tick));
      }
      if (needs.acknowledgement_due) next = std::min(next, *needs.acknowledgement_due);
    }
    return next;
  }

  void run_timers() {
    std::unique_lock lock(clock_mutex_);
    while (!stop_) {
      planned_wake_ = next_wake_locked();
      wake_.wait_until(lock, planned_wake_);
      if (!stop_) advance_locked();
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
  std::mutex clock_mutex_;
  std::condition_variable wake_;
  Clock::time_point clock_ = Clock::now();  // where usrsctp's clock stands
  Clock::time_point planned_wake_ = Clock::time_point::max();
  std::unordered_map<void*, TimerNeeds> needs_;
  bool stop_ = false;
  std::thread timer_;
};

}  // namespace

void* register_endpoint(SctpEndpoint& endpoint) { return Stack::instance().add(endpoint); }

void unregister_endpoint(void* address) { Stack::instance().remove(address); }

void upcall(struct socket*, void* address, int) {
  Stack::instance().with_endpoint(address, [](SctpEndpoint& endpoint) { endpoint.sctp_ready(); });
}

void advance_clock() { Stack::instance().advance_clock(); }

void report_timers(void* address, bool in_flight, bool acknowledgement_owed) {
  Stack::instance().report(address, in_flight, acknowledgement_owed);
}

}  // namespace lumanor::datachannel::sctp_stack
