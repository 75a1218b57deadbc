// The debug server's transport: start-up and shutdown, the I/O thread that owns the sockets, the hand-off of one
// request at a time to the main thread, and debug_server_poll, which runs it there.
// Threads: the I/O thread "psx-dbg-io" (accept, read, send) and the main thread (poll, start-up, shutdown).
//
// Hand-off. s_io_state is 0 idle, 1 pending, 2 done. Every posted request carries a generation; the main thread
// completes a request only while the same generation is still posted, and the I/O thread sends a reply only for
// its own generation. So a request the I/O thread gave up on stays pending (if it runs later, its reply reaches
// nobody), and a handler still running when the next request arrives finishes with its reply dropped while the
// next request gets its own. No lock is held during a send: the state stays 2 until the send ends, and the main
// thread writes the reply buffer only after taking a request in state 1.
#include "debug/debug_server.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cdrom_spu/cdrom.h"
#include "core/psx_devices.h"
#include "cpu/lockstep_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_line.h"
#include "debug/phase_sampler.h"
#include "platform/plat_socket.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"

namespace {

constexpr int kReqBytes = kDebugLineMax + 1;  // a request line and its NUL
constexpr int kPollMs = 200;            // wait granularity of the I/O thread
constexpr int kLineDeadlineMs = 10000;  // a connection must deliver its line within this
constexpr int kGiveUpMs = 29000;        // "emu busy or frozen" after about 30 one-second waits
constexpr int kDrainMs = 100;           // unread input drained before a close
constexpr size_t kSendChunk = 1u << 20;
constexpr uint64_t kSendTotalMs = 15000;
constexpr int kSendTimeoutMs = 2000;
constexpr size_t kRespInitial = 65536;

const char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
const char kTooLong[] = "{\"ok\":false,\"err\":\"request line longer than 8191 bytes\"}\n";
static_assert(kDebugLineMax == 8191, "the over-long reply names the limit");

using Clock = std::chrono::steady_clock;

}  // namespace

// ---- Server state --------------------------------------------------------------------------------------------
// Written by start-up and shutdown (main thread) while no I/O thread runs; read by any thread through the status.
static std::atomic<int> s_listen{PLAT_SOCKET_INVALID};
static std::atomic<int> s_port{4370};
static std::atomic<int> s_listen_err{0};
static std::atomic<int> s_io_running{0};
static PlatThread* s_io_thread = nullptr;
static std::mutex s_io_mutex;  // guards s_io_req, s_io_req_gen, s_resp_gen and the state changes
static std::condition_variable s_io_req_cv, s_io_resp_cv, s_io_sent_cv;
static std::atomic<int> s_io_state{0};
static std::atomic<int> s_io_ready{0};  // the hand-off exists (between start-up and shutdown)
static char s_io_req[kReqBytes];
static uint64_t s_io_gen = 0;      // last generation posted (I/O thread)
static uint64_t s_io_req_gen = 0;  // generation in s_io_req
static uint64_t s_resp_gen = 0;    // generation whose reply is in s_resp_buf once the state is 2
static char* s_resp_buf = nullptr;
static uint64_t s_resp_len = 0, s_resp_cap = 0;
static uint8_t s_in_command = 0;
static uint64_t s_cmd_gen = 0;  // generation of the request the running handler serves
static std::atomic<uint64_t> s_tcp_send_stall_ms{0};
static bool s_phase_sampler_started = false;

static uint64_t mono_ms() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// ---- Reply buffer (main thread) ---------------------------------------------------------------------------------
static void append_reply(const char* text, size_t n) {
  if (!s_in_command) return;
  const uint64_t need = s_resp_len + n + 2;
  if (need > s_resp_cap) {
    uint64_t cap = s_resp_cap ? s_resp_cap : kRespInitial;
    while (cap < need) cap *= 2;
    if (cap > 64ull * 1024 * 1024) return;  // the line is dropped; earlier lines stay
    char* grown = static_cast<char*>(std::realloc(s_resp_buf, cap));
    if (!grown) return;
    s_resp_buf = grown;
    s_resp_cap = cap;
  }
  std::memcpy(s_resp_buf + s_resp_len, text, n);
  s_resp_buf[s_resp_len + n] = '\n';
  s_resp_buf[s_resp_len + n + 1] = 0;
  s_resp_len += n + 1;
}

