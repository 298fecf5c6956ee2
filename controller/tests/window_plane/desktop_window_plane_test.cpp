// The operator's window as the operator meets it: the real program on a private X display,
// driven with pointer clicks and typing, against the real local control plane. What it shows
// is read from its pixels where it reports its widgets; what it did, from the plane's records.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "lumanor/test_support/child_process.h"
#include "lumanor/test_support/display_test.h"
#include "lumanor/test_support/window_driver.h"
#include "plane/plane_client.h"
#include "window_layout.h"
#include "window_look.h"

namespace lumanor::controller {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using client_core::testing::registered_device;
using client_core::testing::run_awaitable;
using test_support::wait_until;
using namespace window_look;

class DesktopWindow : public test_support::PlaneDisplayTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumanor-window-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    // The protection key of the identity file lives here, not in the account's own folder.
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv(testing::LAYOUT_REPORT_VARIABLE.data(), layout_.file().c_str(), 1);
    program_.emplace(std::vector<std::string>{LUMANOR_CONTROLLER_PATH, "--server", plane_->base_url(), "--identity",
                                              (folder_ / "identity.json").string()});
    window_.emplace(probe_, probe_.wait_for_window("lumanor - Remote support"), layout_.frame_count());
  }
  void TearDown() override {
    program_.reset();
    plane_->test_post("faults/clear", nlohmann::json::object());  // the clock, for the next test
    fs::remove_all(folder_);
  }

  bool face_shows(std::string_view widget, std::uint32_t rgb) { return layout_.face_shows(*window_, widget, rgb); }
  bool holds_colour(std::string_view widget, std::uint32_t rgb) { return layout_.holds_colour(*window_, widget, rgb); }
  void click(std::string_view widget) { window_->click(layout_.centre(widget)); }
  void type_into(std::string_view widget, const std::string& text) { window_->type_into(layout_.centre(widget), text); }

  // How often the plane was called at `endpoint` so far.
  std::size_t calls_to(const std::string& endpoint) {
    std::size_t count = 0;
    for (const auto& request : plane_->test_get("logs/requests")) count += request["endpoint"] == endpoint;
    return count;
  }

  nlohmann::json state() { return plane_->test_get("state"); }
  // This workstation's book in the plane, once it has registered.
  nlohmann::json book() {
    auto now = state();
    for (const auto& device : now["devices"]) {
      if (device["display_name"] == workstation_name_)
        return now["address_books"][device["device_id"].get<std::string>()];
    }
    return nullptr;
  }

  // Through the terms and the registration, as a new operator goes.
  void register_workstation() {
    ASSERT_TRUE(face_shows("Accept and continue", DISABLED_BUTTON));
    click("authority");
    click("Accept and continue");
    ASSERT_TRUE(face_shows("device_label", TEXT_FIELD));
    type_into("device_label", workstation_name_);
    click("Register");
    ASSERT_TRUE(face_shows("Pair", DISABLED_BUTTON));
  }

  // The plane is the suite's: each test's workstation has a name of its own.
  static inline char next_name_ = 'a';
  std::string workstation_name_ = std::string("desk ") + next_name_++;
  fs::path folder_;
  testing::WindowLayout layout_;
  std::optional<test_support::ChildProcess> program_;
  std::optional<test_support::WindowDriver> window_;
};

TEST_F(DesktopWindow, TermsGateTheRegistrationWhichSendsTheNameTrimmed) {
  // Accept stays inert until the authority box is ticked. The network thread takes commands in
  // order, and the window its events: a Refresh, which fails at once without a registration,
  // shows its error only after the thread has done whatever an Accept would have asked, and
  // the window has taken what the thread said of it.
  EXPECT_TRUE(face_shows("Accept and continue", DISABLED_BUTTON));
  ASSERT_FALSE(layout_.find("error"));
  click("Accept and continue");
  click("Refresh");
  ASSERT_NO_THROW(layout_.where("error"));
  EXPECT_FALSE(layout_.find("device_label"));
  click("authority");
  EXPECT_TRUE(face_shows("Accept and continue", BUTTON));
  click("Accept and continue");

  // The registration panel, with the default name.
  ASSERT_TRUE(face_shows("device_label", TEXT_FIELD));
  EXPECT_TRUE(face_shows("Register", BUTTON));
  type_into("device_label", "   ");
  EXPECT_TRUE(face_shows("Register", DISABLED_BUTTON));
  const auto devices_before = state()["devices"].size();
  const auto registrations_before = calls_to("register_device");
  click("Register");

  type_into("device_label", "  " + workstation_name_ + "  ");
  click("Register");
  ASSERT_TRUE(wait_until([&] { return !book().is_null(); })) << state()["devices"].dump();
  // Taken in order, a registration under the blank name would have reached the plane first.
  EXPECT_EQ(calls_to("register_device"), registrations_before + 1);
  EXPECT_EQ(state()["devices"].size(), devices_before + 1) << state()["devices"].dump();
  // The registered layout: the connection tree with its (empty) pairing form.
  EXPECT_TRUE(face_shows("Pair", DISABLED_BUTTON));
}

