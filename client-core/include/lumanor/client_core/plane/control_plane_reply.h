#pragma once
// Turning a control-plane reply into a value or an error with the texts the programs show:
// "control plane returned <code> <phrase>: <body>" for a status outside 200..299, and
// "invalid control-plane JSON response" over the JSON reader's message for a 2xx body that is
// not JSON, or does not fit the record asked for. Pure; any thread.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/http_exchange.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {

inline constexpr std::string_view INVALID_JSON_RESPONSE = "invalid control-plane JSON response";

// Throws the status error unless the status is within 200..299.
void check_reply_status(const HttpReply& reply);

// The body of a 2xx reply as a JSON value (any value, null included).
nlohmann::json decode_response(const HttpReply& reply);

// An Error made printable with printable_server_text: readers' messages quote what the server
// sent (keys, variants), which must not reach a terminal raw.
Error printable_error(const Error& error);

// Runs `read` on server data; any failure comes out under `context`, made printable.
template <class Read>
decltype(auto) with_server_context(const std::string& context, Read&& read) {
  try {
    return with_context(context, read);
  } catch (const Error& error) {
    throw printable_error(error);
  }
}

// The body of a 2xx reply read by `reader` (body text → record, throwing Error on a misfit).
template <class Reader>
auto decode_response_as(const HttpReply& reply, Reader&& reader) {
  check_reply_status(reply);
  return with_server_context(std::string(INVALID_JSON_RESPONSE), [&] { return reader(std::string_view(reply.body)); });
}

}  // namespace lumanor::client_core
