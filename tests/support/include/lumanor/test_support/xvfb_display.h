#pragma once
// A private virtual X display for one test fixture: Xvfb picks a free display number itself
// (-displayfd), listens on no TCP port, and is stopped when the object is dropped.

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumanor::test_support {

class XvfbDisplay {
 public:
  // One screen of `screen` (WIDTHxHEIGHTxDEPTH) with the extensions named in `disabled` turned
  // off. With `framebuffer_dir`, the screen's pixels live in the file Xvfb_screen0 there (an
  // XWD image, the pixels at its end), where a test can change them without the server knowing.
  // Throws when Xvfb does not come up within HANG_LIMIT.
  explicit XvfbDisplay(const std::string& screen = "1280x800x24", const std::vector<std::string>& disabled = {},
                       const std::string& framebuffer_dir = {});
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay();

  // The DISPLAY value, for example ":99".
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace lumanor::test_support
