#pragma once
// Where the window drew its named widgets, for the tests that drive it: with the environment
// variable LUMANOR_LAYOUT_REPORT naming a file, the window writes there after every frame
//   {"frame": N, "widgets": {"Pair": [x, y, width, height], ...}}
// in window pixels, N counting the frames drawn. The file is replaced in one step (a reader never
// sees half of it) and made with mode 0600. Without the variable nothing is recorded.
//
// A widget's name is its toolkit id after "##" when its label has one, else its label; rows of
// which there may be many are numbered in the order drawn ("tree row 1"). A name is never made
// of typed text, codes, keys or device ids: labels that carry such things are reported by an id
// or a number.
//
// Thread: the window's, inside and after GuiWindow::run's frames.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace lumanor::controller {

// Records the last item drawn under the name its label gives.
void report_item(std::string_view label);
// Records the last item drawn as the next of its kind: "{kind} 1", "{kind} 2", ... in each frame.
void report_numbered_item(std::string_view kind);

// The report of the one window: while it exists, the items reported above are recorded into it.
class LayoutReport {
 public:
  // The report the environment asks for, or none.
  static std::unique_ptr<LayoutReport> from_environment();

  explicit LayoutReport(std::filesystem::path file);
  LayoutReport(const LayoutReport&) = delete;
  LayoutReport& operator=(const LayoutReport&) = delete;
  ~LayoutReport();

  // After each frame's drawing: writes the frame's widgets and starts recording the next.
  // Throws lumanor::Error when the file cannot be written.
  void frame_drawn();

  // The first item of a name in a frame is kept.
  void record(std::string_view name);
  void record_numbered(std::string_view kind);

 private:
  struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };

  std::filesystem::path file_;
  std::uint64_t frames_ = 0;
  std::map<std::string, Rect, std::less<>> widgets_;
  std::map<std::string, int, std::less<>> counts_;
};

}  // namespace lumanor::controller
