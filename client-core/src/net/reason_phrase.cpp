#include "net/reason_phrase.h"

#include <algorithm>
#include <array>
#include <ostream>  // Beast's status header uses it without including it

#include <boost/beast/http/status.hpp>

namespace lumanor::client_core::net {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view UNKNOWN = "<unknown status code>";

// Codes Beast names that no standard registers (one proxy's own): they have no standard phrase.
constexpr std::array UNREGISTERED{444u, 499u, 599u};

}  // namespace

std::string_view reason_phrase(unsigned status) {
  // RFC 2324's teapot, which HTTP keeps reserved and servers still send, is unknown to Beast.
  if (status == 418) return "I'm a teapot";
  const auto code = http::int_to_status(status);
  if (code == http::status::unknown || std::ranges::find(UNREGISTERED, status) != UNREGISTERED.end()) return UNKNOWN;
  const auto phrase = http::obsolete_reason(code);
  return {phrase.data(), phrase.size()};
}

}  // namespace lumanor::client_core::net
