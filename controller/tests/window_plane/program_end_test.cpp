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

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "lumanor/protocol/error.h"
#include "lumanor/test_support/mapped_windows.h"
#include "plane_log.h"
#include "scripted_target_fixture.h"

namespace lumanor::controller {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string VIEWER_TITLE = "lumanor - remote screen (Esc to stop)";
const std::vector<std::string> NEGOTIATION_KINDS = {"webrtc.offer", "transport.fallback"};

class ProgramEnd : public testing::ScriptedTargetFixture {
 protected:
  static void SetUpTestSuite() {
    // The programs keep a signal that they started with ignored ignored; a test run started in
    // the background of a script (or under nohup) would hand SIGINT (or SIGHUP) over so.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    ScriptedTargetFixture::SetUpTestSuite();
  }

  // The operator's next message to the target, past the negotiation's.
  json next_from_operator() { return run(agent_->next_message(NEGOTIATION_KINDS)); }

  std::vector<std::string> ended_by() const { return e2e::session_end_roles(*plane_, agent_->session_id()); }

  // The program left the plane's sockets as a program that is done does, not as one that
  // crashed: its session socket, and its presence socket (the only one to end since the log
  // held `closes_before` entries), each with a normal close.
  void expect_normal_closes(std::size_t closes_before) {
    const auto controllers = [&] {
      const auto codes = e2e::session_close_codes(*plane_, agent_->session_id());
      return codes.contains("controller") ? codes.at("controller") : json();
    };
    EXPECT_TRUE(test_support::wait_until(
        [&] { return !controllers().is_null() && !e2e::presence_close_codes(*plane_, closes_before).empty(); }, 10s));
    EXPECT_EQ(controllers(), 1000);
    EXPECT_EQ(e2e::presence_close_codes(*plane_, closes_before), json::array({1000}));
  }

