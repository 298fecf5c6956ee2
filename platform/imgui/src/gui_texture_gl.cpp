#include "lumanor/platform/gui_texture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lumanor/protocol/error.h"
#include "texture_uploads.h"

namespace lumanor::platform {
namespace {

std::uint64_t uploads = 0;

struct HeldSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

void check_pixels(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0) {
    throw Error("cannot hold an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  // Divided rather than multiplied: both sides may be up to 2^32 - 1.
  const std::size_t pixels = rgba.size() / 4;
  if (rgba.size() % 4 != 0 || pixels % width != 0 || pixels / width != height) {
    throw Error("the image's pixels do not match its size");
  }
}

// The size the surface holds the image at: its own, or, when a side is longer than the
// surface's largest texture, shrunk with its aspect ratio kept until it fits (never below one
// pixel a side). The window draws it smaller than that anyway.
HeldSize held_size(std::uint32_t width, std::uint32_t height) {
  GLint largest_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest_side);
  const auto largest = static_cast<std::uint32_t>(std::max(largest_side, GLint{1}));
  if (width <= largest && height <= largest) return {width, height};
  const double scale = static_cast<double>(largest) / std::max(width, height);
  const auto side = [&](std::uint32_t length) {
    return std::clamp(static_cast<std::uint32_t>(std::lround(length * scale)), std::uint32_t{1}, largest);
  };
  return {side(width), side(height)};
}

// Each pixel of the smaller image is the pixel nearest its centre in the larger one.
std::vector<std::uint8_t> shrunk(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                 HeldSize to) {
  std::vector<std::uint8_t> pixels(std::size_t{to.width} * to.height * 4);
  for (std::uint32_t y = 0; y < to.height; ++y) {
    const std::uint64_t from_y = (2 * std::uint64_t{y} + 1) * height / (2 * std::uint64_t{to.height});
    for (std::uint32_t x = 0; x < to.width; ++x) {
      const std::uint64_t from_x = (2 * std::uint64_t{x} + 1) * width / (2 * std::uint64_t{to.width});
      std::memcpy(&pixels[(std::size_t{y} * to.width + x) * 4], &rgba[(from_y * width + from_x) * 4], 4);
    }
  }
  return pixels;
}

void upload(unsigned int name, HeldSize size, std::span<const std::uint8_t> rgba, bool same_size) {
  ++uploads;
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (same_size) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                    GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
}

// Uploads checked pixels at the size the surface holds them; returns that size.
HeldSize hold(unsigned int name, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
              HeldSize before) {
  const HeldSize size = held_size(width, height);
  const bool same_size = size.width == before.width && size.height == before.height;
  if (size.width == width && size.height == height) {
    upload(name, size, rgba, same_size);
  } else {
    upload(name, size, shrunk(rgba, width, height, size), same_size);
  }
  return size;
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
  const HeldSize size = hold(name_, width, height, rgba, {});
  width_ = size.width;
  height_ = size.height;
}

GuiTexture::~GuiTexture() { glDeleteTextures(1, &name_); }

void GuiTexture::update(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  check_pixels(width, height, rgba);
  const HeldSize size = hold(name_, width, height, rgba, {width_, height_});
  width_ = size.width;
  height_ = size.height;
}

std::uint64_t texture_uploads() { return uploads; }

ImTextureID GuiTexture::id() const { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name_)); }

}  // namespace lumanor::platform
