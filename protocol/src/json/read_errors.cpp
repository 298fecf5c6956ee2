#include "lumanor/protocol/json/read_errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lumanor::protocol {
namespace {

// The shortest text that reads back as the same double, in the layout the messages use:
// plain decimals up to 16 integer digits ("1.5", "100.0", "0.001"), exponent form beyond
// ("1e20", "1.5e-7").
std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  if (scientific.front() == '-') {
    out = "-";
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string digits(1, scientific[0]);
  if (scientific[1] == '.') digits += scientific.substr(2, e - 2);
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // where the decimal point goes, counted from the first digit
  if (point >= length && point <= 16) {
    out += digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, point) + "." + digits.substr(point);
  } else if (point > -5 && point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else {
    out += digits.substr(0, 1) + (length > 1 ? "." + digits.substr(1) : "") + "e" + std::to_string(point - 1);
  }
  return out;
}

// A string in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// A streaming reader notices a wrong scalar after reading it, but a wrong array or object when it
// sees the opening bracket, before consuming it.
JsonPosition found_at(const JsonValue& value) {
  if (value.kind != JsonKind::Array && value.kind != JsonKind::Object) return value.end;
  if (!value.begin.known()) return {};
  return {value.begin.line, value.begin.column - 1};
}

}  // namespace

std::string describe_found(const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case JsonKind::Unsigned:
      return "integer `" + std::to_string(value.unsigned_number) + "`";
    case JsonKind::Signed:
      return "integer `" + std::to_string(value.signed_number) + "`";
    case JsonKind::Float:
      return "floating point `" + format_float(value.float_number) + "`";
    case JsonKind::String:
      return "string " + quoted(value.string);
    case JsonKind::Array:
      return "sequence";
    case JsonKind::Object:
      return "map";
  }
  return {};
}

JsonError invalid_type(const JsonValue& found, std::string_view expected) {
  return JsonError("invalid type: " + describe_found(found) + ", expected " + std::string(expected), found_at(found));
}

JsonError invalid_value(const JsonValue& found, std::string_view expected) {
  return JsonError("invalid value: " + describe_found(found) + ", expected " + std::string(expected), found_at(found));
}

JsonError invalid_length(std::size_t length, std::string_view expected, const JsonValue& array) {
  return JsonError("invalid length " + std::to_string(length) + ", expected " + std::string(expected), array.end);
}

JsonError too_many_elements(const JsonValue& array, std::size_t wanted) {
  if (array.from_text()) return JsonError("trailing characters", array.elements[wanted].begin);
  return invalid_length(array.elements.size(), "fewer elements in array", array);
}

JsonError missing_field(std::string_view name, const JsonValue& object) {
  return JsonError("missing field `" + std::string(name) + "`", object.end);
}

JsonError duplicate_field(const JsonMember& repeated) {
  return JsonError("duplicate field `" + repeated.key + "`", repeated.key_end);
}

JsonError unknown_variant(const JsonValue& found, const std::vector<std::string>& names) {
  std::string message = "unknown variant `" + found.string + "`, ";
  if (names.empty()) {
    message += "there are no variants";
  } else if (names.size() == 1) {
    message += "expected `" + names[0] + "`";
  } else if (names.size() == 2) {
    message += "expected `" + names[0] + "` or `" + names[1] + "`";
  } else {
    message += "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      message += (i == 0 ? "`" : ", `") + names[i] + "`";
    }
  }
  return JsonError(std::move(message), found.end);
}

JsonError value_error(std::string message, const JsonValue& value) { return JsonError(std::move(message), value.end); }

}  // namespace lumanor::protocol
