#pragma once
// One WebSocket connection to the control plane ("ws" or "wss"), shared by the session and the
// presence socket.
//
// A Beast read must never be abandoned half-way, so each connection runs exactly one reader
// coroutine from the handshake on; it feeds an Inbox that the owner polls and waits on (see
// select.h), and abandoning such a wait loses nothing. Until the first message has been handed
// to the inbox, ping, pong and close frames are handed over as messages too, because the first
// message is taken as text whatever its kind; afterwards Beast answers pings by itself and the
// owner only ever sees data messages.
//
// Writes likewise go through one writer coroutine that takes them from a queue in order, so a
// sender that stops waiting (cancelled, e.g. by a deadline) never cuts a frame in half: a write
// that began goes out whole, one that had not begun is dropped. A write that gets no byte into
// the connection for the stall limit (a peer that reads nothing) ends the connection, so no
// sender waits on it for ever.
//
// Ownership: held by its socket through a shared pointer that the reader and the writer
// coroutines share, so they can finish after the socket is gone; `close()` (called by the
// socket's destructor) drops the connection and ends both, `close_in_order` says goodbye first. Thread: everything runs
// on the executor that was current at `connect` (one thread).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/sockets/inbox.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/secret.h"

namespace lumanor::client_core {
class StallClock;
}

namespace lumanor::client_core::net {

enum class MessageKind { Text, Binary, Ping, Pong, Close };

struct WebSocketMessage {
  MessageKind kind = MessageKind::Text;
  std::string data;                 // payload bytes; the reason of a close frame
  boost::system::error_code error;  // set instead for the end of the stream or a failed read
};

// Header values may be secrets (a bearer ticket): they are wiped when dropped.
using HeaderList = std::vector<std::pair<std::string, protocol::SecretString>>;

class WebSocketConnection;

// A message text parsed as JSON; throws Error with the JSON reader's message.
nlohmann::json parse_json_message(std::string_view text);  // the Beast stream, plain or TLS

class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
 public:
  // Dials the URL (its path is the request target; TLS with the client settings for "wss"), completes the upgrade with
  // the given extra headers and starts the reader. Messages longer than `max_message` bytes end the connection with an
  // error instead of being read. Throws Error; nothing stays open.
  static boost::asio::awaitable<std::shared_ptr<WebSocketClient>> connect(std::string_view url,
                                                                          const HeaderList& headers,
                                                                          std::size_t max_message,
                                                                          std::chrono::milliseconds stall_limit);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // What a wait for the first message says when it fails, and how long it waits.
  struct FirstMessageWait {
    std::chrono::milliseconds limit;
    std::string_view closed_text;     // the stream ended first
    std::string_view timed_out_text;  // nothing came within the limit
  };
  // The first message taken as text whatever its kind (the payload of binary, ping and pong
  // must be UTF-8; a close frame gives its reason) and parsed as JSON. Throws Error with the
  // wait's closed or timed-out text, the read error or the JSON reader's error.
  boost::asio::awaitable<nlohmann::json> first_message(const FirstMessageWait& wait);

  // The next text message if one is ready; other kinds are skipped. Throws Error(`closed_text`)
  // at the end of the stream (every time after it, too) and the read error after a failed read.
  std::optional<std::string> poll_text(std::string_view closed_text);
  // Returns when poll_text may have something.
  boost::asio::awaitable<void> wait() { return inbox_.wait(); }

  // What ended the reader: the peer's close (`closed_text`), a read error or the size limit.
  // Known as soon as the reader met it, before the messages ahead of it were taken; none
  // while the connection reads on, or when close() ended it.
  std::optional<Error> read_failure(std::string_view closed_text) const;

  // Sends one text message, flushed, after the writes queued before it. Throws the error of
  // this write, "WebSocket send stalled: nothing was written for …" when a write stalled, or
  // Error "WebSocket connection closed" once close() was called. Sends may overlap and may be
  // abandoned (see above).
  boost::asio::awaitable<void> write_text(std::string text);

  // Drops the connection without a closing handshake; the reader ends.
  void close();

  // Ends the connection with a close frame (1000, normal) where it still works, after the
  // write under way, and waits up to `limit` for the server's answering close; then, or at
  // once where the connection no longer works (ended, failed, stalled, closed), as close().
  // A server that answers nothing delays the end by `limit` at most.
  boost::asio::awaitable<void> close_in_order(std::chrono::milliseconds limit);

 private:
  WebSocketClient(std::unique_ptr<WebSocketConnection> connection, std::chrono::milliseconds stall_limit);
  struct PendingWrite;
  static boost::asio::awaitable<void> read_loop(std::shared_ptr<WebSocketClient> self);
  static boost::asio::awaitable<void> write_loop(std::shared_ptr<WebSocketClient> self);
  // While a write is under way: looks at the bytes written every little while and ends the
  // connection once none went out for the stall limit.
  void watch_write(std::shared_ptr<StallClock> clock);
  // The next item, or throws the end/read error (`closed_text` for the end).
  WebSocketMessage take(std::optional<WebSocketMessage> item, std::string_view closed_text);

  std::unique_ptr<WebSocketConnection> connection_;
  Inbox<WebSocketMessage> inbox_;
  Inbox<std::shared_ptr<PendingWrite>> writes_;
  bool first_delivered_ = false;            // set once the reader handed over its first message
  bool close_received_ = false;             // the peer sent its close frame
  bool closed_ = false;                     // close() was called
  boost::system::error_code ended_;         // the end or read error, once the owner took it
  boost::system::error_code read_failure_;  // the same, once the reader met it
  std::chrono::milliseconds stall_limit_;
  boost::asio::steady_timer stall_watch_;
  bool writing_ = false;
  bool stalled_ = false;  // close() came from the stall watch
};

}  // namespace lumanor::client_core::net
