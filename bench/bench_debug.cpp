// Idle debug_server_poll with the server listening and no request pending (called per host frame, at two safe
// points, every 1024 SIO accesses and every 4096 interpreted instructions), against the uncontended mutex lock
// and unlock that bounds what an idle poll may cost; and the recorders on the hot paths (event ring appends, the
// store path with its watches off, the cycle profile's sample, the device trace's note) against empty hooks and
// armed watches.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "cdrom_spu/cdrom_internal.h"
#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "debug/debug_server.h"
#include "debug/debug_traces.h"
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

// ---- Recorders on the hot paths ------------------------------------------------------------------------------------
// The event ring has no off switch: one append per device event, against a call of an empty hook of the same
// signature (what a hook that records nothing costs).
extern "C" void event_ring_record_aux(int kind, int detail, int aux);
extern "C" void card_data_writes_arm(uint8_t value, int state, int data_idx, int slot);
__attribute__((noinline)) static void empty_hook(int kind, int detail, int aux) { benchmark::DoNotOptimize(kind + detail + aux); }

static void BM_EventRingRecordAux(benchmark::State& state) {
  tovrik_boot_guest_machine();
  int k = 0;
  for (auto _ : state) event_ring_record_aux(9, 17, k++);
}
BENCHMARK(BM_EventRingRecordAux);

static void BM_EmptyHook(benchmark::State& state) {
  int k = 0;
  for (auto _ : state) empty_hook(9, 17, k++);
}
BENCHMARK(BM_EmptyHook);

// Interpreted guest stores (a loop of four word stores an iteration) with every store watch off, as a game runs,
// against the same loop with the card data-write watch armed on a byte no store carries, so that every store
// takes the watch's call. Items are guest instructions.
static void store_loop(benchmark::State& state, int armed) {
  CPUState ctx;
  tovrik_boot_guest_machine();
  psx_icache_reset();
  g_overlay_region_floor = 0x10000;
  code_check_words_take();
  psx_cpu_state_init(&ctx);
  ctx.cop0[12] = 0x401;
  constexpr uint32_t kLoop = 0x80030000u;
  const uint32_t iterations = 1000000;
  const uint32_t code[] = {0x3C080000u | (iterations >> 16), 0x35080000u | (iterations & 0xFFFF),
                           0x3C098004u,  // lui t1, 0x8004
                           0xAD280000u, 0xAD280004u, 0xAD280008u, 0xAD28000Cu,  // loop: sw t0, 0..12(t1)
                           0x2508FFFFu, 0x1500FFFAu, 0x00000000u,               // addiu; bne loop; nop
                           0x00000000u, 0x00000000u};
  std::memcpy(g_psx_ram + (kLoop & 0x1FFFFF), code, sizeof code);
  const uint32_t end = kLoop + 40;
  uint64_t insns = 0;
  for (auto _ : state) {
    g_store_watch_armed = 0;
    psx_store_slow_mark(PSX_STORE_SLOW_WATCH, g_store_watch_armed != 0);
    if (armed == 1) card_data_writes_arm(0xEE, 10, 0, 0);  // the loop's values never end in 0xEE
    if (armed == 2) {  // a word the loop never stores to
      const uint32_t watch[6] = {0x80012340u, 0x80012350u, 0x80012360u, 0x80012370u, 0x80012380u, 0x80012390u};
      parity_trace_config(0, 0, 136, 0, watch, 6);
      parity_trace_arm(1);
    }
    const uint64_t n0 = g_dirty_ram_insns_run;
    uint32_t pc = kLoop;
    while (pc != end) {
      if (!dirty_ram_dispatch(&ctx, pc, end)) {
        state.SkipWithError("the loop was not interpreted");
        return;
      }
      pc = ctx.pc;
    }
    insns += g_dirty_ram_insns_run - n0;
  }
  parity_trace_arm(0);
  g_store_watch_armed = 0;
  psx_store_slow_mark(PSX_STORE_SLOW_WATCH, g_store_watch_armed != 0);
  state.SetItemsProcessed(int64_t(insns));
}
static void BM_InterpStoresWatchOff(benchmark::State& state) { store_loop(state, 0); }
static void BM_InterpStoresCardWatchArmed(benchmark::State& state) { store_loop(state, 1); }
static void BM_InterpStoresParityWatchArmed(benchmark::State& state) { store_loop(state, 2); }
BENCHMARK(BM_InterpStoresWatchOff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InterpStoresCardWatchArmed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InterpStoresParityWatchArmed)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cycle profile's sample (one per 4096 guest cycles while the server runs) and the device trace's note on
// every interrupt request, disarmed as a game runs and armed.
static void BM_GcpRecord(benchmark::State& state) {
  uint64_t c = 0;
  for (auto _ : state) gcp_record(c += 4096, 1);
  guest_cycle_profile_reset_for_test();
}
BENCHMARK(BM_GcpRecord);
static void BM_DeviceTraceNoteDisarmed(benchmark::State& state) {
  device_trace_arm(0);
  for (auto _ : state) device_trace_note(2, 3);
}
BENCHMARK(BM_DeviceTraceNoteDisarmed);
static void BM_DeviceTraceNoteArmed(benchmark::State& state) {
  device_trace_arm(1);
  for (auto _ : state) device_trace_note(2, 3);
  device_trace_arm(0);
  device_trace_reset();
}
BENCHMARK(BM_DeviceTraceNoteArmed);

