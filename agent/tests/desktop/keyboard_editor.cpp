/*
 * Edits an X server's keyboard map for a test and undoes it when dropped. set() saves a keycode's
 * original row the first time that keycode is touched; the destructor writes every saved row back.
 * spare() finds the keycodes whose rows are all NoSymbol, and leave_spare() uses set() to fill
 * them.
 */
#include "keyboard_editor.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <stdexcept>

namespace lumanor::agent::testing {

KeyboardEditor::KeyboardEditor(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open " + display_name);
  XDisplayKeycodes(display_, &first_, &last_);
}

KeyboardEditor::~KeyboardEditor() {
  for (auto& [keycode, row] : originals_) {
    XChangeKeyboardMapping(display_, keycode, static_cast<int>(row.size()), row.data(), 1);
  }
  XCloseDisplay(display_);
}

std::vector<int> KeyboardEditor::spare() {
  int per_keycode = 0;
  KeySym* keysyms = XGetKeyboardMapping(display_, static_cast<KeyCode>(first_), last_ - first_ + 1, &per_keycode);
  std::vector<int> empty;
  for (int keycode = first_; keycode <= last_; ++keycode) {
    const KeySym* row = keysyms + (keycode - first_) * per_keycode;
    if (std::all_of(row, row + per_keycode, [](KeySym keysym) { return keysym == NoSymbol; })) empty.push_back(keycode);
  }
  XFree(keysyms);
  return empty;
}

void KeyboardEditor::set(int keycode, unsigned long keysym) {
  // Only the first change saves the row, so however many times a keycode is set, the destructor
  // restores the state before the first change.
  if (!originals_.contains(keycode)) {
    int per_keycode = 0;
    KeySym* row = XGetKeyboardMapping(display_, static_cast<KeyCode>(keycode), 1, &per_keycode);
    originals_[keycode].assign(row, row + per_keycode);
    XFree(row);
  }
  KeySym one = keysym;
  XChangeKeyboardMapping(display_, keycode, 1, &one, 1);
  XSync(display_, False);
}

void KeyboardEditor::leave_spare(std::size_t left) {
  auto empty = spare();
  // spare() is lowest first, so the `left` highest keycodes stay empty. With five spare and left =
  // 1, the four lowest are filled.
  empty.resize(empty.size() - std::min(left, empty.size()));
  for (const int keycode : empty) set(keycode, XK_F35);
}

}  // namespace lumanor::agent::testing
