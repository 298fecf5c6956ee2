// The operator's window against a target that consents, agrees the session keys and then sends
// what it likes, and against a plane whose address book is faulty: the real program on a
// private X display, against the real local control plane, with the target's side scripted here
// through the real client core. Whatever arrives, the window neither closes nor freezes, does
// not end its own session over the target's claims, and always lets the operator stop.
// What the window shows is read from its pixels where it reports its widgets; what it sent,
// from the plane's logs.

#include <gtest/gtest.h>
#include <zstd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "display_stall.h"
#include "lumanor/test_support/process_memory.h"
#include "plane_log.h"
#include "scripted_target_fixture.h"
#include "window_look.h"

namespace lumanor::controller {
namespace {

using namespace std::chrono_literals;
using namespace window_look;
using nlohmann::json;
using test_support::Point;
using test_support::wait_until;

// The red of an error in the status row, and where it begins, from the status's left edge,
// when the status before it reads "Session ended".
constexpr std::uint32_t ERROR_RED = 0xff0000;
constexpr int AFTER_SESSION_ENDED = 116;

std::vector<std::uint8_t> zstd(const std::vector<std::uint8_t>& content) {
  std::vector<std::uint8_t> out(ZSTD_compressBound(content.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 1));
  return out;
}

class HostileTarget : public testing::ScriptedTargetFixture {
 protected:
  // One frame of one colour, zstd-compressed as the agent sends raw pixels, whatever monitors
  // it claims.
  void send_solid_frame(std::uint32_t width, std::uint32_t height, std::uint32_t rgb, std::uint16_t monitor = 0,
                        std::uint16_t monitors = 1) {
    const auto pixels = testing::solid_rgba(width, height, rgb >> 16, rgb >> 8, rgb);
    const protocol::FrameMetadata metadata{"rgba8", width, height, monitor, monitors, true};
    run(agent_->send_encoded_frame(++frame_sequence_, metadata, zstd(pixels)));
  }

  // "Stop session" ends the session in order: the stop goes out, the window ends the session at
  // the plane, and the device panel offers the next session.
  void stop_in_order() {
    window_->click(layout_.centre("Stop session"));
    EXPECT_TRUE(wait_until([&] { return sent_by_window("stop") == 1; }));
    EXPECT_TRUE(wait_until([&] {
      return e2e::session_end_roles(*plane_, agent_->session_id()) == std::vector<std::string>{"controller"};
    }));
    EXPECT_TRUE(layout_.face_shows(*window_, "request", BUTTON));
  }

  // Moves the pointer off the button that requested the session, whose face it lights.
  void pointer_off_the_request() {
    const auto away = layout_.centre("connection_tree_rows");
    probe_.move_pointer(window_->window(), away.x, away.y);
  }

  // Whether the image comes to show only `rgb` in the rectangle at `inside` (from the image's
  // top-left corner); not when the window is gone.
  bool comes_to_show(Point inside, int width, int height, std::uint32_t rgb) {
    try {
      const auto image = layout_.where("remote_image");
      return probe_.wait_for_colour(window_->window(), image.x + inside.x, image.y + inside.y, width, height, rgb,
                                    test_support::HANG_LIMIT);
    } catch (const std::exception&) {
      return false;
    }
  }

  // What the program wrote to its standard error so far, as far as it can be read at once.
  std::string program_errors() {
    (void)program_->wait_for_error_output("\n\n\n", 100ms);
    return program_->err();
  }

  std::size_t fetched_books() {
    std::size_t count = 0;
    for (const auto& request : plane_->test_get("logs/requests")) count += request["endpoint"] == "fetch_address_book";
    return count;
  }

  std::size_t sent_by_window(const std::string& kind) {
    return e2e::forwarded_messages(*plane_, agent_->session_id(), "controller", kind);
  }

