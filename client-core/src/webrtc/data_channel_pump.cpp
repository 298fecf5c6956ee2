#include "webrtc/data_channel_pump.h"

#include <utility>
#include <variant>

#include "lumanor/datachannel/data_channel.h"
#include "lumanor/protocol/utf8.h"

namespace lumanor::client_core::webrtc {
namespace {

// Whether the pump goes on after this event.
boost::asio::awaitable<bool> take(datachannel::DataChannelEvent event, TextInbox& incoming, OpenNotice& open,
                                  bool& opened) {
  if (std::holds_alternative<datachannel::ChannelOpen>(event)) {
    if (!opened) opened = open.try_send(ChannelOpened{});
    co_return true;
  }
  auto* message = std::get_if<datachannel::ChannelMessage>(&event);
  if (message == nullptr) co_return false;  // closed or failed
  if (message->data.size() > MAX_DATA_CHANNEL_MESSAGE || !protocol::is_valid_utf8(message->data)) co_return false;
  co_return co_await incoming.send(std::move(message->data));
}

}  // namespace

boost::asio::awaitable<void> data_channel_pump(std::shared_ptr<datachannel::DataChannel> channel,
                                               std::shared_ptr<TextInbox> incoming, std::shared_ptr<OpenNotice> open) {
  bool opened = false;
  try {
    for (;;) {
      auto event = co_await channel->next_event();
      if (!co_await take(std::move(event), *incoming, *open, opened)) break;
    }
  } catch (...) {
    // Only a cancelled wait throws here; it ends the pump like the end of the channel.
  }
  channel.reset();
  open->close();
  incoming->close();
}

}  // namespace lumanor::client_core::webrtc
