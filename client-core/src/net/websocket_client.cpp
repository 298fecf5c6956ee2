#include "net/websocket_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "lumanor/client_core/plane/endpoint.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/json/json_dom.h"
#include "lumanor/protocol/utf8.h"
#include "net/name_lookup.h"
#include "net/tls_client.h"
#include "duration_text.h"
#include "stall_clock.h"

namespace lumanor::client_core::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::as_tuple;
using asio::use_awaitable;

// Counts the bytes the connection wrote, so that a write can tell a slow peer from one that
// reads nothing. Limits nothing.
class WrittenBytes {
 public:
  std::uint64_t written() const { return written_; }

 private:
  friend class beast::rate_policy_access;
  static constexpr std::size_t all = std::numeric_limits<std::size_t>::max();
  std::size_t available_read_bytes() const noexcept { return all; }
  std::size_t available_write_bytes() const noexcept { return all; }
  void transfer_read_bytes(std::size_t) const noexcept {}
  void transfer_write_bytes(std::size_t bytes) noexcept { written_ += bytes; }
  void on_timer() const noexcept {}

  std::uint64_t written_ = 0;
};

using TcpStream = beast::basic_stream<asio::ip::tcp, asio::any_io_executor, WrittenBytes>;
using PlainWebSocket = websocket::stream<TcpStream>;
using TlsWebSocket = websocket::stream<asio::ssl::stream<TcpStream>>;

constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(30);
// Room for the frames that arrive before the owner reads; the reader waits while it is full.
constexpr std::size_t INBOX_CAPACITY = 16;
// Each sender waits for its own write, so the queue holds at most one write per sender.
constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

bool is_end_of_stream(const boost::system::error_code& error) {
  return error == websocket::error::closed || error == asio::error::eof;
}

Error read_error(const boost::system::error_code& error, std::string_view closed_text, std::size_t max_message) {
  if (is_end_of_stream(error)) return Error(std::string(closed_text));
  if (error == websocket::error::message_too_big) {
    return Error("WebSocket message exceeds the limit of " + std::to_string(max_message) + " bytes");
  }
  return Error(error.message());
}

// The name look-up and the connection share one limit.
template <class Stream>
asio::awaitable<void> dial(Stream& stream, const Endpoint& endpoint) {
  const auto deadline = std::chrono::steady_clock::now() + CONNECT_TIMEOUT;
  auto [resolve_error, addresses] = co_await resolve_before(endpoint.host, endpoint.port, deadline);
  if (resolve_error) throw Error(resolve_error.message());
  beast::get_lowest_layer(stream).expires_at(deadline);
  auto [connect_error, reached] =
      co_await beast::get_lowest_layer(stream).async_connect(addresses, as_tuple(use_awaitable));
  if (connect_error) throw Error(connect_error.message());
}

template <class WebSocket>
asio::awaitable<void> upgrade(WebSocket& ws, const Endpoint& endpoint, std::string target, const HeaderList& headers,
                              std::size_t max_message) {
  // From here the WebSocket's own handshake time-out takes over; an open socket has no idle limit.
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout{CONNECT_TIMEOUT, websocket::stream_base::none(), false});
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
    for (const auto& [name, value] : headers) request.set(name, std::string_view(value.data(), value.size()));
  }));
  ws.read_message_max(max_message);
  websocket::response_type response;
  auto [error] = co_await ws.async_handshake(response, endpoint.host_header(), target, as_tuple(use_awaitable));
  // Drops the decorator's copy of the headers now that the upgrade request is gone.
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type&) {}));
  if (error) {
    if (response.result_int() != 0)
      throw Error(error.message(), {"HTTP status " + std::to_string(response.result_int())});
    throw Error(error.message());
  }
}

MessageKind control_kind(websocket::frame_type kind) {
  switch (kind) {
    case websocket::frame_type::ping:
      return MessageKind::Ping;
    case websocket::frame_type::pong:
      return MessageKind::Pong;
    case websocket::frame_type::close:
      break;
  }
  return MessageKind::Close;
}

}  // namespace

