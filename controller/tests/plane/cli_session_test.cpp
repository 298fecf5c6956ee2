// The command line's remote session against the local control plane, with the agent's side
// played by the test through the real client core (scripted_agent.h).
#include <gtest/gtest.h>

#include <sstream>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/protocol/frame_sealing.h"
#include "plane/plane_client.h"
#include "scripted_agent.h"
#include "run_coroutine.h"
#include "session/connect_session.h"
#include "session/controller_messages.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using client_core::testing::registered_device;
using client_core::testing::run_coroutine;
using nlohmann::json;
using testing::ScriptedAgent;

// Opens every frame with the session's key, as the viewer does, and keeps what it showed;
// the operator "closes the window" at the frame with sequence `close_at`.
class RecordingSink : public FrameSink {
 public:
  explicit RecordingSink(std::optional<std::uint64_t> close_at = std::nullopt) : close_at_(close_at) {}

  bool present(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame) override {
    auto pixels = protocol::open_frame(frame_key, frame);
    if (!pixels) throw to_error(pixels.error());
    shown.push_back(frame.header.sequence);
    return frame.header.sequence != close_at_;
  }

  std::vector<std::uint64_t> shown;

 private:
  std::optional<std::uint64_t> close_at_;
};

// The message of the Error the task ends with, or "succeeded".
asio::awaitable<std::string> outcome_of(asio::awaitable<void> task) {
  try {
    co_await std::move(task);
  } catch (const Error& error) {
    co_return error.message();
  }
  co_return "succeeded";
}

class CliSessionPlane : public client_core::testing::SharedPlaneTest {
 protected:
  CliSessionPlane() {
    controller_ = registered_device(client_, "Operator desk");
    agent_record_ = registered_device(client_, "Target");
    target_ = *agent_record_.device_id;
    const auto code = client_core::testing::run_awaitable(client_core::request_pairing_code(client_, agent_record_));
    client_core::testing::run_awaitable(client_core::claim_pairing_code(client_, controller_, code["code"]));
    fresh_agent();
    timings_.session.negotiation_options = client_core::testing::loopback_options();
  }

  // The same target device for the next session of a test, and empty lines.
  void fresh_agent() {
    agent_.emplace(client_, agent_record_);
    out_.str("");
    err_.str("");
  }

  // The controller's whole connect flow, as the command runs it, with its lines kept.
  asio::awaitable<std::string> connect(FrameSink& frames) {
    return outcome_of(connect_to_target(client_, controller_, target_, frames, timings_,
                                        {out_, err_}));
  }

  // What the plane logged of this session.
  json end_calls() const { return of_session(plane_->test_get("logs/end_calls")); }
  json route_reports() const { return of_session(plane_->test_get("logs/route_reports")); }
  // The texts the controller sent on the session socket, parsed.
  json sent_by_controller(std::string_view kind) const {
    json found = json::array();
    for (const auto& event : of_session(plane_->test_get("logs/socket_events")))
      if (event["from"] == "controller" && event["kind"] == kind) found.push_back(json::parse(event["text"].get<std::string>()));
    return found;
  }

  json of_session(const json& log) const {
    json found = json::array();
    for (const auto& entry : log)
      if (entry.value("session_id", "") == agent_->session_id()) found.push_back(entry);
    return found;
  }

  asio::io_context io_;
  const client_core::ApiClient client_{plane_->base_url()};
  client_core::DeviceRecord controller_;
  client_core::DeviceRecord agent_record_;
  std::string target_;
  std::optional<ScriptedAgent> agent_;
  ConnectTimings timings_;
  std::ostringstream out_, err_;
};

const std::string SESSION_LINE_END = "; waiting for visible target consent\n";

TEST_F(CliSessionPlane, OverTheDataChannelFramesAreShownKeepalivesFlowAndClosingTheViewerStopsInOrder) {
  RecordingSink frames(41);
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto [outcome, seen] = co_await (connect(frames) && [&]() -> asio::awaitable<json> {
      co_await agent_->accept_and_join();
      co_await agent_->exchange_keys();
      co_await agent_->answer_data_channel();
      const auto first = co_await agent_->next_keepalive();
      co_await agent_->send_frame(40);
      const auto second = co_await agent_->next_keepalive();
      co_await agent_->send_frame(41);
      const auto stop = co_await agent_->next_message();
      co_return json::array({first, second, stop});
    }());
    EXPECT_EQ(outcome, "succeeded");
    EXPECT_EQ(seen[0], keepalive_signal(9'000'000'000'000'000));
    EXPECT_EQ(seen[1], keepalive_signal(9'000'000'000'000'001));
    EXPECT_EQ(seen[2], stop_message(1041));
  }());
  EXPECT_EQ(frames.shown, (std::vector<std::uint64_t>{40, 41}));
  EXPECT_TRUE(out_.str().starts_with("session_requested=" + agent_->session_id() + SESSION_LINE_END +
                                     "session_transport=WebRTC ICE (direct or TURN)\n"
                                     "session_route=direct protocol=udp rtt_ms="))
      << out_.str();
  EXPECT_EQ(err_.str(), "");
  ASSERT_EQ(route_reports().size(), 1u);
  EXPECT_EQ(route_reports()[0]["report"]["transport"], "webrtc");
  ASSERT_EQ(end_calls().size(), 1u);
  EXPECT_EQ(end_calls()[0]["role"], "controller");
}

TEST_F(CliSessionPlane, AStopFromTheAgentEndsTheSessionInOrderAtEveryStage) {
  using Script = std::function<asio::awaitable<void>(ScriptedAgent&)>;
  const json stop = {{"type", "stop"}, {"seq", 9}, {"payload", json::object()}};
  auto streaming = [](ScriptedAgent& agent) -> asio::awaitable<void> {
    co_await agent.accept_and_join();
    co_await agent.exchange_keys();
    co_await agent.answer_data_channel();
    co_await agent.send_frame(5);
    co_await agent.next_keepalive();
  };
  const struct {
    const char* stage;
    Script script;
    std::vector<std::uint64_t> shown;
  } cases[] = {
      {"before its key",
       [&](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await agent.accept_and_join();
         co_await agent.send(stop);
       },
       {}},
      {"during the negotiation",
       [&](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await agent.accept_and_join();
         co_await agent.exchange_keys();
         EXPECT_EQ(client_core::payload_kind(co_await agent.next_message()), "webrtc.offer");
         co_await agent.send(stop);
       },
       {}},
      {"on the session socket while streaming",
       [&](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await streaming(agent);
         co_await agent.send(stop);
       },
       {5}},
      {"on the data channel",
       [&](ScriptedAgent& agent) -> asio::awaitable<void> {
         co_await streaming(agent);
         co_await agent.send_on_transport(stop);
       },
       {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    fresh_agent();
    RecordingSink frames;
    run_coroutine(io_, [&]() -> asio::awaitable<void> {
      EXPECT_EQ(co_await (connect(frames) && c.script(*agent_)), "succeeded");
    }());
    EXPECT_EQ(frames.shown, c.shown);
    EXPECT_EQ(sent_by_controller("stop"), json::array());
    EXPECT_EQ(end_calls().size(), 1u);
  }
}

}  // namespace
}  // namespace lumanor::controller
