#pragma once
// A controller and a paired target on a LocalPlane for tests of the command line's session:
// the controller's flow as the connect command runs it (lines kept), the agent's side as a
// ScriptedAgent, and the plane's logs of the session. `PlaneBase` provides the suite's plane
// as `plane_`: the plane alone, or a plane beside a private X display for the viewer.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "plane/plane_client.h"
#include "plane/plane_session.h"
#include "run_coroutine.h"
#include "scripted_agent.h"
#include "session/connect_session.h"

namespace lumanor::controller::testing {

template <class PlaneBase>
class CliSessionFixture : public PlaneBase {
 protected:
  CliSessionFixture() {
    controller_ = client_core::testing::registered_device(client_, "Operator desk");
    agent_record_ = client_core::testing::registered_device(client_, "Target");
    target_ = *agent_record_.device_id;
    const auto code = client_core::testing::run_awaitable(client_core::request_pairing_code(client_, agent_record_));
    client_core::testing::run_awaitable(client_core::claim_pairing_code(client_, controller_, code["code"]));
    fresh_agent();
    timings_.session.limits.negotiation_options = client_core::testing::loopback_options();
  }

  // The same target device for the next session of a test, empty lines, and a stop not raised.
  void fresh_agent() {
    agent_.emplace(client_, agent_record_);
    stop_.clear();
    out_.str("");
    err_.str("");
  }

  // The controller's whole connect flow, as the command runs it, with its lines kept.
  boost::asio::awaitable<std::string> connect(FrameSink& frames) {
    return client_core::testing::failure_in(
        connect_to_target(client_, controller_, target_, frames, stop_, timings_, {out_, err_}));
  }

  // What the plane logged of this session.
  nlohmann::json end_calls() const { return of_session(plane().test_get("logs/end_calls")); }
  // Every end call the controller made in this test, whatever the session.
  nlohmann::json end_calls_of_controller() const {
    nlohmann::json found = nlohmann::json::array();
    for (const nlohmann::json& entry : plane().test_get("logs/end_calls"))
      if (entry["device_id"] == *controller_.device_id) found.push_back(entry);
    return found;
  }
  nlohmann::json route_reports() const { return of_session(plane().test_get("logs/route_reports")); }
  // The texts the controller sent on the session socket, parsed.
  nlohmann::json sent_by_controller(std::string_view kind) const {
    nlohmann::json found = nlohmann::json::array();
    for (const nlohmann::json& event : of_session(plane().test_get("logs/socket_events")))
      if (event["from"] == "controller" && event["kind"] == kind)
        found.push_back(nlohmann::json::parse(event["text"].get<std::string>()));
    return found;
  }

  nlohmann::json of_session(const nlohmann::json& log) const {
    nlohmann::json found = nlohmann::json::array();
    for (const auto& entry : log)
      if (entry.value("session_id", "") == agent_->session_id()) found.push_back(entry);
    return found;
  }

  static test_support::LocalPlane& plane() { return *PlaneBase::plane_; }

  boost::asio::io_context io_;
  const client_core::ApiClient client_{plane().base_url()};
  client_core::DeviceRecord controller_;
  client_core::DeviceRecord agent_record_;
  std::string target_;
  std::optional<ScriptedAgent> agent_;
  client_core::StopSignal stop_;
  ConnectTimings timings_;
  std::ostringstream out_, err_;
};

}  // namespace lumanor::controller::testing
