#pragma once
// The pictures the frame pipeline benchmark shows on its 1920 × 1080 screen (the display named
// by DISPLAY), and the small change it makes to them before every round of a changing screen.

#include <cstdint>
#include <string>

namespace lumanor::bench {

inline constexpr std::uint32_t SCREEN_WIDTH = 1920;
inline constexpr std::uint32_t SCREEN_HEIGHT = 1080;

// A desktop: a gradient wallpaper and a window with rows of words (zstd's kind of picture). A
// photo: smooth shapes under fine grain (JPEG's kind).
enum class ScreenKind { desktop, photo };

std::string name_of(ScreenKind kind);

// Covers the whole screen with a picture of the kind.
void paint_screen(ScreenKind kind);

// Changes a small part of the screen, differently for every round, keeping its kind: a line of
// text on the desktop, a patch of the photo.
void change_screen(ScreenKind kind, int round);

}  // namespace lumanor::bench
