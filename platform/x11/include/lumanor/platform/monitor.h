#pragma once
// One monitor of the local X screen as the capture facility reports it. A plain value, made
// when the monitors are listed; the caller owns it and may hand it to any thread.
//
// The id is always known. Every other attribute was read by itself and holds either its value
// or the error its read gave, so one unreadable attribute does not cost the others.

#include <cstdint>
#include <expected>
#include <utility>

#include "lumanor/protocol/error.h"

namespace lumanor::platform {

// The value of one attribute, or the error of its failed read.
template <class T>
class MonitorAttribute {
 public:
  MonitorAttribute(T value) : reading_(value) {}  // NOLINT: a read value converts implicitly
  MonitorAttribute(Error error) : reading_(std::unexpected(std::move(error))) {}  // NOLINT

  bool readable() const { return reading_.has_value(); }
  // The value; throws the read's Error when it failed.
  T get() const {
    if (!reading_) throw reading_.error();
    return *reading_;
  }
  T value_or(T fallback) const { return reading_.value_or(fallback); }

 private:
  std::expected<T, Error> reading_;
};

struct Monitor {
  std::uint32_t id = 0;  // stable while the monitor exists: its RandR monitor name atom
  MonitorAttribute<bool> primary = false;
  MonitorAttribute<std::int32_t> x = 0;  // top-left corner on the X screen
  MonitorAttribute<std::int32_t> y = 0;
  MonitorAttribute<std::uint32_t> width = 0u;  // pixel size of the current mode
  MonitorAttribute<std::uint32_t> height = 0u;
};

}  // namespace lumanor::platform
