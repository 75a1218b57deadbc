// Overlay shards and BIOS modules per guest call, against the code they stand beside.
// - BM_OverlayCall: our CRC-32 guest function (tests/overlay; 64 bytes, a 256-entry table built per call, about
//   16,000 guest instructions) run as a shard (overlay mode, gcc and tcc, through the real service table), as the
//   same code in the title flavour, interpreted one instruction at a time (exec_one_fetched, the interpreter's full
//   path) and through the dirty-RAM dispatcher's interpreter (its fast forms, as the program runs code it has no
//   native body for), PGXP off and on. The shard matches the interpreter's cycles instruction by instruction: the
//   step with its load-use countdowns while a load is in flight (one add per stretch while none is), timed RAM loads
//   in the body, the instruction cache's tags tested per line and per block entered from elsewhere, and a safe point
//   per branch that reaches the runtime only when a device is due or the gate has something to decide; PGXP and the
//   precise slice are tested once per call. The title flavour charges per block and loads RAM directly.
// - Measurement aids (aid_*): the gcc shard with one more of those costs stripped each (the cache tests, then the
//   safe points, then the load-delay steps; overlay_prelude.h), built for this benchmark alone: what each remaining
//   cost weighs, in one run. They are not exact and nothing else loads them.
// - BM_OverlayCallSideBySide: every form in each iteration, PGXP off, with their times per call, the ratios to the
//   interpreted call and to the title flavour and, where the machine counts them, the host instructions per guest
//   instruction; equal_cycles is 1 when the shards and the interpreter charged the same guest cycles per call.
// - Host instructions: OVERLAY_CALLGRIND=<form> OVERLAY_CALLS=<n> makes this program run n calls of one form in
//   overlay_measured_calls and print the guest instructions of one call, for bench/overlay_callgrind.
// - BM_BiosModuleCall: a BIOS function of our module test ROM (a counted loop, a multiply, a store: about 130
//   instructions) through its module (built by our builder with gcc) and through the same ROM compiled in.
//   BM_BiosModuleVsBuiltIn runs both in each iteration and reports their ratio.
// Each form is entered as a dispatcher would, from a small loop in this file that is the same for all of them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_main.h"
#include "core/code_tracking.h"
#include "core/modules/bios_module.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/pgxp_api.h"
#include "host_instructions.h"
#include "overlay/overlay_api.h"
#include "ov_window_layout.h"
#include "psx_bios_backend.h"
#include "psx_game_dispatch.h"
#include "support/guest_machine.h"

namespace {

constexpr uint32_t kReturn = 0x80001000u, kStack = 0x801FF000u;
constexpr uint32_t kCrcData = 0x80120000u, kCrcTable = 0x80130000u, kCrcOut = 0x80134000u, kCrcLen = 64;

enum Form {
  kShardGcc, kShardTcc, kTitle, kInterpreted, kDispatched, kAidNoFetch, kAidNoSafePoints, kAidNoSteps, kForms
};
const char* const kFormNames[kForms] = {"shard_gcc",    "shard_tcc",   "title",
                                        "interpreted",  "dispatched",  "aid_no_fetch",
                                        "aid_no_fetch_safe_points", "aid_no_fetch_safe_points_steps"};
bool is_shard(int f) { return f == kShardGcc || f == kShardTcc || f >= kAidNoFetch; }

struct Shard {
  void* lib = nullptr;
  PsxOverlayFlushFn flush = nullptr;
  struct Fn {
    uint32_t lo, hi;
    PsxGuestFn fn;
  } fns[3] = {};
};

bool open_shard(const char* path, Shard& s) {
  s.lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!s.lib) return false;
  reinterpret_cast<PsxOverlayInitFn>(dlsym(s.lib, "overlay_init"))(overlay_loader_callbacks());
  s.flush = reinterpret_cast<PsxOverlayFlushFn>(dlsym(s.lib, "overlay_flush_cycles"));
  const uint32_t starts[] = {OV_QUICKSORT, OV_OV_CRC32, OV_OV_SORT, OV_WINDOW_BASE + OV_WINDOW_SIZE};
  for (int k = 0; k < 3; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "func_%08X", starts[k]);
    s.fns[k] = {starts[k], starts[k + 1], reinterpret_cast<PsxGuestFn>(dlsym(s.lib, name))};
    if (!s.fns[k].fn) return false;
  }
  return true;
}

