// The operator's window as the operator meets it: the real program on a private X display,
// driven with pointer clicks and typing, against the real local control plane. What it shows
// is read from its pixels at known places; what it did, from the plane's records.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "lumanor/test_support/child_process.h"
#include "lumanor/test_support/display_test.h"
#include "lumanor/test_support/window_driver.h"
#include "plane/plane_client.h"
#include "window_look.h"

namespace lumanor::controller {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using client_core::testing::registered_device;
using client_core::testing::run_awaitable;
using test_support::Point;
using test_support::wait_until;
using namespace window_look;

// Long enough for several frames of a window that repaints at least every 250 ms.
constexpr auto SETTLE = 1200ms;

// Places in the window, in pixels from its top-left corner.
constexpr Point ACCEPT_BUTTON{84, 159};
constexpr Point ACCEPT_BUTTON_FACE{24, 154};
constexpr Point AUTHORITY_CHECKBOX{24, 134};
constexpr Point DEVICE_LABEL_FIELD{320, 90};
constexpr Point REGISTER_BUTTON{38, 115};
constexpr Point REGISTER_BUTTON_FACE{10, 108};
constexpr Point PAIR_BUTTON{182, 632};
constexpr Point ALIAS_FIELD{600, 256};
constexpr Point FOLDER_COMBO{600, 281};
constexpr Point THIRD_ENTRY{600, 338};
constexpr Point SAVE_PLACEMENT{466, 306};
constexpr Point FIRST_FOLDER{200, 94};
constexpr Point SECOND_FOLDER{200, 119};
constexpr Point DEVICE_IN_SECOND_FOLDER{200, 141};
constexpr Point REFRESH_BUTTON{690, 18};  // after a device id, whose width varies a little
constexpr Point FOLDER_FIELD{170, 676};
constexpr Point ADD_BUTTON{360, 676};

class DesktopWindow : public test_support::PlaneDisplayTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumanor-window-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    // The protection key of the identity file lives here, not in the account's own folder.
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    program_.emplace(std::vector<std::string>{LUMANOR_CONTROLLER_PATH, "--server", plane_->base_url(), "--identity",
                                              (folder_ / "identity.json").string()});
    window_.emplace(probe_, probe_.wait_for_window("lumanor - Remote support"));
  }
  void TearDown() override {
    program_.reset();
    plane_->test_post("faults/clear", nlohmann::json::object());  // the clock, for the next test
    fs::remove_all(folder_);
  }

  std::uint32_t colour_at(Point at) { return window_->colour_at(at); }
  bool shows(Point at, std::uint32_t rgb) { return window_->shows(at, rgb); }
  bool holds_colour(Point at, int width, int height, std::uint32_t rgb) {
    return window_->holds_colour(at, width, height, rgb);
  }
  void click(Point at) { window_->click(at); }
  void type_into(Point at, const std::string& text) { window_->type_into(at, text); }

  nlohmann::json state() { return plane_->test_get("state"); }
  // This workstation's book in the plane, once it has registered.
  nlohmann::json book() {
    auto now = state();
    for (const auto& device : now["devices"]) {
      if (device["display_name"] == workstation_name_) return now["address_books"][device["device_id"].get<std::string>()];
    }
    return nullptr;
  }

  // Through the terms and the registration, as a new operator goes.
  void register_workstation() {
    ASSERT_TRUE(shows(ACCEPT_BUTTON_FACE, DISABLED_BUTTON));
    click(AUTHORITY_CHECKBOX);
    click(ACCEPT_BUTTON);
    ASSERT_TRUE(shows(DEVICE_LABEL_FIELD, TEXT_FIELD));
    type_into(DEVICE_LABEL_FIELD, workstation_name_);
    click(REGISTER_BUTTON);
    ASSERT_TRUE(shows(PAIR_BUTTON_FACE, DISABLED_BUTTON));
  }

  // The plane is the suite's: each test's workstation has a name of its own.
  static inline char next_name_ = 'a';
  std::string workstation_name_ = std::string("desk ") + next_name_++;
  fs::path folder_;
  std::optional<test_support::ChildProcess> program_;
  std::optional<test_support::WindowDriver> window_;
};

TEST_F(DesktopWindow, TermsGateTheRegistrationWhichSendsTheNameTrimmed) {
  // Accept stays inert until the authority box is ticked.
  EXPECT_TRUE(shows(ACCEPT_BUTTON_FACE, DISABLED_BUTTON));
  click(ACCEPT_BUTTON);
  std::this_thread::sleep_for(SETTLE);
  EXPECT_NE(colour_at(DEVICE_LABEL_FIELD), TEXT_FIELD);
  click(AUTHORITY_CHECKBOX);
  EXPECT_TRUE(shows(ACCEPT_BUTTON_FACE, BUTTON));
  click(ACCEPT_BUTTON);

  // The registration panel, with the default name.
  ASSERT_TRUE(shows(DEVICE_LABEL_FIELD, TEXT_FIELD));
  EXPECT_TRUE(shows(REGISTER_BUTTON_FACE, BUTTON));
  type_into(DEVICE_LABEL_FIELD, "   ");
  EXPECT_TRUE(shows(REGISTER_BUTTON_FACE, DISABLED_BUTTON));
  const auto devices_before = state()["devices"].size();
  click(REGISTER_BUTTON);
  std::this_thread::sleep_for(SETTLE);
  EXPECT_EQ(state()["devices"].size(), devices_before) << state()["devices"].dump();

  type_into(DEVICE_LABEL_FIELD, "  " + workstation_name_ + "  ");
  click(REGISTER_BUTTON);
  ASSERT_TRUE(wait_until([&] { return !book().is_null(); })) << state()["devices"].dump();
  // The registered layout: the connection tree with its (empty) pairing form.
  EXPECT_TRUE(shows(PAIR_BUTTON_FACE, DISABLED_BUTTON));
}

