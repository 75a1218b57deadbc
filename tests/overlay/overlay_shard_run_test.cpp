// Our CRC-32 and sort guest functions, generated in overlay mode and built by gcc and tcc, run through the real
// service table on the real bus, against the real interpreter from the same state: registers, HI/LO, RAM, guest
// cycles (with the scale's carry), the multiply/divide ready cycle and every load-delay field must be equal, at
// cycle scale 1 and 2 and with the instruction cache on and off, for every segment a shard can be compiled for; and
// so under the conditions a body's own tests decide on: PGXP on, an interrupt pending that SR masks (every safe point
// calls the gate), and a table whose slot 43 carries no view (every service is called, as from an older runtime).
// The test plays the dispatcher's part in the smallest form: it enters the shard's functions at their entries and
// resume points, installs the shard's flush for guest stores and flushes after each body.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/pgxp_api.h"
#include "cpu_state.h"
#include "overlay/overlay_api.h"
#include "ov_window_layout.h"
#include "psx_contract.h"
#include "psx_game_dispatch.h"
#include "psx_helpers.h"
#include "psx_safe_point.h"
#include "shard_fixture.h"
#include "support/guest_machine.h"

namespace {

constexpr uint32_t kReturn = 0x80001000u, kStack = 0x801FF000u;
constexpr uint32_t kCrcData = 0x80120000u, kCrcTable = 0x80130000u, kCrcOut = 0x80134000u, kCrcLen = 600;
constexpr uint32_t kWords = 0x80140000u, kHalves = 0x80150000u, kWordCount = 300, kHalfCount = 97;

std::vector<uint8_t> read_file(const char* path) {
  std::vector<uint8_t> v;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    std::fclose(f);
  }
  return v;
}

struct Outcome {
  CPUState ctx;
  std::vector<uint8_t> ram;
  uint64_t cycles;
  uint32_t frac;
};

struct Variant {
  const char* shard;
  const char* segment;
  uint32_t seg_base;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.segment; }

class ShardRun : public ::testing::TestWithParam<Variant> {
 protected:
  CPUState ctx{};

  // The same machine for both runs: the window in RAM, the data, the clock and the instruction cache from
  // power-on, the interpreter's switches as its own tests set them.
  void boot(uint32_t scale, bool icache) {
    unsetenv("PSX_LOAD_DELAY");
    setenv("PSX_ICACHE", icache ? "1" : "0", 1);
    tovrik_boot_guest_machine();
    psx_load_timing_env_reset();
    psx_guest_cycle_scale_set(scale);
    g_psx_gcs_frac = 0;  // the carry outlives a boot
    psx_icache_reset();
    g_text_image_lo = 0;
    g_overlay_region_floor = 0x10000;
    code_check_words_take();
    psx_cpu_state_init(&ctx);
    memory_set_sr_ptr(&ctx.cop0[12]);
    psx_irq_set_cause_ptr(&ctx.cop0[13]);
    dirty_ram_dispatch_env_reset();
    dirty_ram_ld_delay_discard();
    g_psx_precise_slice = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, g_psx_precise_slice != 0);
    g_precise_mode = 0;
    g_unsupported_seen = 0;
    g_psx_call_bail = 0;
    g_native_bad_entry = 0;
    psx_game_module_install(nullptr);

