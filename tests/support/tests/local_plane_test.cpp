// The fixture itself: the plane comes up, its test API answers, and it goes away.
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/test_http.h"

#include <csignal>
#include <gtest/gtest.h>

namespace lumanor::test_support {
namespace {

bool process_exists(pid_t pid) { return kill(pid, 0) == 0; }

TEST(LocalPlane, StartsAnswersAndStops) {
  pid_t pid = 0;
  {
    LocalPlane plane;
    pid = plane.pid();
    EXPECT_EQ(plane.base_url(), "http://127.0.0.1:" + std::to_string(plane.port()));
    EXPECT_TRUE(plane.ca_file().empty());
    plane.test_post("clock", {{"offset_seconds", 5}});
    const auto state = plane.test_get("state");
    EXPECT_EQ(state["clock_offset"], 5.0);
    EXPECT_EQ(state["turn_profile"], "none");
    // An unsigned request is refused, and the refusal is in the log.
    EXPECT_EQ(loopback_http(plane.port(), "POST", "/v1/devices/heartbeat", nullptr).status, 401u);
    EXPECT_EQ(plane.test_get("logs/requests").at(0)["endpoint"], "heartbeat");
  }
  EXPECT_FALSE(process_exists(pid));  // stopped and reaped
}

TEST(LocalPlane, ServesTlsWithATestCa) {
  LocalPlane plane({.tls = true});
  EXPECT_TRUE(plane.base_url().starts_with("https://127.0.0.1:"));
  EXPECT_TRUE(std::filesystem::exists(plane.ca_file()));
  EXPECT_EQ(plane.test_get("state")["devices"].size(), 0u);  // the test API stays plain HTTP
}

}  // namespace
}  // namespace lumanor::test_support
