// One end of a session, and nothing else: joins the session socket with its ticket, negotiates
// the transport through the control plane and prints the route it took, for tests that run the
// two ends in separate network namespaces.
//
//   lumanor_route_peer SERVER TICKET offerer|answerer LOCAL_ADDRESS
//
// The TURN credential, shaped as the control plane hands it out, comes in the environment
// variable LUMANOR_TEST_TURN (not on the command line, where any user could read it). Host
// candidates are gathered on LOCAL_ADDRESS alone. Prints "transport=", "route=",
// "local_candidate=" and "remote_candidate=" lines, exchanges one message with the other end
// so that neither closes before both have read their statistics, and exits 0; on failure
// prints the error report on standard error and exits 1.

#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/program.h"
#include "lumanor/client_core/session/connectivity_report.h"
#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/session_socket.h"

namespace {

namespace asio = boost::asio;
using namespace lumanor::client_core;

constexpr auto NEGOTIATION_LIMIT = std::chrono::seconds(30);

asio::awaitable<void> run(std::string server, std::string ticket, NegotiationRole role, std::string address,
                          TurnCredential turn) {
  const ApiClient client(server);
  auto socket = co_await connect_session_socket(client, ticket);
  co_await wait_for_peer_ready(socket);
  NegotiationOptions options;
  options.local_addresses = {address};
  auto outcome = co_await negotiate_transport(socket, role, turn, NEGOTIATION_LIMIT, options);
  auto* transport = std::get_if<SessionTransport>(&outcome);
  if (transport == nullptr) throw std::runtime_error("the other end stopped");
  const auto report = connectivity_report(*transport);
  std::cout << "transport=" << report.transport << "\nroute=" << report.route
            << "\nlocal_candidate=" << report.local_candidate_type.value_or("")
            << "\nremote_candidate=" << report.remote_candidate_type.value_or("") << std::endl;
  if (auto* webrtc = std::get_if<WebRtc>(transport)) {
    co_await send_json(*webrtc, "done");
    co_await recv_json(*webrtc);
    close_transport(*webrtc);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* turn = std::getenv("LUMANOR_TEST_TURN");
  if (argc != 5 || turn == nullptr) {
    std::cerr << "usage: LUMANOR_TEST_TURN=JSON lumanor_route_peer SERVER TICKET offerer|answerer LOCAL_ADDRESS\n";
    return 2;
  }
  const auto role = std::string(argv[3]) == "offerer" ? NegotiationRole::Offerer : NegotiationRole::Answerer;
  return run_program([&](Runtime&) {
    return run(argv[1], argv[2], role, argv[4], turn_credential_from_json(nlohmann::json::parse(turn)));
  });
}
