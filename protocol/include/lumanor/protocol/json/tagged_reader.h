#pragma once
// Reader of an internally tagged enum, such as an input event: either a JSON object whose tag
// member (e.g. "kind") names the variant, anywhere among the members, the other members being the
// variant's fields; or a JSON array whose first element is the tag, followed by the variant's
// fields in order. The variant's fields are read by its RecordReader (all its rules apply; the tag
// member is an unknown key to it, so a variant must not have a field named like the tag).
//
// Messages: "missing field `kind`", "duplicate field `kind`" (from text), "unknown variant `x`,
// expected one of `a`, `b`, `c`", "invalid type: <found>, expected variant identifier" for a tag
// that is not a string, "invalid type: <found>, expected internally tagged enum X" for a value
// that is neither object nor array, and "invalid length 0, ..." for an empty array. Name each
// variant's RecordReader "variant X::Name" so its messages read "struct variant X::Name".
// Immutable once built; share one among threads.

#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/json_value.h"
#include "lumanor/protocol/json/read_errors.h"
#include "lumanor/protocol/json/record_reader.h"

namespace lumanor::protocol {

template <class Result>
class TaggedReader {
 public:
  struct Variant {
    std::string name;
    // Reads the variant's fields from the object, or from the array's elements after the tag.
    std::function<std::expected<Result, JsonError>(JsonValue&)> read;
  };

  TaggedReader(const std::string& enum_name, std::string tag, std::vector<Variant> variants)
      : expecting_("internally tagged enum " + enum_name), tag_(std::move(tag)), variants_(std::move(variants)) {
    for (const Variant& variant : variants_) names_.push_back(variant.name);
  }

  std::expected<Result, JsonError> operator()(JsonValue& value) const {
    const JsonValue* tag = nullptr;
    if (value.kind == JsonKind::Object) {
      for (const JsonMember& member : value.members) {
        if (member.key != tag_) continue;
        if (tag) return std::unexpected(duplicate_field(member));
        tag = &member.value;
      }
      if (!tag) return std::unexpected(missing_field(tag_, value));
    } else if (value.kind == JsonKind::Array) {
      if (value.elements.empty()) return std::unexpected(invalid_length(0, expecting_, value));
      tag = &value.elements.front();
    } else {
      return std::unexpected(invalid_type(value, expecting_));
    }
    if (tag->kind != JsonKind::String) {
      return std::unexpected(invalid_type(*tag, "variant identifier"));
    }
    for (const Variant& variant : variants_) {
      if (variant.name == tag->string) return variant.read(value);
    }
    return std::unexpected(unknown_variant(*tag, names_));
  }

 private:
  std::string expecting_;
  std::string tag_;
  std::vector<Variant> variants_;
  std::vector<std::string> names_;
};

// One variant named `name` whose fields `fields` reads; its record converts to Result (e.g. one
// alternative of a std::variant).
template <class Result, class Record>
typename TaggedReader<Result>::Variant tagged_variant(std::string name, RecordReader<Record> fields) {
  return {std::move(name), [fields = std::move(fields)](JsonValue& value) -> std::expected<Result, JsonError> {
            auto record = value.kind == JsonKind::Object ? fields.read_object(value) : fields.read_elements(value, 1);
            if (!record) return std::unexpected(std::move(record.error()));
            return Result(std::move(*record));
          }};
}

}  // namespace lumanor::protocol
