// Finishes the teardown of a dropped connection's ICE agent away from the thread that dropped it:
// the agent releases its TURN allocations at the server (one round trip, or about two seconds
// when the server no longer answers) while its own loop thread keeps turning, and only then are
// the agent and the loop destroyed.
//
// Ownership: takes the loop and the transport, whose callbacks must already be detached from
// their owner. A process-wide thread destroys them once the release has ended or its limit has
// passed; at process exit that thread first finishes what is pending, within the same limit.
// Threads: any thread except the given loop's own.
#pragma once

#include <memory>

#include "glib_loop.h"
#include "ice_transport.h"

namespace lumanor::datachannel {

void release_in_background(std::unique_ptr<GlibLoop> loop, std::unique_ptr<IceTransport> ice);

}  // namespace lumanor::datachannel
