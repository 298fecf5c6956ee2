#pragma once
// Runs one coroutine to its end on a fresh io_context and gives its result or rethrows its
// failure, so tests read like the synchronous script they are.

#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core::testing {

template <class T>
T run_awaitable(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  auto result = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return result.get();
}

// The message of the Error the coroutine ends with, or "succeeded".
template <class T>
std::string awaited_failure(boost::asio::awaitable<T> task) {
  try {
    run_awaitable(std::move(task));
  } catch (const Error& error) {
    return one_line(error);
  }
  return "succeeded";
}

}  // namespace lumanor::client_core::testing
