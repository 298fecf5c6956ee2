#include "webrtc/peer_events.h"

#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/datachannel/peer_connection.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core::webrtc {
namespace {

constexpr auto UNBOUNDED = std::numeric_limits<std::size_t>::max();

// Whether the handler goes on after this event.
bool sort_event(datachannel::PeerConnectionEvent& event, GatheringQueue& gathering, RemoteChannelQueue& channels) {
  if (std::holds_alternative<datachannel::IceGatheringComplete>(event)) {
    gathering.try_send(GatheringComplete{});
  } else if (auto* remote = std::get_if<datachannel::RemoteDataChannel>(&event)) {
    // Closed rather than only dropped: an unread channel would fill up and stall the
    // association that the session's own channel shares.
    if (!channels.try_send(remote->channel)) remote->channel->close();
  } else if (std::get<datachannel::ConnectionStateChange>(event).state != datachannel::ConnectionState::connected) {
    return false;  // no events come after a close or a failure
  }
  return true;
}

boost::asio::awaitable<void> handle_peer_events(std::weak_ptr<datachannel::PeerConnection> weak_peer,
                                                std::shared_ptr<GatheringQueue> gathering,
                                                std::shared_ptr<RemoteChannelQueue> channels) {
  try {
    for (;;) {
      // The wait holds the connection's event queue, not the connection: the owner may drop it
      // meanwhile, which ends the events.
      std::optional<boost::asio::awaitable<datachannel::PeerConnectionEvent>> next;
      if (auto peer = weak_peer.lock()) next.emplace(peer->next_event());
      if (!next) break;
      auto event = co_await std::move(*next);
      if (!sort_event(event, *gathering, *channels)) break;
    }
  } catch (...) {
    // Only a cancelled wait throws; it ends the handler like the end of the events.
  }
  gathering->close();
  channels->close();
}

}  // namespace

PeerEvents::PeerEvents(const boost::asio::any_io_executor& executor)
    : executor_(executor),
      gathering_(std::make_shared<GatheringQueue>(executor, UNBOUNDED)),
      remote_channels_(std::make_shared<RemoteChannelQueue>(executor, UNBOUNDED)) {}

PeerEvents::~PeerEvents() {
  gathering_->close();
  remote_channels_->close();
  while (auto channel = remote_channels_->poll()) {
    if (!*channel) break;
    (**channel)->close();  // announced but never taken: nobody would read it
  }
}

void PeerEvents::start_handler(const std::shared_ptr<datachannel::PeerConnection>& peer) {
  boost::asio::co_spawn(executor_, handle_peer_events(peer, gathering_, remote_channels_), boost::asio::detached);
}

boost::asio::awaitable<void> PeerEvents::wait_for_ice_gathering(std::chrono::milliseconds limit) {
  boost::asio::steady_timer timer(executor_, limit);
  TimerSource deadline(timer);
  const auto ready = co_await select(*gathering_, deadline);
  if (ready.index() == 1) throw Error("ICE gathering timed out");
  if (!std::get<0>(ready)) throw Error("ICE gathering event stream closed");
}

boost::asio::awaitable<std::shared_ptr<datachannel::DataChannel>> PeerEvents::wait_for_remote_channel(
    std::chrono::milliseconds limit) {
  boost::asio::steady_timer timer(executor_, limit);
  TimerSource deadline(timer);
  auto ready = co_await select(*remote_channels_, deadline);
  if (ready.index() == 1) throw Error("timed out waiting for the remote WebRTC data channel");
  auto channel = std::move(std::get<0>(ready));
  if (!channel) throw Error("peer connection closed before creating a data channel");
  co_return std::move(*channel);
}

}  // namespace lumanor::client_core::webrtc
