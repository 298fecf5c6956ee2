#pragma once
// The message of the Error a reader throws, or "read" when it reads.

#include <string>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core::testing {

template <class Read>
std::string failure_of(Read&& read) {
  try {
    read();
  } catch (const Error& error) {
    return error.message();
  }
  return "read";
}

}  // namespace lumanor::client_core::testing