// What the client needs of a Beast stream, whichever layers are under it.
class WebSocketConnection {
 public:
  using ControlCallback = std::function<void(MessageKind, std::string_view)>;

  explicit WebSocketConnection(std::optional<asio::ssl::context> tls_context, std::size_t max_message)
      : tls_context_(std::move(tls_context)), max_message_(max_message) {}
  virtual ~WebSocketConnection() = default;

  std::size_t max_message() const { return max_message_; }
  virtual asio::any_io_executor executor() = 0;
  virtual std::uint64_t bytes_written() = 0;
  virtual asio::awaitable<WebSocketMessage> read() = 0;
  virtual asio::awaitable<boost::system::error_code> write(const std::string& text) = 0;
  // Sends the close frame and reads until the peer's answering close.
  virtual asio::awaitable<boost::system::error_code> close_handshake() = 0;
  virtual void on_control(ControlCallback callback) = 0;
  virtual void close() = 0;

 protected:
  // A base member, so it outlives the stream that the derived class holds.
  std::optional<asio::ssl::context> tls_context_;

 private:
  std::size_t max_message_;
};

namespace {

template <class WebSocket>
class StreamConnection final : public WebSocketConnection {
 public:
  StreamConnection(const asio::any_io_executor& executor,
                   std::size_t max_message) requires std::same_as<WebSocket, PlainWebSocket>
      : WebSocketConnection(std::nullopt, max_message), ws(executor) {}
  StreamConnection(const asio::any_io_executor& executor, asio::ssl::context context,
                   std::size_t max_message) requires std::same_as<WebSocket, TlsWebSocket>
      : WebSocketConnection(std::move(context), max_message), ws(executor, *tls_context_) {}

  WebSocket ws;

  asio::any_io_executor executor() override { return ws.get_executor(); }
  std::uint64_t bytes_written() override { return beast::get_lowest_layer(ws).rate_policy().written(); }

  asio::awaitable<WebSocketMessage> read() override {
    beast::flat_buffer buffer;
    auto [error, size] = co_await ws.async_read(buffer, as_tuple(use_awaitable));
    WebSocketMessage message;
    message.error = error;
    if (!error) {
      message.kind = ws.got_text() ? MessageKind::Text : MessageKind::Binary;
      message.data = beast::buffers_to_string(buffer.data());
    }
    co_return message;
  }

  asio::awaitable<boost::system::error_code> write(const std::string& text) override {
    ws.text(true);
    auto [error, size] = co_await ws.async_write(asio::buffer(text), as_tuple(use_awaitable));
    co_return error;
  }

  asio::awaitable<boost::system::error_code> close_handshake() override {
    auto [error] = co_await ws.async_close(websocket::close_code::normal, as_tuple(use_awaitable));
    co_return error;
  }

  void on_control(ControlCallback callback) override {
    ws.control_callback([callback = std::move(callback)](websocket::frame_type kind, beast::string_view payload) {
      callback(control_kind(kind), std::string_view(payload.data(), payload.size()));
    });
  }

  void close() override {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }
};

}  // namespace

// One queued write and, once the writer is done with it, its outcome.
struct WebSocketClient::PendingWrite {
  enum class Kind { Text, Close };
  PendingWrite(const asio::any_io_executor& executor, std::string text, Kind kind = Kind::Text)
      : text(std::move(text)), kind(kind), done(executor, 1) {}
  std::string text;
  Kind kind;
  bool abandoned = false;                 // the sender stopped waiting; read by the writer before it begins
  Inbox<boost::system::error_code> done;  // one outcome; closed without one when never written
};

