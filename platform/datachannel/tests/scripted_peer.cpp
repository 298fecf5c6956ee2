#include "scripted_peer.h"

#include <stdexcept>
#include <variant>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "peer_pair.h"

namespace lumanor::datachannel::test_support {
namespace {

SessionDescription description_from(const std::string& line) {
  const auto json = nlohmann::json::parse(line);
  return {json.at("type").get<std::string>(), json.at("sdp").get<std::string>()};
}

std::string line_for(const SessionDescription& description) {
  return nlohmann::json{{"type", description.type}, {"sdp", description.sdp}}.dump();
}

}  // namespace

ChildProcess start_peer(const std::vector<std::string>& argv) {
  return ChildProcess(argv, {.input = lumanor::test_support::ChildStream::pipe});
}

boost::asio::awaitable<std::string> next_line(ChildProcess& other, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor);
  for (;;) {
    if (auto line = other.read_line(std::chrono::milliseconds::zero())) co_return *line;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the peer printed no line in time");
    pause.expires_after(std::chrono::milliseconds(10));
    co_await pause.async_wait(boost::asio::use_awaitable);
  }
}

boost::asio::awaitable<std::shared_ptr<DataChannel>> negotiate_with(PeerConnection& peer, ChildProcess& other,
                                                                    Role role) {
  std::shared_ptr<DataChannel> channel;
  if (role == Role::offerer) {
    channel = peer.create_data_channel(channel_label);
    peer.set_local_description();
    co_await wait_for_gathering(peer);
    other.write_line(line_for(peer.local_description().value()));
    peer.set_remote_description(description_from(co_await next_line(other)));
  } else {
    peer.set_remote_description(description_from(co_await next_line(other)));
    peer.set_local_description();
    co_await wait_for_gathering(peer);
    other.write_line(line_for(peer.local_description().value()));
    for (;;) {
      auto event = co_await peer.next_event();
      if (auto* remote = std::get_if<RemoteDataChannel>(&event)) {
        channel = remote->channel;
        break;
      }
      if (const auto* change = std::get_if<ConnectionStateChange>(&event);
          change && change->state != ConnectionState::connected) {
        throw std::runtime_error("connection ended: " + change->reason);
      }
    }
  }
  const auto opened = co_await channel->next_event();
  if (!std::holds_alternative<ChannelOpen>(opened)) throw std::runtime_error("our channel did not open");
  co_return channel;
}

boost::asio::awaitable<nlohmann::json> next_peer_event(ChildProcess& other, std::chrono::seconds limit) {
  co_return nlohmann::json::parse(co_await next_line(other, limit));
}

}  // namespace lumanor::datachannel::test_support
