#include "lumanor/datachannel/data_channel.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "channel_state.h"

namespace lumanor::datachannel {

DataChannel::DataChannel(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {}

// Nobody can read a dropped channel: closing it lets the peer know and keeps its unread messages
// from holding up the association's other channels.
DataChannel::~DataChannel() { state_->close(); }

const std::string& DataChannel::label() const { return state_->label(); }

// Not a coroutine itself: the operation is handed straight to the caller's co_await.
boost::asio::awaitable<DataChannelEvent> DataChannel::next_event() {
  auto take = [inbox = state_->inbox()](auto handler) {
    inbox->async_take(ChannelState::Inbox::Wait::waiter(std::move(handler)));
  };
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                     void(boost::system::error_code, DataChannelEvent)>(take,
                                                                                        boost::asio::use_awaitable);
}

boost::asio::awaitable<void> DataChannel::async_send(std::string message, bool binary) {
  // Named, not a temporary inside the co_await (client-core/README.md, "g++ 12 and coroutines").
  auto wait_room = [state = state_](auto handler) {
    state->async_wait_room(ChannelState::RoomWait::waiter(std::move(handler)));
  };
  while (!state_->try_enqueue(message, binary)) {
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code)>(
        wait_room, boost::asio::use_awaitable);
  }
}

std::size_t DataChannel::buffered_amount() const { return state_->buffered_amount(); }

std::size_t DataChannel::buffered_amount_low_threshold() const { return buffered_amount_low_threshold_bytes; }

std::size_t DataChannel::max_message_size() const { return state_->max_message_size(); }

void DataChannel::close() { state_->close(); }

}  // namespace lumanor::datachannel