WebSocketClient::WebSocketClient(std::unique_ptr<WebSocketConnection> connection, std::chrono::milliseconds stall_limit)
    : connection_(std::move(connection)),
      inbox_(connection_->executor(), INBOX_CAPACITY),
      writes_(connection_->executor(), UNBOUNDED),
      stall_limit_(stall_limit),
      stall_watch_(connection_->executor()) {}

WebSocketClient::~WebSocketClient() = default;

asio::awaitable<std::shared_ptr<WebSocketClient>> WebSocketClient::connect(std::string_view url,
                                                                           const HeaderList& headers,
                                                                           std::size_t max_message,
                                                                           std::chrono::milliseconds stall_limit) {
  // The URL may carry anything the caller was given; it stays out of the error text.
  const auto endpoint = parse_endpoint(url);
  if (!endpoint) throw Error("the WebSocket URL cannot be turned into a request");
  const std::string target = endpoint->path_prefix.empty() ? "/" : endpoint->path_prefix;

  auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<WebSocketConnection> connection;
  if (endpoint->tls) {
    auto tls = std::make_unique<StreamConnection<TlsWebSocket>>(executor, make_tls_client_context(), max_message);
    prepare_tls_stream(tls->ws.next_layer(), endpoint->host);
    co_await dial(tls->ws, *endpoint);
    auto [error] =
        co_await tls->ws.next_layer().async_handshake(asio::ssl::stream_base::client, as_tuple(use_awaitable));
    if (error) throw Error(error.message());
    co_await upgrade(tls->ws, *endpoint, target, headers, max_message);
    connection = std::move(tls);
  } else {
    auto plain = std::make_unique<StreamConnection<PlainWebSocket>>(executor, max_message);
    co_await dial(plain->ws, *endpoint);
    co_await upgrade(plain->ws, *endpoint, target, headers, max_message);
    connection = std::move(plain);
  }

  std::shared_ptr<WebSocketClient> client(new WebSocketClient(std::move(connection), stall_limit));
  // The callback runs only inside a read of the reader coroutine, which keeps the client alive.
  client->connection_->on_control([raw = client.get()](MessageKind kind, std::string_view payload) {
    if (kind == MessageKind::Close) raw->close_received_ = true;
    if (raw->first_delivered_) return;
    raw->first_delivered_ = true;
    raw->inbox_.try_send(WebSocketMessage{kind, std::string(payload), {}});
  });
  asio::co_spawn(executor, read_loop(client), asio::detached);
  asio::co_spawn(executor, write_loop(client), asio::detached);
  co_return client;
}

asio::awaitable<void> WebSocketClient::read_loop(std::shared_ptr<WebSocketClient> self) {
  for (;;) {
    auto message = co_await self->connection_->read();
    // After the peer's close frame the stream has ended, however the teardown went (a server
    // may reset the connection instead of waiting for our closing reply).
    if (message.error && self->close_received_) message.error = websocket::error::closed;
    self->first_delivered_ = true;
    const bool ended = static_cast<bool>(message.error);
    if (ended && !self->closed_) self->read_failure_ = message.error;
    if (!co_await self->inbox_.send(std::move(message)) || ended) co_return;
  }
}

WebSocketMessage WebSocketClient::take(std::optional<WebSocketMessage> item, std::string_view closed_text) {
  // An inbox closed by close() ends the stream like the peer's close.
  if (!item) ended_ = websocket::error::closed;
  if (item && item->error) ended_ = item->error;
  if (ended_) throw read_error(ended_, closed_text, connection_->max_message());
  return std::move(*item);
}

nlohmann::json parse_json_message(std::string_view text) {
  auto value = protocol::parse_json_dom(text);
  if (!value) throw Error(value.error().text());
  return std::move(*value);
}

