#include "lumanor/client_core/plane/api_client.h"

#include "lumanor/protocol/error.h"
#include "net/https_client.h"
#include "net/proxy_settings.h"

namespace lumanor::client_core {
namespace {

// The loopback test looks at the host that parse_endpoint says will be dialled, never at the
// raw text, so "http://127.0.0.1:1@remote.example" cannot pass as loopback (user-info is refused).
Endpoint checked_endpoint(std::string_view base_url) {
  if (base_url.starts_with("https://")) {
    auto endpoint = parse_endpoint(base_url);
    if (!endpoint) {
      throw Error("invalid control-plane base URL: it needs a host, an optional port and no user information");
    }
    return *endpoint;
  }
  if (base_url.starts_with("http://")) {
    auto endpoint = parse_endpoint(base_url);
    if (endpoint && endpoint->is_loopback()) return *endpoint;
  }
  throw Error(std::string(HTTPS_REQUIRED));
}

}  // namespace

ApiClient::ApiClient(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  endpoint_ = checked_endpoint(base_url);
  base_url_ = std::string(base_url);
  https_ = std::make_shared<const net::HttpsClient>(endpoint_, net::proxy_for(endpoint_));
}

boost::asio::awaitable<HttpReply> ApiClient::send(HttpRequest request) const {
  auto https = https_;
  auto target = endpoint_.path_prefix + request.path;
  auto url = base_url_ + request.path;
  co_return co_await https->send(std::move(request), std::move(target), std::move(url));
}

}  // namespace lumanor::client_core