TEST_F(DesktopWindow, PairsArrangesAndOffersSessionsByTheButtonsRules) {
  ASSERT_NO_FATAL_FAILURE(register_workstation());
  const client_core::ApiClient client(plane_->base_url());
  const auto target = registered_device(client, "target one");
  const std::string code = run_awaitable(client_core::request_pairing_code(client, target))["code"];
  ASSERT_EQ(code.size(), 8u);

  // Seven characters leave Pair inert; the eighth enables it.
  type_into(PAIRING_FIELD, code.substr(0, 7));
  EXPECT_TRUE(shows(PAIR_BUTTON_FACE, DISABLED_BUTTON));
  click(PAIR_BUTTON);
  std::this_thread::sleep_for(SETTLE);
  EXPECT_TRUE(book()["entries"].empty());
  type_into(PAIRING_FIELD, code);
  EXPECT_TRUE(shows(PAIR_BUTTON_FACE, BUTTON));
  click(PAIR_BUTTON);
  ASSERT_TRUE(wait_until([&] { return book()["entries"].size() == 1; }));
  // The code was taken out of the field.
  EXPECT_TRUE(shows(PAIR_BUTTON_FACE, DISABLED_BUTTON));
  // The target's row, online.
  EXPECT_TRUE(wait_until([&] { return holds_colour(TREE_TOP, TREE_WIDTH, 40, ONLINE_TEXT); }));

  // Two folders of one name, both at the top level: no folder is selected yet.
  for (const auto expected : {1u, 2u}) {
    type_into(FOLDER_FIELD, " ops ");
    click(ADD_BUTTON);
    ASSERT_TRUE(wait_until([&] { return book()["groups"].size() == expected; }));
  }
  const auto groups = book()["groups"];
  EXPECT_EQ(groups[0]["name"], "ops");
  EXPECT_TRUE(groups[1]["parent_group_id"].is_null());

  // The device's placement: an alias and the second folder.
  click(FIRST_ROW);
  EXPECT_TRUE(shows(REQUEST_BUTTON_FACE, BUTTON));
  type_into(ALIAS_FIELD, "front desk");
  click(FOLDER_COMBO);
  click(THIRD_ENTRY);
  click(SAVE_PLACEMENT);
  ASSERT_TRUE(wait_until([&] { return book()["entries"][0]["alias"] == "front desk"; }));
  EXPECT_EQ(book()["entries"][0]["group_id"], groups[1]["id"]);

  // The tree now holds both folders, the device inside the second. Each keeps its own open
  // state: closing the first leaves the device in view, closing the second hides it.
  const auto device_in_view = [&] { return holds_colour(TREE_TOP, TREE_WIDTH, 80, ONLINE_TEXT); };
  ASSERT_TRUE(wait_until(device_in_view));
  click(FIRST_FOLDER);
  std::this_thread::sleep_for(SETTLE);
  EXPECT_TRUE(device_in_view());
  click(SECOND_FOLDER);
  EXPECT_TRUE(wait_until([&] { return !device_in_view(); }));
  // The folder clicked last is the parent of the next one.
  type_into(FOLDER_FIELD, "sub");
  click(ADD_BUTTON);
  ASSERT_TRUE(wait_until([&] { return book()["groups"].size() == 3; }));
  EXPECT_EQ(book()["groups"][2]["parent_group_id"], groups[1]["id"]);

  // Once the target has been silent for a while it is offline: no session can be requested,
  // and hovering the button says why.
  (void)run_awaitable(client_core::heartbeat(client, target));
  click(REFRESH_BUTTON);
  click(SECOND_FOLDER);
  ASSERT_TRUE(wait_until(device_in_view));
  click(DEVICE_IN_SECOND_FOLDER);
  EXPECT_TRUE(shows(REQUEST_BUTTON_FACE, BUTTON));
  plane_->test_post("clock", {{"offset_seconds", 60}});
  // The periodic refresh brings the news within about ten seconds.
  EXPECT_TRUE(wait_until([&] { return colour_at(REQUEST_BUTTON_FACE) == DISABLED_BUTTON; }, 20s));
  const Point under_pointer{REQUEST_BUTTON.x + 30, REQUEST_BUTTON.y + 30};
  const auto before = colour_at(under_pointer);
  probe_.move_pointer(window_->window(), REQUEST_BUTTON.x, REQUEST_BUTTON.y);
  EXPECT_TRUE(wait_until([&] { return colour_at(under_pointer) != before; })) << "no hover text";
}

}  // namespace
}  // namespace lumanor::controller