asio::awaitable<nlohmann::json> WebSocketClient::first_message(const FirstMessageWait& wait) {
  asio::steady_timer timer(connection_->executor(), wait.limit);
  TimerSource deadline(timer);
  auto ready = co_await select(inbox_, deadline);
  if (ready.index() == 1) throw Error(std::string(wait.timed_out_text));
  WebSocketMessage message = take(std::move(std::get<0>(ready)), wait.closed_text);
  if (message.kind != MessageKind::Text && message.kind != MessageKind::Close &&
      !protocol::is_valid_utf8(message.data)) {
    throw Error("WebSocket message is not valid UTF-8");
  }
  co_return parse_json_message(message.data);
}

std::optional<Error> WebSocketClient::read_failure(std::string_view closed_text) const {
  if (!read_failure_) return std::nullopt;
  return read_error(read_failure_, closed_text, connection_->max_message());
}

std::optional<std::string> WebSocketClient::poll_text(std::string_view closed_text) {
  if (ended_) throw read_error(ended_, closed_text, connection_->max_message());
  while (auto item = inbox_.poll()) {
    WebSocketMessage message = take(std::move(*item), closed_text);
    if (message.kind == MessageKind::Text) return std::move(message.data);
  }
  return std::nullopt;
}

asio::awaitable<void> WebSocketClient::write_loop(std::shared_ptr<WebSocketClient> self) {
  // Runs detached, so nothing cancels a write half-way; close() ends the loop.
  while (auto write = co_await receive(self->writes_)) {
    auto& pending = **write;
    if (!pending.abandoned && !self->writes_.closed()) {
      self->writing_ = true;
      self->watch_write(std::make_shared<StallClock>(self->connection_->bytes_written(), self->stall_limit_));
      boost::system::error_code outcome;
      if (pending.kind == PendingWrite::Kind::Close) {
        outcome = co_await self->connection_->close_handshake();
      } else {
        outcome = co_await self->connection_->write(pending.text);
      }
      self->writing_ = false;
      self->stall_watch_.cancel();
      pending.done.try_send(outcome);
    }
    pending.done.close();
  }
}

void WebSocketClient::watch_write(std::shared_ptr<StallClock> clock) {
  if (clock->stalled(connection_->bytes_written())) {
    stalled_ = true;
    close();  // the write fails; the connection is of no use any more
    return;
  }
  stall_watch_.expires_after(clock->look_every());
  // A write that ended cancels the look; one already due finds the client gone or idle.
  stall_watch_.async_wait([weak = weak_from_this(), clock](boost::system::error_code error) {
    const auto self = weak.lock();
    if (!error && self && self->writing_) self->watch_write(clock);
  });
}

asio::awaitable<void> WebSocketClient::write_text(std::string text) {
  auto write = std::make_shared<PendingWrite>(connection_->executor(), std::move(text));
  if (!writes_.try_send(write)) throw Error("WebSocket connection closed");
  // Marks the write abandoned however this call ends; only a write not yet begun cares.
  const std::unique_ptr<PendingWrite, void (*)(PendingWrite*)> give_up(
      write.get(), [](PendingWrite* pending) { pending->abandoned = true; });
  const auto outcome = co_await receive(write->done);
  if (stalled_) throw Error("WebSocket send stalled: nothing was written for " + duration_text(stall_limit_));
  if (!outcome) throw Error("WebSocket connection closed");
  if (*outcome) throw Error(outcome->message());
}

asio::awaitable<void> WebSocketClient::close_in_order(std::chrono::milliseconds limit) {
  // After the peer's close the stream has ended: its close was answered as it was read.
  const bool works = !closed_ && !read_failure_ && !ended_ && !close_received_;
  auto goodbye = std::make_shared<PendingWrite>(connection_->executor(), std::string(), PendingWrite::Kind::Close);
  if (works && writes_.try_send(goodbye)) {
    asio::steady_timer timer(connection_->executor(), limit);
    TimerSource deadline(timer);
    co_await select(goodbye->done, deadline);
  }
  close();
}

void WebSocketClient::close() {
  closed_ = true;
  inbox_.close();
  writes_.close();
  stall_watch_.cancel();
  connection_->close();
}

}  // namespace lumanor::client_core::net
