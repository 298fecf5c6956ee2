#pragma once
// The operator's real program on a private X display against the real local control plane,
// with the target's side scripted by the test through the real client core (ScriptedAgent):
// a registered operator paired with a registered target, as the command line leaves them.

#include <gtest/gtest.h>

#include <chrono>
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
#include "run_coroutine.h"
#include "scripted_agent.h"
#include "test_home.h"
#include "window_layout.h"
#include "window_look.h"

namespace lumanor::controller::testing {

class ScriptedTargetFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plane_.make(); }
  static void TearDownTestSuite() { plane_.reset(); }

  void SetUp() override {
    home_.accept_terms_locally();
    ASSERT_EQ(run_controller({"register", "--name", "Operator desk"}).status, 0);
    target_ = client_core::testing::registered_device(client_, "Target");
    const auto code = client_core::testing::run_awaitable(client_core::request_pairing_code(client_, target_));
    ASSERT_EQ(run_controller({"pair", code["code"].get<std::string>()}).status, 0);
    agent_.emplace(client_, target_);
  }
  void TearDown() override {
    program_.reset();
    plane_->test_post("faults/clear", nlohmann::json::object());
  }

  e2e::ProcessResult run_controller(std::vector<std::string> args) {
    return e2e::run_process(controller_argv(std::move(args)), home_.environment());
  }

  // The program with `args` on the test's display.
  void start_program(std::vector<std::string> args) {
    program_.emplace(controller_argv(std::move(args)), home_.environment(display_.name()));
  }

  // The window, reporting its layout. The target has just been heard from: a test of several
  // sessions outlasts the plane's 30 s of silence after which a device shows offline.
  void open_window() {
    (void)run(client_core::heartbeat(client_, target_));
    auto environment = home_.environment(display_.name());
    environment.push_back(layout_.variable());
    program_.emplace(controller_argv({}), environment);
    window_.emplace(probe_, probe_.wait_for_window("lumanor - Remote support"), layout_.frame_count());
  }

  // The target accepts, joins, agrees the keys and refuses the data channel, so that every
  // packet stays on loopback: the session runs on the relay, and no frame has come yet.
  void target_joins_on_the_relay() {
    run([&]() -> boost::asio::awaitable<void> {
      co_await agent_->accept_and_join();
      co_await agent_->exchange_keys();
      co_await agent_->refuse_data_channel();
    }());
  }

  // Chooses the target in the window's tree and requests a session, which the target has yet
  // to accept.
  void request_session() {
    using namespace window_look;
    ASSERT_TRUE(test_support::wait_until([&] { return layout_.holds_colour(*window_, "tree row 1", ONLINE_TEXT); }));
    window_->click(layout_.centre("tree row 1"));
    ASSERT_TRUE(layout_.face_shows(*window_, "request", BUTTON));
    window_->click(layout_.centre("request"));
  }

  // Requests a session, which the target joins.
  void start_session() {
    ASSERT_NO_FATAL_FAILURE(request_session());
    target_joins_on_the_relay();
  }

  template <class T>
  T run(boost::asio::awaitable<T> step) {
    return client_core::testing::run_coroutine(io_, std::move(step));
  }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
  e2e::TestHome home_;
  test_support::XvfbDisplay display_;
  test_support::X11Probe probe_{display_.name()};
  boost::asio::io_context io_;
  const client_core::ApiClient client_{plane_->base_url()};
  client_core::DeviceRecord target_;
  std::optional<ScriptedAgent> agent_;
  WindowLayout layout_;
  std::optional<e2e::ChildProcess> program_;
  std::optional<test_support::WindowDriver> window_;

 private:
  static std::vector<std::string> controller_argv(std::vector<std::string> args) {
    args.insert(args.begin(), {LUMANOR_CONTROLLER_PATH, "--server", plane_->base_url()});
    return args;
  }
};

}  // namespace lumanor::controller::testing
