#include "window/layout_report.h"

#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <span>

#include <nlohmann/json.hpp>

#include "lumanor/platform/files.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

constexpr const char* VARIABLE = "LUMANOR_LAYOUT_REPORT";

// The window's one report, while it exists.
LayoutReport* current = nullptr;

std::string_view name_of(std::string_view label) {
  const auto id = label.find("##");
  return id == std::string_view::npos ? label : label.substr(id + 2);
}

}  // namespace

void report_item(std::string_view label) {
  if (current != nullptr) current->record(name_of(label));
}

void report_numbered_item(std::string_view kind) {
  if (current != nullptr) current->record_numbered(kind);
}

std::unique_ptr<LayoutReport> LayoutReport::from_environment() {
  const char* file = std::getenv(VARIABLE);
  if (file == nullptr || *file == '\0') return nullptr;
  return std::make_unique<LayoutReport>(file);
}

LayoutReport::LayoutReport(std::filesystem::path file) : file_(std::move(file)) {
  if (current != nullptr) throw Error("the window keeps one layout report");
  current = this;
}

LayoutReport::~LayoutReport() { current = nullptr; }

void LayoutReport::record(std::string_view name) {
  // Rows scrolled out of their column are where no pointer reaches them.
  if (!ImGui::IsItemVisible()) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const auto x = static_cast<int>(std::floor(min.x));
  const auto y = static_cast<int>(std::floor(min.y));
  widgets_.try_emplace(std::string(name),
                       Rect{x, y, static_cast<int>(std::ceil(max.x)) - x, static_cast<int>(std::ceil(max.y)) - y});
}

void LayoutReport::record_numbered(std::string_view kind) {
  auto count = counts_.try_emplace(std::string(kind), 0).first;
  record(std::string(kind) + " " + std::to_string(++count->second));
}

void LayoutReport::frame_drawn() {
  nlohmann::json widgets = nlohmann::json::object();
  for (const auto& [name, rect] : widgets_) widgets[name] = {rect.x, rect.y, rect.width, rect.height};
  const std::string text = nlohmann::json{{"frame", ++frames_}, {"widgets", std::move(widgets)}}.dump();
  widgets_.clear();
  counts_.clear();
  // Written every frame, for the count: a test knows the window has taken its input once a few
  // frames have been drawn since. Not flushed to the disk: the report is for the running test.
  try {
    platform::NewFile file(file_);
    file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), platform::Flush::skipped);
    file.rename_over(file_, platform::Flush::skipped);
  } catch (const Error& error) {
    throw Error("cannot write the layout report: " + error.message());
  }
}

}  // namespace lumanor::controller
