#include "peer_pair.h"

#include <stdexcept>
#include <thread>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

namespace lumanor::datachannel::test_support {

void run_async(std::function<boost::asio::awaitable<void>()> body, std::chrono::seconds limit) {
  boost::asio::io_context context;
  std::exception_ptr failure;
  bool done = false;
  boost::asio::co_spawn(context, body(), [&](std::exception_ptr error) {
    failure = error;
    done = true;
  });
  std::thread helper([&] { context.run_for(limit); });
  context.run_for(limit);
  helper.join();
  if (!done) FAIL() << "the test coroutine did not finish within " << limit.count() << " s";
  if (failure) std::rethrow_exception(failure);
}

PeerConnectionConfig loopback_config(Role role) {
  PeerConnectionConfig config;
  config.role = role;
  config.local_addresses = {"127.0.0.1"};
  return config;
}

boost::asio::awaitable<void> wait_for_gathering(PeerConnection& peer) {
  for (;;) {
    const auto event = co_await peer.next_event();
    if (std::holds_alternative<IceGatheringComplete>(event)) co_return;
    if (const auto* change = std::get_if<ConnectionStateChange>(&event);
        change && change->state != ConnectionState::connected) {
      throw std::runtime_error("connection ended while gathering: " + change->reason);
    }
  }
}

boost::asio::awaitable<void> exchange_descriptions(PeerConnection& offerer, PeerConnection& answerer,
                                                   DescriptionFilter offer_filter, DescriptionFilter answer_filter) {
  offerer.set_local_description();
  co_await wait_for_gathering(offerer);
  SessionDescription offer = offerer.local_description().value();
  if (offer_filter) offer_filter(offer);
  answerer.set_remote_description(offer);
  answerer.set_local_description();
  co_await wait_for_gathering(answerer);
  SessionDescription answer = answerer.local_description().value();
  if (answer_filter) answer_filter(answer);
  offerer.set_remote_description(answer);
}

namespace {

boost::asio::awaitable<std::shared_ptr<DataChannel>> wait_for_remote_channel(PeerConnection& peer) {
  for (;;) {
    auto event = co_await peer.next_event();
    if (auto* remote = std::get_if<RemoteDataChannel>(&event)) co_return remote->channel;
    if (const auto* change = std::get_if<ConnectionStateChange>(&event);
        change && change->state != ConnectionState::connected) {
      throw std::runtime_error("connection ended before a channel arrived: " + change->reason);
    }
  }
}

boost::asio::awaitable<void> wait_for_open(DataChannel& channel) {
  const auto event = co_await channel.next_event();
  if (!std::holds_alternative<ChannelOpen>(event)) throw std::runtime_error("channel did not open");
}

}  // namespace

boost::asio::awaitable<PeerPair> connect_pair(PeerConnectionConfig offerer_config, PeerConnectionConfig answerer_config,
                                              DescriptionFilter offer_filter, DescriptionFilter answer_filter) {
  PeerPair pair;
  pair.offerer = std::make_unique<PeerConnection>(offerer_config);
  pair.answerer = std::make_unique<PeerConnection>(answerer_config);
  pair.offerer_channel = pair.offerer->create_data_channel(channel_label);
  co_await exchange_descriptions(*pair.offerer, *pair.answerer, offer_filter, answer_filter);
  pair.answerer_channel = co_await wait_for_remote_channel(*pair.answerer);
  co_await wait_for_open(*pair.answerer_channel);
  co_await wait_for_open(*pair.offerer_channel);
  co_return std::move(pair);
}

boost::asio::awaitable<ChannelMessage> next_message(DataChannel& channel) {
  auto event = co_await channel.next_event();
  if (auto* message = std::get_if<ChannelMessage>(&event)) co_return std::move(*message);
  if (auto* error = std::get_if<ChannelError>(&event)) throw std::runtime_error("channel failed: " + error->reason);
  throw std::runtime_error("channel ended instead of delivering a message");
}

}  // namespace lumanor::datachannel::test_support
