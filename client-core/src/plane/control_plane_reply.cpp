/*
 * Turns a control-plane HTTP reply into parsed JSON or an Error, making server text printable
 * before it enters any error message. decode_response checks the status first, so the body of a
 * failing reply is never parsed as JSON.
 */
#include "lumanor/client_core/plane/control_plane_reply.h"

#include "lumanor/client_core/server_text.h"
#include "lumanor/protocol/json/json_dom.h"
#include "net/reason_phrase.h"

namespace lumanor::client_core {

void check_reply_status(const HttpReply& reply) {
  // Any 2xx status passes; for example 204 returns, while 301 or 404 throw with the reason phrase
  // and the printable body.
  if (reply.status >= 200 && reply.status <= 299) return;
  throw Error("control plane returned " + std::to_string(reply.status) + " " +
              std::string(net::reason_phrase(reply.status)) + ": " + printable_server_text(reply.body));
}

Error printable_error(const Error& error) {
  std::vector<std::string> causes;
  for (const auto& cause : error.causes()) causes.push_back(printable_server_text(cause));
  return Error(printable_server_text(error.message()), std::move(causes));
}

nlohmann::json decode_response(const HttpReply& reply) {
  check_reply_status(reply);
  auto value = protocol::parse_json_dom(reply.body);
  if (!value) throw Error(std::string(INVALID_JSON_RESPONSE), {printable_server_text(value.error().text())});
  return std::move(*value);
}

}  // namespace lumanor::client_core
