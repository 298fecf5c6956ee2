#include "lumanor/protocol/json/json_parser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "lumanor/protocol/utf8.h"

namespace lumanor::protocol {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Whether a number that std::from_chars found out of range is too large (rather than too small):
// the decimal order of magnitude of its first significant digit, plus its exponent.
bool overflows(std::string_view number) {
  const std::size_t exponent_at = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, exponent_at);
  long long exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = number.substr(exponent_at + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const long long order =
      first < point ? static_cast<long long>(point - first - 1) : -static_cast<long long>(first - point);
  return order + exponent > 0;
}

// Positions follow a streaming reader: an error found after consuming a character points at that
// character (here()); an error about the character being looked at points at it (next()).
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<JsonValue, JsonError> document() {
    JsonValue value;
    if (!parse_value(value)) return std::unexpected(std::move(*error_));
    if (skip_whitespace()) return std::unexpected(JsonError("trailing characters", next()));
    return value;
  }

 private:
  JsonPosition here() const { return {line_, index_ - line_start_}; }
  JsonPosition next() const { return {line_, std::min(index_ + 1, text_.size()) - line_start_}; }
  bool fail(const char* message, JsonPosition where) {
    error_.emplace(message, where);
    return false;
  }
  bool fail_here(const char* message) { return fail(message, here()); }
  bool fail_next(const char* message) { return fail(message, next()); }
  bool at_end() const { return index_ >= text_.size(); }

  // Skips JSON whitespace; true when a character follows at index_.
  bool skip_whitespace() {
    while (!at_end()) {
      const char c = text_[index_];
      if (c == '\n') {
        ++index_;
        ++line_;
        line_start_ = index_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++index_;
      } else {
        return true;
      }
    }
    return false;
  }

  bool parse_value(JsonValue& out) {
    if (!skip_whitespace()) return fail_next("EOF while parsing a value");
    if (++values_ > json_value_limit) return fail_next("too many values");
    out.begin = next();
    bool ok = false;
    switch (text_[index_]) {
      case 'n':
        ok = parse_literal("null");
        break;
      case 't':
        ok = parse_literal("true");
        out.kind = JsonKind::Boolean;
        out.boolean = true;
        break;
      case 'f':
        ok = parse_literal("false");
        out.kind = JsonKind::Boolean;
        break;
      case '"':
        ++index_;
        out.kind = JsonKind::String;
        ok = parse_string(out.string);
        break;
      case '[':
        ok = parse_array(out);
        break;
      case '{':
        ok = parse_object(out);
        break;
      default:
        if (text_[index_] != '-' && !is_digit(text_[index_])) return fail_next("expected value");
        ok = parse_number(out);
    }
    out.end = here();
    return ok;
  }

  bool parse_literal(std::string_view word) {
    ++index_;  // the first letter chose the literal
    for (char expected : word.substr(1)) {
      if (at_end()) return fail_here("EOF while parsing a value");
      if (text_[index_++] != expected) return fail_here("expected ident");
    }
    return true;
  }

  bool enter() {
    if (++depth_ > json_depth_limit) return fail_next("recursion limit exceeded");
    ++index_;
    return true;
  }

  bool leave() {
    ++index_;
    --depth_;
    return true;
  }

  bool parse_array(JsonValue& out) {
    out.kind = JsonKind::Array;
    if (!enter()) return false;
    if (!skip_whitespace()) return fail_next("EOF while parsing a list");
    if (text_[index_] == ']') return leave();
    for (;;) {
      if (!parse_value(out.elements.emplace_back())) return false;
      if (!skip_whitespace()) return fail_next("EOF while parsing a list");
      if (text_[index_] == ']') return leave();
      if (text_[index_] != ',') return fail_next("expected `,` or `]`");
      ++index_;
      if (!skip_whitespace()) return fail_next("EOF while parsing a value");
      if (text_[index_] == ']') return fail_next("trailing comma");
    }
  }

  bool parse_object(JsonValue& out) {
    out.kind = JsonKind::Object;
    if (!enter()) return false;
    if (!skip_whitespace()) return fail_next("EOF while parsing an object");
    if (text_[index_] == '}') return leave();
    for (;;) {
      if (text_[index_] != '"') return fail_next("key must be a string");
      ++index_;
      JsonMember& member = out.members.emplace_back();
      if (!parse_string(member.key)) return false;
      member.key_end = here();
      if (!skip_whitespace()) return fail_next("EOF while parsing an object");
      if (text_[index_] != ':') return fail_next("expected `:`");
      ++index_;
      if (!parse_value(member.value)) return false;
      if (!skip_whitespace()) return fail_next("EOF while parsing an object");
      if (text_[index_] == '}') return leave();
      if (text_[index_] != ',') return fail_next("expected `,` or `}`");
      ++index_;
      if (!skip_whitespace()) return fail_next("EOF while parsing a value");
      if (text_[index_] == '}') return fail_next("trailing comma");
    }
  }

