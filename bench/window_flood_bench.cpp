// The operator's window under a flood of frames: the real `lumanor_controller dashboard` on a
// private X display, against the local control plane, with a target scripted here that
// consents, agrees the keys, takes the relay and then sends small zstd frames that each decode
// to a 4096 × 2048 picture (32 MiB), as fast as it is told. For a while the display is held
// still, so the window thread does not draw while the network thread goes on decoding.
// Prints the frames sent, the window's resident memory before the flood and the most it held
// while the flood lasted (sampled every 20 ms, and the kernel's high-water mark, which counts
// from the program's start), and whether the window draws again afterwards and its Stop ends
// the session in order. The network thread decodes far fewer frames a second than the target
// sends, so the rest wait on the relay, outside the program, until the Stop.
//
//   window_flood_bench [FRAMES_PER_SECOND [SECONDS [STALL_FROM STALL_SECONDS]]]
//   (defaults 1000, 4, 0.5, 3.5)
//
// Uses the controller built beside it. Not run by CI.

#include <zstd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "display_stall.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/test_support/child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/process_memory.h"
#include "lumanor/test_support/window_driver.h"
#include "lumanor/test_support/x11_probe.h"
#include "lumanor/test_support/xvfb_display.h"
#include "plane/plane_client.h"
#include "run_coroutine.h"
#include "scripted_agent.h"
#include "window_layout.h"
#include "window_look.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace lumanor;
using namespace lumanor::controller::window_look;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t WIDTH = 4096;
constexpr std::uint32_t HEIGHT = 2048;

struct Settings {
  double frames_per_second = 1000;
  double seconds = 4;
  double stall_from = 0.5;
  double stall_seconds = 3.5;
};

std::vector<std::uint8_t> zstd(const std::vector<std::uint8_t>& content) {
  std::vector<std::uint8_t> out(ZSTD_compressBound(content.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 1));
  return out;
}

// The operator's program against `plane`, in this process's (throw-away) home.
std::vector<std::string> controller_command(const test_support::LocalPlane& plane, std::vector<std::string> args) {
  args.insert(args.begin(), {LUMANOR_CONTROLLER_PATH, "--server", plane.base_url()});
  return args;
}

int run_controller(const test_support::LocalPlane& plane, std::vector<std::string> args) {
  return test_support::ChildProcess(controller_command(plane, std::move(args))).wait().status;
}

// A throw-away home for the operator's identity, which the programs started here inherit.
class ThrowAwayHome {
 public:
  explicit ThrowAwayHome(const std::string& display) {
    char pattern[] = "/tmp/window-flood-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a home folder");
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("LOCALAPPDATA", (root_ / "appdata").c_str(), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
  }
  ThrowAwayHome(const ThrowAwayHome&) = delete;
  ThrowAwayHome& operator=(const ThrowAwayHome&) = delete;
  ~ThrowAwayHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
};

bool ended_by_the_controller(const test_support::LocalPlane& plane, const std::string& session_id) {
  for (const auto& call : plane.test_get("logs/end_calls")) {
    if (call["session_id"] == session_id && call["role"] == "controller") return true;
  }
  return false;
}

void require(bool holds, const char* what) {
  if (!holds) throw std::runtime_error(what);
}

