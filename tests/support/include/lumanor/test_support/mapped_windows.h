#pragma once
// Every top-level window mapped on an X display from the watch's start on, in the order the
// server mapped them, whether or not it is still there: the windows an operator, or a window
// manager, saw appear, the first of them first. Its own connection to the display; one watch
// per test thread.

#include <string>
#include <vector>

#include "lumanor/test_support/x11_probe.h"

namespace lumanor::test_support {

class MappedWindows {
 public:
  explicit MappedWindows(const std::string& display_name);  // throws when the display cannot be opened
  MappedWindows(const MappedWindows&) = delete;
  MappedWindows& operator=(const MappedWindows&) = delete;
  ~MappedWindows();

  // The windows mapped so far: every map that the server made before this call, also by
  // another client, is among them.
  const std::vector<X11Window>& so_far();

 private:
  _XDisplay* display_;
  std::vector<X11Window> mapped_;
};

}  // namespace lumanor::test_support
