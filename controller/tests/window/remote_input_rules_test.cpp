/*
 * Checks the pure helpers behind input capture: mapping a point on the image onto 0 to 65535 per
 * axis, testing whether a point is on the image, turning wheel notches into 120-unit deltas, and
 * cutting text into pieces of at most 64 scalar values. Only WheelUnits keeps state, and each case
 * starts a fresh one.
 */
#include "window/remote_input_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumanor::controller {
namespace {

// The image is 200 by 100, so the middle gives 32767.5 and a quarter 16383.75, both truncated;
// points beyond an edge are held to 0 or 65535.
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

  // An image with no width or no height gives 0 on that axis, wherever the pointer is.
  EXPECT_EQ(remote_position({10, 10, 10, 20}, 10, 20), (RemotePosition{0, 65535}));
  EXPECT_EQ(remote_position({10, 10, 20, 10}, 20, 10), (RemotePosition{65535, 0}));
  // With no extent on either axis, even a point far outside gives 0, 0.
  EXPECT_EQ(remote_position({10, 10, 10, 10}, 400, 5), (RemotePosition{0, 0}));
}

TEST(RemotePosition, OnImageIncludesTheEdges) {
  const ImageRect image{100, 50, 300, 150};
  EXPECT_TRUE(on_image(image, 100, 50));
  EXPECT_TRUE(on_image(image, 300, 150));
  EXPECT_FALSE(on_image(image, 99.9f, 100));
  EXPECT_FALSE(on_image(image, 200, 150.1f));
}

// Notches become 120 units with the x sign flipped, and each turn adds to a remainder rounded to
// whole units: 0.003 notch is 0.36 units, so the second turn reaches 0.72 and sends 1, leaving
// -0.28, and three more turns reach 0.80 and send another.
TEST(WheelUnits, ANotchIs120UnitsUpAndRightPositiveAndFractionsAddUp) {
  struct Turn {
    float dx, dy;  // as the window reports them: notches, x positive to the left, y up
    std::optional<WheelDeltas> sent;
  };
  // A clamped turn drops its excess instead of carrying it, and a NaN turn sends nothing without
  // disturbing later turns.
  const struct {
    const char* name;
    std::vector<Turn> turns;
  } cases[] = {
      {"one notch up, then down", {{0, 1, WheelDeltas{0, 120}}, {0, -1, WheelDeltas{0, -120}}}},
      {"one notch right, then left", {{-1, 0, WheelDeltas{120, 0}}, {1, 0, WheelDeltas{-120, 0}}}},
      {"no movement: no event", {{0, 0, std::nullopt}}},
      {"tenths of a notch add up to one", std::vector<Turn>(10, {0, 0.1f, WheelDeltas{0, 12}})},
      {"a float a hair short of whole units still sends them", {{0.7f, -0.7f, WheelDeltas{-84, -84}}}},
      {"turns too fine for a unit wait until they make one",
       {{0, 0.003f, std::nullopt},
        {0, 0.003f, WheelDeltas{0, 1}},
        {0, 0.003f, std::nullopt},
        {0, 0.003f, std::nullopt},
        {0, 0.003f, WheelDeltas{0, 1}}}},
      {"large turns are held to the range, their excess dropped",
       {{-10000, 10000, WheelDeltas{32767, 32767}}, {0, 0.001f, std::nullopt}}},
      {"no number: nothing", {{std::nanf(""), 0, std::nullopt}, {0, 1, WheelDeltas{0, 120}}}},
  };
  for (const auto& c : cases) {
    WheelUnits wheel;
    for (const auto& turn : c.turns) EXPECT_EQ(wheel.turn(turn.dx, turn.dy), turn.sent) << c.name;
  }
}

// Pieces are cut in order; one containing U+0000 is dropped whole while the others still go out,
// and empty text gives no pieces.
TEST(TextPieces, CutIntoPiecesOf64ScalarValues) {
  const std::string a64(64, 'a'), b64(64, 'b');
  // "é" is two bytes and "😀" four, but each is one scalar value.
  std::string accented;
  // 64 two-byte characters: 128 bytes, yet exactly one full piece.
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
      {"a piece with U+0000 is dropped, the others sent",
       a64 + std::string("x\0y", 3) + std::string(61, 'b') + "tail",
       {a64, "tail"}},
      {"U+0000 in the first piece only", std::string("\0", 1) + std::string(63, 'a') + "tail", {"tail"}},
  };
  for (const auto& c : cases) EXPECT_EQ(text_pieces(c.text), c.pieces) << c.name;
}

}  // namespace
}  // namespace lumanor::controller