const char* shard_path(Form form) {
  switch (form) {
    case kShardGcc: return SHARD_GCC;
#ifdef SHARD_TCC
    case kShardTcc: return SHARD_TCC;
#endif
    case kAidNoFetch: return AID_NO_FETCH;
    case kAidNoSafePoints: return AID_NO_SAFE_POINTS;
    case kAidNoSteps: return AID_NO_STEPS;
    default: return nullptr;
  }
}

// The guest machine with the window and the CRC input in RAM.
void boot_window(CPUState& ctx) {
  tovrik_boot_guest_machine();
  psx_icache_reset();
  g_text_image_lo = 0;
  g_overlay_region_floor = 0x10000;
  code_check_words_take();
  psx_cpu_state_init(&ctx);
  memory_set_sr_ptr(&ctx.cop0[12]);
  std::vector<uint8_t> window(OV_WINDOW_SIZE);
  if (FILE* f = std::fopen(WINDOW_BIN, "rb")) {
    if (std::fread(window.data(), 1, window.size(), f) != window.size()) window.assign(window.size(), 0);
    std::fclose(f);
  }
  std::memcpy(g_psx_ram + (OV_WINDOW_BASE & 0x1FFFFF), window.data(), window.size());
  for (uint32_t i = 0; i < kCrcLen; ++i) g_psx_ram[(kCrcData & 0x1FFFFF) + i] = uint8_t(i * 37 + 11);
}

void crc_args(CPUState& ctx) {
  ctx.gpr[4] = kCrcData, ctx.gpr[5] = kCrcLen, ctx.gpr[6] = kCrcTable, ctx.gpr[7] = kCrcOut;
  ctx.gpr[29] = kStack;
  ctx.gpr[31] = kReturn;
  ctx.pc = 0;
}

bool run_shard(CPUState& ctx, const Shard& s) {
  uint32_t target = OV_OV_CRC32;
  for (int n = 0; n < 1000; ++n) {
    const Shard::Fn* f = nullptr;
    for (const Shard::Fn& c : s.fns)
      if (target >= c.lo && target < c.hi) f = &c;
    if (!f) return false;
    ctx.pc = target == f->lo ? 0 : target;
    f->fn(&ctx);
    s.flush();
    if (ctx.pc == kReturn) return true;
    target = ctx.pc;
  }
  return false;
}

bool run_title(CPUState& ctx, const PsxGameModule* m) {
  uint32_t target = OV_OV_CRC32;
  for (int n = 0; n < 1000; ++n) {
    const PsxGameDispatchEntry* e = nullptr;
    for (uint32_t k = 0; k < m->dispatch_count && !e; ++k)
      if (m->dispatch[k].guest_addr == target) e = &m->dispatch[k];
    if (!e) return false;
    ctx.pc = e->resume_pc;
    e->fn(&ctx);
    if (ctx.pc == kReturn) return true;
    target = ctx.pc;
  }
  return false;
}

bool is_transfer(uint32_t w) {
  const uint32_t op = w >> 26;
  return (op >= 1 && op <= 7) || (op == 0 && ((w & 0x3F) == 0x08 || (w & 0x3F) == 0x09));
}

// `insns`, when given, receives the guest instructions the call ran (a transfer and its delay slot are two).
bool run_interpreted(CPUState& ctx, uint64_t* insns = nullptr) {
  uint32_t pc = OV_OV_CRC32;
  uint64_t n = 0;
  for (long steps = 0; pc != kReturn; ++steps) {
    if (steps > 10000000) return false;
    uint32_t next = pc + 4;
    const uint32_t word = fetch_word(pc);
    n += is_transfer(word) ? 2 : 1;
    pc = exec_one_fetched(&ctx, pc, word, &next) ? ctx.pc : next;
  }
  if (insns) *insns = n;
  return true;
}

bool run_dispatched(CPUState& ctx) {
  for (uint32_t pc = OV_OV_CRC32; pc != kReturn; pc = ctx.pc) {
    ctx.pc = 0;
    if (!dirty_ram_dispatch(&ctx, pc, kReturn) || !ctx.pc) return false;
  }
  return true;
}

// The forms one program runs: the shards opened, the title module kept aside for its own form.
struct Forms {
  CPUState ctx{};
  Shard shards[kForms];
  bool have[kForms] = {};
  const PsxGameModule* title = nullptr;

  void open() {
    boot_window(ctx);
    for (int f = 0; f < kForms; f++)
      if (is_shard(f)) have[f] = shard_path(Form(f)) && open_shard(shard_path(Form(f)), shards[f]);
    have[kTitle] = have[kInterpreted] = have[kDispatched] = true;
    title = psx_game_module_installed();
  }
  // The interpreter would hand the calls to the title's compiled code; only the title form runs with the title.
  bool call(Form f) {
    psx_game_module_install(f == kTitle ? title : nullptr);
    crc_args(ctx);
    if (is_shard(f)) return run_shard(ctx, shards[f]);
    switch (f) {
      case kTitle: return run_title(ctx, title);
      case kInterpreted: return run_interpreted(ctx);
      default: return run_dispatched(ctx);
    }
  }
  void close() { psx_game_module_install(title); }
};

