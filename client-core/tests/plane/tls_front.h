#pragma once
// A TLS front for a plain proxy, so that tests can reach tinyproxy as an https proxy: it accepts
// TLS on a loopback address with a test certificate, notes the server name (SNI) each client
// asked for, and relays the decrypted bytes to a plain TCP port on 127.0.0.1.
// The object owns its thread; the destructor stops and joins it. Any thread may read
// server_names().

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace lumanor::client_core::testing {

class TlsFront {
 public:
  TlsFront(const std::string& address, std::uint16_t target_port, const std::filesystem::path& certificate,
           const std::filesystem::path& key)
      : tls_(boost::asio::ssl::context::tls_server),
        acceptor_(io_, {boost::asio::ip::make_address(address), 0}),
        target_port_(target_port) {
    tls_.use_certificate_chain_file(certificate.string());
    tls_.use_private_key_file(key.string(), boost::asio::ssl::context::pem);
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TlsFront() {
    io_.stop();
    thread_.join();
  }
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // The SNI names of the handshakes so far ("" for a handshake without one).
  std::vector<std::string> server_names() const {
    const std::lock_guard lock(mutex_);
    return server_names_;
  }

 private:
  using tcp = boost::asio::ip::tcp;
  static constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

  boost::asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(use_tuple);
      if (error) co_return;
      boost::asio::co_spawn(io_, relay(std::move(socket)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> relay(tcp::socket socket) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::ssl::stream<tcp::socket> client(std::move(socket), tls_);
    auto [handshake_error] = co_await client.async_handshake(boost::asio::ssl::stream_base::server, use_tuple);
    if (handshake_error) co_return;
    const char* name = SSL_get_servername(client.native_handle(), TLSEXT_NAMETYPE_host_name);
    {
      const std::lock_guard lock(mutex_);
      server_names_.emplace_back(name == nullptr ? "" : name);
    }
    tcp::socket proxy(io_);
    const tcp::endpoint target(boost::asio::ip::make_address("127.0.0.1"), target_port_);
    auto [connect_error] = co_await proxy.async_connect(target, use_tuple);
    if (connect_error) co_return;
    co_await (pump(client, proxy) || pump(proxy, client));
  }

  template <class From, class To>
  static boost::asio::awaitable<void> pump(From& from, To& to) {
    char buffer[16384];
    for (;;) {
      auto [read_error, read] = co_await from.async_read_some(boost::asio::buffer(buffer), use_tuple);
      if (read_error) co_return;
      auto [write_error, written] = co_await boost::asio::async_write(to, boost::asio::buffer(buffer, read), use_tuple);
      if (write_error) co_return;
    }
  }

  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::uint16_t target_port_;
  mutable std::mutex mutex_;
  std::vector<std::string> server_names_;
  std::thread thread_;
};

}  // namespace lumanor::client_core::testing