  // Shows frames of the viewer's size from sequence 40 on, each of a colour of its own, until
  // the viewer shows one; returns its sequence. A frame drawn before the display maps the
  // viewer is lost (the viewer draws only when a frame comes), and the viewer's first window
  // may be replaced by another of the same title while it is set up: each look finds it anew.
  // Each frame is given longer than the one before, so that a loaded machine's slow drawing
  // still lets one show within the whole limit.
  std::uint64_t show_a_frame() {
    constexpr std::uint32_t width = 16, height = 8;
    const auto limit = std::chrono::steady_clock::now() + test_support::HANG_LIMIT;
    for (std::uint64_t sequence = 40; std::chrono::steady_clock::now() < limit; ++sequence) {
      const auto blue = static_cast<std::uint8_t>(sequence);
      run(agent_->send_frame(sequence, width, height, testing::solid_rgba(width, height, 0x20, 0x80, blue)));
      const bool shown = test_support::wait_until(
          [&] {
            try {
              const auto viewer = probe_.wait_for_window(VIEWER_TITLE, 200ms);
              return probe_.wait_for_colour(viewer, 0, 0, width, height, 0x208000 | blue, 200ms);
            } catch (const std::exception&) {
              return false;
            }
          },
          static_cast<int>(sequence - 39) * 2s);
      if (shown) return sequence;
    }
    ADD_FAILURE() << "the viewer showed none of the frames";
    return 0;
  }
};

// The stop carries the shown frame's sequence + 1000, and 1000 before any frame was shown.
// SIGHUP is what closing the terminal that runs `connect` sends.
TEST_F(ProgramEnd, ASignalDuringConnectStopsTheSessionInOrderAndEndsWithTheSignalsStatus) {
  const struct {
    int signal_number;
    bool frame_shown;
  } cases[] = {{SIGINT, true}, {SIGTERM, false}, {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_number);
    agent_.emplace(client_, target_);
    const auto closes_before = e2e::logged_socket_closes(*plane_);
    start_program({"connect", *target_.device_id});
    target_joins_on_the_relay();
    ASSERT_TRUE(program_->wait_for_output("session_route=", test_support::HANG_LIMIT))
        << program_->out() << program_->err();
    const std::uint64_t shown = c.frame_shown ? show_a_frame() : 0;

    program_->signal(c.signal_number);
    const auto stop = next_from_operator();
    EXPECT_EQ(stop["type"], "stop");
    EXPECT_EQ(stop["seq"], shown + 1000) << stop;
    const auto result = program_->wait();
    EXPECT_EQ(result.status, 128 + c.signal_number) << result.err;
    EXPECT_EQ(result.err, "transport_fallback_reason=peer selected encrypted WebSocket fallback\n");
    EXPECT_EQ(ended_by(), std::vector<std::string>{"controller"});
    expect_normal_closes(closes_before);
  }
}

// The operator closes the viewer they saw appear, whether the target streams on or went silent
// after its first frame: every close stops the session in order (the stop carries a shown
// frame's sequence + 1000) and the program ends the session at the plane. Whole sessions are
// slow, so a few of each here; the viewer's window alone is closed many times in a row in its
// own tests.
TEST_F(ProgramEnd, ClosingTheViewerThatAppearedStopsConnectInOrderEveryTime) {
  using namespace boost::asio::experimental::awaitable_operators;
  constexpr std::uint32_t width = 16, height = 8;
  const auto pixels = testing::solid_rgba(width, height, 0x20, 0x80, 0xF0);
  for (int round = 0; round < 10; ++round) {
    const bool streaming = round % 2 == 0;
    SCOPED_TRACE(::testing::Message() << "round " << round << (streaming ? ", streaming" : ", silent"));
    agent_.emplace(client_, target_);
    const auto closes_before = e2e::logged_socket_closes(*plane_);
    test_support::MappedWindows mapped(display_.name());
    start_program({"connect", *target_.device_id});
    target_joins_on_the_relay();
    run(agent_->send_frame(40, width, height, pixels));
    ASSERT_TRUE(test_support::wait_until([&] { return !mapped.so_far().empty(); }, 30s)) << program_->err();

    probe_.request_close(mapped.so_far().front());
    // The coroutine's limit ends a lost close.
    const auto stop = run([&]() -> boost::asio::awaitable<json> {
      for (std::uint64_t sequence = 41; streaming; ++sequence) {
        auto next = co_await (agent_->next_message(NEGOTIATION_KINDS) || testing::pause(20ms));
        if (next.index() == 0) co_return std::get<0>(next);
        // The operator's stop, and the plane closing this end after it, may come between the look
        // and this frame: the frame then fails, and the stop that came first still waits to be read.
        bool sent = true;
        try {
          co_await agent_->send_frame(sequence, width, height, pixels);
        } catch (const Error&) {
          sent = false;
        }
        if (!sent) break;
      }
      co_return co_await agent_->next_message(NEGOTIATION_KINDS);
    }());
    EXPECT_EQ(stop["type"], "stop");
    if (streaming) {
      EXPECT_GE(stop["seq"], 1040) << stop;
    } else {
      EXPECT_EQ(stop["seq"], 1040) << stop;
    }
    const auto result = program_->wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ended_by(), std::vector<std::string>{"controller"});
    expect_normal_closes(closes_before);
  }
}

// Without a session a signal ends the window as it always did: at once, by the signal. SIGHUP is
// what a session manager sends the window when the operator logs out.
TEST_F(ProgramEnd, ASignalDuringAWindowsSessionStopsItInOrderAndEndsWithTheSignalsStatus) {
  const struct {
    int signal_number;
    bool session_runs;
  } cases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.signal_number << (c.session_runs ? " in a session" : " without one"));
    agent_.emplace(client_, target_);
    const auto closes_before = e2e::logged_socket_closes(*plane_);
    open_window();
    if (c.session_runs) {
      ASSERT_NO_FATAL_FAILURE(start_session());
    }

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
    expect_normal_closes(closes_before);
  }
}

// Nothing on the standard error: under the sanitizers, no report either.
TEST_F(ProgramEnd, TheWindowClosedDuringASessionStopsItInOrderAndEndsCleanly) {
  open_window();
  ASSERT_NO_FATAL_FAILURE(start_session());
  run(agent_->send_frame(1, 16, 8, testing::solid_rgba(16, 8, 0xC0, 0x50, 0x20)));
  const auto image = layout_.where("remote_image");
  ASSERT_TRUE(probe_.wait_for_colour(window_->window(), image.x + 2, image.y + 2, 12, 4, 0xC05020, 15s));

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
  ASSERT_NO_FATAL_FAILURE(start_session());

  probe_.request_close(window_->window());
  EXPECT_EQ(next_from_operator()["type"], "stop");
  const auto result = program_->wait();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: the network thread did not end within 5 s\n");
}

}  // namespace
}  // namespace lumanor::controller
