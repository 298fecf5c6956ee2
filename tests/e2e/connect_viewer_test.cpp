// The operator's `connect` as a process on a private X display, against the local control
// plane, with the agent's side scripted in the test through the real client core: the viewer
// window shows the agent's frames and closing it ends both sides in order.

#include <gtest/gtest.h>

#include <chrono>

#include <boost/asio/io_context.hpp>

#include "child_process.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/x11_probe.h"
#include "lumanor/test_support/xvfb_display.h"
#include "plane/plane_client.h"
#include "run_coroutine.h"
#include "scripted_agent.h"
#include "test_home.h"

namespace lumanor::e2e {
namespace {

namespace asio = boost::asio;
using client_core::testing::run_coroutine;
using nlohmann::json;

const std::string CONTROLLER = LUMANOR_CONTROLLER_PATH;
const std::string TITLE = "lumanor - remote screen (Esc to stop)";

// Whether the window comes to show only `rgb`. Its pixels cannot be read while the window is
// still being set up, so a failed read is tried again until the limit.
bool comes_to_show(test_support::X11Probe& probe, test_support::X11Window window, int width, int height,
                   std::uint32_t rgb) {
  return test_support::wait_until(
      [&] {
        try {
          return probe.wait_for_colour(window, 0, 0, width, height, rgb, std::chrono::milliseconds(200));
        } catch (const std::exception&) {
          return false;
        }
      },
      test_support::HANG_LIMIT, std::chrono::milliseconds(50));
}

class ConnectViewer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plane_.make();
    display_.make();
  }
  static void TearDownTestSuite() {
    display_.reset();
    plane_.reset();
  }

  ProcessResult run(std::vector<std::string> args) {
    std::vector<std::string> argv = {CONTROLLER, "--server", plane_->base_url()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, home_.environment());
  }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
  static inline test_support::SuiteShared<test_support::XvfbDisplay> display_;
  TestHome home_;
  asio::io_context io_;
  const client_core::ApiClient client_{plane_->base_url()};
};

// The agent refuses WebRTC, so every packet stays on loopback: the relay carries the frames.
TEST_F(ConnectViewer, TheViewerShowsTheAgentsFramesAndClosingItEndsTheSessionInOrder) {
  home_.accept_terms_locally();
  ASSERT_EQ(run({"register", "--name", "Operator desk"}).status, 0);
  auto agent_record = client_core::testing::registered_device(client_, "Target");
  const auto code = client_core::testing::run_awaitable(client_core::request_pairing_code(client_, agent_record));
  ASSERT_EQ(run({"pair", code["code"].get<std::string>()}).status, 0);

  const auto target = *agent_record.device_id;
  ChildProcess controller({CONTROLLER, "--server", plane_->base_url(), "connect", target},
                          home_.environment(display_->name()));
  controller::testing::ScriptedAgent agent(client_, agent_record);
  test_support::X11Probe probe(display_->name());
  constexpr std::uint32_t width = 20, height = 6;
  const auto pixels = controller::testing::solid_rgba(width, height, 0x20, 0x80, 0xF0);
  const std::vector<std::string> negotiation_kinds = {"webrtc.offer", "transport.fallback"};
  const auto stop = run_coroutine(io_, [&]() -> asio::awaitable<json> {
    co_await agent.accept_and_join();
    co_await agent.exchange_keys();
    co_await agent.refuse_data_channel();
    co_await agent.send_frame(40, width, height, pixels);
    // The controller is another process: these waits hold up only the agent.
    const auto window = probe.wait_for_window(TITLE);
    EXPECT_EQ(probe.size(window), (test_support::WindowSize{width, height}));
    EXPECT_TRUE(comes_to_show(probe, window, width, height, 0x2080F0));
    probe.request_close(window);
    co_await agent.send_frame(41, width, height, pixels);
    co_return co_await agent.next_message(negotiation_kinds);
  }());
  // The window is drawn before the controller takes its events in the same update, so the
  // close may already be seen while frame 40 is shown, or else with frame 41.
  EXPECT_EQ(stop["type"], "stop");
  EXPECT_TRUE(stop["seq"] == 1040 || stop["seq"] == 1041) << stop;

  const auto result = controller.wait();
  EXPECT_EQ(result.status, 0) << result.err;
  const auto& id = agent.session_id();
  EXPECT_EQ(result.out, "session_requested=" + id +
                            "; waiting for visible target consent\n"
                            "session_transport=encrypted WebSocket relay fallback\n"
                            "session_route=relay protocol=unknown rtt_ms=unknown\n");
  EXPECT_EQ(result.err, "transport_fallback_reason=peer selected encrypted WebSocket fallback\n");
  json ends = json::array();
  for (const auto& entry : plane_->test_get("logs/end_calls"))
    if (entry["session_id"] == id) ends.push_back(entry["role"]);
  EXPECT_EQ(ends, json::array({"controller"}));
}

}  // namespace
}  // namespace lumanor::e2e
