// How the local control plane sees each of its sockets end: a socket closed in order as a
// normal close frame, one that is only dropped (as by a program that crashed) as none.
#include <gtest/gtest.h>

#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/test_support/wait_until.h"
#include "plane/plane_client.h"
#include "run_coroutine.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using testing::run_coroutine;

class SocketClosePlane : public testing::SharedPlaneTest {
 protected:
  asio::io_context io_;
  ApiClient client_{plane_->base_url()};
};

TEST_F(SocketClosePlane, AnOrderlyCloseReachesThePlaneAsANormalCloseADroppedSocketAsNone) {
  const auto controller = testing::registered_device(client_, "controller");
  const struct {
    const char* name;
    bool presence;
    bool in_order;
    int code;
  } cases[] = {
      {"session socket closed", false, true, 1000},
      {"session socket dropped", false, false, 1006},
      {"presence socket closed", true, true, 1000},
      {"presence socket dropped", true, false, 1006},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the closes already logged so the query returns only this case's; with three logged
    // before, "since=3" yields entries from the fourth on.
    const auto since = "logs/socket_closes?since=" + std::to_string(plane_->test_get("logs/socket_closes").size());
    // The socket goes out of scope when the coroutine ends, so a case without close() only drops
    // it and sends no close frame, which the plane records as WebSocket code 1006; an orderly
    // close() sends code 1000.
    run_coroutine(io_, [&]() -> asio::awaitable<void> {
      if (c.presence) {
        auto socket = co_await connect_presence(client_, controller);
        if (c.in_order) co_await socket.close();
      } else {
        // A session ticket needs no registered device, so each session case makes a fresh session.
        const std::string ticket = plane_->test_post("sessions", json::object())["tickets"]["controller"];
        auto socket = co_await connect_session_socket(client_, ticket);
        if (c.in_order) co_await socket.close();
      }
    }());
    // The plane logs the close asynchronously after the client is gone, so poll until it appears.
    ASSERT_TRUE(test_support::wait_until([&] { return !plane_->test_get(since).empty(); }));
    const auto closes = plane_->test_get(since);
    // Exactly one close per case shows the socket ended once.
    ASSERT_EQ(closes.size(), 1u) << closes;
    EXPECT_EQ(closes[0]["socket"], c.presence ? "presence" : "session");
    EXPECT_EQ(closes[0]["code"], c.code);
  }
}

}  // namespace
}  // namespace lumanor::client_core
