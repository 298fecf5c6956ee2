#include "lumanor/platform/gui_texture.h"

#include <GL/gl.h>

#include <string>

#include "lumanor/protocol/error.h"

namespace lumanor::platform {
namespace {

void check_pixels(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(largest) ||
      height > static_cast<std::uint32_t>(largest)) {
    throw Error("cannot hold an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  // Both sides are below the surface's limit (a few ten thousand), so the product fits.
  if (rgba.size() != std::uint64_t{width} * height * 4) throw Error("the image's pixels do not match its size");
}

void upload(unsigned int name, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
            bool same_size) {
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (same_size) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                    GL_UNSIGNED_BYTE, rgba.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
  }
}

}  // namespace

GuiTexture::GuiTexture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  check_pixels(width, height, rgba);
  glGenTextures(1, &name_);
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  upload(name_, width, height, rgba, false);
  width_ = width;
  height_ = height;
}

GuiTexture::~GuiTexture() { glDeleteTextures(1, &name_); }

void GuiTexture::update(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  check_pixels(width, height, rgba);
  upload(name_, width, height, rgba, width == width_ && height == height_);
  width_ = width;
  height_ = height;
}

ImTextureID GuiTexture::id() const { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name_)); }

}  // namespace lumanor::platform
