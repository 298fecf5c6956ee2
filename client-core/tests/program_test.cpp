// The runtime both programs start: the command body runs on the calling thread, and nothing
// else is started for it.
#include "lumanor/client_core/program.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

namespace lumanor::client_core {
namespace {

std::size_t thread_count() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

TEST(RunProgram, RunsTheBodyOnTheCallingThreadAndStartsNoOther) {
  const auto before = thread_count();
  std::size_t during = 0;
  std::thread::id body_thread;
  const int status = run_program([&](Runtime&) -> boost::asio::awaitable<void> {
    during = thread_count();
    body_thread = std::this_thread::get_id();
    co_return;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(body_thread, std::this_thread::get_id());
  // At most as many: a thread an earlier test left behind may end meanwhile.
  EXPECT_LE(during, before);
}

}  // namespace
}  // namespace lumanor::client_core
