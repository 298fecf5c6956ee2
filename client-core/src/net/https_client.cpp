#include "net/https_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "lumanor/protocol/error.h"
#include "lumanor/protocol/secret.h"
#include "net/bounded_string_body.h"
#include "net/name_lookup.h"
#include "net/reason_phrase.h"
#include "net/tls_client.h"

namespace lumanor::client_core::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using Deadline = std::chrono::steady_clock::time_point;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string describe(const error_code& error) {
  if (error == beast::error::timeout || error == asio::error::timed_out) return "operation timed out";
  return error.message();
}

// The errors of one request, all naming its URL.
class Failure {
 public:
  explicit Failure(std::string url) : url_(std::move(url)) {}

  Error operator()(std::string stage, const error_code& error) const {
    if (error == beast::error::timeout) return (*this)({describe(error)});
    return (*this)({std::move(stage), describe(error)});
  }
  Error operator()(std::vector<std::string> causes) const {
    return Error("error sending request for url (" + url_ + ")", std::move(causes));
  }
  // The head has arrived but the body broke off or did not come in time.
  Error in_body(const error_code& error) const {
    return Error("error decoding response body for url (" + url_ + ")", {describe(error)});
  }

 private:
  std::string url_;
};

asio::awaitable<tcp::resolver::results_type> resolve_before(const Endpoint& host, Deadline deadline,
                                                            const Failure& failure) {
  auto [error, results] = co_await net::resolve_before(host.host, host.port, deadline);
  if (error) throw failure("looking up " + host.host + " failed", error);
  co_return std::move(results);
}

std::string authority(const Endpoint& server) {
  return (server.bracketed ? "[" + server.host + "]" : server.host) + ":" + server.port;
}

// The reason a proxy gives for refusing the tunnel, naming the setting that chose it.
std::string tunnel_refusal(unsigned status, const Proxy& proxy) {
  const auto code = std::to_string(status) + " " + std::string(reason_phrase(status));
  // Before the tunnel stands only the proxy answers, so its 401 (some proxies send one for
  // wrong credentials) is about the proxy's credentials as much as a 407.
  if (status != 407 && status != 401) return "proxy refused the tunnel: " + code;
  if (proxy.authorization.empty())
    return "proxy asks for credentials, which " + proxy.variable + " does not give: " + code;
  return "proxy refused the credentials given in " + proxy.variable + ": " + code;
}

// Asks the proxy for a tunnel to the server; afterwards the stream carries the server's bytes.
template <class Stream>
asio::awaitable<void> open_tunnel(Stream& stream, const Endpoint& server, const Proxy& proxy, const Failure& failure) {
  // The fields' memory is wiped when dropped: it holds the credentials.
  http::request<http::empty_body, http::basic_fields<protocol::WipingAllocator<char>>> connect{http::verb::connect,
                                                                                               authority(server), 11};
  connect.set(http::field::host, authority(server));
  connect.set(http::field::user_agent, USER_AGENT);
  if (!proxy.authorization.empty()) {
    connect.set(
        http::field::proxy_authorization,
        std::string_view(reinterpret_cast<const char*>(proxy.authorization.data()), proxy.authorization.size()));
  }
  if (auto [error, sent] = co_await http::async_write(stream, connect, use_tuple); error) {
    throw failure("sending the proxy tunnel request failed", error);
  }
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // a successful CONNECT reply has no body, whatever its headers say
  if (auto [error, read] = co_await http::async_read_header(stream, buffer, parser, use_tuple); error) {
    throw failure("reading the proxy tunnel reply failed", error);
  }
  const auto status = parser.get().result_int();
  if (status < 200 || status > 299) throw failure({tunnel_refusal(status, proxy)});
  // The server speaks first only after our TLS hello, so nothing may follow the proxy's head.
  if (buffer.size() != 0) throw failure({"proxy sent data after its tunnel reply"});
}

// TLS over `stream` to `host`, verified against that name.
template <class Stream>
asio::awaitable<void> handshake(asio::ssl::stream<Stream>& tls, const std::string& host, std::string stage,
                                const Failure& failure) {
  prepare_tls_stream(tls, host);
  if (auto [error] = co_await tls.async_handshake(asio::ssl::stream_base::client, use_tuple); error) {
    throw failure(std::move(stage), error);
  }
}

