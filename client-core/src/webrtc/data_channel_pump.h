#pragma once
// The task that moves a data channel's events into the session's incoming queue: it fires the
// open notice on the first "open", queues each message that is valid UTF-8 and at most
// MAX_DATA_CHANNEL_MESSAGE bytes (text and binary alike), waiting while the queue is full, and
// ends on an error, a close, a message it refuses, or a queue whose receiving end is gone.
//
// When it ends it drops its handle of the channel, closes the open notice (so a waiter that saw
// no open learns that none will come) and closes the queue; its reader then takes the texts
// still queued and sees the end. Runs detached on the session task's executor, which all three
// share; it shares nothing else with the session task.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/sockets/inbox.h"
#include "lumanor/client_core/webrtc/incoming_queue.h"

namespace lumanor::datachannel {
class DataChannel;
}

namespace lumanor::client_core::webrtc {

struct ChannelOpened {};
// One-shot: one notice at most, closed when the pump ends.
using OpenNotice = Inbox<ChannelOpened>;

boost::asio::awaitable<void> data_channel_pump(std::shared_ptr<datachannel::DataChannel> channel,
                                               std::shared_ptr<TextInbox> incoming, std::shared_ptr<OpenNotice> open);

}  // namespace lumanor::client_core::webrtc
