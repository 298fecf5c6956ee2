#pragma once
// An RGBA image held by the window's OpenGL surface, to be drawn with ImGui::Image(id(), size).
// Pixels are 4 bytes each (red, green, blue, alpha, not premultiplied), rows top to bottom.
// Sampling is linear both when enlarged and when reduced, clamped to the edge, without mipmaps.
// An image with a side longer than the surface's largest texture (a few ten thousand pixels) is
// held shrunk, its aspect ratio kept, to the largest size that fits: drawn, it is smaller still.
//
// Thread and order: make, update and drop it on the window's thread, while its GuiWindow
// exists (inside the frame callback or between making the window and dropping it).

#include <cstdint>
#include <span>

#include <imgui.h>

namespace lumanor::platform {

class GuiTexture {
 public:
  // Throws lumanor::Error when `rgba` is not width x height x 4 bytes or a size is zero.
  GuiTexture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
  GuiTexture(const GuiTexture&) = delete;
  GuiTexture& operator=(const GuiTexture&) = delete;
  ~GuiTexture();

  // Overwrites the image in place with new pixels, of the same size or another; the texture
  // and its sampling stay the same. Same errors as the constructor; the old image is kept.
  void update(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

  ImTextureID id() const;
  // The size it holds the image at.
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  unsigned int name_ = 0;  // the OpenGL texture
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace lumanor::platform