template <class Stream>
asio::awaitable<HttpReply> exchange(Stream& stream, http::request<http::string_body>& message, const Failure& failure) {
  if (auto [error, sent] = co_await http::async_write(stream, message, use_tuple); error) {
    throw failure("sending the request failed", error);
  }
  beast::flat_buffer buffer;
  http::response_parser<BoundedStringBody<MAX_REPLY_BODY_BYTES>> parser;
  parser.body_limit(MAX_REPLY_BODY_BYTES);
  if (auto [error, read] = co_await http::async_read_header(stream, buffer, parser, use_tuple); error) {
    throw failure("reading the reply failed", error);
  }
  if (auto [error, read] = co_await http::async_read(stream, buffer, parser, use_tuple); error) {
    throw failure.in_body(error);
  }
  auto reply = parser.release();
  co_return HttpReply{reply.result_int(), std::move(reply.body())};
}

http::request<http::string_body> build_message(HttpRequest& request, std::string target, const Endpoint& server,
                                               const Failure& failure) {
  const auto verb = http::string_to_verb(request.method);
  if (verb == http::verb::unknown) throw failure({"unknown HTTP method " + request.method});
  http::request<http::string_body> message{verb, std::move(target), 11};
  message.set(http::field::host, server.host_header());
  message.set(http::field::user_agent, USER_AGENT);
  for (const auto& [name, value] : request.headers) {
    // Beast writes header values as given; a line break would start a header of the caller's choosing.
    if (!is_valid_header_value(value)) throw failure({"invalid value for HTTP header " + name});
    message.insert(name, value);
  }
  if (request.json_body) {
    message.set(http::field::content_type, "application/json");
    message.body() = std::move(*request.json_body);
    message.prepare_payload();
  }
  return message;
}

// The request over `stream`, which reaches the server: wrapped in the server's TLS when it speaks TLS.
template <class Stream>
asio::awaitable<HttpReply> exchange_with(const Endpoint& server, asio::ssl::context* tls_context, Stream stream,
                                         http::request<http::string_body>& message, const Failure& failure) {
  if (!server.tls) co_return co_await exchange(stream, message, failure);
  asio::ssl::stream<Stream> tls(std::move(stream), *tls_context);
  co_await handshake(tls, server.host, "TLS handshake with " + server.host + " failed", failure);
  co_return co_await exchange(tls, message, failure);
}

}  // namespace

HttpsClient::HttpsClient(Endpoint server, std::optional<Proxy> proxy)
    : server_(std::move(server)), proxy_(std::move(proxy)) {
  if (server_.tls || (proxy_ && proxy_->endpoint.tls)) {
    tls_ = std::make_unique<asio::ssl::context>(make_tls_client_context());
  }
}

asio::awaitable<HttpReply> HttpsClient::send(HttpRequest request, std::string target, std::string url) const {
  const Failure failure(std::move(url));
  const Deadline deadline = std::chrono::steady_clock::now() + REQUEST_TIME_LIMIT;
  auto message = build_message(request, std::move(target), server_, failure);

  const Endpoint& dialled = proxy_ ? proxy_->endpoint : server_;
  const auto addresses = co_await resolve_before(dialled, deadline, failure);
  beast::tcp_stream tcp(co_await asio::this_coro::executor);
  // One absolute expiry: every later step on this stream, TLS included, shares what is left of it.
  tcp.expires_at(deadline);
  if (auto [error, connected] = co_await tcp.async_connect(addresses, use_tuple); error) {
    throw failure("connecting to " + authority(dialled) + " failed", error);
  }
  if (!proxy_) co_return co_await exchange_with(server_, tls_.get(), std::move(tcp), message, failure);
  if (!proxy_->endpoint.tls) {
    co_await open_tunnel(tcp, server_, *proxy_, failure);
    co_return co_await exchange_with(server_, tls_.get(), std::move(tcp), message, failure);
  }
  // The server's TLS then runs inside the proxy's.
  asio::ssl::stream<beast::tcp_stream> proxy_tls(std::move(tcp), *tls_);
  co_await handshake(proxy_tls, proxy_->endpoint.host,
                     "TLS handshake with the proxy " + proxy_->endpoint.host + " failed", failure);
  co_await open_tunnel(proxy_tls, server_, *proxy_, failure);
  co_return co_await exchange_with(server_, tls_.get(), std::move(proxy_tls), message, failure);
}

}  // namespace lumanor::client_core::net
