/*
 * Translates SDL events into the window's input events and appends them to a frame's vector. Keys
 * go through a table, buttons through a switch, and anything unknown becomes `other`. The recorder
 * remembers the modifiers from the latest key event and stamps them onto later button and wheel
 * events, because those carry none of their own. Event types outside the vocabulary are dropped.
 */
#include "gui_input_sdl.h"

#include <utility>

namespace lumanor::platform {
namespace {

// Both Return and the keypad's Enter map to enter; the search is linear over these sixteen
// entries.
constexpr std::pair<SDL_Keycode, GuiKey> NAMED_KEYS[] = {
    {SDLK_DOWN, GuiKey::arrow_down},     {SDLK_LEFT, GuiKey::arrow_left}, {SDLK_RIGHT, GuiKey::arrow_right},
    {SDLK_UP, GuiKey::arrow_up},         {SDLK_ESCAPE, GuiKey::escape},   {SDLK_TAB, GuiKey::tab},
    {SDLK_BACKSPACE, GuiKey::backspace}, {SDLK_RETURN, GuiKey::enter},    {SDLK_KP_ENTER, GuiKey::enter},
    {SDLK_SPACE, GuiKey::space},         {SDLK_INSERT, GuiKey::insert},   {SDLK_DELETE, GuiKey::delete_key},
    {SDLK_HOME, GuiKey::home},           {SDLK_END, GuiKey::end},         {SDLK_PAGEUP, GuiKey::page_up},
    {SDLK_PAGEDOWN, GuiKey::page_down},
};

GuiKey gui_key(SDL_Keycode code) {
  for (const auto& [sdl, key] : NAMED_KEYS) {
    if (sdl == code) return key;
  }
  return GuiKey::other;
}

GuiButton gui_button(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return GuiButton::primary;
    case SDL_BUTTON_RIGHT:
      return GuiButton::secondary;
    case SDL_BUTTON_MIDDLE:
      return GuiButton::middle;
    default:
      return GuiButton::other;
  }
}

// Ctrl is the platform's command key here.
GuiModifiers gui_modifiers(Uint16 mod) {
  // `command` always mirrors ctrl, and KMOD_CTRL is set for either Ctrl key.
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  return {.alt = (mod & KMOD_ALT) != 0,
          .ctrl = ctrl,
          .shift = (mod & KMOD_SHIFT) != 0,
          .mac_cmd = (mod & KMOD_GUI) != 0,
          .command = ctrl};
}

// in_place_type chooses the variant's alternative explicitly, so the event is moved in rather than
// converted.
template <class Event>
void add(std::vector<GuiInputEvent>& frame, Event event) {
  // g++ 12 takes a text event's string, moved when the vector grows, for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  frame.push_back(GuiInputEvent{decltype(GuiInputEvent::event)(std::in_place_type<Event>, std::move(event))});
#pragma GCC diagnostic pop
}

}  // namespace

void GuiInputRecorder::record(const SDL_Event& event, std::vector<GuiInputEvent>& frame) {
  switch (event.type) {
    case SDL_TEXTINPUT:
      add(frame, GuiInputEvent::Text{event.text.text});
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // The key event's modifiers already include its own key's change.
      modifiers_ = gui_modifiers(event.key.keysym.mod);
      add(frame, GuiInputEvent::Key{gui_key(event.key.keysym.sym), event.type == SDL_KEYDOWN, modifiers_});
      break;
    case SDL_MOUSEMOTION:
      add(frame, GuiInputEvent::PointerMoved{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      add(frame, GuiInputEvent::Button{static_cast<float>(event.button.x), static_cast<float>(event.button.y),
                                       gui_button(event.button.button), event.type == SDL_MOUSEBUTTONDOWN, modifiers_});
      break;
    case SDL_MOUSEWHEEL: {
      // When SDL reports the values as flipped by the system, multiplying by -1 restores their
      // physical direction. X is negated because positive x means left here, while SDL's positive
      // x is right: preciseX 1, unflipped, gives dx -1. With preciseY 1 (scroll up), dy is 1.
      const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
      add(frame, GuiInputEvent::Wheel{-event.wheel.preciseX * flip, event.wheel.preciseY * flip, modifiers_});
      break;
    }
    default:
      break;
  }
}

}  // namespace lumanor::platform
