// Idle debug_server_poll with the server listening and no request pending (called per host frame, at two safe
// points, every 1024 SIO accesses and every 4096 interpreted instructions), against the uncontended mutex lock
// and unlock that bounds what an idle poll may cost.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "debug/debug_server.h"
#include "support/guest_machine.h"

static int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

static void BM_DebugPollIdle(benchmark::State& state) {
  tovrik_boot_guest_machine();
  debug_server_init(free_port());
  for (auto _ : state) debug_server_poll();
  debug_server_shutdown();
}
BENCHMARK(BM_DebugPollIdle);

static void BM_UncontendedMutexLockUnlock(benchmark::State& state) {
  static std::mutex m;
  for (auto _ : state) {
    m.lock();
    benchmark::ClobberMemory();
    m.unlock();
  }
}
BENCHMARK(BM_UncontendedMutexLockUnlock);
