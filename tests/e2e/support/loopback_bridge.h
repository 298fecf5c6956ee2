#pragma once
// Makes a loopback port of the test's own network namespace reachable at the same loopback
// address and port inside other namespaces, so that programs run there can use the local
// control plane under the base URL it printed (a plain-HTTP base must be on loopback).
//
// Each namespace gets a listener on 127.0.0.1:port; every connection accepted there is joined
// byte for byte to a new connection to 127.0.0.1:port here, made by this process. Traffic never
// leaves the machine and needs no interface or route in the namespaces beyond their loopback.
//
// Threads: one thread of its own runs every connection; add() is called from the owning thread.
// The destructor stops that thread and closes every connection.

#include <cstdint>
#include <memory>

#include "network_namespace.h"

namespace lumanor::e2e {

class LoopbackBridge {
 public:
  LoopbackBridge();
  ~LoopbackBridge();
  LoopbackBridge(const LoopbackBridge&) = delete;
  LoopbackBridge& operator=(const LoopbackBridge&) = delete;

  // Listens inside `space` on 127.0.0.1:port from now on. Throws when the port cannot be bound.
  void add(const NetworkNamespace& space, std::uint16_t port);

 private:
  struct Runner;
  std::unique_ptr<Runner> runner_;
};

}  // namespace lumanor::e2e
