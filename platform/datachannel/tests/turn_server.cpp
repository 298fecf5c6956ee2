/*
 * Runs a private coturn child process for one test: the constructor picks a free loopback port,
 * makes a random hex credential and a temporary directory for the server's database, pid file and
 * log, spawns turnserver with its output discarded, and then waits until the port answers STUN.
 * `freeze` pauses the child in place, and the destructor terminates it, reaps it and removes the
 * directory.
 */
#include "turn_server.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <openssl/rand.h>

#include "lumanor/test_support/spawn.h"
#include "lumanor/test_support/wait_until.h"

namespace lumanor::datachannel::test_support {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port that is free for UDP and TCP right now; the server binds it moments later.
std::uint16_t free_port() {
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back before
  // the probe is closed.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  close(probe);
  return ntohs(address.sin_port);
}

// Sends STUN binding requests (RFC 5389 section 6) until one is answered.
bool answers_stun(std::uint16_t port) {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in server = loopback(port);
  unsigned char request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42};
  RAND_bytes(request + 8, 12);
  // The zero interval means attempts follow one another directly: each resends the request and
  // waits up to 100 ms, so any datagram coming back counts as an answer, and the server gets until
  // HANG_LIMIT.
  const bool answered = lumanor::test_support::wait_until(
      [&] {
        sendto(sock, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        pollfd wait{sock, POLLIN, 0};
        return poll(&wait, 1, 100) == 1;
      },
      lumanor::test_support::HANG_LIMIT, std::chrono::milliseconds::zero());
  close(sock);
  return answered;
}

}  // namespace

TurnServer::TurnServer() : port_(free_port()) {
  unsigned char secret[12];
  RAND_bytes(secret, sizeof secret);
  // The low four bits of each random byte pick one hex digit, so twelve bytes give a
  // twelve-character credential; a byte 0x3c, for example, gives 'c'.
  for (const unsigned char byte : secret) credential_ += "0123456789abcdef"[byte & 0xf];
  char pattern[] = "/tmp/lumanor-coturn-XXXXXX";
  // mkdtemp writes the created directory's name over the XXXXXX in `pattern` itself.
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;

  const std::vector<std::string> argv = {
      "/usr/bin/turnserver", "-n", "--listening-ip=127.0.0.1", "--listening-port=" + std::to_string(port_),
      // Without these two, coturn refuses to relay between peers on the loopback address.
      "--relay-ip=127.0.0.1", "--allow-loopback-peers", "--lt-cred-mech", "--user=" + username_ + ":" + credential_,
      "--realm=lumanor.test", "--no-tls", "--no-dtls", "--no-cli", "--no-tcp-relay", "--relay-threads=1",
      "--min-port=40000", "--max-port=60000", "--db=" + (directory_ / "turndb").string(),
      "--pidfile=" + (directory_ / "pid").string(), "--log-file=" + (directory_ / "log").string(), "--simple-log"};
  try {
    pid_ = lumanor::test_support::spawn_process(argv, {.output = lumanor::test_support::ChildStream::null,
                                                       .error = lumanor::test_support::ChildStream::null})
               .pid;
  } catch (...) {
    // The constructor has not finished, so the destructor will not run and the directory has to be
    // removed here.
    std::filesystem::remove_all(directory_);
    throw;
  }
  if (!answers_stun(port_)) {
    this->~TurnServer();
    throw std::runtime_error("turnserver did not answer on port " + std::to_string(port_));
  }
}

// SIGSTOP cannot be caught, and the paused process keeps its sockets open, so requests to the port
// are still accepted but never answered.
void TurnServer::freeze() { kill(pid_, SIGSTOP); }

TurnServer::~TurnServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);  // a frozen server only sees the SIGTERM once it runs again
    // Reaping the child leaves no zombie behind, and resetting pid_ makes a later run skip the
    // signals.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace lumanor::datachannel::test_support
