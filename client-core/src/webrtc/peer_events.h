#pragma once
// What a negotiation takes from its peer connection's events: notices that ICE gathering is
// complete and the data channels the peer announces, each in an unbounded queue that a task of
// its own (the handler) fills without ever waiting, so the stack is never held up.
//
// Ownership: the negotiation owns PeerEvents; the handler shares the queues and holds the peer
// connection only weakly, so it ends once the connection is gone, closed or failed. Dropping
// PeerEvents (the negotiation ended, succeeded or was abandoned) closes both queues and
// closes the channels still in them; a channel announced after that is closed by the handler
// at once. Everything runs on the negotiation's executor (one thread).

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/sockets/inbox.h"

namespace lumanor::datachannel {
class DataChannel;
class PeerConnection;
}  // namespace lumanor::datachannel

namespace lumanor::client_core::webrtc {

struct GatheringComplete {};
using GatheringQueue = Inbox<GatheringComplete>;
using RemoteChannelQueue = Inbox<std::shared_ptr<datachannel::DataChannel>>;

class PeerEvents {
 public:
  explicit PeerEvents(const boost::asio::any_io_executor& executor);
  ~PeerEvents();
  PeerEvents(const PeerEvents&) = delete;
  PeerEvents& operator=(const PeerEvents&) = delete;

  // Starts the handler for `peer` on the executor. Once only.
  void start_handler(const std::shared_ptr<datachannel::PeerConnection>& peer);

  // Waits at most `limit` for a gathering notice; one that came before the wait ends it at once.
  // Throws Error "ICE gathering timed out" or, when the connection's events ended,
  // "ICE gathering event stream closed".
  boost::asio::awaitable<void> wait_for_ice_gathering(std::chrono::milliseconds limit);

  // Waits at most `limit` for the first channel the peer announces, whatever its label. Throws
  // Error "timed out waiting for the remote WebRTC data channel" or, when the connection's
  // events ended, "peer connection closed before creating a data channel".
  boost::asio::awaitable<std::shared_ptr<datachannel::DataChannel>> wait_for_remote_channel(
      std::chrono::milliseconds limit);

 private:
  boost::asio::any_io_executor executor_;
  std::shared_ptr<GatheringQueue> gathering_;
  std::shared_ptr<RemoteChannelQueue> remote_channels_;
};

}  // namespace lumanor::client_core::webrtc
