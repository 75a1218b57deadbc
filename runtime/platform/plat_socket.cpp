// BSD sockets behind the platform layer: errno replaces WinSock error codes, SOCK_CLOEXEC and accept4 replace the
// handle-inheritance switch, poll replaces select, MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
#include "platform/plat_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// Wraps the socket calls of a small IPv4 server bound to the loopback address. A listener is
// created, given address reuse, bound and set listening in that order; accepted descriptors are
// then polled, read, written and closed. No state is kept here beyond the kernel's descriptor.
// Failing calls copy errno out at once, before another call can overwrite it, and leave *err
// untouched on success.
static inline void set_err(int* err) {
  if (err) *err = errno;
}

int plat_sock_stream(int* err) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) set_err(err);
  return fd;
}

bool plat_sock_reuse_addr(int fd, int* err) {
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0) return true;
  set_err(err);
  return false;
}

bool plat_sock_bind_loopback(int fd, int port, int* err) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  set_err(err);
  return false;
}

bool plat_sock_listen(int fd, int backlog, int* err) {
  if (::listen(fd, backlog) == 0) return true;
  set_err(err);
  return false;
}

bool plat_sock_set_nonblocking(int fd, bool on, int* err) {
  // The current flags are read first so that only O_NONBLOCK changes; if that read fails, nothing
  // is set and its errno is the one reported.
  int fl = ::fcntl(fd, F_GETFL, 0);
  if (fl >= 0 && ::fcntl(fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK)) == 0) return true;
  set_err(err);
  return false;
}

int plat_sock_local_port(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  // After a bind to port 0 this is how the port the system picked is learned.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
  return ntohs(a.sin_port);
}

int plat_sock_accept(int listen_fd, int* err) {
  int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) set_err(err);
  return fd;
}

bool plat_sock_err_retry(int err) { return err == EINTR || err == EAGAIN || err == EWOULDBLOCK; }

int plat_sock_wait_readable(int fd, int timeout_ms, int* err) {
  pollfd p{fd, POLLIN, 0};
  int rc = ::poll(&p, 1, timeout_ms);
  if (rc > 0) return 1;  // POLLHUP and POLLERR also end the wait: the next receive reports them
  if (rc == 0) return 0;
  // A signal ends the wait early as 0, so a caller can't take 0 as proof that the full time
  // passed.
  if (errno == EINTR) return 0;
  set_err(err);
  return -1;
}

long plat_sock_recv(int fd, void* buf, size_t len, int* err) {
  ssize_t n = ::recv(fd, buf, len, 0);
  if (n < 0) set_err(err);
  return static_cast<long>(n);
}

bool plat_sock_set_send_timeout(int fd, int timeout_ms) {
  timeval tv{};
  // For example, 1500 ms becomes 1 s and 500000 us; 0 gives a zero timeval, which means sends wait
  // without limit.
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

long plat_sock_send(int fd, const void* data, size_t len, int* err) {
  ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
  if (n < 0) set_err(err);
  return static_cast<long>(n);
}

void plat_sock_close_graceful(int fd, int drain_ms) {
  if (fd < 0) return;
  ::shutdown(fd, SHUT_WR);
  using clock = std::chrono::steady_clock;
  // Fixed once, so a peer that keeps sending can't prolong the drain.
  const auto deadline = clock::now() + std::chrono::milliseconds(drain_ms);
  char sink[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    // Also keeps a negative value from poll, which would wait forever.
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    // MSG_DONTWAIT keeps a blocking descriptor from stalling past the deadline if the reported
    // data is gone.
    ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;  // the peer has read our reply and closed, or the connection failed
  }
  ::close(fd);
}

void plat_sock_close(int fd) {
  if (fd >= 0) ::close(fd);
}
