/*
 * Draws the shared widgets on top of the toolkit: each label sets a font, colour or scale, writes
 * the text, then restores the toolkit's state so later items are unaffected. Buttons report
 * themselves to the layout report, and hyperlinks underline and open on click.
 */
#include "window/widgets.h"

#include <imgui_internal.h>

#include "lumanor/platform/open_url.h"
#include "window/layout_report.h"

namespace lumanor::controller {
namespace {

const ImVec4 LINK_COLOUR{0.35f, 0.6f, 1.f, 1.f};

// TextUnformatted takes begin and end pointers, so the view needs no terminating null and is drawn
// without format parsing.
void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

}  // namespace

void heading(const WindowFonts& fonts, std::string_view t) {
  // Pushed and popped only for a non-null font, keeping the font stack balanced.
  if (fonts.heading) ImGui::PushFont(fonts.heading);
  text(t);
  if (fonts.heading) ImGui::PopFont();
}

void label(std::string_view t) { text(t); }

void coloured_label(const ImVec4& colour, std::string_view t) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  text(t);
  ImGui::PopStyleColor();
}

void small_label(std::string_view t) {
  // The scale holds for the whole window, so it returns to 1 right after the text.
  ImGui::SetWindowFontScale(0.85f);
  text(t);
  ImGui::SetWindowFontScale(1.f);
}

void monospace_label(const WindowFonts& fonts, std::string_view t) {
  if (fonts.monospace) ImGui::PushFont(fonts.monospace);
  text(t);
  if (fonts.monospace) ImGui::PopFont();
}

void row_separator() {
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}

void hyperlink(std::string_view t, const std::string& url) {
  coloured_label(LINK_COLOUR, t);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine({min.x, max.y}, max, ImGui::GetColorU32(LINK_COLOUR));
    // Passing the url through "%s" keeps any percent sign in it from being read as a format.
    ImGui::SetTooltip("%s", url.c_str());
  }
  if (ImGui::IsItemClicked()) {
    try {
      platform::open_url(url);
    } catch (const std::exception&) {
      // Without an opener the link does nothing: the address is in its hover text.
    }
  }
}

bool button(std::string_view t, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(std::string(t).c_str());
  report_item(t);
  ImGui::EndDisabled();
  // Anded with `enabled`, so a disabled button never counts as clicked.
  return clicked && enabled;
}

void hover_text(std::string_view t) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", std::string(t).c_str());
}

}  // namespace lumanor::controller
