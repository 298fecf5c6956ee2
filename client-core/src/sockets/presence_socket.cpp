/*
 * Opens the device's presence WebSocket and reads it. connect_presence dials the presence path and
 * sends an authenticate message signed with the device key over the method, path, timestamp and
 * nonce. It then waits up to auth_limit for a reply of type "authenticated", and only then hands
 * the socket back. After that, poll and wait let the socket serve as a source, and each text
 * message is parsed into a PresenceEvent: its "type" is pulled out and the other members are kept
 * by key.
 */
#include "lumanor/client_core/sockets/presence_socket.h"

#include <cstdint>
#include <utility>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/canonical_json.h"
#include "lumanor/protocol/device_key.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/json/json_dom.h"
#include "lumanor/protocol/json/json_parser.h"
#include "lumanor/protocol/json/read_errors.h"
#include "lumanor/protocol/json/value_readers.h"
#include "lumanor/protocol/request_values.h"
#include "net/websocket_client.h"

namespace lumanor::client_core {
namespace {

constexpr std::string_view PRESENCE_PATH = "/v1/ws/presence";
// Events are small; the session limit is a generous bound for them.
constexpr std::size_t MAX_PRESENCE_MESSAGE = MAX_SESSION_MESSAGE;

// A device counts as registered only when it has a device id that is not empty; both the auth
// message and connect_presence check this.
bool is_registered(const DeviceRecord& record) { return record.device_id && !record.device_id->empty(); }

}  // namespace

std::optional<PresenceEvent> PresenceSocket::poll() {
  // An empty result means no text is waiting yet; a waiting text that is not a valid event throws
  // from presence_event_from_json.
  auto text = client_->poll_text("presence socket closed");
  if (!text) return std::nullopt;
  return presence_event_from_json(*text);
}

boost::asio::awaitable<void> PresenceSocket::wait() { return client_->wait(); }

nlohmann::json presence_auth_message(const DeviceRecord& record) {
  if (!is_registered(record)) throw Error("device is not registered");
  // The same timestamp and nonce are signed and also sent, so the message carries each value the
  // signature covers.
  const auto timestamp = static_cast<std::int64_t>(protocol::unix_timestamp());
  const auto nonce = protocol::new_request_nonce();
  // Signs a GET of the presence path with no body (nullptr); if that text cannot be built, the
  // failure is thrown as an Error.
  const auto text = protocol::request_signing_payload("GET", PRESENCE_PATH, timestamp, nonce, nullptr);
  if (!text) throw to_error(text.error());
  const auto signature = protocol::sign_base64url(device_signing_key(record), *text);
  return {{"type", "authenticate"},
          {"device_id", *record.device_id},
          {"timestamp", timestamp},
          {"nonce", nonce},
          {"signature", signature}};
}

boost::asio::awaitable<PresenceSocket> connect_presence(const ApiClient& client, const DeviceRecord& record,
                                                        std::chrono::milliseconds auth_limit) {
  // Checked before dialling: an unregistered device has nothing to sign in with.
  if (!is_registered(record)) throw Error("device is not registered");
  // The headers and the answer's wait are built outside the co_awaits (client-core/README.md,
  // "g++ 12 and coroutines").
  const net::HeaderList no_headers;
  auto connection = co_await net::WebSocketClient::connect(websocket_url(client.base_url(), PRESENCE_PATH), no_headers,
                                                           MAX_PRESENCE_MESSAGE, SEND_STALL_LIMIT);
  // From here the socket owns the connection, so a throw from the write or the wait below drops
  // the connection along with the socket.
  PresenceSocket socket(WebSocketHandle(std::move(connection)));
  co_await socket.client_->write_text(presence_auth_message(record).dump());

  const net::WebSocketClient::FirstMessageWait answer{auth_limit, "presence socket closed before authentication",
                                                      "timed out waiting for presence authentication"};
  // A close or a timeout throws with the matching text from answer; a reply of any type other than
  // "authenticated" fails on the next line.
  const auto reply = co_await socket.client_->first_message(answer);
  if (message_type(reply) != "authenticated") throw Error("presence authentication failed");
  co_return socket;
}

boost::asio::awaitable<PresenceEvent> next_presence_event(PresenceSocket& socket) { return receive(socket); }

PresenceEvent presence_event_from_json(std::string_view text) {
  auto tree = protocol::parse_json_text(text);
  if (!tree) throw Error(tree.error().text());
  if (tree->kind != protocol::JsonKind::Object)
    throw Error(protocol::invalid_type(*tree, "struct PresenceEvent").text());
  PresenceEvent event;
  bool has_type = false;
  // Every member other than "type" goes into fields; a repeated key is written again through
  // operator[], so the later value replaces the earlier one.
  for (auto& member : tree->members) {
    if (member.key != "type") {
      event.fields[member.key] = protocol::to_dom(std::move(member.value));
      continue;
    }
    // A second "type" member is an error, not an overwrite; a "type" that is not a string also
    // throws.
    if (has_type) throw Error(protocol::duplicate_field(member).text());
    auto type = protocol::read_string(member.value);
    if (!type) throw Error(type.error().text());
    event.type = std::move(*type);
    has_type = true;
  }
  // Example: {"type":"online","id":1} gives type "online" and one field; {"id":1} throws for the
  // missing type; [1] throws before the loop because it is not an object.
  if (!has_type) throw Error(protocol::missing_field("type", *tree).text());
  return event;
}

}  // namespace lumanor::client_core