extern "C" void debug_server_send_fmt(const char* fmt, ...) {
  if (!s_in_command) return;
  static char buf[65536];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (size_t(n) < sizeof buf) {
    append_reply(buf, size_t(n));
    return;
  }
  char* big = static_cast<char*>(std::malloc(size_t(n) + 1));
  if (!big) return;
  va_start(ap, fmt);
  int m = std::vsnprintf(big, size_t(n) + 1, fmt, ap);
  va_end(ap);
  if (m == n) append_reply(big, size_t(n));
  std::free(big);
}

extern "C" void debug_server_send_line(const char* text) {
  if (text) append_reply(text, std::strlen(text));
}

extern "C" void send_ok(int32_t id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

extern "C" void debug_server_send_error(int32_t id, const char* message) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, message);
}

// ---- Sending (I/O thread) -----------------------------------------------------------------------------------------
// Sends in chunks with a heartbeat between them; stops after 15 s in all or when one send makes no progress for
// 2 s. Returns the milliseconds it took; a reply cut short is not reported to anyone.
static uint64_t send_all_blocking(int sock, const char* data, size_t len) {
  const uint64_t start = mono_ms();
  plat_sock_set_send_timeout(sock, kSendTimeoutMs);
  size_t sent = 0;
  while (sent < len) {
    if (mono_ms() - start > kSendTotalMs) break;
    size_t chunk = len - sent < kSendChunk ? len - sent : kSendChunk;
    int err = 0;
    long n = plat_sock_send(sock, data + sent, chunk, &err);
    if (n < 0 && err == EINTR) continue;
    if (n <= 0) break;
    sent += size_t(n);
    starvation_watchdog_heartbeat();
  }
  const uint64_t took = mono_ms() - start;
  s_tcp_send_stall_ms.fetch_add(took, std::memory_order_relaxed);
  return took;
}

// ---- I/O thread ---------------------------------------------------------------------------------------------------
enum class LineRead { line, too_long, none };

// Reads the request line (up to the first line feed; what follows is dropped). none: the connection ended, failed
// or stayed silent past the deadline, and is closed unanswered. too_long: more than 8191 characters came before a
// line feed; nothing more is read, so however much a client sends, no more than one buffer of it is held.
static LineRead read_request_line(int sock, char* buf, size_t* out_len) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLineDeadlineMs);
  size_t held = 0;
  buf[0] = 0;
  while (s_io_running.load(std::memory_order_acquire)) {
    if (Clock::now() >= deadline) return LineRead::none;
    int err = 0;
    int r = plat_sock_wait_readable(sock, kPollMs, &err);
    if (r < 0) return LineRead::none;
    if (r == 0) continue;
    long n = plat_sock_recv(sock, buf + held, kDebugLineBuffer - 1 - held, &err);
    if (n < 0) {
      if (plat_sock_err_retry(err)) continue;
      return LineRead::none;
    }
    if (n == 0) return LineRead::none;  // closed before a line feed
    const size_t old = held;
    held += size_t(n);
    const DebugLine got = debug_line_scan(buf, old, held, out_len);
    if (got == DebugLine::done) return s_io_running.load(std::memory_order_acquire) ? LineRead::line : LineRead::none;
    if (got == DebugLine::too_long) return LineRead::too_long;
  }
  return LineRead::none;
}

