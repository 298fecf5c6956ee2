// Throughput and open time of the data channel over loopback, printed beside the same burst over
// a plain loopback TCP connection in the same run; the wake-ups and CPU time of a connection that
// sits idle or carries one message every 200 ms (a static screen's repeated frames); and how long
// gathering takes, and a channel over the relay takes to open, when the relay server answers and
// when it never does. Printed as key=value lines.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "peer_pair.h"
#include "silent_relay.h"
#include "turn_server.h"

namespace {

using namespace lumanor::datachannel;
namespace support = lumanor::datachannel::test_support;
using namespace boost::asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using boost::asio::ip::tcp;

// Each burst is 50 messages, and each message is as large as the data channel's default maximum
// message size.
constexpr int message_count = 50;
constexpr std::size_t message_size = default_max_message_size;
// The open figures are averages over this many fresh connections.
constexpr int open_rounds = 5;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Turns the time of one whole burst into MiB per second. For example, if messages were 1 MiB each,
// 50 of them in 500 ms would give 50 / 0.5 = 100 MiB/s.
double mib_per_second(double milliseconds) {
  return message_count * (message_size / 1048576.0) / (milliseconds / 1000.0);
}

boost::asio::awaitable<void> data_channel_figures() {
  double open_total = 0;
  // Each round times only connect_pair. The pair it returns is destroyed at the end of the round,
  // and that teardown is not timed.
  for (int round = 0; round < open_rounds; ++round) {
    const auto start = Clock::now();
    auto pair = co_await support::connect_pair(support::loopback_config(Role::offerer),
                                               support::loopback_config(Role::answerer));
    open_total += milliseconds_since(start);
  }
  // The burst uses a pair of its own, opened before `start`, so no open time enters the burst
  // figure.
  auto pair =
      co_await support::connect_pair(support::loopback_config(Role::offerer), support::loopback_config(Role::answerer));
  const std::string message(message_size, 'm');
  const auto start = Clock::now();
  auto send = [&]() -> boost::asio::awaitable<void> {
    for (int i = 0; i < message_count; ++i) co_await pair.offerer_channel->async_send(message);
  };
  auto receive = [&]() -> boost::asio::awaitable<void> {
    for (int i = 0; i < message_count; ++i) co_await support::next_message(*pair.answerer_channel);
  };
  // Both coroutines are created first and then awaited together with `&&`. Sending and receiving
  // therefore overlap, and `elapsed` ends only when the last message has arrived.
  auto sending = send();
  auto receiving = receive();
  co_await (std::move(sending) && std::move(receiving));
  const double elapsed = milliseconds_since(start);
  std::printf("datachannel_open_ms=%.1f\ndatachannel_burst_ms=%.1f\ndatachannel_throughput_mib_s=%.1f\n",
              open_total / open_rounds, elapsed, mib_per_second(elapsed));
}

boost::asio::awaitable<void> tcp_figures() {
  const auto executor = co_await boost::asio::this_coro::executor;
  // Port 0 lets the system pick a free loopback port, which `local_endpoint()` then reports to the
  // client.
  tcp::acceptor acceptor(executor, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  tcp::socket client(executor);
  const auto start_open = Clock::now();
  auto connecting = client.async_connect(acceptor.local_endpoint(), boost::asio::use_awaitable);
  auto accepting = acceptor.async_accept(boost::asio::use_awaitable);
  // The `&&` of a void connect and a socket-valued accept yields only the accepted socket, which
  // becomes the server end.
  tcp::socket server = co_await (std::move(connecting) && std::move(accepting));
  const double open = milliseconds_since(start_open);

  // Each message is framed by its length, as a message-oriented transport over TCP would be.
  const std::string message(message_size, 'm');
  const auto start = Clock::now();
  auto send = [&]() -> boost::asio::awaitable<void> {
    for (int i = 0; i < message_count; ++i) {
      // The length prefix is written in host byte order. The reader is in the same process, so it
      // reads the prefix back unchanged.
      const std::uint32_t length = message_size;
      co_await boost::asio::async_write(client, boost::asio::buffer(&length, sizeof length),
                                        boost::asio::use_awaitable);
      co_await boost::asio::async_write(client, boost::asio::buffer(message), boost::asio::use_awaitable);
    }
  };
  auto receive = [&]() -> boost::asio::awaitable<void> {
    // The buffer is sized once to `message_size` and reused. Each read fills `length` bytes of it,
    // which here always equals `message_size`.
    std::string buffer(message_size, '\0');
    for (int i = 0; i < message_count; ++i) {
      std::uint32_t length = 0;
      co_await boost::asio::async_read(server, boost::asio::buffer(&length, sizeof length), boost::asio::use_awaitable);
      co_await boost::asio::async_read(server, boost::asio::buffer(buffer.data(), length), boost::asio::use_awaitable);
    }
  };
  auto sending = send();
  auto receiving = receive();
  co_await (std::move(sending) && std::move(receiving));
  const double elapsed = milliseconds_since(start);
  std::printf("tcp_open_ms=%.3f\ntcp_burst_ms=%.1f\ntcp_throughput_mib_s=%.1f\n", open, elapsed,
              mib_per_second(elapsed));
}

// Pairs a thread's name from its status file with the sum of its voluntary and non-voluntary
// context switches.
struct ThreadSwitches {
  std::string name;
  long count = 0;
};

// Context switches (voluntary and not) of each thread of this process, by thread id.
std::map<std::string, ThreadSwitches> thread_switches() {
  std::map<std::string, ThreadSwitches> switches;
  // If /proc/self/task cannot be opened, the map is empty. Every delta and total in print_wakeups
  // then comes out as zero.
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return switches;
  while (const dirent* entry = readdir(tasks)) {
    // Skips the "." and ".." entries of the directory.
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    ThreadSwitches& thread = switches[entry->d_name];
    for (std::string line; std::getline(status, line);) {
      // The name is what follows the five characters of "Name:" once leading blanks and tabs are
      // skipped.
      if (line.starts_with("Name:")) thread.name = line.substr(line.find_first_not_of(" \t", 5));
      // Matches both the voluntary_ctxt_switches and the nonvoluntary_ctxt_switches lines, so the
      // count holds their sum.
      if (line.find("ctxt_switches:") != std::string::npos) thread.count += std::stol(line.substr(line.find(':') + 1));
    }
  }
  closedir(tasks);
  return switches;
}

// User plus system CPU time of the whole process, in milliseconds.
double cpu_milliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // For example, 1 s and 500000 µs give 1000 + 500 = 1500 ms.
  const auto ms = [](const timeval& time) { return time.tv_sec * 1000.0 + time.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// With a frame every 200 ms, the paced window carries at most 20 frames. There are fewer if
// sending and receiving add time to each loop.
constexpr auto quiet_window = std::chrono::seconds(4);
constexpr auto frame_interval = std::chrono::milliseconds(200);
constexpr std::size_t frame_size = 64 * 1024;

// Wake-ups per second of the whole process, of its busiest thread and of the SCTP timer thread,
// and CPU per cent, while `load` runs over the window; both peers of the pair live in this
// process.
boost::asio::awaitable<void> print_wakeups(const char* name, std::function<boost::asio::awaitable<void>()> load) {
  // Snapshot per thread before the load, so each thread's switches during the window come out as a
  // difference.
  const auto before = thread_switches();
  const double cpu_before = cpu_milliseconds();
  const auto start = Clock::now();
  co_await load();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = cpu_milliseconds() - cpu_before;
  long total = 0;
  long busiest = 0;
  long sctp_timer = 0;
  for (const auto& [id, thread] : thread_switches()) {
    const auto found = before.find(id);
    // A thread started during the load has no entry in `before`, so all its switches count. A
    // thread that ended is missing afterwards and drops out of the totals.
    const long delta = thread.count - (found == before.end() ? 0 : found->second.count);
    total += delta;
    busiest = std::max(busiest, delta);
    // Stays zero if no thread carries the name "sctp timers".
    if (thread.name == "sctp timers") sctp_timer = delta;
  }
  std::printf(
      "%s_wakeups_per_s=%.1f\n%s_busiest_thread_wakeups_per_s=%.1f\n%s_sctp_timer_wakeups_per_s=%.1f\n"
      "%s_cpu_percent=%.2f\n",
      name, total / seconds, name, busiest / seconds, name, sctp_timer / seconds, name, cpu / seconds / 10.0);
}

boost::asio::awaitable<void> wakeup_figures() {
  auto pair =
      co_await support::connect_pair(support::loopback_config(Role::offerer), support::loopback_config(Role::answerer));
  const auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor);
  // Lets the handshake's own timers and acknowledgements run out first.
  timer.expires_after(std::chrono::seconds(1));
  co_await timer.async_wait(boost::asio::use_awaitable);
  // The idle load only waits out the window on the timer, leaving the connection untouched.
  co_await print_wakeups("idle_connection", [&]() -> boost::asio::awaitable<void> {
    timer.expires_after(quiet_window);
    co_await timer.async_wait(boost::asio::use_awaitable);
  });
  const std::string frame(frame_size, 'f');
  // Each loop waits for the frame to be received before the 200 ms wait starts. The period is
  // therefore 200 ms plus one delivery.
  co_await print_wakeups("paced_connection", [&]() -> boost::asio::awaitable<void> {
    const auto end = Clock::now() + quiet_window;
    while (Clock::now() < end) {
      co_await pair.offerer_channel->async_send(frame);
      co_await support::next_message(*pair.answerer_channel);
      timer.expires_after(frame_interval);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
  });
}

boost::asio::awaitable<void> gathering_figures() {
  support::TurnServer turn;
  support::SilentRelay silent;
  const std::string live = "turn:127.0.0.1:" + std::to_string(turn.port()) + "?transport=udp";
  // The first pass lists only the answering relay. The second lists the silent relay ahead of it.
  for (const bool with_silent : {false, true}) {
    double total = 0;
    for (int round = 0; round < open_rounds; ++round) {
      auto config = support::loopback_config(Role::offerer);
      config.ice_server = IceServer{with_silent ? std::vector{silent.url(), live} : std::vector{live}, turn.username(),
                                    turn.credential()};
      // A single offerer with no answerer. Only the time from set_local_description until
      // gathering completes is counted.
      PeerConnection peer(config);
      peer.create_data_channel(support::channel_label);
      const auto start = Clock::now();
      peer.set_local_description();
      co_await support::wait_for_gathering(peer);
      total += milliseconds_since(start);
    }
    std::printf("%s_ms=%.1f\n", with_silent ? "gathering_with_silent_relay" : "gathering_with_answering_relay",
                total / open_rounds);
  }
}

// Offer and answer each wait for their own gathering, so a relay that is slow to answer (or never
// does) costs the open time once per end unless the two gatherings overlap.
boost::asio::awaitable<void> relayed_open_figures() {
  support::TurnServer turn;
  support::SilentRelay silent;
  const std::string live = "turn:127.0.0.1:" + std::to_string(turn.port()) + "?transport=udp";
  // In the second pass both peers are given only the silent relay's URL.
  for (const bool silent_only : {false, true}) {
    const auto config = [&](Role role) {
      auto config = support::loopback_config(role);
      config.ice_server = IceServer{{silent_only ? silent.url() : live}, turn.username(), turn.credential()};
      return config;
    };
    double total = 0;
    for (int round = 0; round < open_rounds; ++round) {
      const auto start = Clock::now();
      // Each round opens and then drops a full pair. The average covers both ends' gathering plus
      // the connection.
      auto pair = co_await support::connect_pair(config(Role::offerer), config(Role::answerer));
      total += milliseconds_since(start);
    }
    std::printf("%s_ms=%.1f\n", silent_only ? "open_with_silent_relay" : "open_with_answering_relay",
                total / open_rounds);
  }
}

}  // namespace

int main() {
  std::printf("messages=%d message_bytes=%zu\n", message_count, message_size);
  // Each group of figures runs on its own, with its own time limit.
  support::run_async(data_channel_figures, std::chrono::seconds(120));
  support::run_async(tcp_figures, std::chrono::seconds(60));
  support::run_async(wakeup_figures, std::chrono::seconds(60));
  support::run_async(gathering_figures, std::chrono::seconds(120));
  support::run_async(relayed_open_figures, std::chrono::seconds(120));
  return 0;
}
