/*
 * Forwards the local-input watcher's reports and waits on its file descriptor.
 */
#include "session/local_user_watch.h"

namespace lumanor::agent {

// watcher_ must be declared first, because connection_ is built from its descriptor.
LocalUserWatch::LocalUserWatch() : watcher_(platform::watch_local_input()), connection_(watcher_->file_descriptor()) {}

LocalUserWatch::~LocalUserWatch() = default;

boost::asio::awaitable<void> LocalUserWatch::readable() { return connection_.readable(); }

std::optional<std::chrono::steady_clock::time_point> LocalUserWatch::acted() { return watcher_->local_user_acted(); }

}  // namespace lumanor::agent
