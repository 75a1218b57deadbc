// Local UDP ports and endpoint texts of the netplay pages (see launcher_netports.h), probed with BSD sockets. The
// views call them on the UI thread; nothing here is shared.
#include "launcher_netports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Port 0 is refused because bind takes it as a request for any free port, so probing it would
// prove nothing.
bool port_in_range(int port) { return port >= 1 && port <= 65535; }

}  // namespace

extern "C" {

int launcher_udp_port_available(int port) {
  if (!port_in_range(port)) return 0;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(uint16_t(port));
  // No address reuse option is set, so the bind fails when another UDP socket already holds the
  // port.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return bound ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int tries) {
  if (tries <= 0) tries = 32;
  if (!port_in_range(start)) start = LAUNCHER_DEFAULT_PORT;
  // Comparing the distance from start avoids the overflow that start + tries could cause. From
  // 65530 with 32 tries, only 65530 to 65535 are probed.
  for (int port = start; port <= 65535 && port - start < tries; ++port)
    if (launcher_udp_port_available(port)) return port;
  return -1;
}

int launcher_udp_prepare_guest_bind(char* buffer, size_t size) {
  int port = -1;
  for (int p = LAUNCHER_GUEST_PORT_FIRST; p <= LAUNCHER_GUEST_PORT_LAST && port < 0; ++p)
    if (launcher_udp_port_available(p)) port = p;
  if (port < 0 || !buffer || size < 16) return -1;
  const int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
  // snprintf returns the length it wanted to write, so a value of size or more means the text was
  // cut.
  return n > 0 && size_t(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char* endpoint) {
  if (!endpoint || !*endpoint) return LAUNCHER_DEFAULT_PORT;
  const char* colon = std::strrchr(endpoint, ':');
  if (!colon || !colon[1]) return LAUNCHER_DEFAULT_PORT;
  // atoi stops at the first non-digit and gives 0 without digits, so "host:abc" falls back to the
  // default port.
  const int port = std::atoi(colon + 1);
  return port_in_range(port) ? port : LAUNCHER_DEFAULT_PORT;
}

int launcher_endpoint_set_port(char* buffer, size_t size, int port) {
  if (!buffer || size < 4 || !port_in_range(port)) return -1;
  char host[64];
  const char* colon = std::strrchr(buffer, ':');
  size_t len = colon ? size_t(colon - buffer) : std::strlen(buffer);
  if (len > sizeof host - 1) len = sizeof host - 1;
  std::memcpy(host, buffer, len);
  host[len] = '\0';
  const int n = std::snprintf(buffer, size, "%s:%d", host[0] ? host : "0.0.0.0", port);
  return n > 0 && size_t(n) < size ? 0 : -1;
}

}  // extern "C"