// Serves one connection; returns how long unread input is drained before the close (a reset would be sent at once
// and could cost the client its reply).
static int serve_connection(int sock) {
  static char line[kDebugLineBuffer];
  size_t len = 0;
  const LineRead got = read_request_line(sock, line, &len);
  if (got == LineRead::none) return kDrainMs;
  // A cut line is not the request the client wrote: running its first part could write part of what was meant
  // and report success. The rest is not drained either: a client still sending is cut off at once.
  if (got == LineRead::too_long) {
    send_all_blocking(sock, kTooLong, sizeof kTooLong - 1);
    return 0;
  }
  if (std::strstr(line, "\"ping\"")) {  // answered here, so it works while emulation is frozen
    send_all_blocking(sock, kPong, sizeof kPong - 1);
    return kDrainMs;
  }
  std::unique_lock<std::mutex> lock(s_io_mutex);
  std::memcpy(s_io_req, line, len + 1);
  const uint64_t gen = ++s_io_gen;
  s_io_req_gen = gen;
  s_io_state.store(1, std::memory_order_release);
  s_io_req_cv.notify_all();
  auto mine_done = [&] { return s_io_state.load(std::memory_order_relaxed) == 2 && s_resp_gen == gen; };
  int waited_ms = 0;
  auto tick = Clock::now() + std::chrono::milliseconds(1000);
  while (!mine_done() && s_io_running.load(std::memory_order_acquire)) {
    if (s_io_resp_cv.wait_until(lock, tick) == std::cv_status::timeout) {
      if (waited_ms > kGiveUpMs - 1) break;
      waited_ms += 1000;
      tick += std::chrono::milliseconds(1000);
    }
  }
  if (mine_done()) {
    const uint64_t n = s_resp_len;
    lock.unlock();  // the state stays 2 while sending: the main thread takes no request meanwhile
    if (n) send_all_blocking(sock, s_resp_buf, size_t(n));
    lock.lock();
    s_io_state.store(0, std::memory_order_release);
    s_io_sent_cv.notify_all();
    return kDrainMs;
  }
  lock.unlock();  // given up, or stopping: the request stays pending
  send_all_blocking(sock, kBusy, sizeof kBusy - 1);
  return kDrainMs;
}

static void io_main(void*) {
  while (s_io_running.load(std::memory_order_acquire)) {
    const int listener = s_listen;
    int err = 0;
    int r = plat_sock_wait_readable(listener, kPollMs, &err);
    if (r == 0) continue;
    int sock = r > 0 ? plat_sock_accept(listener, &err) : -1;
    if (sock < 0) {
      if (r > 0 && plat_sock_err_retry(err)) continue;
      if (s_io_running.load(std::memory_order_acquire)) plat_sleep_us(5000);
      continue;
    }
    plat_sock_close_graceful(sock, serve_connection(sock));
  }
}

// ---- Main thread -------------------------------------------------------------------------------------------------
extern "C" void debug_server_poll(void) {
  starvation_watchdog_heartbeat();
  if (s_in_command || !s_io_ready.load(std::memory_order_acquire)) return;
  if (s_io_state.load(std::memory_order_acquire) != 1) return;  // idle: no lock taken
  static char line[kReqBytes];
  uint64_t gen;
  {
    std::lock_guard<std::mutex> lock(s_io_mutex);
    if (s_io_state.load(std::memory_order_relaxed) != 1) return;
    std::memcpy(line, s_io_req, sizeof line);
    gen = s_io_req_gen;
  }
  s_resp_len = 0;
  if (s_resp_buf) s_resp_buf[0] = 0;
  s_cmd_gen = gen;
  s_in_command = 1;
  psx_devices_settle();  // a request sees the devices where the last register access synced them
  if (line[0]) {
    char name[64];
    if (!json_get_str(line, "cmd", name, sizeof name)) {
      std::snprintf(name, sizeof name, "%s", line);
      size_t n = std::strlen(name);
      while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r')) name[--n] = 0;
    }
    const int32_t id = debug_request_id(line);
    if (const DebugCommand* c = debug_command_find(name)) {
      ls_suppress_begin();
      c->fn(id, line);
      ls_suppress_end();
      psx_devices_event_stale(PSX_DEV_EV_ALL);  // a request may have touched any device
    } else {
      debug_server_send_error(id, "unknown command");
    }
  }
  s_in_command = 0;
  std::lock_guard<std::mutex> lock(s_io_mutex);
  if (s_io_state.load(std::memory_order_relaxed) == 1 && s_io_req_gen == gen) {
    s_resp_gen = gen;
    s_io_state.store(2, std::memory_order_release);
    s_io_resp_cv.notify_all();
  }
}