  // Consumes the one or more digits of a fraction or an exponent.
  bool parse_digits() {
    if (at_end()) return fail_next("EOF while parsing a value");
    if (!is_digit(text_[index_])) return fail_next("invalid number");
    while (!at_end() && is_digit(text_[index_])) ++index_;
    return true;
  }

  bool parse_number(JsonValue& out) {
    const std::size_t start = index_;
    const bool negative = text_[index_] == '-';
    if (negative) ++index_;
    const std::size_t digits_start = index_;
    if (!at_end() && text_[index_] == '0') {
      ++index_;
      if (!at_end() && is_digit(text_[index_])) return fail_next("invalid number");
    } else if (!at_end() && is_digit(text_[index_])) {
      while (!at_end() && is_digit(text_[index_])) ++index_;
    } else {
      index_ = std::min(index_ + 1, text_.size());
      return fail_here("invalid number");
    }
    bool integral = true;
    if (!at_end() && text_[index_] == '.') {
      ++index_;
      integral = false;
      if (!parse_digits()) return false;
    }
    if (!at_end() && (text_[index_] == 'e' || text_[index_] == 'E')) {
      ++index_;
      integral = false;
      if (!at_end() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
      if (!parse_digits()) return false;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + index_;
    if (integral) {
      std::uint64_t magnitude = 0;
      if (std::from_chars(text_.data() + digits_start, last, magnitude).ec == std::errc()) {
        constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
        if (!negative) {
          out.kind = JsonKind::Unsigned;
          out.unsigned_number = magnitude;
          return true;
        }
        // -0 stays a float, as it cannot be told apart from 0 as an integer.
        if (magnitude != 0 && magnitude <= most_negative) {
          out.kind = JsonKind::Signed;
          out.signed_number = magnitude == most_negative ? std::numeric_limits<std::int64_t>::min()
                                                         : -static_cast<std::int64_t>(magnitude);
          return true;
        }
      }
    }
    out.kind = JsonKind::Float;
    if (std::from_chars(first, last, out.float_number).ec == std::errc()) return true;
    if (overflows(std::string_view(first, last))) return fail_here("number out of range");
    out.float_number = negative ? -0.0 : 0.0;
    return true;
  }

  // Reads the rest of a string whose opening quote is consumed, up to and including the closing
  // one.
  bool parse_string(std::string& out) {
    std::size_t run = index_;
    for (;;) {
      if (at_end()) return fail_here("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\') {
        out.append(text_.data() + run, index_ - run);
        ++index_;
        if (c == '"') return true;
        if (!parse_escape(out)) return false;
        run = index_;
      } else if (c < 0x20) {
        ++index_;
        // A raw line feed ends the line the place is counted on.
        const JsonPosition where = c == '\n' ? JsonPosition{line_ + 1, 0} : here();
        return fail("control character (\\u0000-\\u001F) found while parsing a string", where);
      } else if (c < 0x80) {
        ++index_;
      } else if (const auto sequence = first_utf8_sequence(text_.substr(index_)); sequence.well_formed) {
        index_ += sequence.length;
      } else {
        ++index_;
        return fail_here("invalid unicode code point");
      }
    }
  }

  bool parse_escape(std::string& out) {
    if (at_end()) return fail_here("EOF while parsing a string");
    const char c = text_[index_++];
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return parse_unicode_escape(out);
      default:
        return fail_here("invalid escape");
    }
  }

  std::optional<std::uint32_t> parse_hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) {
        fail_here("EOF while parsing a string");
        return std::nullopt;
      }
      const int digit = hex_value(text_[index_++]);
      if (digit < 0) {
        fail_here("invalid escape");
        return std::nullopt;
      }
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
  }

  bool parse_unicode_escape(std::string& out) {
    const auto unit = parse_hex4();
    if (!unit) return false;
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (*unit < 0xD800 || *unit > 0xDBFF) {
      append_utf8(out, *unit);
      return true;
    }
    if (text_.substr(index_, 2) != "\\u") {
      index_ = std::min(index_ + 1, text_.size());
      return fail_here("unexpected end of hex escape");
    }
    index_ += 2;
    const auto trailing = parse_hex4();
    if (!trailing) return false;
    if (*trailing < 0xDC00 || *trailing > 0xDFFF) {
      return fail_here("lone leading surrogate in hex escape");
    }
    append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*trailing - 0xDC00));
    return true;
  }

  std::string_view text_;
  std::size_t index_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
  std::optional<JsonError> error_;
};

}  // namespace

std::expected<JsonValue, JsonError> parse_json_text(std::string_view text) { return Parser(text).document(); }

}  // namespace lumanor::protocol
