// Loopback TCP for the debug server: a listener on 127.0.0.1 only, accepted connections, bounded waits and sends,
// and a close that loses no reply. Descriptors are never inherited by programs we start (close-on-exec), and a
// peer that went away never raises SIGPIPE. Any thread; one descriptor is used by one thread at a time.
// Failures return false or -1 with the errno value in *err (when err is given).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int PLAT_SOCKET_INVALID = -1;

// An IPv4 stream socket, close-on-exec from its creation. -1 on failure.
int plat_sock_stream(int* err);
// Lets a restart bind while closed connections of the last run linger in TIME_WAIT; a port that still has a
// listener keeps refusing a second bind (the address is never shared with SO_REUSEPORT).
bool plat_sock_reuse_addr(int fd, int* err);
// Binds to 127.0.0.1 and `port` (0: the system picks one).
bool plat_sock_bind_loopback(int fd, int port, int* err);
bool plat_sock_listen(int fd, int backlog, int* err);
bool plat_sock_set_nonblocking(int fd, bool on, int* err);
// The port a bound socket holds; -1 when unknown.
int plat_sock_local_port(int fd);

// Accepts one connection, close-on-exec and in blocking mode. -1 with *err when none is waiting (EAGAIN) or on
// failure; plat_sock_err_retry tells the two apart.
int plat_sock_accept(int listen_fd, int* err);
// True for the errno values after which the same call may simply be tried again (EINTR, EAGAIN, EWOULDBLOCK).
bool plat_sock_err_retry(int err);

// Waits up to `timeout_ms` for `fd` to become readable: 1 readable (or closed by the peer), 0 timed out or
// interrupted, -1 failure.
int plat_sock_wait_readable(int fd, int timeout_ms, int* err);
// One receive: bytes read, 0 when the peer closed, -1 on failure.
long plat_sock_recv(int fd, void* buf, size_t len, int* err);

// Send time-out for each blocking send on `fd`.
bool plat_sock_set_send_timeout(int fd, int timeout_ms);
// One send without SIGPIPE: bytes sent, -1 on failure (EAGAIN after the send time-out).
long plat_sock_send(int fd, const void* data, size_t len, int* err);

// Ends a served connection: our side is shut for writing (the peer reads everything and then the end), input the
// peer sent beyond what we read is drained for at most `drain_ms` so the close sends no reset that could discard
// the reply, then the descriptor is closed.
void plat_sock_close_graceful(int fd, int drain_ms);
void plat_sock_close(int fd);
