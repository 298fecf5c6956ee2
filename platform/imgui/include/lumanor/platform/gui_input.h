#pragma once
// The operator's input as the window received it in one frame, in the order it happened, each
// key, button and wheel event with the modifier keys held at that moment. Positions are in the
// window's logical points, as the toolkit lays out. Events the window has no use for (leaving
// the window, focus changes, ...) are not listed.

#include <string>
#include <variant>

namespace lumanor::platform {

enum class GuiKey {
  arrow_down,
  arrow_left,
  arrow_right,
  arrow_up,
  escape,
  tab,
  backspace,
  enter,
  space,
  insert,
  delete_key,
  home,
  end,
  page_up,
  page_down,
  other,  // every key the window has no use for by name
};

enum class GuiButton { primary, secondary, middle, other };

struct GuiModifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;  // the Command key of a Mac keyboard (the logo key elsewhere)
  bool command = false;  // the platform's command key: Ctrl here
  bool any() const { return alt || ctrl || shift || mac_cmd || command; }
};

struct GuiInputEvent {
  struct Text {
    std::string utf8;
  };
  struct Key {
    GuiKey key = GuiKey::other;
    bool pressed = false;
    GuiModifiers modifiers;
  };
  struct PointerMoved {
    float x = 0;
    float y = 0;
  };
  struct Button {
    float x = 0;
    float y = 0;
    GuiButton button = GuiButton::other;
    bool pressed = false;
    GuiModifiers modifiers;
  };
  // Positive y away from the operator (scroll up), positive x to the left, in notches.
  struct Wheel {
    float dx = 0;
    float dy = 0;
    GuiModifiers modifiers;
  };
  std::variant<Text, Key, PointerMoved, Button, Wheel> event;
};

}  // namespace lumanor::platform
