#pragma once
// Records SDL's events in the window's input vocabulary, with each event's own modifier keys:
// the modifiers are followed through the key events in order, because SDL's mouse and wheel
// events carry none and its current state is already that after the whole batch.

#include <SDL2/SDL.h>

#include <vector>

#include "lumanor/platform/gui_input.h"

namespace lumanor::platform {

class GuiInputRecorder {
 public:
  // Appends the event to `frame` when it is one the window's input vocabulary has.
  void record(const SDL_Event& event, std::vector<GuiInputEvent>& frame);

 private:
  GuiModifiers modifiers_;
};

}  // namespace lumanor::platform
