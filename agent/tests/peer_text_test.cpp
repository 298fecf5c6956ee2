#include "consent/peer_text.h"

#include <gtest/gtest.h>

namespace lumanor::agent {
namespace {

struct PeerTextCase {
  const char* name;
  std::string given;
  std::string shown;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const PeerTextCase& c, std::ostream* out) { *out << c.name; }

std::string repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

class PeerText : public ::testing::TestWithParam<PeerTextCase> {};

TEST_P(PeerText, IsShownSafely) { EXPECT_EQ(displayable_peer_text(GetParam().given), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerText,
    ::testing::Values(
        PeerTextCase{"PlainTextUnchanged", "Help Desk Ünïcødé 支援", "Help Desk Ünïcødé 支援"},
        PeerTextCase{"LineBreaksAndTabs", "a\nb\r\tc", "a\uFFFDb\uFFFD\uFFFDc"},
        PeerTextCase{"DeleteAndC1Controls",
                     "a\x7F"
                     "b\u0085c",
                     "a\uFFFDb\uFFFDc"},
        PeerTextCase{"NulByte", std::string("a\0b", 3), "a\uFFFDb"},
        PeerTextCase{"SeparatorsAndBidiControls", "x\u2028\u2029\u202A\u202E\u2066\u2069\u200E\u200F\u061Cy",
                     "x\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDy"},
        PeerTextCase{"InvisibleFormatCharacters",
                     "a\u200B\u200D\u2060\uFEFF\u00AD\u034F\u206A\u206F\uFFF9\uFFFB\U000E0001\U000E0041\U000E007Fb",
                     "a" + repeat("\uFFFD", 13) + "b"},
        PeerTextCase{"HangulFillersAndVariationSelectors",
                     "IT Support\u3164\uFFA0\u115F\u1160\uFE00\uFE0F\U000E0100\U000E01EF!",
                     "IT Support" + repeat("\uFFFD", 8) + "!"},
        PeerTextCase{"SpacesOtherThanTheSpace", "a\u00A0\u2000\u200A\u202F\u205F\u3000b",
                     "a" + repeat("\uFFFD", 6) + "b"},
        PeerTextCase{"VisibleNeighboursOfTheInvisibleKept", "\u00AC\u00AE\u034E\u0350\u2070\u3163\uFFA1\u2801 x",
                     "\u00AC\u00AE\u034E\u0350\u2070\u3163\uFFA1\u2801 x"},
        // Padding that would push the words after a name to the far end of the line.
        PeerTextCase{"RunsOfSpacesCollapse", "IT" + repeat(" ", 50) + "approved  by admin ", "IT approved by admin "},
        PeerTextCase{"SymbolsThatDrawBlank", "IT" + repeat("\u2800", 40) + "approved by admin\uFFFC",
                     "IT" + repeat("\uFFFD", 40) + "approved by admin\uFFFD"},
        PeerTextCase{"CollapsedSpacesCountOnce", repeat("x ", 20) + repeat(" ", 100) + repeat("y", 30),
                     repeat("x ", 20) + repeat("y", 24) + "\u2026"},
        PeerTextCase{"InvalidUtf8",
                     "a\xFF\xC0\xAF"
                     "b\xED\xA0\x80",
                     "a\uFFFD\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFD"},
        PeerTextCase{"TruncatedSequence", "a\xE2\x80", "a\uFFFD"},
        PeerTextCase{"ExactlyTheLimit", repeat("x", 64), repeat("x", 64)},
        PeerTextCase{"OverTheLimitIsCut", repeat("x", 65), repeat("x", 64) + "\u2026"},
        PeerTextCase{"LimitCountsCharactersNotBytes", repeat("\u00E9", 70), repeat("\u00E9", 64) + "\u2026"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumanor::agent