  std::uint64_t frame_sequence_ = 0;
};

TEST_F(HostileTarget, FramesLongerThanAnyTextureAreShownShrunkAndTheSessionGoesOn) {
  open_window();
  ASSERT_NO_FATAL_FAILURE(start_session());
  // Each within the 32 MiB that a frame may decode to, and about a kilobyte on the wire, but
  // longer than the largest texture the graphics surface takes.
  send_solid_frame(8'388'608, 1, 0x3070c0);
  send_solid_frame(16'385, 511, 0x3070c0);
  // Shrunk to the column's width: a strip 22 points high.
  ASSERT_TRUE(comes_to_show({8, 4}, 600, 12, 0x3070c0)) << program_errors();
  send_solid_frame(16, 8, 0xc05020);
  EXPECT_TRUE(comes_to_show({2, 2}, 12, 4, 0xc05020));

  // The window and its session carry on until the operator stops it.
  stop_in_order();
}

TEST_F(HostileTarget, StopIsOfferedFromTheConsentOnThoughNoFrameEverComes) {
  open_window();
  // The target consents, joins and then never sends its key; or agrees the keys and then sends
  // nothing. One session after the other in the same window.
  for (const bool keys_agreed : {false, true}) {
    SCOPED_TRACE(keys_agreed ? "keys agreed, no frame" : "consented, no key");
    ASSERT_NO_FATAL_FAILURE(request_session());
    run([&]() -> boost::asio::awaitable<void> {
      co_await agent_->accept_and_join();
      if (!keys_agreed) co_return;
      co_await agent_->exchange_keys();
      co_await agent_->refuse_data_channel();
    }());
    ASSERT_TRUE(layout_.face_shows(*window_, "Stop session", BUTTON))
        << "no Stop while the session runs without a frame";
    stop_in_order();
    agent_.emplace(client_, target_);
  }
}

// Frames that each decode to 32 MiB come while the window does not draw: it holds the newest
// of them, not every one the network thread decoded meanwhile.
TEST_F(HostileTarget, FramesThatComeWhileTheWindowDoesNotDrawAreNotHeldForIt) {
  constexpr std::uint32_t WIDTH = 4096;
  constexpr std::uint32_t HEIGHT = 2048;
  constexpr std::uint64_t FRAME_KB = std::uint64_t{WIDTH} * HEIGHT * 4 / 1024;
  constexpr int FLOOD = 24;
  // A frame being decoded, one waiting, the window's own and the graphics surface's copy, with
  // room for the memory allocators keep: well below the flood.
  constexpr std::uint64_t HELD_AT_MOST_KB = 16 * FRAME_KB;

  open_window();
  ASSERT_NO_FATAL_FAILURE(start_session());
  send_solid_frame(16, 8, 0xc05020);
  ASSERT_TRUE(comes_to_show({2, 2}, 12, 4, 0xc05020));

  const auto black = zstd(std::vector<std::uint8_t>(FRAME_KB * 1024));
  std::uint64_t grown_kb = 0;
  {
    const testing::DisplayStall stall(display_.name());
    const auto before = test_support::process_memory(program_->pid());
    for (int i = 0; i < FLOOD; ++i) {
      run(agent_->send_encoded_frame(++frame_sequence_, {"rgba8", WIDTH, HEIGHT, 0, 1, true}, black));
    }
    // The network thread handles the target's stop only after every frame before it.
    run(agent_->send(client_core::stop_message(1)));
    ASSERT_TRUE(wait_until(
        [&] { return e2e::session_end_roles(*plane_, agent_->session_id()) == std::vector<std::string>{"controller"}; },
        120s));
    grown_kb = test_support::process_memory(program_->pid()).peak_kb - before.resident_kb;
  }
  EXPECT_LT(grown_kb, HELD_AT_MOST_KB) << "frames of " << FRAME_KB << " kB";

  // The window draws again, and the session is over: the device panel is back. Its first draws
  // upload a picture of 32 MiB into a software-drawn surface, minutes on a busy machine. The
  // target beats meanwhile as a live agent does: the plane takes a device silent for 30 s for
  // offline, and a loaded machine takes longer than that to get here.
  pointer_off_the_request();
  auto beat_due = std::chrono::steady_clock::now();
  const auto session_offered = [&] {
    if (std::chrono::steady_clock::now() >= beat_due) {
      (void)run(client_core::heartbeat(client_, target_));
      beat_due = std::chrono::steady_clock::now() + 10s;
    }
    return layout_.face_shows(*window_, "request", BUTTON, 0ms);
  };
  EXPECT_TRUE(wait_until(session_offered, 2 * test_support::HANG_LIMIT)) << program_errors();
}

TEST_F(HostileTarget, AnErrorThatEndsTheSessionLeavesSessionEndedBesideIt) {
  open_window();
  ASSERT_NO_FATAL_FAILURE(start_session());
  send_solid_frame(16, 8, 0xc05020);
  ASSERT_TRUE(comes_to_show({2, 2}, 12, 4, 0xc05020));
  // A frame whose bytes do not make its picture: the session fails.
  run(agent_->send_frame(++frame_sequence_, 16, 8, std::vector<std::uint8_t>(10, 0x80)));

  // The status row reads "Session ended", the red error right after it, not after the long
  // "ACTIVE session …" of a session that is over.
  // Measured along the status's row, to the window's right edge.
  const auto first_red = [&]() -> std::optional<int> {
    const auto status = layout_.where("status");
    const int width = probe_.size(window_->window()).width - status.x;
    const auto row = probe_.pixels(window_->window(), status.x, status.y, width, status.height);
    std::optional<int> first;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const int x = static_cast<int>(i % width);
      if (row[i] == ERROR_RED && (!first || x < *first)) first = x;
    }
    return first;
  };
  EXPECT_TRUE(wait_until([&] { return first_red().has_value(); })) << "no error shown";
  const auto red = first_red();
  EXPECT_TRUE(red && *red >= AFTER_SESSION_ENDED - 4 && *red <= AFTER_SESSION_ENDED + 4) << red.value_or(-1);
  // The session is over: the device panel is back.
  pointer_off_the_request();
  EXPECT_TRUE(layout_.face_shows(*window_, "request", BUTTON));
  EXPECT_EQ(sent_by_window("stop"), 0u);
}

TEST_F(HostileTarget, NoMonitorIsOfferedThatTheWireCannotSelect) {
  open_window();
  ASSERT_NO_FATAL_FAILURE(start_session());
  // The target claims fifty monitors; the wire selects the first 32.
  send_solid_frame(16, 8, 0xc05020, 30, 50);
  ASSERT_TRUE(layout_.face_shows(*window_, "Next", BUTTON));
  window_->click(layout_.centre("Next"));
  EXPECT_TRUE(wait_until([&] { return sent_by_window("input") == 1; }));

  // "Monitor 32 of 50": no next one is offered, and a click on the button sends nothing.
  send_solid_frame(16, 8, 0x20c050, 31, 50);
  ASSERT_TRUE(comes_to_show({2, 2}, 12, 4, 0x20c050));
  EXPECT_TRUE(layout_.face_shows(*window_, "Next", DISABLED_BUTTON));
  window_->click(layout_.centre("Next"));
  ASSERT_TRUE(layout_.has_taken_input());

  // The session goes on until the operator stops it.
  send_solid_frame(16, 8, 0x3070c0, 31, 50);
  EXPECT_TRUE(comes_to_show({2, 2}, 12, 4, 0x3070c0));
  stop_in_order();
  // Input queued before the stop reaches the target before it: with the stop through, a
  // selection the last click had sent would be through too.
  EXPECT_EQ(sent_by_window("input"), 1u);
}

TEST_F(HostileTarget, AnAddressBookWhoseFoldersRepeatAnIdLeavesTheWindowResponsive) {
  // Two folders of one id at each of 22 levels: entered at every record, the tree would hold
  // eight million folders.
  json groups = json::array();
  json parent = nullptr;
  for (int level = 0; level < 22; ++level) {
    const std::string id = "g-" + std::to_string(level);
    for (const char* name : {"copy", "again"}) {
      groups.push_back({{"id", id}, {"parent_group_id", parent}, {"name", name}, {"position", 0}});
    }
    parent = id;
  }
  const json book = {{"groups", groups}, {"devices", json::array()}, {"generated_at", "2026-12-15T09:00:00Z"}};
  plane_->test_post("faults/http", {{"endpoint", "fetch_address_book"},
                                    {"status", 200},
                                    {"body", book.dump()},
                                    {"content_type", "application/json"}});
  const auto books_before = fetched_books();
  open_window();
  ASSERT_TRUE(wait_until([&] { return fetched_books() > books_before; }));
  // The window has taken the book once it draws the folders' rows.
  ASSERT_NO_THROW(layout_.where("tree row 1"));

  // The window still draws frame after frame: a key is seen only by a frame drawn while it is
  // down (typed text waits for the next frame, however late). Nine characters, then Backspace,
  // leave the eight that enable Pair.
  window_->type_into(layout_.centre("pairing_code"), "abcdefghi");
  window_->press("BackSpace");
  EXPECT_TRUE(layout_.face_shows(*window_, "Pair", BUTTON));
}

}  // namespace
}  // namespace lumanor::controller
