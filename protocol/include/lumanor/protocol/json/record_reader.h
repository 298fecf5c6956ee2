#pragma once
// Declarative readers of records: a struct described by its name and its fields in declaration
// order, read from a JSON object or array by the rules every wire record of the system follows.
//
//   Object form: members in any order; unknown keys skipped whatever their value; a field named
//   twice is "duplicate field `x`"; a missing required field "missing field `x`"; JSON null never
//   stands for a missing field (it is a type error unless the field's reader accepts null).
//   Array form: the field values in declaration order. Too few elements are "invalid length N,
//   expected struct X with K elements" unless only defaulted fields are left out (std::optional
//   fields are not left out here: they take null); too many are "trailing characters" from text
//   and "invalid length N, expected fewer elements in array" from a DOM.
//   Any other kind: "invalid type: <found>, expected struct X".
//
// A field is required, or "may be absent" when its reader gives a std::optional (absent leaves the
// member empty), or defaulted (absent takes make_default()). Record must be default-constructible.
// A RecordReader is immutable once built: share one (e.g. a function-local static) among threads.
// Nested records: pass a RecordReader as a field's reader; lists of them: list_of(reader).

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumanor/protocol/json/default_reader.h"
#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/json_value.h"
#include "lumanor/protocol/json/read_errors.h"
#include "lumanor/protocol/json/reader_combinators.h"
#include "lumanor/protocol/json/value_readers.h"

namespace lumanor::protocol {

template <class T>
inline constexpr bool is_std_optional = false;
template <class T>
inline constexpr bool is_std_optional<std::optional<T>> = true;

template <class Record>
struct RecordField {
  enum class WhenAbsent { Fail, LeaveEmpty, UseDefault };

  std::string name;
  WhenAbsent when_absent = WhenAbsent::Fail;
  // Reads the field's value into the record; the error, if any.
  std::function<std::optional<JsonError>(JsonValue&, Record&)> read;
  // Sets the default; only for UseDefault.
  std::function<void(Record&)> fill_default;
};

// A field stored through a setter: setter(record, value) for each value `reader` gives.
template <class Record, class Reader, class Setter>
RecordField<Record> setter_field(std::string name, Reader reader, Setter setter) {
  using Value = read_result_t<Reader>;
  using WhenAbsent = typename RecordField<Record>::WhenAbsent;
  return {std::move(name),
          is_std_optional<Value> ? WhenAbsent::LeaveEmpty : WhenAbsent::Fail,
          [reader, setter](JsonValue& value, Record& record) -> std::optional<JsonError> {
            auto read = reader(value);
            if (!read) return std::move(read.error());
            setter(record, std::move(*read));
            return std::nullopt;
          },
          {}};
}

// A field stored in a data member, read by DefaultReader<Member> unless a reader is given.
template <class Record, class Member, class Reader = DefaultReader<Member>>
RecordField<Record> record_field(std::string name, Member Record::*member, Reader reader = {}) {
  return setter_field<Record>(std::move(name), std::move(reader), [member](Record& record, auto&& value) {
    record.*member = std::forward<decltype(value)>(value);
  });
}

// A data member that takes make_default() when its key (or its array element) is absent.
template <class Record, class Member, class MakeDefault, class Reader = DefaultReader<Member>>
RecordField<Record> defaulted_field(std::string name, Member Record::*member, MakeDefault make_default,
                                    Reader reader = {}) {
  RecordField<Record> field = record_field(std::move(name), member, std::move(reader));
  field.when_absent = RecordField<Record>::WhenAbsent::UseDefault;
  field.fill_default = [member, make_default](Record& record) { record.*member = make_default(); };
  return field;
}

template <class Record>
class RecordReader {
 public:
  using Field = RecordField<Record>;

  // `name` is the record's name in messages ("PendingSession" gives "struct PendingSession").
  RecordReader(const std::string& name, std::vector<Field> fields)
      : expecting_("struct " + name), fields_(std::move(fields)) {}

  std::expected<Record, JsonError> operator()(JsonValue& value) const {
    if (value.kind == JsonKind::Object) return read_object(value);
    if (value.kind == JsonKind::Array) return read_elements(value, 0);
    return std::unexpected(invalid_type(value, expecting_));
  }

  // The object form; members whose keys name no field are skipped.
  std::expected<Record, JsonError> read_object(JsonValue& object) const {
    Record record{};
    std::vector<bool> seen(fields_.size());
    for (JsonMember& member : object.members) {
      std::size_t index = 0;
      while (index < fields_.size() && fields_[index].name != member.key) ++index;
      if (index == fields_.size()) continue;
      if (seen[index]) return std::unexpected(duplicate_field(member));
      seen[index] = true;
      if (auto error = fields_[index].read(member.value, record)) return std::unexpected(*error);
    }
    for (std::size_t index = 0; index < fields_.size(); ++index) {
      const Field& field = fields_[index];
      if (seen[index] || field.when_absent == Field::WhenAbsent::LeaveEmpty) continue;
      if (field.when_absent == Field::WhenAbsent::Fail) {
        return std::unexpected(missing_field(field.name, object));
      }
      field.fill_default(record);
    }
    return record;
  }

  // The array form, taking the fields from the elements at `first` onwards (an internally
  // tagged enum keeps its tag in element 0).
  std::expected<Record, JsonError> read_elements(JsonValue& array, std::size_t first) const {
    Record record{};
    const std::size_t given = array.elements.size() > first ? array.elements.size() - first : 0;
    for (std::size_t index = 0; index < fields_.size(); ++index) {
      if (index < given) {
        if (auto error = fields_[index].read(array.elements[first + index], record)) {
          return std::unexpected(*error);
        }
      } else if (fields_[index].when_absent == Field::WhenAbsent::UseDefault) {
        fields_[index].fill_default(record);
      } else {
        return std::unexpected(invalid_length(given, expecting_with_length(), array));
      }
    }
    if (given > fields_.size()) {
      return std::unexpected(too_many_elements(array, first + fields_.size()));
    }
    return record;
  }

  // What messages say this reader expects: "struct PendingSession".
  const std::string& expecting() const { return expecting_; }

 private:
  std::string expecting_with_length() const {
    return expecting_ + " with " + std::to_string(fields_.size()) + " elements";
  }

  std::string expecting_;
  std::vector<Field> fields_;
};

}  // namespace lumanor::protocol
