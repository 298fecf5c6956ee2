/*
 * Wraps a shared ConnectionCore, built from the config, behind the public PeerConnection calls;
 * each method forwards to the core, so descriptions, channels, stats and closing all go through
 * its state. Events come from the core's event queue and are turned into an awaitable. The
 * destructor shuts the core down.
 */
#include "lumanor/datachannel/peer_connection.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "connection_core.h"

namespace lumanor::datachannel {

PeerConnection::PeerConnection(const PeerConnectionConfig& config) : core_(std::make_shared<ConnectionCore>(config)) {}

// Shuts the core down explicitly when the wrapper goes, rather than leaving that to whenever the
// shared pointer's last reference is released.
PeerConnection::~PeerConnection() { core_->shutdown(); }

std::shared_ptr<DataChannel> PeerConnection::create_data_channel(const std::string& label) {
  return std::make_shared<DataChannel>(core_->create_channel(label));
}

void PeerConnection::set_local_description() { core_->set_local_description(); }

std::optional<SessionDescription> PeerConnection::local_description() const { return core_->local_description(); }

void PeerConnection::set_remote_description(const SessionDescription& description) {
  core_->set_remote_description(description);
}

// Not a coroutine itself: the operation is handed straight to the caller's co_await.
boost::asio::awaitable<PeerConnectionEvent> PeerConnection::next_event() {
  // Captures the queue handle returned by events() rather than this, and starts one take with a
  // waiter built from the completion handler.
  auto take = [events = core_->events()](auto handler) {
    events->async_take(ConnectionCore::Events::Wait::waiter(std::move(handler)));
  };
  // With use_awaitable this yields an awaitable that runs take when co_awaited; a non-zero
  // error_code from the waiter surfaces as an exception at the co_await, otherwise the event is
  // its result.
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                     void(boost::system::error_code, PeerConnectionEvent)>(take,
                                                                                           boost::asio::use_awaitable);
}

std::optional<SelectedPairStats> PeerConnection::selected_pair_stats() const { return core_->stats(); }

StatsReport PeerConnection::stats_report() const { return core_->stats_report(); }

void PeerConnection::close() { core_->close(); }

}  // namespace lumanor::datachannel