// A host span below the 50 us threshold (the common case: dropped after one clock read) and one recorded.
extern "C" uint64_t host_span_begin(void);
extern "C" void host_span_end(int32_t kind, uint64_t start_us, int32_t arg);
extern "C" void host_span_record(int32_t kind, uint64_t start_us, uint64_t dur_us, int32_t arg);
static void BM_HostSpanEndShort(benchmark::State& state) {
  for (auto _ : state) host_span_end(16, host_span_begin(), 0);
}
BENCHMARK(BM_HostSpanEndShort);
static void BM_HostSpanRecorded(benchmark::State& state) {
  int32_t k = 0;
  for (auto _ : state) host_span_record(16, 0, 60, k++);
}
BENCHMARK(BM_HostSpanRecorded);

// Handlers that stall the guest thread, each a whole request through the server over a full ring: the CD-ROM trace
// dump of 65536 records and the CD-ROM DMA history dump of 8192 records (time per request).
static void request_reply(int port, const char* line) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    ::send(fd, line, std::strlen(line), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char buf[65536];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  ::close(fd);
}

static void dump_request(benchmark::State& state, const char* line) {
  const int port = free_port();
  debug_server_init(port);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread client([&] {
      request_reply(port, line);
      done = true;
    });
    while (!done.load()) debug_server_poll();  // the guest thread's part
    client.join();
  }
  debug_server_shutdown();
}

static void BM_CdromTraceDumpFull(benchmark::State& state) {
  tovrik_boot_guest_machine();
  for (int i = 0; i < 65536; ++i) trace_cdrom('W', 0x1F801801u, uint32_t(i), 1);
  dump_request(state, "{\"cmd\":\"cdrom_trace_dump\",\"count\":65536}\n");
}
BENCHMARK(BM_CdromTraceDumpFull)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_DmaCdromHistoryFull(benchmark::State& state) {
  tovrik_boot_guest_machine();
  dma_write(0x1F8010F0u, dma_get_dpcr() | 0x8000u);
  for (uint32_t i = 0; i < 8192; ++i) {
    dma_write(0x1F8010B0u, 0x1000u + 4 * i);
    dma_write(0x1F8010B4u, 0x00010001u);
    dma_write(0x1F8010B8u, 0x11000000u);
    dma_write(0x1F8010B8u, 0);
  }
  dump_request(state, "{\"cmd\":\"dma_cdrom_history\",\"count\":8192}\n");
}
BENCHMARK(BM_DmaCdromHistoryFull)->Unit(benchmark::kMillisecond)->Iterations(5);

// The SIO byte trace listed whole: 1048576 records, one reply piece each.
#include "input/sio.h"
static void BM_SioTraceFull(benchmark::State& state) {
  tovrik_boot_guest_machine();
  for (uint32_t i = 0; i < SIO_TRACE_RING; ++i) sio_process_byte(0x55);
  dump_request(state, "{\"cmd\":\"sio_trace\",\"count\":1048576}\n");
}
BENCHMARK(BM_SioTraceFull)->Unit(benchmark::kMillisecond)->Iterations(3);

// The function-entry trace dumped over its full ring of 4194304 records: time on the guest thread per request and
// the reply's size (counter "reply_bytes"; the 4 MiB reply buffer bounds it).
static void BM_FntraceDumpFull(benchmark::State& state) {
  tovrik_boot_guest_machine();
  CPUState cpu{};
  psx_cpu_state_init(&cpu);
  fntrace_arm(0xFFFFFFFFu);
  for (uint32_t i = 0; i < 4194304u; ++i) fntrace_record(&cpu, 0x80010000u + 4 * (i & 1023));
  fntrace_arm_clear();
  const int port = free_port();
  debug_server_init(port);
  size_t bytes = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread client([&] {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bytes = 0;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const char line[] = "{\"cmd\":\"fntrace_dump\",\"count\":4194304}\n";
        ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char buf[65536];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) bytes += size_t(n);
      }
      ::close(fd);
      done = true;
    });
    while (!done.load()) debug_server_poll();
    client.join();
  }
  state.counters["reply_bytes"] = double(bytes);
  debug_server_shutdown();
}
BENCHMARK(BM_FntraceDumpFull)->Unit(benchmark::kMillisecond)->Iterations(5);