    const std::vector<uint8_t> window = read_file(WINDOW_BIN);
    ASSERT_EQ(window.size(), OV_WINDOW_SIZE);
    std::memcpy(g_psx_ram + (OV_WINDOW_BASE & 0x1FFFFF), window.data(), window.size());
    uint32_t seed = 12345;
    auto lcg = [&] { return seed = seed * 1103515245u + 12345u; };
    for (uint32_t i = 0; i < kCrcLen; ++i) g_psx_ram[(kCrcData & 0x1FFFFF) + i] = uint8_t(lcg() >> 24);
    for (uint32_t i = 0; i < kWordCount; ++i) {
      const uint32_t w = uint32_t(int32_t(lcg()) >> (i & 7));
      std::memcpy(g_psx_ram + (kWords & 0x1FFFFF) + 4 * i, &w, 4);
    }
    for (uint32_t i = 0; i < kHalfCount; ++i) {
      const uint16_t h = uint16_t(lcg() >> 13);
      std::memcpy(g_psx_ram + (kHalves & 0x1FFFFF) + 2 * i, &h, 2);
    }
    ctx.gpr[29] = kStack;
    ctx.gpr[31] = kReturn;
    // A load in flight when the call starts, so the first step arms it.
    ctx.load_delay_last_reg = 9;
    ctx.load_delay_last_latency = 3;
  }

  void args(bool crc) {
    if (crc) {
      ctx.gpr[4] = kCrcData, ctx.gpr[5] = kCrcLen, ctx.gpr[6] = kCrcTable, ctx.gpr[7] = kCrcOut;
    } else {
      ctx.gpr[4] = kWords, ctx.gpr[5] = kWordCount, ctx.gpr[6] = kHalves, ctx.gpr[7] = kHalfCount;
    }
  }

  Outcome finish() {
    ctx.pc = 0;
    psx_cyc_batch_flush();
    Outcome o{ctx, std::vector<uint8_t>(g_psx_ram, g_psx_ram + g_psx_ram_size), psx_get_cycle_count(),
              g_psx_gcs_frac};
    return o;
  }

  Outcome interpret(uint32_t entry) {
    uint32_t pc = entry;
    for (long steps = 0; pc != kReturn; ++steps) {
      if (steps > 5000000 || g_unsupported_seen) {
        ADD_FAILURE() << "the interpreter did not come back (pc 0x" << std::hex << pc << ")";
        break;
      }
      uint32_t next = pc + 4;
      pc = exec_one_fetched(&ctx, pc, fetch_word(pc), &next) ? ctx.pc : next;
    }
    return finish();
  }

  // The shard's bodies, entered as the dispatcher would: a function at its entry with pc 0, a resume point with
  // pc set, inside the function that holds it.
  Outcome native(const LoadedShard& shard, uint32_t entry) {
    const uint32_t seg = GetParam().seg_base;
    struct Fn {
      uint32_t lo, hi;
      PsxGuestFn fn;
    };
    std::vector<Fn> fns;
    const uint32_t starts[] = {OV_QUICKSORT, OV_OV_CRC32, OV_OV_SORT, OV_WINDOW_BASE + OV_WINDOW_SIZE};
    for (int k = 0; k < 3; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "func_%08X", seg | (starts[k] & 0x1FFFFFFF));
      PsxGuestFn f = shard.fn(name);
      EXPECT_NE(f, nullptr) << name;
      fns.push_back({seg | (starts[k] & 0x1FFFFFFF), seg | (starts[k + 1] & 0x1FFFFFFF), f});
    }
    g_overlay_flush_pending_cycles = shard.flush;
    psx_store_slow_mark(PSX_STORE_SLOW_SHARD_CLOCK, g_overlay_flush_pending_cycles != nullptr);
    uint32_t target = entry;
    for (long n = 0;; ++n) {
      const Fn* f = nullptr;
      for (const Fn& c : fns)
        if (target >= c.lo && target < c.hi) f = &c;
      if (!f || !f->fn || n > 1000000) {
        ADD_FAILURE() << "no shard function holds 0x" << std::hex << target;
        break;
      }
      ctx.pc = target == f->lo ? 0 : target;
      f->fn(&ctx);
      shard.flush();
      if (g_native_bad_entry) {
        ADD_FAILURE() << "the shard refused 0x" << std::hex << target << " (resumed at 0x" << ctx.pc << ")";
        break;
      }
      if (ctx.pc == kReturn) break;
      target = ctx.pc;
    }
    g_overlay_flush_pending_cycles = nullptr;
    psx_store_slow_mark(PSX_STORE_SLOW_SHARD_CLOCK, g_overlay_flush_pending_cycles != nullptr);
    return finish();
  }
};

void expect_same(const Outcome& n, const Outcome& i, const std::string& what) {
  for (int r = 0; r < 32; ++r) EXPECT_EQ(n.ctx.gpr[r], i.ctx.gpr[r]) << what << ": r" << r;
  EXPECT_EQ(n.ctx.hi, i.ctx.hi) << what;
  EXPECT_EQ(n.ctx.lo, i.ctx.lo) << what;
  EXPECT_TRUE(n.ram == i.ram) << what << ": RAM differs";
  EXPECT_EQ(n.cycles, i.cycles) << what << ": guest cycles";
  EXPECT_EQ(n.frac, i.frac) << what << ": the cycle scale's carry";
  EXPECT_EQ(n.ctx.muldiv_ready_cycle, i.ctx.muldiv_ready_cycle) << what;
  EXPECT_EQ(n.ctx.gte_ready_cycle, i.ctx.gte_ready_cycle) << what;
  EXPECT_EQ(std::memcmp(n.ctx.load_delay_countdown, i.ctx.load_delay_countdown, 33), 0) << what << ": countdowns";
  EXPECT_EQ(n.ctx.load_delay_index, i.ctx.load_delay_index) << what;
  EXPECT_EQ(n.ctx.load_delay_armed_reg, i.ctx.load_delay_armed_reg) << what;
  EXPECT_EQ(n.ctx.load_delay_last_reg, i.ctx.load_delay_last_reg) << what;
  EXPECT_EQ(n.ctx.load_delay_last_latency, i.ctx.load_delay_last_latency) << what;
}

