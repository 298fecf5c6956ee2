// How the operator's programs end while a session runs: `connect` and the window, as processes
// on a private X display against the real local control plane, with the target's side scripted
// here through the real client core. A signal or the window's close stops the session in order
// (the "stop" goes out, the program ends the session at the plane) before the program ends,
// and the program never ends under its own network work.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "child_process.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/window_driver.h"
#include "lumanor/test_support/x11_probe.h"
#include "lumanor/test_support/xvfb_display.h"
#include "plane/plane_client.h"
#include "plane_log.h"
#include "run_coroutine.h"
#include "scripted_agent.h"
#include "test_home.h"
#include "window_look.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace window_look;
using client_core::testing::run_awaitable;
using client_core::testing::run_coroutine;
using nlohmann::json;
using test_support::wait_until;

const std::string VIEWER_TITLE = "lumanor - remote screen (Esc to stop)";
const std::vector<std::string> NEGOTIATION_KINDS = {"webrtc.offer", "transport.fallback"};

class ProgramEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The programs keep a signal that they started with ignored ignored; a test run started in
    // the background of a script would hand SIGINT over so.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    plane_.make();
  }
  static void TearDownTestSuite() { plane_.reset(); }

  // A registered operator paired with a registered target, as the command line leaves them.
  void SetUp() override {
    home_.accept_terms_locally();
    ASSERT_EQ(run_controller({"register", "--name", "Operator desk"}).status, 0);
    target_ = client_core::testing::registered_device(client_, "Target");
    const auto code = run_awaitable(client_core::request_pairing_code(client_, target_));
    ASSERT_EQ(run_controller({"pair", code["code"].get<std::string>()}).status, 0);
  }
  void TearDown() override {
    program_.reset();
    plane_->test_post("faults/clear", json::object());
  }

  e2e::ProcessResult run_controller(std::vector<std::string> args) {
    args.insert(args.begin(), {LUMANOR_CONTROLLER_PATH, "--server", plane_->base_url()});
    return e2e::run_process(args, home_.environment());
  }

  // The program with `args` on the test's display, and a fresh target for its session.
  void start_program(std::vector<std::string> args) {
    args.insert(args.begin(), {LUMANOR_CONTROLLER_PATH, "--server", plane_->base_url()});
    program_.emplace(args, home_.environment(display_.name()));
    agent_.emplace(client_, target_);
  }

  void open_window() {
    start_program({});
    window_.emplace(probe_, probe_.wait_for_window("lumanor - Remote support", 30s));
  }

  // The target accepts, joins, agrees the keys and refuses the data channel, so that every
  // packet stays on loopback: the session runs on the relay, and no frame has come yet.
  void target_joins_on_the_relay() {
    run([&]() -> asio::awaitable<void> {
      co_await agent_->accept_and_join();
      co_await agent_->exchange_keys();
      co_await agent_->refuse_data_channel();
    }());
  }

  // Chooses the target in the window's tree and requests a session, which the target joins.
  void start_window_session() {
    ASSERT_TRUE(wait_until([&] { return window_->holds_colour(TREE_TOP, TREE_WIDTH, 40, ONLINE_TEXT); }));
    window_->click(FIRST_ROW);
    ASSERT_TRUE(window_->shows(REQUEST_BUTTON_FACE, BUTTON));
    window_->click(REQUEST_BUTTON);
    target_joins_on_the_relay();
  }

  // The operator's next message to the target, past the negotiation's.
  json next_from_operator() { return run(agent_->next_message(NEGOTIATION_KINDS)); }

  std::vector<std::string> ended_by() const { return e2e::session_end_roles(*plane_, agent_->session_id()); }

  template <class T>
  T run(asio::awaitable<T> step) {
    return run_coroutine(io_, std::move(step));
  }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
  e2e::TestHome home_;
  test_support::XvfbDisplay display_;
  test_support::X11Probe probe_{display_.name()};
  asio::io_context io_;
  const client_core::ApiClient client_{plane_->base_url()};
  client_core::DeviceRecord target_;
  std::optional<testing::ScriptedAgent> agent_;
  std::optional<e2e::ChildProcess> program_;
  std::optional<test_support::WindowDriver> window_;
};