// The dirty-RAM statistics over a full 262144-entry PC table (its 64 KiB reply stops early; the walk does not) and
// the CD-ROM timing dump of its whole 4096-record ring (time on the guest thread per request).
static void BM_DirtyRamStatsFullTable(benchmark::State& state) {
  tovrik_boot_guest_machine();
  for (uint32_t i = 0; i < 262144u; ++i)
    g_dirty_ram_pc_table[i] = DirtyRamPcRecord{0x10000u + 4 * i, 0, 1 + i, 4, 1, 0, 0, {}, 0, 0};
  dump_request(state, "{\"cmd\":\"dirty_ram_stats\"}\n");
  std::memset(g_dirty_ram_pc_table, 0, sizeof g_dirty_ram_pc_table);
}
BENCHMARK(BM_DirtyRamStatsFullTable)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_CdromTimingDumpFull(benchmark::State& state) {
  tovrik_boot_guest_machine();
  for (int i = 0; i < 4096; ++i) cd_timing_begin_sector(16 + i);
  dump_request(state, "{\"cmd\":\"cdrom_timing_dump\",\"tail\":4096}\n");
}
BENCHMARK(BM_CdromTimingDumpFull)->Unit(benchmark::kMillisecond)->Iterations(5);

// The PGXP triangle ring asked for its largest count, and the GPU state with its widescreen record (time on the
// guest thread per request).
#include "cpu/pgxp_api.h"
static void BM_PgxpTriRing16384(benchmark::State& state) {
  tovrik_boot_guest_machine();
  PgxpTriangleNote note{};
  for (uint32_t i = 0; i < 65536u; ++i) {
    note.x[0] = int32_t(i & 1023);
    pgxp_note_triangle_detail(&note);
  }
  dump_request(state, "{\"cmd\":\"pgxp_tri_ring\",\"count\":16384}\n");
}
BENCHMARK(BM_PgxpTriRing16384)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_GpuState(benchmark::State& state) {
  tovrik_boot_guest_machine();
  dump_request(state, "{\"cmd\":\"gpu_state\"}\n");
}
BENCHMARK(BM_GpuState)->Unit(benchmark::kMicrosecond)->Iterations(50);

// ---- Freeze watchdog -----------------------------------------------------------------------------------------------
// One heartbeat tick including the file replace (in the working folder), and how long the main thread stands still
// for one stack walk (the walk runs from a second thread, as the watchdog's does; counter "main_stop_us").
#include "debug/freeze_watchdog.h"
static void BM_FreezeHeartbeatTick(benchmark::State& state) {
  tovrik_boot_guest_machine();
  for (auto _ : state) freeze_heartbeat_tick();
  std::remove("psx_freeze_heartbeat.json");
}
BENCHMARK(BM_FreezeHeartbeatTick)->Unit(benchmark::kMicrosecond);

static void BM_FreezeMainStackWalk(benchmark::State& state) {
  freeze_heartbeat_start("bench");  // this thread becomes the walked main thread
  double stop_us = 0;
  uint64_t walks = 0;
  for (auto _ : state) {
    std::thread w([&] {
      std::FILE* f = std::fopen("/dev/null", "w");
      freeze_dump_main_stack_json(f);
      std::fclose(f);
    });
    w.join();
    stop_us += double(freeze_last_walk_stop_us());
    ++walks;
  }
  state.counters["main_stop_us"] = walks ? stop_us / double(walks) : 0;
}
BENCHMARK(BM_FreezeMainStackWalk)->Unit(benchmark::kMicrosecond)->Iterations(50);

// The GPU timeline's note, on the GPU's hot paths (every vblank, fill, draw area and list DMA): one slot claimed and
// filled (ns per note).
#include "debug/gpu_timeline.h"
static void BM_GpuTimelineNote(benchmark::State& state) {
  int k = 0;
  for (auto _ : state) gpu_timeline_note(9, k++, 0);
}
BENCHMARK(BM_GpuTimelineNote);

// A 640 x 480 screenshot_file of an interlaced display, a whole request through the server: the pixels converted,
// encoded and moved into place (time per request). Written under a folder of its own, removed afterwards.
#include <filesystem>
#include "gpu/gpu.h"
static void BM_ScreenshotFile640x480(benchmark::State& state) {
  tovrik_boot_guest_machine();
  gpu_init();
  gpu_write_gp1(0x06000000u | 4095u << 12);  // 1024 ticks of the 640 mode: 640 shown
  gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
  gpu_write_gp1(0x08000000u | 3 | 4 | 0x20);  // 480 interlaced lines
  gpu_write_gp1(0x03000000u);
  for (int y = 0; y < 480; y += 16) {  // a few colours, so the encoder has something to do
    gpu_write_gp0(0x02000000u | uint32_t(y * 0x010305));
    gpu_write_gp0(uint32_t(y) << 16);
    gpu_write_gp0(16u << 16 | 640u);
  }
  namespace fs = std::filesystem;
  const fs::path old = fs::current_path();
  char tmpl[] = "/tmp/tovrik-bench-shot-XXXXXX";
  if (!::mkdtemp(tmpl)) return state.SkipWithError("no scratch folder");
  fs::current_path(tmpl);
  dump_request(state, "{\"cmd\":\"screenshot_file\",\"path\":\"shot.png\"}\n");
  state.counters["bytes"] = double(fs::file_size("shot.png"));
  fs::current_path(old);
  fs::remove_all(tmpl);
}
BENCHMARK(BM_ScreenshotFile640x480)->Unit(benchmark::kMillisecond)->Iterations(5);