TEST_F(DesktopWindow, PairsArrangesAndOffersSessionsByTheButtonsRules) {
  ASSERT_NO_FATAL_FAILURE(register_workstation());
  const client_core::ApiClient client(plane_->base_url());
  const auto target = registered_device(client, "target one");
  const std::string code = run_awaitable(client_core::request_pairing_code(client, target))["code"];
  ASSERT_EQ(code.size(), 8u);

  // Seven characters leave Pair inert; the eighth enables it.
  const auto claims_before = calls_to("claim_pairing_code");
  type_into("pairing_code", code.substr(0, 7));
  EXPECT_TRUE(face_shows("Pair", DISABLED_BUTTON));
  click("Pair");
  type_into("pairing_code", code);
  EXPECT_TRUE(face_shows("Pair", BUTTON));
  click("Pair");
  ASSERT_TRUE(wait_until([&] { return book()["entries"].size() == 1; }));
  // Taken in order, a claim of the seven characters would have reached the plane first.
  EXPECT_EQ(calls_to("claim_pairing_code"), claims_before + 1);
  // The code was taken out of the field.
  EXPECT_TRUE(face_shows("Pair", DISABLED_BUTTON));
  // The target's row, online.
  EXPECT_TRUE(wait_until([&] { return holds_colour("tree row 1", ONLINE_TEXT); }));

  // Two folders of one name, both at the top level: no folder is selected yet.
  for (const auto expected : {1u, 2u}) {
    type_into("new_folder_name", " ops ");
    click("Add");
    ASSERT_TRUE(wait_until([&] { return book()["groups"].size() == expected; }));
  }
  const auto groups = book()["groups"];
  EXPECT_EQ(groups[0]["name"], "ops");
  EXPECT_TRUE(groups[1]["parent_group_id"].is_null());

  // The device's placement: an alias and the second folder (after Root and the first).
  click("tree row 1");
  EXPECT_TRUE(face_shows("request", BUTTON));
  type_into("alias_edit", "front desk");
  click("Folder");
  click("folder choice 3");
  click("Save placement");
  ASSERT_TRUE(wait_until([&] { return book()["entries"][0]["alias"] == "front desk"; }));
  EXPECT_EQ(book()["entries"][0]["group_id"], groups[1]["id"]);

  // The tree now holds both folders, the device inside the second. Each keeps its own open
  // state: closing the first leaves the device in view, closing the second hides it. The tree's
  // rows: the first folder, the second, the device.
  const auto device_in_view = [&] { return holds_colour("connection_tree_rows", ONLINE_TEXT); };
  ASSERT_TRUE(wait_until(device_in_view));
  click("tree row 1");
  // Closing a folder is the window's own doing: it shows once the window has taken the click.
  ASSERT_TRUE(layout_.has_taken_input());
  EXPECT_TRUE(device_in_view());
  click("tree row 2");
  EXPECT_TRUE(wait_until([&] { return !device_in_view(); }));
  // The folder clicked last is the parent of the next one.
  type_into("new_folder_name", "sub");
  click("Add");
  ASSERT_TRUE(wait_until([&] { return book()["groups"].size() == 3; }));
  EXPECT_EQ(book()["groups"][2]["parent_group_id"], groups[1]["id"]);

  // Once the target has been silent for a while it is offline: no session can be requested,
  // and hovering the button says why.
  (void)run_awaitable(client_core::heartbeat(client, target));
  click("Refresh");
  click("tree row 2");
  ASSERT_TRUE(wait_until(device_in_view));
  click("tree row 3");
  EXPECT_TRUE(face_shows("request", BUTTON));
  plane_->test_post("clock", {{"offset_seconds", 60}});
  // The periodic refresh brings the news within about ten seconds.
  EXPECT_TRUE(layout_.face_shows(*window_, "request", DISABLED_BUTTON));
  const auto button = layout_.centre("request");
  const test_support::Point under_pointer{button.x + 30, button.y + 30};
  const auto before = window_->colour_at(under_pointer);
  probe_.move_pointer(window_->window(), button.x, button.y);
  EXPECT_TRUE(wait_until([&] { return window_->colour_at(under_pointer) != before; })) << "no hover text";
}

}  // namespace
}  // namespace lumanor::controller
