// Test support: runs a coroutine to completion on a private io_context with a time limit, and
// connects two in-process peer connections over loopback.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "lumanor/datachannel/peer_connection.h"

// gtest's ASSERT_* macros `return`, which a coroutine cannot; these end it with co_return.
#define CO_ASSERT_TRUE(condition)                     \
  if (!(condition)) {                                 \
    ADD_FAILURE() << "assertion failed: " #condition; \
    co_return;                                        \
  }
#define CO_ASSERT_EQ(a, b)                              \
  if (!((a) == (b))) {                                  \
    ADD_FAILURE() << "assertion failed: " #a " == " #b; \
    co_return;                                          \
  }

namespace lumanor::datachannel::test_support {

inline constexpr const char* channel_label = "lumanor.e2e.screen.v1";

// Runs `body` on a fresh io_context (two worker threads) and rethrows its exception; fails the
// test when it does not finish within `limit`, which ends a hang and times nothing.
void run_async(std::function<boost::asio::awaitable<void>()> body,
               std::chrono::seconds limit = std::chrono::seconds(90));

PeerConnectionConfig loopback_config(Role role);

struct PeerPair {
  std::unique_ptr<PeerConnection> offerer;
  std::unique_ptr<PeerConnection> answerer;
  std::shared_ptr<DataChannel> offerer_channel;
  std::shared_ptr<DataChannel> answerer_channel;
};

// Lets a test change a description on its way to the peer.
using DescriptionFilter = std::function<void(SessionDescription&)>;

// Waits for the next event of the given type, skipping others; throws on the end of the stream.
boost::asio::awaitable<void> wait_for_gathering(PeerConnection& peer);

// Offer, answer, channel announced and open on both sides.
boost::asio::awaitable<PeerPair> connect_pair(PeerConnectionConfig offerer_config, PeerConnectionConfig answerer_config,
                                              DescriptionFilter offer_filter = {},
                                              DescriptionFilter answer_filter = {});

// Exchanges the descriptions only; the channels are not awaited.
boost::asio::awaitable<void> exchange_descriptions(PeerConnection& offerer, PeerConnection& answerer,
                                                   DescriptionFilter offer_filter = {},
                                                   DescriptionFilter answer_filter = {});

boost::asio::awaitable<ChannelMessage> next_message(DataChannel& channel);

}  // namespace lumanor::datachannel::test_support