void BM_OverlayCall(benchmark::State& state, Form form) {
  Forms forms;
  forms.open();
  if (!forms.have[form]) {
    forms.close();
    state.SkipWithError("no shard for this form");
    return;
  }
  pgxp_set_enabled(state.range(0) != 0);
  const uint64_t c0 = psx_get_cycle_count();
  uint64_t calls = 0;
  for (auto _ : state) {
    if (!forms.call(form)) {
      state.SkipWithError("the call did not come back");
      break;
    }
    calls++;
  }
  state.counters["guest_cycles_per_call"] = calls ? double(psx_get_cycle_count() - c0) / double(calls) : 0;
  pgxp_set_enabled(false);
  forms.close();
}
BENCHMARK_CAPTURE(BM_OverlayCall, shard_gcc, kShardGcc)->ArgName("pgxp")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OverlayCall, shard_tcc, kShardTcc)->ArgName("pgxp")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OverlayCall, title, kTitle)->ArgName("pgxp")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OverlayCall, interpreted, kInterpreted)
    ->ArgName("pgxp")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OverlayCall, dispatched, kDispatched)
    ->ArgName("pgxp")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OverlayCall, aid_no_fetch, kAidNoFetch)->ArgName("pgxp")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OverlayCall, aid_no_fetch_safe_points, kAidNoSafePoints)
    ->ArgName("pgxp")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OverlayCall, aid_no_fetch_safe_points_steps, kAidNoSteps)
    ->ArgName("pgxp")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

