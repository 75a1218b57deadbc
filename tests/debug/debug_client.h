// A loopback client for the debug server tests: one connection per request, as outside tools use it, and the
// server of the test program itself, started once on a free port with a thread that polls for requests in place
// of the guest's main loop.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "core/psx_memory.h"
#include "cpu_state.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "support/guest_machine.h"

// A port nobody listens on right now, for a server started next. Drawn below the system's range for outgoing
// connections: a port the system hands out (bound to port 0) goes back to that range when probed, and the
// connections the other tests open every few milliseconds can take it before the child binds it.
inline int debug_free_port() {
  int low = 32768;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d", &low) != 1) low = 32768;
    std::fclose(f);
  }
  const int first = 10000, last = std::max(first + 1000, low) - 1;
  std::mt19937 pick(std::random_device{}());
  for (int tries = 0; tries < 200; ++tries) {
    const int port = std::uniform_int_distribution<int>(first, last)(pick);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

inline int debug_connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the server sends until it closes the connection, or until `timeout_ms` pass. *closed says which.
inline std::string debug_read_all(int fd, int timeout_ms, bool* closed = nullptr) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (closed) *closed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(buf, size_t(n));
  }
  return out;
}

// Sends `bytes` on a new connection (then ends our side when `shut_write`), and returns the whole reply.
inline std::string debug_send(int port, const std::string& bytes, bool shut_write = true, int timeout_ms = 10000,
                              bool* closed = nullptr) {
  int fd = debug_connect(port);
  if (fd < 0) return "<no connection>";
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  if (shut_write) ::shutdown(fd, SHUT_WR);
  std::string r = debug_read_all(fd, timeout_ms, closed);
  ::close(fd);
  return r;
}

// The server of this test program: the guest machine booted, a CPU state handed over, and a "main thread" that
// polls every 100 us while `pumping` is set. Started on first use, stopped when the program ends.
struct DebugTestServer {
  int port = 0;
  CPUState cpu{};
  std::atomic<bool> pumping{true};
  std::atomic<bool> running{true};
  std::atomic<uint64_t> polls{0};
  std::thread pump;

  DebugTestServer() {
    tovrik_boot_guest_machine();
    psx_cpu_state_init(&cpu);
    debug_server_set_cpu(&cpu);
    port = debug_free_port();
    debug_server_init(port);
    pump = std::thread([this] {
      while (running.load()) {
        if (pumping.load()) {
          debug_server_poll();
          polls.fetch_add(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }
  ~DebugTestServer() {
    running.store(false);
    pump.join();
    debug_server_shutdown();
  }
  std::string request(const std::string& line) { return debug_send(port, line + "\n"); }
  // Waits until the pump has polled a few more times (so a stopped pump is really stopped, or a restarted one runs).
  void settle() {
    uint64_t p = polls.load();
    for (int i = 0; i < 2000 && polls.load() < p + 3 && pumping.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

inline DebugTestServer& debug_test_server() {
  static DebugTestServer s;
  return s;
}
