#pragma once
// A WebSocket server on loopback that plays a fixed script to the first client that connects:
// for the cases the local plane cannot produce, such as a ping, a close frame or a dropped
// connection in place of the first message, or a message past the size limit.
//
// The server runs on its own thread from construction; the destructor interrupts whatever it
// is doing and joins it. After the script it reads until the client goes away. Test only.

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace lumanor::client_core::testing {

class ScriptedWebSocketServer {
 public:
  using WebSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
  using Step = std::function<void(WebSocket&)>;

  explicit ScriptedWebSocketServer(std::vector<Step> script)
      : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
        thread_([this, script = std::move(script)] { serve(script); }) {}

  ~ScriptedWebSocketServer() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    if (const int fd = connection_fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  int connections() const { return connections_.load(); }
  // How many steps of the script are done: a step that closes is done once the client answered.
  std::size_t steps_played() const { return steps_played_.load(); }
  std::string authorization() const {
    std::lock_guard lock(mutex_);
    return authorization_;
  }

  // Script steps.
  static Step text(std::string data) {
    return [data](WebSocket& ws) {
      ws.text(true);
      ws.write(boost::asio::buffer(data));
    };
  }
  static Step binary(std::string data) {
    return [data](WebSocket& ws) {
      ws.binary(true);
      ws.write(boost::asio::buffer(data));
    };
  }
  static Step ping(std::string data) {
    return [data](WebSocket& ws) { ws.ping(boost::beast::websocket::ping_data(data.c_str())); };
  }
  static Step close(std::string reason) {
    return [reason](WebSocket& ws) {
      ws.close(boost::beast::websocket::close_reason(boost::beast::websocket::close_code::normal, reason.c_str()));
    };
  }
  // Reads what the client sends until a message holds `text`.
  static Step read_until(std::string text) {
    return [text](WebSocket& ws) {
      for (;;) {
        boost::beast::flat_buffer buffer;
        ws.read(buffer);
        if (boost::beast::buffers_to_string(buffer.data()).find(text) != std::string::npos) return;
      }
    };
  }
  static Step drop() {
    return [](WebSocket& ws) { ws.next_layer().close(); };
  }

 private:
  void serve(const std::vector<Step>& script) {
    try {
      WebSocket ws(acceptor_.accept());
      connections_ = 1;
      connection_fd_ = ws.next_layer().native_handle();
      ws.read_message_max(0);
      ws.set_option(boost::beast::websocket::stream_base::decorator([](boost::beast::websocket::response_type&) {}));
      boost::beast::flat_buffer buffer;
      boost::beast::http::request<boost::beast::http::string_body> request;
      boost::beast::http::read(ws.next_layer(), buffer, request);
      {
        std::lock_guard lock(mutex_);
        authorization_ = std::string(request["authorization"]);
      }
      ws.accept(request);
      for (const auto& step : script) {
        step(ws);
        ++steps_played_;
      }
      for (;;) ws.read(buffer);
    } catch (const std::exception&) {
      // The client went away or the destructor interrupted the server: the script is over.
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<int> connections_ = 0;
  std::atomic<int> connection_fd_ = -1;
  std::atomic<std::size_t> steps_played_ = 0;
  mutable std::mutex mutex_;
  std::string authorization_;
  std::thread thread_;
};

}  // namespace lumanor::client_core::testing
