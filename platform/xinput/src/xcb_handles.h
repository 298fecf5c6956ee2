#pragma once
// Owners for what XCB hands out: replies and errors (malloc'd, freed with free) and connections.

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace lumanor::platform::x11 {

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};

template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

}  // namespace lumanor::platform::x11
