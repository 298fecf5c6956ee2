#pragma once
// The test's own hand on an X server's keyboard map: the keycodes it changes are put back when
// it goes. For tests of typing that depend on how many keycodes the map leaves empty.

#include <map>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace lumanor::agent::testing {

class KeyboardEditor {
 public:
  explicit KeyboardEditor(const std::string& display_name);
  KeyboardEditor(const KeyboardEditor&) = delete;
  KeyboardEditor& operator=(const KeyboardEditor&) = delete;
  ~KeyboardEditor();

  int first_keycode() const { return first_; }

  // The keycodes the map leaves empty, lowest first.
  std::vector<int> spare();

  // Gives `keycode` the one keysym `keysym`.
  void set(int keycode, unsigned long keysym);

  // Fills the spare keycodes with a keysym of no use to typing until only the `left` highest of
  // them stay empty.
  void leave_spare(std::size_t left);

 private:
  Display* display_;
  int first_ = 0;
  int last_ = 0;
  std::map<int, std::vector<unsigned long>> originals_;
};

}  // namespace lumanor::agent::testing
