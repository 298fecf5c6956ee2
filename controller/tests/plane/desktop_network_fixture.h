#pragma once
// The desktop's network thread started as the window starts it, with the window's two channel
// ends and the stop flag in the test's hands, against one real local control plane per suite.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/desktop_messages.h"
#include "desktop/network_thread.h"
#include "desktop/session_settings.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/test_support/wait_until.h"
#include "plane/plane_client.h"

namespace lumanor::controller::testing {

namespace fs = std::filesystem;
using client_core::testing::registered_device;
using client_core::testing::request_count;
using client_core::testing::requests_since;
using client_core::testing::run_awaitable;
using Event = DesktopEvent;
using Command = DesktopCommand;

inline constexpr auto EVENT_LIMIT = test_support::HANG_LIMIT;
inline const std::string LEGAL_STATUS = "Legal terms 2026-08-25-input-pilot accepted on this user account";

inline std::string describe(const Event& event) {
  return std::visit(
      [](const auto& message) -> std::string {
        using T = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<T, Event::Status>) return "Status: " + message.text;
        if constexpr (std::is_same_v<T, Event::Error>) return "Error: " + message.text;
        if constexpr (std::is_same_v<T, Event::IdentityLoaded>) return "IdentityLoaded";
        if constexpr (std::is_same_v<T, Event::AddressBookLoaded>) return "AddressBookLoaded";
        if constexpr (std::is_same_v<T, Event::InputGranted>) return "InputGranted";
        if constexpr (std::is_same_v<T, Event::FrameReady>) return "FrameReady";
        return "SessionEnded";
      },
      event.message);
}

// The names of this process's threads as the OS shows them.
inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.push_back(name);
  }
  return names;
}

// The endpoints the plane was called on since request number `since`.
inline std::vector<std::string> endpoints_since(const test_support::LocalPlane& plane, std::size_t since) {
  std::vector<std::string> names;
  for (const auto& request : requests_since(plane, since)) names.push_back(request["endpoint"]);
  return names;
}

class DesktopNetwork : public client_core::testing::SharedPlaneTest {
 protected:
  static void SetUpTestSuite() {
    SharedPlaneTest::SetUpTestSuite();
    char pattern[] = "/tmp/lumanor-desktop-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    // The protection key of the identity files lives here, not in the account's own folder.
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  }
  static void TearDownTestSuite() {
    fs::remove_all(folder_);
    SharedPlaneTest::TearDownTestSuite();
  }

  void TearDown() override {
    commands_.reset();
    if (thread_.joinable()) thread_.join();
    if (program_thread_) {
      EXPECT_TRUE(program_thread_->finish(*events_, EVENT_LIMIT));
    }
  }

  // Starts the network thread as the window does, on a thread this test joins.
  void start(std::string server) {
    auto [command_sender, command_receiver] = make_command_channel();
    auto [event_sender, event_receiver] = make_event_channel();
    commands_.emplace(std::move(command_sender));
    events_.emplace(std::move(event_receiver));
    thread_ = std::thread(network_worker, std::move(server), identity_path_, std::move(command_receiver),
                          std::move(event_sender), stop_requested_, session_settings_, ProgramEnd{});
  }
  void start() { start(plane_->base_url()); }

  // Starts it as the desktop program does: a thread of its own that the program finishes.
  void start_as_program() {
    auto [command_sender, command_receiver] = make_command_channel();
    auto [event_sender, event_receiver] = make_event_channel();
    commands_.emplace(std::move(command_sender));
    events_.emplace(std::move(event_receiver));
    signals_.emplace(std::initializer_list<int>{SIGINT, SIGTERM});
    program_thread_.emplace(plane_->base_url(), identity_path_, std::move(command_receiver), std::move(event_sender),
                            stop_requested_, *signals_);
  }

  // Starts on a registered identity that accepted the terms; returns its device id.
  std::string start_registered() {
    start();
    expect_identity(std::nullopt, false);
    send({Command::AcceptLegalTerms{}});
    expect_identity(std::nullopt, true);
    expect_status(LEGAL_STATUS);
    send({Command::RegisterDevice{"Operator desk"}});
    const auto loaded = next<Event::IdentityLoaded>();
    expect<Event::AddressBookLoaded>();
    return loaded.device_id.value();
  }

  void send(DesktopCommand command) { ASSERT_TRUE(commands_->send(std::move(command))); }

  // The next event, or nullopt once the thread has ended and everything it sent was taken.
  std::optional<DesktopEvent> next_or_end() {
    const auto deadline = std::chrono::steady_clock::now() + EVENT_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
      auto event = events_->try_receive();
      if (event) return std::move(*event);
      if (event.error() == ChannelEmpty::Closed) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("no event from the network thread in time");
  }

  template <class T>
  T next() {
    auto event = next_or_end();
    if (!event) throw std::runtime_error("the network thread ended");
    if (auto* wanted = std::get_if<T>(&event->message)) return std::move(*wanted);
    throw std::runtime_error("unexpected event " + describe(*event));
  }
  template <class T>
  void expect() {
    next<T>();
  }
  void expect_status(const std::string& text) { EXPECT_EQ(next<Event::Status>().text, text); }
  void expect_error(const std::string& text) { EXPECT_EQ(next<Event::Error>().text, text); }
  void expect_identity(const std::optional<std::string>& device_id, bool legal_accepted) {
    const auto loaded = next<Event::IdentityLoaded>();
    EXPECT_EQ(loaded.device_id, device_id);
    EXPECT_EQ(loaded.legal_accepted, legal_accepted);
  }
  void expect_end() {
    const auto event = next_or_end();
    EXPECT_FALSE(event) << describe(*event);
  }

  // A target device with a fresh pairing code for the operator.
  std::pair<std::string, std::string> target_with_code(const std::string& name) {
    const auto target = registered_device(client_, name);
    const auto code = run_awaitable(client_core::request_pairing_code(client_, target));
    return {*target.device_id, code["code"]};
  }

  static inline fs::path folder_;
  fs::path identity_path_ =
      folder_ / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".identity");
  client_core::ApiClient client_{plane_->base_url()};
  StopFlag stop_requested_ = std::make_shared<client_core::StopSignal>();
  DesktopSessionSettings session_settings_;
  std::optional<CommandSender> commands_;
  std::optional<EventReceiver> events_;
  std::thread thread_;
  std::optional<client_core::TerminationSignals> signals_;
  std::optional<NetworkThread> program_thread_;
};

}  // namespace lumanor::controller::testing