// The most resident memory seen while it lives, sampled every 20 ms.
class MemorySampler {
 public:
  explicit MemorySampler(pid_t pid)
      : thread_([this, pid] {
          while (!done_) {
            const auto kb = test_support::process_memory(pid).resident_kb;
            if (kb > most_kb_) most_kb_ = kb;
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  ~MemorySampler() { stop(); }
  std::uint64_t stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return most_kb_;
  }

 private:
  std::atomic<bool> done_ = false;
  std::atomic<std::uint64_t> most_kb_ = 0;
  std::thread thread_;
};

struct Flood {
  std::uint64_t sent = 0;
  double seconds = 0;
};

// Sends frames on the frames-per-second clock (catching up when a send was slow) and holds the
// display still for the stall's span.
asio::awaitable<Flood> flood(controller::testing::ScriptedAgent& agent, const Settings& settings,
                             const std::string& display, std::uint64_t& sequence) {
  const auto black = zstd(std::vector<std::uint8_t>(std::size_t{WIDTH} * HEIGHT * 4));
  std::printf("compressed_frame_bytes=%zu\n", black.size());
  const protocol::FrameMetadata metadata{"rgba8", WIDTH, HEIGHT, 0, 1, true};
  const auto every = std::chrono::duration<double>(1.0 / settings.frames_per_second);
  const auto stall_from = std::chrono::duration<double>(settings.stall_from);
  const auto stall_until = stall_from + std::chrono::duration<double>(settings.stall_seconds);
  const auto begun = Clock::now();
  asio::steady_timer pace(co_await asio::this_coro::executor);
  std::optional<controller::testing::DisplayStall> stall;
  Flood done;
  for (;;) {
    const auto since = Clock::now() - begun;
    if (since >= std::chrono::duration<double>(settings.seconds)) break;
    if (since >= stall_from && since < stall_until && !stall) stall.emplace(display);
    if (since >= stall_until) stall.reset();
    const auto due = begun + std::chrono::duration_cast<Clock::duration>(every * static_cast<double>(done.sent));
    if (due > Clock::now()) {
      pace.expires_at(due);
      co_await pace.async_wait(asio::use_awaitable);
    }
    co_await agent.send_encoded_frame(++sequence, metadata, black);
    ++done.sent;
  }
  stall.reset();
  done.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  co_return done;
}

void run(const Settings& settings) {
  test_support::LocalPlane plane;
  test_support::XvfbDisplay display;
  const ThrowAwayHome home(display.name());
  test_support::X11Probe probe(display.name());
  asio::io_context io;
  const client_core::ApiClient client(plane.base_url());

  for (const std::vector<std::string>& step :
       {std::vector<std::string>{"init"}, std::vector<std::string>{"accept-legal", "--authority-confirmed"},
        std::vector<std::string>{"register", "--name", "Operator desk"}}) {
    require(run_controller(plane, step) == 0, "the operator's identity could not be made");
  }
  const auto target = client_core::testing::registered_device(client, "Target");
  const auto code = client_core::testing::run_awaitable(client_core::request_pairing_code(client, target));
  require(run_controller(plane, {"pair", code["code"].get<std::string>()}) == 0, "pairing failed");
  controller::testing::ScriptedAgent agent(client, target);

  const controller::testing::WindowLayout layout;
  ::setenv(controller::testing::LAYOUT_REPORT_VARIABLE.data(), layout.file().c_str(), 1);
  test_support::ChildProcess program(controller_command(plane, {"dashboard"}));
  test_support::WindowDriver window(probe, probe.wait_for_window("lumanor - Remote support", 30s),
                                    layout.frame_count());
  require(test_support::wait_until([&] { return layout.holds_colour(window, "tree row 1", ONLINE_TEXT); }),
          "the target is not shown online");
  window.click(layout.centre("tree row 1"));
  require(layout.face_shows(window, "request", BUTTON), "no session request button");
  window.click(layout.centre("request"));
  client_core::testing::run_coroutine(io, [&]() -> asio::awaitable<void> {
    co_await agent.accept_and_join();
    co_await agent.exchange_keys();
    co_await agent.refuse_data_channel();
  }());
  require(layout.face_shows(window, "Stop session", BUTTON), "the session did not start");

  const auto before = test_support::process_memory(program.pid());
  MemorySampler sampler(program.pid());
  std::uint64_t sequence = 0;
  const auto sent = client_core::testing::run_coroutine(io, flood(agent, settings, display.name(), sequence));
  const auto most_sampled_kb = sampler.stop();
  const auto after = test_support::process_memory(program.pid());
  // The display answers again: the window draws, and its Stop ends the session in order while
  // the network thread is still taking the frames that wait on the relay.
  const bool draws_again = layout.face_shows(window, "Stop session", BUTTON);
  window.click(layout.centre("Stop session"));
  const bool ended = test_support::wait_until([&] { return ended_by_the_controller(plane, agent.session_id()); });

  std::printf(
      "frames_sent=%llu seconds=%.2f frames_per_second=%.0f (asked %.0f) declared=%ux%u stall=%.1fs from %.1fs\n",
      static_cast<unsigned long long>(sent.sent), sent.seconds, sent.sent / sent.seconds, settings.frames_per_second,
      WIDTH, HEIGHT, settings.stall_seconds, settings.stall_from);
  std::printf("window rss_before_kb=%llu most_rss_sampled_kb=%llu peak_rss_kb=%llu (VmHWM, since start-up)\n",
              static_cast<unsigned long long>(before.resident_kb), static_cast<unsigned long long>(most_sampled_kb),
              static_cast<unsigned long long>(after.peak_kb));
  std::printf("window_draws_again=%s stop_ends_the_session_in_order=%s\n", draws_again ? "yes" : "no",
              ended ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (argc > 1) settings.frames_per_second = std::atof(argv[1]);
  if (argc > 2) settings.seconds = std::atof(argv[2]);
  if (argc > 4) settings.stall_from = std::atof(argv[3]), settings.stall_seconds = std::atof(argv[4]);
  try {
    run(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
  return 0;
}
