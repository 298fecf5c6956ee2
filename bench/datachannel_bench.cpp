// Throughput and open time of the data channel over loopback, printed beside the same burst over
// a plain loopback TCP connection in the same run, as key=value lines.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "peer_pair.h"

namespace {

using namespace lumanor::datachannel;
namespace support = lumanor::datachannel::test_support;
using namespace boost::asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using boost::asio::ip::tcp;

constexpr int message_count = 50;
constexpr std::size_t message_size = default_max_message_size;
constexpr int open_rounds = 5;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double mib_per_second(double milliseconds) {
  return message_count * (message_size / 1048576.0) / (milliseconds / 1000.0);
}

boost::asio::awaitable<void> data_channel_figures() {
  double open_total = 0;
  for (int round = 0; round < open_rounds; ++round) {
    const auto start = Clock::now();
    auto pair = co_await support::connect_pair(support::loopback_config(Role::offerer),
                                               support::loopback_config(Role::answerer));
    open_total += milliseconds_since(start);
  }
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
  auto sending = send();
  auto receiving = receive();
  co_await (std::move(sending) && std::move(receiving));
  const double elapsed = milliseconds_since(start);
  std::printf("datachannel_open_ms=%.1f\ndatachannel_burst_ms=%.1f\ndatachannel_throughput_mib_s=%.1f\n",
              open_total / open_rounds, elapsed, mib_per_second(elapsed));
}

boost::asio::awaitable<void> tcp_figures() {
  const auto executor = co_await boost::asio::this_coro::executor;
  tcp::acceptor acceptor(executor, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  tcp::socket client(executor);
  const auto start_open = Clock::now();
  auto connecting = client.async_connect(acceptor.local_endpoint(), boost::asio::use_awaitable);
  auto accepting = acceptor.async_accept(boost::asio::use_awaitable);
  tcp::socket server = co_await (std::move(connecting) && std::move(accepting));
  const double open = milliseconds_since(start_open);

  // Each message is framed by its length, as a message-oriented transport over TCP would be.
  const std::string message(message_size, 'm');
  const auto start = Clock::now();
  auto send = [&]() -> boost::asio::awaitable<void> {
    for (int i = 0; i < message_count; ++i) {
      const std::uint32_t length = message_size;
      co_await boost::asio::async_write(client, boost::asio::buffer(&length, sizeof length),
                                        boost::asio::use_awaitable);
      co_await boost::asio::async_write(client, boost::asio::buffer(message), boost::asio::use_awaitable);
    }
  };
  auto receive = [&]() -> boost::asio::awaitable<void> {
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

}  // namespace

int main() {
  std::printf("messages=%d message_bytes=%zu\n", message_count, message_size);
  support::run_async(data_channel_figures, std::chrono::seconds(120));
  support::run_async(tcp_figures, std::chrono::seconds(60));
  return 0;
}
