#include <gtest/gtest.h>

#include "viewer/frame_viewer.h"

namespace lumanor::controller {
namespace {

TEST(RgbaTo0rgb, KeepsColourDropsAlphaAndPartialPixels) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint32_t> words;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one pixel", {0x12, 0x34, 0x56, 0x78}, {0x00123456}},
      {"opaque white keeps a zero top byte", {0xFF, 0xFF, 0xFF, 0xFF}, {0x00FFFFFF}},
      {"pixels in order", {1, 2, 3, 4, 5, 6, 7, 8}, {0x00010203, 0x00050607}},
      {"bytes after the last whole pixel", {0x12, 0x34, 0x56, 0x78, 9, 9, 9}, {0x00123456}},
      {"less than a pixel", {9, 9, 9}, {}},
  };
  // One buffer for all of them, as the viewer keeps it: a frame smaller than the one before
  // leaves nothing of it behind.
  std::vector<std::uint32_t> words{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
  for (const auto& c : cases) {
    rgba_to_0rgb(c.rgba, words);
    EXPECT_EQ(words, c.words) << c.name;
  }
}

}  // namespace
}  // namespace lumanor::controller
