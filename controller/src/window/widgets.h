#pragma once
// The few widgets the window's panels share, on top of the toolkit's: headings, coloured
// labels, hyperlinks that open outside the window, buttons with an enabling rule, and the
// window's colours. Call inside a frame, on the window's thread.

#include <string>
#include <string_view>

#include <imgui.h>

namespace lumanor::controller {

inline const ImVec4 ONLINE_COLOUR{22 / 255.f, 155 / 255.f, 98 / 255.f, 1.f};
inline const ImVec4 OFFLINE_ROW_COLOUR{130 / 255.f, 130 / 255.f, 130 / 255.f, 1.f};
inline const ImVec4 OFFLINE_DETAIL_COLOUR{160 / 255.f, 160 / 255.f, 160 / 255.f, 1.f};
inline const ImVec4 INPUT_BADGE_COLOUR{190 / 255.f, 120 / 255.f, 20 / 255.f, 1.f};
inline const ImVec4 ERROR_COLOUR{1.f, 0.f, 0.f, 1.f};

// The fonts of the window; any may be null (the toolkit's default then stands in).
struct WindowFonts {
  ImFont* heading = nullptr;
  ImFont* monospace = nullptr;
};

void heading(const WindowFonts& fonts, std::string_view text);
void label(std::string_view text);
void coloured_label(const ImVec4& colour, std::string_view text);
void small_label(std::string_view text);
void monospace_label(const WindowFonts& fonts, std::string_view text);
// A short vertical line between the items of a row.
void row_separator();
// A link to `url`, opened by the desktop's URL opener when clicked.
void hyperlink(std::string_view text, const std::string& url);
// A button that reacts only while `enabled`; true when clicked. Reported to the layout report
// under its label (layout_report.h).
bool button(std::string_view text, bool enabled = true);
// Shows `text` while the last item is hovered, disabled or not.
void hover_text(std::string_view text);

}  // namespace lumanor::controller
