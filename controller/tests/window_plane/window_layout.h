#pragma once
// The operator's window as it reports its own layout (LUMANOR_LAYOUT_REPORT, in the program's
// window/layout_report.h): where its named widgets were drawn in the newest frame, and how many
// frames it has drawn. Tests click widgets and read their pixels by name, so that a change of
// layout moves the places with it.
//
// Owns a private folder for the report, removed when dropped. One test thread uses an instance.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumanor/test_support/window_driver.h"

namespace lumanor::controller::testing {

inline constexpr std::string_view LAYOUT_REPORT_VARIABLE = "LUMANOR_LAYOUT_REPORT";

struct WidgetRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  test_support::Point centre() const { return {x + width / 2, y + height / 2}; }
  // On the face of a button or a field, left of any text in it.
  test_support::Point face() const { return {x + 2, y + height / 2}; }
};

class WindowLayout {
 public:
  WindowLayout();
  WindowLayout(const WindowLayout&) = delete;
  WindowLayout& operator=(const WindowLayout&) = delete;
  ~WindowLayout();

  const std::filesystem::path& file() const { return file_; }
  // "LUMANOR_LAYOUT_REPORT=<file>", for the program's environment.
  std::string variable() const;

  // The widget in the newest report; none before the first report or when that frame lacks it.
  std::optional<WidgetRect> find(std::string_view name) const;
  // The widget once a report lists it, within `limit`; throws std::runtime_error naming it
  // otherwise.
  WidgetRect where(std::string_view name, std::chrono::milliseconds limit = test_support::HANG_LIMIT) const;
  test_support::Point centre(std::string_view name) const { return where(name).centre(); }

  // Whether the face of the widget comes to show `rgb` within `limit`, its place looked up anew
  // at each look.
  bool face_shows(test_support::WindowDriver& window, std::string_view name, std::uint32_t rgb,
                  std::chrono::milliseconds limit = test_support::HANG_LIMIT) const;
  // Whether the widget's rectangle, while listed, holds a pixel of `rgb`.
  bool holds_colour(test_support::WindowDriver& window, std::string_view name, std::uint32_t rgb) const;

  // The frames drawn so far, for the window's driver to pace its input by.
  test_support::FrameCount frame_count() const {
    return [this] { return frames(); };
  }

  // Whether the window has acted on the input it was given before this call: a click or a key
  // is taken at the start of a frame and acted on in that frame's drawing, and the report is
  // written after the drawing. The newest report's frame is done; the next may have taken its
  // input before ours reached the window; the one after it began after that report was read,
  // so after our input had arrived. A third frame is waited for as a margin. False when the
  // window draws no such frames within `limit`.
  bool has_taken_input(std::chrono::milliseconds limit = test_support::HANG_LIMIT) const;

 private:
  std::uint64_t frames() const;

  std::filesystem::path folder_;
  std::filesystem::path file_;
};

}  // namespace lumanor::controller::testing
