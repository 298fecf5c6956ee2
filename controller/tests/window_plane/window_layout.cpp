/*
 * Reads the layout report that the operator's window writes to a file named by an environment
 * variable, and turns it into widget rectangles and frame counts for tests. The constructor
 * creates a private temporary folder, and the destructor removes it together with the report. Each
 * query rereads and reparses the whole file, so every answer reflects the newest report. The
 * waiting methods repeat those reads through wait_until until their condition holds or the limit
 * passes.
 */
#include "window_layout.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lumanor/test_support/wait_until.h"

namespace lumanor::controller::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t FRAMES_TO_TAKE_INPUT = 3;
// Frames come at least every quarter of a second: looks at a finer step do not slow a test down
// by whole frames.
constexpr auto LOOK_EVERY = 20ms;

// The newest report; null before the first. The window replaces the file in one step, so a
// read sees one whole report or another.
nlohmann::json read_report(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return nullptr;
  // Parsing without exceptions yields a discarded value for malformed text, which reads as no
  // report rather than throwing.
  auto report = nlohmann::json::parse(in, nullptr, false);
  return report.is_discarded() ? nullptr : report;
}

}  // namespace

WindowLayout::WindowLayout() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumanor-layout-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so `pattern` then names the folder it created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the layout report");
  folder_ = pattern;
  file_ = folder_ / "layout.json";
}

WindowLayout::~WindowLayout() {
  // The error_code overload keeps the destructor from throwing when the folder is already gone.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string WindowLayout::variable() const { return std::string(LAYOUT_REPORT_VARIABLE) + "=" + file_.string(); }

std::optional<WidgetRect> WindowLayout::find(std::string_view name) const {
  const auto report = read_report(file_);
  if (report.is_null()) return std::nullopt;
  const auto& widgets = report.at("widgets");
  const auto found = widgets.find(std::string(name));
  if (found == widgets.end()) return std::nullopt;
  const auto& r = *found;
  // Each widget is listed as [x, y, width, height].
  return WidgetRect{r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()};
}

WidgetRect WindowLayout::where(std::string_view name, std::chrono::milliseconds limit) const {
  std::optional<WidgetRect> found;
  // The lookup that succeeded is the one returned, not a fresh read that could differ.
  if (!test_support::wait_until([&] { return (found = find(name)).has_value(); }, limit, LOOK_EVERY)) {
    throw std::runtime_error("the window's layout has no widget \"" + std::string(name) + "\"");
  }
  return *found;
}

bool WindowLayout::face_shows(test_support::WindowDriver& window, std::string_view name, std::uint32_t rgb,
                              std::chrono::milliseconds limit) const {
  return test_support::wait_until(
      [&] {
        const auto rect = find(name);
        return rect && window.colour_at(rect->face()) == rgb;
      },
      limit);
}

bool WindowLayout::holds_colour(test_support::WindowDriver& window, std::string_view name, std::uint32_t rgb) const {
  const auto rect = find(name);
  return rect && window.holds_colour({rect->x, rect->y}, rect->width, rect->height, rgb);
}

std::uint64_t WindowLayout::frames() const {
  const auto report = read_report(file_);
  // With no report yet the count is 0, so has_taken_input from that state waits for frame 3.
  return report.is_null() ? 0 : report.at("frame").get<std::uint64_t>();
}

bool WindowLayout::has_taken_input(std::chrono::milliseconds limit) const {
  const auto from = frames();
  // Starting from frame 10, this waits until the report shows frame 13 or later.
  return test_support::wait_until([&] { return frames() >= from + FRAMES_TO_TAKE_INPUT; }, limit, LOOK_EVERY);
}

}  // namespace lumanor::controller::testing
