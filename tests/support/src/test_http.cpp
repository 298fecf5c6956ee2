#include "lumanor/test_support/test_http.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <stdexcept>

#include "lumanor/test_support/wait_until.h"

namespace lumanor::test_support {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto kTimeout = HANG_LIMIT;

asio::awaitable<http::response<http::string_body>> exchange(tcp::endpoint endpoint,
                                                            http::request<http::string_body> request) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  // One deadline for the whole exchange: the stream closes itself when it passes.
  stream.expires_after(kTimeout);
  co_await stream.async_connect(endpoint, asio::use_awaitable);
  co_await http::async_write(stream, request, asio::use_awaitable);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  co_await http::async_read(stream, buffer, response, asio::use_awaitable);
  beast::error_code ignored;
  // Shutdown errors are ignored, since the reply has already been read.
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return response;
}

}  // namespace

HttpReply loopback_http(std::uint16_t port, std::string_view method, std::string_view target,
                        const std::optional<nlohmann::json>& body) {
  // An unknown method name becomes verb::unknown; 11 stands for HTTP/1.1.
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // Asks the server to close the connection after its reply.
  request.set(http::field::connection, "close");
  if (body) {
    request.set(http::field::content_type, "application/json");
    request.body() = body->dump();
  }
  // Sets the length headers to match the body.
  request.prepare_payload();
  asio::io_context context;
  auto reply = asio::co_spawn(context, exchange({asio::ip::make_address_v4("127.0.0.1"), port}, std::move(request)),
                              asio::use_future);
  // run returns once the only coroutine has finished, so the future is ready and get does not
  // block.
  context.run();
  try {
    // get rethrows whatever the coroutine threw, such as a refused connection or an expired
    // deadline.
    auto response = reply.get();
    return {response.result_int(), std::move(response.body())};
  } catch (const std::exception& error) {
    throw std::runtime_error("test API request " + std::string(method) + " " + std::string(target) +
                             " failed: " + error.what());
  }
}

}  // namespace lumanor::test_support
