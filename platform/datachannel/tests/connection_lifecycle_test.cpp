// Repeated open and close of whole connections must not leave threads, descriptors or memory
// behind.
#include <malloc.h>

#include <string>

#include <gtest/gtest.h>

#include "peer_pair.h"
#include "process_entries.h"

namespace lumanor::datachannel {
namespace {

using test_support::connect_pair;
using test_support::loopback_config;
using test_support::next_message;
using test_support::run_async;
using test_support::settled_count;
using test_support::stable_count;

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Under AddressSanitizer the heap figures are the sanitizer's, and its leak checker covers this
// instead.
#ifdef __SANITIZE_ADDRESS__
constexpr bool heap_figures_are_mallocs = false;
#else
constexpr bool heap_figures_are_mallocs = true;
#endif

TEST(ConnectionLifecycleTest, RepeatedOpenAndCloseLeaksNoThreadsDescriptorsOrMemory) {
  const auto cycle = [] {
    run_async([]() -> boost::asio::awaitable<void> {
      auto pair = co_await connect_pair(loopback_config(Role::offerer), loopback_config(Role::answerer));
      co_await pair.offerer_channel->async_send(std::string(65536, 'c'));
      co_await next_message(*pair.answerer_channel);
    });
  };
  // The first cycles start the process-wide SCTP stack and warm the allocators.
  cycle();
  cycle();
  const std::size_t threads = stable_count("/proc/self/task");
  const std::size_t descriptors = stable_count("/proc/self/fd");
  const std::size_t memory = heap_in_use();
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_LE(settled_count("/proc/self/task", threads), threads);
  EXPECT_LE(settled_count("/proc/self/fd", descriptors), descriptors);
  // A connection holds well over 100 KiB (buffers, TLS and SCTP state); a leak of one per cycle
  // would pass this bound, caches of the libraries do not.
  if constexpr (heap_figures_are_mallocs) {
    EXPECT_LT(heap_in_use(), memory + 1024 * 1024);
  }
}

}  // namespace
}  // namespace lumanor::datachannel
