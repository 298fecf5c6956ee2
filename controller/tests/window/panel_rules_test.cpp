/*
 * Checks the pure rules behind the controller panel: when a pairing code is complete, how typed
 * entries are trimmed, when remote input is offered for a platform, what the request button shows,
 * which monitor a step selects, and how a frame is scaled to fit. Each test runs a table of cases
 * through one free function and names the failing case in its message, with no state shared
 * between cases.
 */
#include "window/panel_rules.h"

#include <gtest/gtest.h>

namespace lumanor::controller {
namespace {

// Completeness is counted in bytes and the content is not checked. "123456é" is six one-byte
// characters plus two bytes for é, so it completes at seven characters, while "1234567é" has nine
// bytes and does not.
TEST(PanelRules, PairIsEnabledAtExactlyEightBytes) {
  const struct {
    const char* code;
    bool enabled;
  } cases[] = {
      {"12345678", true},  {"abcdefgh", true},   {" 1234567", true},                     // not trimmed, not only digits
      {"1234567", false},  {"123456789", false}, {"", false},        {"123456é", true},  // 7 characters, 8 bytes
      {"1234567é", false},                                                               // 8 characters, 9 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(pairing_code_complete(c.code), c.enabled) << c.code;
}

// Whitespace, tabs and newlines included, is cut from both ends while inner runs stay; an entry
// left empty yields nullopt rather than an empty string.
TEST(PanelRules, EntriesAreTrimmedAndEmptyOnesRefused) {
  EXPECT_EQ(trimmed_entry("  Front desk \t"), "Front desk");
  EXPECT_EQ(trimmed_entry("Front  desk"), "Front  desk");
  EXPECT_EQ(trimmed_entry("x"), "x");
  EXPECT_EQ(trimmed_entry("   "), std::nullopt);
  EXPECT_EQ(trimmed_entry("\n\t"), std::nullopt);
  EXPECT_EQ(trimmed_entry(""), std::nullopt);
}

// The platform name matches regardless of case but must match whole, so "windows11" is refused;
// each offered platform gets a note naming it, and every refusal, the empty name included, gets
// the same note.
TEST(PanelRules, InputIsOfferedForWindowsAndLinuxTargets) {
  const std::string windows_note =
      "Off by default. The Windows target receives a separate local Yes/No prompt and may continue screen-only.";
  const std::string linux_note =
      "Off by default. The Linux target receives a separate local Yes/No prompt and may continue screen-only.";
  const std::string refused = "Remote input is currently available only when the target is Windows.";
  const struct {
    const char* platform;
    bool offered;
    const std::string& note;
  } cases[] = {
      {"windows", true, windows_note}, {"WINDOWS", true, windows_note}, {"Linux", true, linux_note},
      {"windows11", false, refused},   {"macos", false, refused},       {"", false, refused},
  };
  for (const auto& c : cases) {
    const auto offer = input_offer(c.platform);
    EXPECT_EQ(offer.offered, c.offered) << c.platform;
    EXPECT_EQ(offer.note, c.note) << c.platform;
  }
}

// Enabled only when the device is online, controllable and no session runs; the label follows only
// the input tick, even while disabled, and the hover text appears exactly when disabled, with one
// reason for every cause shown.
TEST(PanelRules, RequestButtonNeedsAnOnlineControllableTargetAndNoSession) {
  const std::string why = "The target must be online and controllable";
  const struct {
    const char* name;
    bool online, controllable, ticked, session_active;
    const char* label;
    bool enabled;
  } cases[] = {
      {"ready", true, true, false, false, "Request remote screen", true},
      {"ready, with input", true, true, true, false, "Request screen + input", true},
      {"offline", false, true, false, false, "Request remote screen", false},
      {"not controllable", true, false, true, false, "Request screen + input", false},
      {"a session is under way", true, true, false, true, "Request remote screen", false},
  };
  for (const auto& c : cases) {
    client_core::AddressBookDevice device;
    device.online = c.online;
    device.controllable = c.controllable;
    const auto button = request_button(device, c.ticked, c.session_active);
    EXPECT_EQ(button.label, c.label) << c.name;
    EXPECT_EQ(button.enabled, c.enabled) << c.name;
    EXPECT_EQ(button.hover, c.enabled ? std::nullopt : std::optional(why)) << c.name;
  }
}

// Enabling a step and choosing what it selects are checked separately, so a step can be enabled
// yet select nothing, as with no session or an index past the count. Destinations stop at 31: next
// from 31, or previous from 33 (reaching 32), is disabled even with 50 monitors.
TEST(PanelRules, MonitorButtons) {
  using enum MonitorStep;
  const struct {
    const char* name;
    MonitorStep step;
    std::uint16_t index, count;
    bool session_active, enabled;
    std::optional<std::uint16_t> selects;
  } cases[] = {
      {"one monitor: no previous", previous, 0, 1, true, false, std::nullopt},
      {"one monitor: no next", next, 0, 1, true, false, std::nullopt},
      {"first of three: next", next, 0, 3, true, true, 1},
      {"first of three: no previous", previous, 0, 3, true, false, std::nullopt},
      {"last of three: previous", previous, 2, 3, true, true, 1},
      {"last of three: no next", next, 2, 3, true, false, std::nullopt},
      {"no session: enabled but sends nothing", next, 0, 3, false, true, std::nullopt},
      {"a shown index beyond the count", previous, 5, 3, true, true, std::nullopt},
      // The wire selects monitors 0 to 31 only, whatever count the target claims.
      {"monitor 31 of 50: next", next, 30, 50, true, true, 31},
      {"monitor 32 of 50: no next", next, 31, 50, true, false, std::nullopt},
      {"monitor 32 of 50: previous", previous, 31, 50, true, true, 30},
      {"monitor 34 of 50: no previous", previous, 33, 50, true, false, std::nullopt},
      {"monitor 33 of 50: previous to the last selectable", previous, 32, 50, true, true, 31},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor_step_enabled(c.step, c.index, c.count), c.enabled) << c.name;
    EXPECT_EQ(monitor_to_select(c.step, c.index, c.count, c.session_active), c.selects) << c.name;
  }
}

// The frame keeps its shape, scaled by the smaller ratio: 1920×1080 into 960×900 uses 0.5 rather
// than 900/1080, giving 960×540. A frame that already fits is not enlarged, and a zero frame or
// zero space gives 0×0.
TEST(PanelRules, ImageShrinksToFitAndIsNeverEnlarged) {
  const struct {
    const char* name;
    std::uint64_t width, height;
    float space_width, space_height;
    ImageSize expected;
  } cases[] = {
      {"smaller than the space: one point per pixel", 480, 270, 700, 600, {480, 270}},
      {"wider than the space", 1920, 1080, 960, 900, {960, 540}},
      {"taller than the space", 1000, 1000, 800, 500, {500, 500}},
      {"no frame yet", 0, 0, 800, 500, {0, 0}},
      {"no space left", 480, 270, 0, 500, {0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_image(c.width, c.height, c.space_width, c.space_height), c.expected) << c.name;
}

}  // namespace
}  // namespace lumanor::controller
