// The desktop's network thread, driven only through the window's channels, against the real
// agent program: it registers, pairs with the agent's code, refreshes and runs a whole session
// whose screen the agent's user shares and whose mouse the operator moves, until the
// operator's Stop, or the agent's user from the indicator, ends it in order on both ends. The
// thread and the agent run inside one network namespace (both offer every interface they see
// as a candidate), with the plane bridged in and coturn beside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_screen.h"
#include "child_process.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/x11_probe.h"
#include "plane/desktop_network_fixture.h"
#include "plane_log.h"
#include "registered_agent.h"
#include "relay_only_network.h"
#include "tray_host.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;
using namespace controller::testing;

// The name the agent's windows carry as their class, its indicator's menu included.
const std::string AGENT_PROGRAM = "lumanor_agent";

// The colour the agent's screen is painted, and its bytes.
const std::string SCREEN_COLOUR = "#2050a0";
constexpr std::uint8_t SCREEN_RGB[3] = {0x20, 0x50, 0xa0};

// The first pixel of the frame's middle half (in each direction; the tray host shows the agent's
// indicator in the top left corner) more than a few steps (JPEG) away from SCREEN_RGB in a
// colour channel, as "x,y", or nullopt when there is none.
std::optional<std::string> off_screen_colour(const controller::DesktopEvent::FrameReady& frame) {
  for (std::uint32_t y = frame.height / 4; y < frame.height * 3 / 4; ++y) {
    for (std::uint32_t x = frame.width / 4; x < frame.width * 3 / 4; ++x) {
      const auto* pixel = &frame.rgba[(std::size_t{y} * frame.width + x) * 4];
      for (std::size_t channel = 0; channel < 3; ++channel) {
        if (std::abs(int(pixel[channel]) - int(SCREEN_RGB[channel])) > 6) {
          return std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
  }
  return std::nullopt;
}

class DesktopAgentSession : public DesktopNetwork {
 protected:
  static void SetUpTestSuite() {
    DesktopNetwork::SetUpTestSuite();
    agent_screen_.make();
  }
  static void TearDownTestSuite() {
    agent_screen_.reset();
    DesktopNetwork::TearDownTestSuite();
  }

  void SetUp() override {
    if (const auto reason = namespaces_unavailable()) GTEST_SKIP() << "no network namespaces here: " << *reason;
    network_.emplace();
    network_->serve_plane(*plane_);
    agent_screen_->paint(SCREEN_COLOUR);
    // Its home points this process at its own identity key folder: made before the network
    // thread starts, so that the thread keeps its identity under one key.
    agent_.emplace(plane_->base_url());
  }

  void TearDown() override {
    // A session that a failed expectation left running ends at the operator's Stop.
    stop_requested_->request();
    DesktopNetwork::TearDown();
    agent_.reset();
    network_.reset();
  }

  // The next event that is not a frame: frames keep coming while a session runs.
  template <class T>
  T next_besides_frames() {
    for (;;) {
      auto event = next_or_end();
      if (!event) throw std::runtime_error("the network thread ended");
      if (std::holds_alternative<Event::FrameReady>(event->message)) continue;
      if (auto* wanted = std::get_if<T>(&event->message)) return std::move(*wanted);
      throw std::runtime_error("unexpected event " + describe(*event));
    }
  }

  // The roles that called the end endpoint for the session, sorted, once both did or after a
  // generous wait (the agent calls it after printing its last line).
  std::vector<std::string> end_calls(const std::string& session_id) const {
    std::vector<std::string> roles;
    test_support::wait_until(
        [&] {
          roles = session_end_roles(*plane_, session_id);
          return roles.size() >= 2;
        },
        test_support::HANG_LIMIT);
    return roles;
  }

  // A session between the network thread and the listening agent, with the agent's user
  // answering Yes to both requests: from the registration and the pairing to the first frame
  // of the agent's screen over the data channel.
  struct Streaming {
    ChildProcess& agent;
    std::string session_id;
  };
  Streaming pair_and_stream() {
    const auto& inside = network_->peer(0);
    // Started from a thread inside the namespace, the network thread and every thread it starts
    // (the WebRTC stack's) live there too.
    inside.run_inside([this] { start_registered(); });

    const auto target_id = agent_->device_id();
    send({Command::ClaimPairing{agent_->pairing_code()}});
    expect_status("Paired with " + target_id);
    expect<Event::AddressBookLoaded>();

    auto& agent = agent_->listen(agent_screen_->display(), [&](const auto& argv) { return inside.exec(argv); });
    send({Command::Refresh{}});
    const auto book = next<Event::AddressBookLoaded>();
    EXPECT_EQ(book.address_book.devices.size(), 1u);
    if (!book.address_book.devices.empty()) {
      EXPECT_EQ(book.address_book.devices[0].public_id, target_id);
      EXPECT_TRUE(book.address_book.devices[0].online);
    }

    send({Command::StartSession{target_id, true}});
    expect_status("Waiting for visible consent on " + target_id);
    const auto agent_user = agent_->home().environment(agent_screen_->display());
    for (const auto* title : {"lumanor screen sharing request", "lumanor mouse and keyboard request"}) {
      EXPECT_EQ(run_process({LUMANOR_ANSWER_DIALOG_PATH, title, "yes"}, agent_user).status, 0) << title;
    }
    EXPECT_TRUE(next<Event::InputGranted>().granted);
    const auto active = next<Event::Status>().text;
    const std::string prefix = "ACTIVE session ";
    const auto session_id = active.substr(prefix.size(), active.find(' ', prefix.size()) - prefix.size());
    EXPECT_EQ(active, prefix + session_id + " — WebRTC ICE (direct or TURN) (direct) — screen + input granted locally");

    // The agent's 1280 x 800 screen, fitted within the WebRTC profile's 960 x 540.
    const auto frame = next<Event::FrameReady>();
    EXPECT_EQ(frame.width, 864u);
    EXPECT_EQ(frame.height, 540u);
    EXPECT_EQ(frame.monitor_index, 0);
    EXPECT_EQ(frame.monitor_count, 1);
    EXPECT_EQ(frame.rgba.size(), std::size_t{864} * 540 * 4);
    if (frame.rgba.size() == std::size_t{864} * 540 * 4) {
      EXPECT_EQ(off_screen_colour(frame), std::nullopt);
    }
    return {agent, session_id};
  }

  static inline test_support::SuiteShared<AgentScreen> agent_screen_;
  std::optional<RelayOnlyNetwork> network_;
  std::optional<RegisteredAgent> agent_;
};

TEST_F(DesktopAgentSession, RegistersPairsRefreshesAndRunsASessionThatEndsInOrderOnStop) {
  auto [agent, session_id] = pair_and_stream();

  // The middle of the top half of the monitor, on the agent's own display.
  send({Command::SendInput{{protocol::InputEvent::PointerMove{32768, 16384}}}});
  test_support::X11Probe screen(agent_screen_->display());
  const test_support::ScreenPoint wanted{32768 * 1279 / 65535, 16384 * 799 / 65535};
  test_support::wait_until([&] { return screen.pointer() == wanted; }, test_support::HANG_LIMIT, 50ms);
  EXPECT_EQ(screen.pointer(), wanted);

  stop_requested_->request();
  next_besides_frames<Event::SessionEnded>();
  expect<Event::AddressBookLoaded>();
  EXPECT_TRUE(agent.wait_for_output("session_stopped=" + session_id + "\n", test_support::HANG_LIMIT))
      << agent.out() << agent.err();
  EXPECT_EQ(end_calls(session_id), (std::vector<std::string>{"agent", "controller"}));
}

// The agent's user stops from the indicator while the screen streams over the data channel.
// The agent says "stop" on the session socket and then closes its data channel, and the plane
// closes the socket after the stop: the channel's close can reach the network thread first.
// Whichever it sees first, the session ends in order: SessionEnded and the refresh, no Error,
// no status (a channel that closed first waits for the stop behind it, so there is no switch to
// the relay), no stop of its own, both end calls.
TEST_F(DesktopAgentSession, StopFromTheAgentsTrayWhileStreamingEndsInOrder) {
  auto [agent, session_id] = pair_and_stream();
  ASSERT_TRUE(platform::testing::choose_stop(1, AGENT_PROGRAM));

  std::vector<std::string> statuses;  // shown between the Stop and the end
  for (;;) {
    auto event = next_or_end();
    ASSERT_TRUE(event) << "the network thread ended";
    if (std::holds_alternative<Event::FrameReady>(event->message)) continue;
    if (auto* status = std::get_if<Event::Status>(&event->message)) {
      statuses.push_back(status->text);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Event::SessionEnded>(event->message))
        << describe(*event) << " after " << nlohmann::json(statuses);
    break;
  }
  expect<Event::AddressBookLoaded>();
  EXPECT_EQ(statuses, std::vector<std::string>{});
  EXPECT_TRUE(agent.wait_for_output("session_stopped=" + session_id + "\n", test_support::HANG_LIMIT))
      << agent.out() << agent.err();
  EXPECT_EQ(end_calls(session_id), (std::vector<std::string>{"agent", "controller"}));
  EXPECT_EQ(forwarded_messages(*plane_, session_id, "agent", "stop"), 1U);
  EXPECT_EQ(forwarded_messages(*plane_, session_id, "controller", "stop"), 0U);
}

}  // namespace
}  // namespace lumanor::e2e
