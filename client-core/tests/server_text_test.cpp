/*
 * Checks printable_server_text, which makes server text fit to show. Control characters,
 * bidirectional controls and bytes that are not valid UTF-8 each become the replacement character
 * FFFD. The result is cut at 4096 bytes and gets an ellipsis. Each case gives the raw bytes and
 * the exact text expected back.
 */
#include "lumanor/client_core/server_text.h"

#include <gtest/gtest.h>

namespace lumanor::client_core {
namespace {

constexpr std::string_view FFFD = "\xEF\xBF\xBD";

// Tab is the only C0 control kept; CR, LF, NUL, ESC and BEL are replaced, as are DEL and the C1
// controls, while a non-breaking space and a valid four-byte character pass through.
TEST(ServerText, ReplacesControlsAndBrokenUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, tab\there", "plain text, tab\there"},
      {std::string("esc\x1B[2Jbel\x07"
                   "cr\rlf\nnul") +
           '\0' + "end",
       "esc" + std::string(FFFD) + "[2Jbel" + std::string(FFFD) + "cr" + std::string(FFFD) + "lf" + std::string(FFFD) +
           "nul" + std::string(FFFD) + "end"},
      {"del\x7F", "del" + std::string(FFFD)},
      {"c1 \xC2\x9B"
       "31m \xC2\x80 kept \xC2\xA0",
       "c1 " + std::string(FFFD) + "31m " + std::string(FFFD) + " kept \xC2\xA0"},
      {"bad \xFF utf8 \xF0\x9F\x98\x80", "bad " + std::string(FFFD) + " utf8 \xF0\x9F\x98\x80"},
      // Bidirectional controls reorder the rest of the line; their visible neighbours stay.
      {"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
       [] {
         std::string shown;
         // Twelve bidirectional controls go in and twelve replacements come out, one for each.
         for (int i = 0; i < 12; ++i) shown += FFFD;
         return shown;
       }()},
      {"reason=\u202Eevil\u2069 \u061B\u200D\u2065\u206A kept",
       "reason=" + std::string(FFFD) + "evil" + std::string(FFFD) + " \u061B\u200D\u2065\u206A kept"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(printable_server_text(bytes), shown) << bytes;
}

TEST(ServerText, CutsLongTextAtACharacterWithinTheLimit) {
  const std::string ellipsis = "\xE2\x80\xA6";
  EXPECT_EQ(printable_server_text(std::string(4096, 'a')), std::string(4096, 'a'));
  EXPECT_EQ(printable_server_text(std::string(4097, 'a')), std::string(4096, 'a') + ellipsis);
  // 64 << 20 is 67108864 bytes, yet the result is the same as for 4097: the cut does not depend on
  // how far the input runs past the limit.
  EXPECT_EQ(printable_server_text(std::string(64 << 20, 'a')), std::string(4096, 'a') + ellipsis);
  // A three-byte character that would straddle the limit is left out whole.
  EXPECT_EQ(printable_server_text(std::string(4095, 'a') + "\xE2\x82\xAC"), std::string(4095, 'a') + ellipsis);
  // Controls grow when replaced; the limit counts what is shown.
  EXPECT_EQ(printable_server_text(std::string(2000, '\x1B')), [] {
    std::string shown;
    for (int i = 0; i < 1365; ++i) shown += FFFD;
    return shown + "\xE2\x80\xA6";
  }());
}

}  // namespace
}  // namespace lumanor::client_core