// The stop carries the shown frame's sequence + 1000, and 1000 before any frame was shown.
TEST_F(ProgramEnd, ASignalDuringConnectStopsTheSessionInOrderAndEndsWithTheSignalsStatus) {
  const struct {
    int signal_number;
    std::optional<std::uint64_t> shown_frame;
    std::uint64_t stop_sequence;
  } cases[] = {{SIGINT, 40, 1040}, {SIGTERM, std::nullopt, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_number);
    start_program({"connect", *target_.device_id});
    target_joins_on_the_relay();
    ASSERT_TRUE(program_->wait_for_output("session_route=", 30s)) << program_->out() << program_->err();
    if (c.shown_frame) {
      run(agent_->send_frame(*c.shown_frame, 16, 8, testing::solid_rgba(16, 8, 0x20, 0x80, 0xF0)));
      const auto viewer = probe_.wait_for_window(VIEWER_TITLE);
      ASSERT_TRUE(probe_.wait_for_colour(viewer, 0, 0, 16, 8, 0x2080F0, 15s));
    }

    program_->signal(c.signal_number);
    const auto stop = next_from_operator();
    EXPECT_EQ(stop["type"], "stop");
    EXPECT_EQ(stop["seq"], c.stop_sequence) << stop;
    const auto result = program_->wait();
    EXPECT_EQ(result.status, 128 + c.signal_number) << result.err;
    EXPECT_EQ(result.err, "transport_fallback_reason=peer selected encrypted WebSocket fallback\n");
    EXPECT_EQ(ended_by(), std::vector<std::string>{"controller"});
  }
}

// Without a session a signal ends the window as it always did: at once, by the signal.
TEST_F(ProgramEnd, ASignalDuringAWindowsSessionStopsItInOrderAndEndsWithTheSignalsStatus) {
  const struct {
    int signal_number;
    bool session_runs;
  } cases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.signal_number << (c.session_runs ? " in a session" : " without one"));
    open_window();
    if (c.session_runs) ASSERT_NO_FATAL_FAILURE(start_window_session());

    program_->signal(c.signal_number);
    const auto result = program_->wait();
    if (!c.session_runs) {
      EXPECT_EQ(result.status, -1) << "not ended by the signal: " << result.status << " " << result.err;
      continue;
    }
    EXPECT_EQ(next_from_operator()["type"], "stop");
    EXPECT_EQ(result.status, 128 + c.signal_number) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ended_by(), std::vector<std::string>{"controller"});
  }
}

// Nothing on the standard error: under the sanitizers, no report either.
TEST_F(ProgramEnd, TheWindowClosedDuringASessionStopsItInOrderAndEndsCleanly) {
  open_window();
  ASSERT_NO_FATAL_FAILURE(start_window_session());
  run(agent_->send_frame(1, 16, 8, testing::solid_rgba(16, 8, 0xC0, 0x50, 0x20)));
  ASSERT_TRUE(probe_.wait_for_colour(window_->window(), IMAGE.x + 2, IMAGE.y + 2, 12, 4, 0xC05020, 15s));

  probe_.request_close(window_->window());
  EXPECT_EQ(next_from_operator()["type"], "stop");
  const auto result = program_->wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ended_by(), std::vector<std::string>{"controller"});
}

// The plane holds the session's end call longer than the program waits for its network work.
TEST_F(ProgramEnd, TheWindowClosedWhileThePlaneHoldsTheEndCallEndsAfterItsLimitWithAReport) {
  plane_->test_post("faults/http", {{"endpoint", "end_session"}, {"delay_ms", 20000}});
  open_window();
  ASSERT_NO_FATAL_FAILURE(start_window_session());

  probe_.request_close(window_->window());
  EXPECT_EQ(next_from_operator()["type"], "stop");
  const auto result = program_->wait();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: the network thread did not end within 5 s\n");
}

}  // namespace
}  // namespace lumanor::controller