// All forms in each iteration, so that the machine's load of the moment weighs on each alike.
void BM_OverlayCallSideBySide(benchmark::State& state) {
  Forms forms;
  forms.open();
  pgxp_set_enabled(false);
  const CPUState ctx0 = forms.ctx;
  uint64_t guest_insns = 0;
  crc_args(forms.ctx);
  psx_game_module_install(nullptr);
  if (!run_interpreted(forms.ctx, &guest_insns) || guest_insns == 0) {
    state.SkipWithError("the interpreted call did not come back");
    forms.close();
    return;
  }
  const HostInstructions host(true);
  constexpr int kBatch = 8;  // calls of one form per timed span
  double seconds[kForms] = {};
  uint64_t cycles[kForms] = {}, insns[kForms] = {};
  uint64_t calls = 0;
  for (auto _ : state) {
    for (int f = 0; f < kForms; f++) {
      if (!forms.have[f]) continue;
      // Every form's batch starts from the same machine (cache, load-delay state): the cycles compare exactly.
      forms.ctx = ctx0;
      psx_icache_reset();
      const uint64_t c0 = psx_get_cycle_count(), i0 = host.read();
      const auto t0 = std::chrono::steady_clock::now();
      for (int k = 0; k < kBatch; k++)
        if (!forms.call(Form(f))) {
          state.SkipWithError("a call did not come back");
          forms.close();
          return;
        }
      seconds[f] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      insns[f] += host.read() - i0;
      cycles[f] += psx_get_cycle_count() - c0;
    }
    calls += kBatch;
  }
  for (int f = 0; f < kForms; f++) {
    if (!forms.have[f]) continue;
    state.counters[std::string(kFormNames[f]) + "_us"] = seconds[f] * 1e6 / double(calls);
    if (host.ok())
      state.counters[std::string(kFormNames[f]) + "_host_insns_per_guest_insn"] =
          double(insns[f]) / double(calls) / double(guest_insns);
  }
  for (int f = 0; f < kForms; f++) {
    if (!forms.have[f] || !is_shard(f)) continue;
    state.counters[std::string("interpreted_over_") + kFormNames[f]] = seconds[kInterpreted] / seconds[f];
    if (f < kAidNoFetch) {
      state.counters[std::string("dispatched_over_") + kFormNames[f]] = seconds[kDispatched] / seconds[f];
      state.counters[std::string(kFormNames[f]) + "_over_title"] = seconds[f] / seconds[kTitle];
    }
  }
  bool equal = true;
  for (Form f : {kShardGcc, kShardTcc}) equal = equal && (!forms.have[f] || cycles[f] == cycles[kInterpreted]);
  state.counters["equal_cycles"] = equal ? 1 : 0;
  state.counters["guest_insns_per_call"] = double(guest_insns);
  state.counters["guest_cycles_per_call"] = double(cycles[kInterpreted]) / double(calls);
  forms.close();
}
BENCHMARK(BM_OverlayCallSideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// OVERLAY_CALLGRIND: n calls of one form, for an instruction counter that collects inside this function only.
__attribute__((noinline)) bool overlay_measured_calls(Forms& forms, Form form, int n) {
  for (int k = 0; k < n; k++)
    if (!forms.call(form)) return false;
  return true;
}

// The callgrind mode's run; -1 when it is not asked for.
int callgrind_mode() {
  const char* which = std::getenv("OVERLAY_CALLGRIND");
  if (!which) return -1;
  int form = 0;
  while (form < kForms && std::strcmp(which, kFormNames[form]) != 0) form++;
  const char* calls = std::getenv("OVERLAY_CALLS");
  const int n = calls ? std::atoi(calls) : 10;
  Forms forms;
  forms.open();
  if (form == kForms || !forms.have[form] || n <= 0) {
    std::fprintf(stderr, "bench_overlay: no form %s to measure\n", which);
    return 2;
  }
  uint64_t insns = 0;
  crc_args(forms.ctx);
  psx_game_module_install(nullptr);
  if (!run_interpreted(forms.ctx, &insns)) return 1;
  overlay_measured_calls(forms, Form(form), 1);  // the first call warms the caches the count should not see
  const bool ok = overlay_measured_calls(forms, Form(form), n);
  forms.close();
  std::printf("overlay_callgrind form=%s calls=%d guest_insns_per_call=%llu\n", which, n,
              (unsigned long long)insns);
  return ok ? 0 : 1;
}

// ---- BIOS modules ----------------------------------------------------------------------------------------------
constexpr uint32_t kBiosData = 0x80100000u, kBiosTarget = 0xBFC00100u;

const PsxBiosBackend* load_module() {
  static const PsxBiosBackend* module = [] {
    char err[512] = "";
    return psx_bios_module_load(MODULE_GCC, err, sizeof err);
  }();
  return module;
}

void boot_rom(CPUState& ctx) {
  memory_init(BIOS_ROM);
  psx_cycles_reset_for_boot();
  psx_cpu_state_init(&ctx);
  const uint32_t data[2] = {20, 7};
  std::memcpy(g_psx_ram + (kBiosData & 0x1FFFFF), data, sizeof data);
}

void bios_call(CPUState& ctx) {
  ctx.gpr[4] = kBiosData;
  ctx.gpr[5] = 3;
  ctx.gpr[29] = kStack;
  ctx.gpr[31] = kReturn;
  psx_dispatch_call(&ctx, kBiosTarget, kReturn);
}

void BM_BiosModuleCall(benchmark::State& state) {
  CPUState ctx;
  boot_rom(ctx);
  const PsxBiosBackend* b = state.range(0) ? load_module() : &OpenBIOS_psx_bios_backend;
  if (!b || !psx_bios_activate(b)) {
    state.SkipWithError("the module did not load");
    return;
  }
  for (auto _ : state) {
    bios_call(ctx);
    benchmark::DoNotOptimize(ctx.gpr[2]);
  }
  psx_bios_active = nullptr;
}
BENCHMARK(BM_BiosModuleCall)->ArgName("module")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void BM_BiosModuleVsBuiltIn(benchmark::State& state) {
  CPUState ctx;
  boot_rom(ctx);
  const PsxBiosBackend* module = load_module();
  if (!module) {
    state.SkipWithError("the module did not load");
    return;
  }
  constexpr int kBatch = 256;  // calls per timed span, so the clock's cost stays out of the ratio
  double module_s = 0, builtin_s = 0;
  uint64_t calls = 0;
  for (auto _ : state) {
    for (const PsxBiosBackend* b : {module, &OpenBIOS_psx_bios_backend}) {
      psx_bios_activate(b);
      const auto t0 = std::chrono::steady_clock::now();
      for (int k = 0; k < kBatch; ++k) bios_call(ctx);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      (b == module ? module_s : builtin_s) += s;
    }
    calls += kBatch;
  }
  state.counters["module_ns_per_call"] = module_s * 1e9 / double(calls);
  state.counters["builtin_ns_per_call"] = builtin_s * 1e9 / double(calls);
  state.counters["module_over_builtin"] = module_s / builtin_s;
  psx_bios_active = nullptr;
}
BENCHMARK(BM_BiosModuleVsBuiltIn)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return bench_main_with_mode(argc, argv, callgrind_mode); }
