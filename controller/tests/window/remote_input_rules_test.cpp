#include "window/remote_input_rules.h"

#include <gtest/gtest.h>

namespace lumanor::controller {
namespace {

TEST(RemotePosition, MapsTheImageOntoTheFullRange) {
  const ImageRect image{100, 50, 300, 150};
  struct Case {
    const char* name;
    float px, py;
    RemotePosition expected;
  };
  const Case cases[] = {
      {"top left corner", 100, 50, {0, 0}},
      {"bottom right corner", 300, 150, {65535, 65535}},
      {"middle truncates toward zero", 200, 100, {32767, 32767}},
      {"a quarter in", 150, 75, {16383, 16383}},
      {"beyond the edges is held to them", 400, 10, {65535, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(remote_position(image, c.px, c.py), c.expected) << c.name;

  // An image with no width or no height gives 0 on that axis.
  EXPECT_EQ(remote_position({10, 10, 10, 20}, 10, 20), (RemotePosition{0, 65535}));
  EXPECT_EQ(remote_position({10, 10, 20, 10}, 20, 10), (RemotePosition{65535, 0}));
}

TEST(RemotePosition, OnImageIncludesTheEdges) {
  const ImageRect image{100, 50, 300, 150};
  EXPECT_TRUE(on_image(image, 100, 50));
  EXPECT_TRUE(on_image(image, 300, 150));
  EXPECT_FALSE(on_image(image, 99.9f, 100));
  EXPECT_FALSE(on_image(image, 200, 150.1f));
}

TEST(WheelDeltas, ScaledByMinusFourHeldAndTruncated) {
  struct Case {
    const char* name;
    float dx, dy;
    std::optional<WheelDeltas> expected;
  };
  const Case cases[] = {
      {"one notch down", 0, -1, WheelDeltas{0, 4}},
      {"one notch right", 1, 0, WheelDeltas{-4, 0}},
      {"fractions truncate toward zero", 0.6f, -0.6f, WheelDeltas{-2, 2}},
      {"a tenth is nothing on its axis", 0.1f, 1, WheelDeltas{0, -4}},
      {"both axes nothing: no event", 0.1f, -0.1f, std::nullopt},
      {"no movement: no event", 0, 0, std::nullopt},
      {"large deltas are held to the range", 10000, -10000, WheelDeltas{-32768, 32767}},
  };
  for (const auto& c : cases) EXPECT_EQ(wheel_deltas(c.dx, c.dy), c.expected) << c.name;
}

TEST(TextPieces, CutIntoPiecesOf64ScalarValues) {
  const std::string a64(64, 'a'), b64(64, 'b');
  // "é" is two bytes and "😀" four, but each is one scalar value.
  std::string accented;
  for (int i = 0; i < 64; ++i) accented += "é";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"nothing", "", {}},
      {"short text whole", "Hello, World", {"Hello, World"}},
      {"exactly 64", a64, {a64}},
      {"65 gives 64 and 1", a64 + "z", {a64, "z"}},
      {"150 gives 64, 64 and 22", a64 + b64 + std::string(22, 'c'), {a64, b64, std::string(22, 'c')}},
      {"counted in scalar values, not bytes", accented + "😀", {accented, "😀"}},
      {"a piece with U+0000 is dropped, the others sent", a64 + std::string("x\0y", 3) + std::string(61, 'b') + "tail",
       {a64, "tail"}},
      {"U+0000 in the first piece only", std::string("\0", 1) + std::string(63, 'a') + "tail", {"tail"}},
  };
  for (const auto& c : cases) EXPECT_EQ(text_pieces(c.text), c.pieces) << c.name;
}

}  // namespace
}  // namespace lumanor::controller