enum Condition { kPlain, kPgxp, kMaskedInterrupt, kNoView };
const char* const kConditions[] = {"", ", PGXP on", ", an interrupt pending and masked", ", no view in the table"};

TEST_P(ShardRun, EqualsTheInterpreterFromOneState) {
  LoadedShard shard;
  ASSERT_TRUE(shard.open(GetParam().shard)) << dlerror();
  // The runtime's table with a slot 43 record of the five hooks alone, its view's tag left 0.
  PsxOverlayCallbacks bare = *overlay_loader_callbacks();
  PsxOverlayPgxpHooksView bare_hooks{};
  bare_hooks.hooks = *bare.pgxp_hooks;
  bare.pgxp_hooks = &bare_hooks.hooks;
  const uint32_t seg = GetParam().seg_base;
  for (Condition cond : {kPlain, kPgxp, kMaskedInterrupt, kNoView}) {
    shard.init(cond == kNoView ? &bare : overlay_loader_callbacks());
    for (bool crc : {true, false}) {
      const uint32_t entry = seg | ((crc ? OV_OV_CRC32 : OV_OV_SORT) & 0x1FFFFFFF);
      for (uint32_t scale : {1u, 2u}) {
        for (bool icache : {true, false}) {
          const std::string what = std::string(crc ? "crc32" : "sort") + " at scale " + std::to_string(scale) +
                                   (icache ? ", cache on" : ", PSX_ICACHE=0") + kConditions[cond];
          Outcome o[2];
          for (int half = 0; half < 2; ++half) {
            boot(scale, icache);
            args(crc);
            pgxp_set_enabled(cond == kPgxp);
            if (cond == kMaskedInterrupt) i_mask = i_stat = 1u;  // vblank, with SR's IEc off
            const uint64_t start = psx_get_cycle_count();
            o[half] = half ? native(shard, entry) : interpret(entry);
            EXPECT_GT(o[half].cycles - start, 10000u) << what << ": the functions ran";
          }
          pgxp_set_enabled(false);
          i_mask = i_stat = 0;
          expect_same(o[1], o[0], what);
          if (crc && scale == 1 && icache) {
            uint32_t out[4];
            std::memcpy(out, o[1].ram.data() + (kCrcOut & 0x1FFFFF), sizeof out);
            EXPECT_EQ(out[2], out[3]) << "both CRC-32 forms agree";
          }
        }
      }
    }
  }
  unsetenv("PSX_ICACHE");
  shard.init(overlay_loader_callbacks());

  // A resume PC the function has no block for goes back into pc and is reported as a bad entry.
  boot(1, true);
  const uint32_t crc = seg | (OV_OV_CRC32 & 0x1FFFFFFF);
  char name[32];
  std::snprintf(name, sizeof name, "func_%08X", crc);
  const CPUState before = ctx;
  ctx.pc = crc + 2;
  shard.fn(name)(&ctx);
  EXPECT_EQ(g_native_bad_entry, 1u);
  EXPECT_EQ(ctx.pc, crc + 2);
  EXPECT_EQ(std::memcmp(ctx.gpr, before.gpr, sizeof ctx.gpr), 0) << "nothing ran";
  uint32_t owner = 0, pc = 0;
  overlay_loader_bad_entry_stats(&owner, &pc, nullptr);
  EXPECT_EQ(owner, crc);
  EXPECT_EQ(pc, crc + 2);
  g_native_bad_entry = 0;
}

std::vector<Variant> variants() {
  std::vector<Variant> v = {{WINDOW_SHARD_KSEG0_GCC, "kseg0_gcc", 0x80000000u},
                            {WINDOW_SHARD_KUSEG_GCC, "kuseg_gcc", 0x00000000u},
                            {WINDOW_SHARD_KSEG1_GCC, "kseg1_gcc", 0xA0000000u}};
#ifdef WINDOW_SHARD_KSEG0_TCC
  v.push_back({WINDOW_SHARD_KSEG0_TCC, "kseg0_tcc", 0x80000000u});
  v.push_back({WINDOW_SHARD_KUSEG_TCC, "kuseg_tcc", 0x00000000u});
  v.push_back({WINDOW_SHARD_KSEG1_TCC, "kseg1_tcc", 0xA0000000u});
#endif
  return v;
}

INSTANTIATE_TEST_SUITE_P(Shards, ShardRun, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param.segment); });

}  // namespace