extern "C" int debug_server_hand_off_reply(int timeout_ms) {
  if (!s_in_command) return 0;
  std::unique_lock<std::mutex> lock(s_io_mutex);
  if (s_io_state.load(std::memory_order_relaxed) != 1 || s_io_req_gen != s_cmd_gen) return 0;
  s_resp_gen = s_cmd_gen;
  s_io_state.store(2, std::memory_order_release);
  s_io_resp_cv.notify_all();
  // The I/O thread returns the state to 0 once the reply is sent (or the send gave up after its own 2 s).
  const bool sent = s_io_sent_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] {
    return s_io_state.load(std::memory_order_relaxed) != 2 || !s_io_running.load(std::memory_order_acquire);
  });
  return sent && s_io_state.load(std::memory_order_relaxed) == 0 ? 1 : 0;
}

static void close_listener() {
  plat_sock_close(s_listen);
  s_listen = PLAT_SOCKET_INVALID;
}

extern "C" void debug_server_init(int32_t port) {
  if (s_listen != PLAT_SOCKET_INVALID) return;
  if (port > 0) s_port = port;
  debug_hooks_read_env();
  s_listen_err = 0;
  int err = 0;
  s_listen = plat_sock_stream(&err);
  if (s_listen == PLAT_SOCKET_INVALID) {
    s_listen_err = err;
    std::printf("tovrik: debug server socket() FAILED\n");
    std::fflush(stdout);
    debug_server_shutdown();
    return;
  }
  if (!plat_sock_reuse_addr(s_listen, &err)) {
    s_listen_err = err;
    std::printf("tovrik: debug server exclusive socket option FAILED (%d)\n", err);
    std::fflush(stdout);
    close_listener();
    return;
  }
  if (!plat_sock_bind_loopback(s_listen, s_port, &err)) {
    s_listen_err = err;
    std::printf("tovrik: debug server bind(%d) FAILED\n", s_port.load());
    std::fflush(stdout);
    close_listener();
    debug_server_shutdown();
    return;
  }
  plat_sock_listen(s_listen, 16, &err);
  if (!plat_sock_set_nonblocking(s_listen, true, &err)) {
    s_listen_err = err;
    close_listener();
    return;
  }
  std::printf("tovrik: debug server LISTENING on 127.0.0.1:%d\n", s_port.load());
  std::fflush(stdout);
  // The sampler thread never ends, so a restart of the server must not start another.
  if (!s_phase_sampler_started) {
    s_phase_sampler_started = true;
    phase_sampler_start();
  }
  if (!s_resp_buf) {
    s_resp_buf = static_cast<char*>(std::malloc(kRespInitial));
    if (!s_resp_buf) {
      debug_server_shutdown();
      return;
    }
    s_resp_cap = kRespInitial;
    s_resp_buf[0] = 0;
  }
  s_resp_len = 0;
  s_io_state.store(0, std::memory_order_release);
  s_io_running.store(1, std::memory_order_release);
  std::string terr;
  s_io_thread = plat_thread_start("psx-dbg-io", io_main, nullptr, &terr);
  if (!s_io_thread) {
    s_io_running.store(0, std::memory_order_release);
    debug_server_shutdown();
    return;
  }
  s_io_ready.store(1, std::memory_order_release);
  cdrom_debug_trace_registers(1);
  debug_hooks_after_start();
}

extern "C" void debug_server_shutdown(void) {
  s_io_running.store(0, std::memory_order_release);
  s_io_ready.store(0, std::memory_order_release);
  if (s_io_thread) {
    {
      std::lock_guard<std::mutex> lock(s_io_mutex);
      s_io_resp_cv.notify_all();
    }
    plat_thread_join(s_io_thread);  // also waits for a reply being sent
    s_io_thread = nullptr;
  }
  close_listener();
  std::free(s_resp_buf);
  s_resp_buf = nullptr;
  s_resp_len = 0;
  s_resp_cap = 0;
  s_io_state.store(0, std::memory_order_release);
}

extern "C" void debug_server_get_status(int* listening, int* port, int* last_error) {
  if (listening) *listening = s_listen != PLAT_SOCKET_INVALID;
  if (port) *port = s_port;
  if (last_error) *last_error = s_listen_err;
}

extern "C" uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(std::memory_order_relaxed); }
extern "C" uint64_t debug_server_get_tcp_drops(void) { return 0; }
extern "C" int debug_server_is_connected(void) { return 0; }
