#include "net/https_client.h"

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "run_coroutine.h"

namespace lumanor::client_core::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Answers one request on loopback with a chunked body of `size` bytes in 64 KiB chunks.
class ChunkedServer {
 public:
  explicit ChunkedServer(std::size_t size) : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this, size] {
      tcp::socket socket(io_);
      acceptor_.accept(socket);
      asio::streambuf request;
      asio::read_until(socket, request, "\r\n\r\n");
      boost::system::error_code ignored;
      asio::write(socket, asio::buffer(std::string_view("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")),
                  ignored);
      const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
      for (std::size_t sent = 0; sent < size && !ignored; sent += 0x10000)
        asio::write(socket, asio::buffer(chunk), ignored);
      asio::write(socket, asio::buffer(std::string_view("0\r\n\r\n")), ignored);
    });
  }
  ~ChunkedServer() { thread_.join(); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(HttpsClient, HoldsAChunkedReplyOfTheLargestSizeWithinThatSize) {
  static_assert(MAX_REPLY_BODY_BYTES % 0x10000 == 0);
  const ChunkedServer server(MAX_REPLY_BODY_BYTES);
  const HttpsClient client(parse_endpoint(server.url()).value(), std::nullopt);
  const auto reply = testing::run_awaitable(client.send({.method = "GET"}, "/", server.url()));
  EXPECT_EQ(reply.body.size(), MAX_REPLY_BODY_BYTES);
  // Growing by doubling would have reserved nearly twice the limit on the way.
  EXPECT_LE(reply.body.capacity(), MAX_REPLY_BODY_BYTES);
}

TEST(HttpsClient, RefusesAChunkedReplyOneChunkOverTheLimit) {
  const ChunkedServer server(MAX_REPLY_BODY_BYTES + 0x10000);
  const HttpsClient client(parse_endpoint(server.url()).value(), std::nullopt);
  EXPECT_EQ(testing::awaited_failure(client.send({.method = "GET"}, "/", server.url())),
            "error decoding response body for url (" + server.url() + "): body limit exceeded");
}

}  // namespace
}  // namespace lumanor::client_core::net
