// The dispatchers' neighbours as recording fakes, a small BIOS module and the guest state every contract test
// starts from. Included first by each contract test file: it compiles the BIOS dispatcher and the title glue with
// PSX_DISPATCH_CALL pointing at the fakes below, so the tests see every call the dispatcher makes. The hand-written
// bodies use the inline helper family, as generated code does. Test thread only.
#pragma once
#define PSX_HELPERS_INLINE
#define PSX_DISPATCH_CALL(name) fake_##name

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "psx_safe_point_slow.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"

// Everything here has internal linkage: each test file gets its own fakes, module and fixture.
namespace {

struct SegmentMiss {
    uint32_t pc, home, ra, sp, frame, kind;
    bool operator==(const SegmentMiss& o) const {
        return pc == o.pc && home == o.home && ra == o.ra && sp == o.sp && frame == o.frame && kind == o.kind;
    }
};

// What the dispatcher did, in call order, and how each neighbour answers.
struct ContractFakes {
    std::vector<uint32_t> fetches, fntrace, traced_keys, bless_queries, check_at, dispatch_entry_checks;
    std::vector<SegmentMiss> misses;
    std::vector<std::pair<uint32_t, uint32_t>> dirty_calls;    // (target, R)
    std::vector<std::pair<uint32_t, uint32_t>> unknown_calls;  // (target, key)
    std::vector<std::pair<uint32_t, uint32_t>> bail_records;   // (site ra, wild pc)
    int check_interrupts = 0, rfe_checks = 0;
    int game_started = 0;
    std::function<int(uint32_t)> bless = [](uint32_t) { return 1; };
    std::function<int(uint32_t)> in_text = [](uint32_t) { return 0; };
    std::function<int(uint32_t)> is_dirty = [](uint32_t) { return 0; };
    std::function<int(uint32_t)> text_ok = [](uint32_t) { return 1; };
    std::function<int(CPUState*, uint32_t, uint32_t)> dirty_dispatch = [](CPUState*, uint32_t, uint32_t) { return 0; };
    std::function<int(CPUState*, uint32_t)> mod_function = [](CPUState*, uint32_t) { return 0; };
    std::function<void(CPUState*, uint32_t)> on_check_at = [](CPUState*, uint32_t) {};
    std::function<int(CPUState*, uint32_t)> vsync_try = [](CPUState*, uint32_t) { return 0; };
};
ContractFakes g_cf;

static void fake_fntrace_record(CPUState*, uint32_t t) { g_cf.fntrace.push_back(t); }
static int fake_psx_mod_dispatch_guest_function(CPUState* c, uint32_t t) { return g_cf.mod_function(c, t); }
static void fake_psx_icache_fetch(CPUState*, uint32_t a) { g_cf.fetches.push_back(a); }
static int fake_psx_game_address_in_text(uint32_t a) { return g_cf.in_text(a); }
static int fake_dirty_ram_text_native_ok(uint32_t p) { return g_cf.text_ok(p); }
static int fake_fntrace_is_game_started(void) { return g_cf.game_started; }
static int fake_dirty_ram_is_dirty(uint32_t p) { return g_cf.is_dirty(p); }
static int fake_dirty_ram_dispatch(CPUState* c, uint32_t t, uint32_t r) {
    g_cf.dirty_calls.push_back({t, r});
    return g_cf.dirty_dispatch(c, t, r);
}
static int fake_psx_kernel_bless_dispatchable(uint32_t k) {
    g_cf.bless_queries.push_back(k);
    return g_cf.bless(k);
}
static void fake_psx_unknown_dispatch(CPUState* c, uint32_t t, uint32_t k) {
    g_cf.unknown_calls.push_back({t, k});
    c->pc = 0;
}
static void fake_debug_server_trace_dispatch(uint32_t k) { g_cf.traced_keys.push_back(k); }
static void fake_psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                              uint32_t kind) {
    g_cf.misses.push_back({pc, home, ra, sp, frame, kind});
}
static void fake_psx_rfe_escape_check(CPUState*) { g_cf.rfe_checks++; }
static void fake_psx_bail_record(uint32_t site_ra, uint32_t, uint32_t wild_pc, uint32_t) {
    g_cf.bail_records.push_back({site_ra, wild_pc});
}
static void fake_psx_check_interrupts(CPUState*) { g_cf.check_interrupts++; }
static void fake_psx_check_interrupts_at(CPUState* c, uint32_t pc) {
    g_cf.check_at.push_back(pc);
    g_cf.on_check_at(c, pc);
}
static void fake_psx_check_interrupts_dispatch_entry(CPUState*, uint32_t pc) { g_cf.dispatch_entry_checks.push_back(pc); }
static int fake_psx_vsync_query_hle_try(CPUState* c, uint32_t a) { return g_cf.vsync_try(c, a); }
static int fake_dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* r, uint32_t n) {
    return dirty_ram_text_native_ok_ranges_from(r, n);
}
static int fake_dirty_ram_text_native_ok_ranges(const PsxCodeRange* r, uint32_t n) {
    return dirty_ram_text_native_ok_ranges(r, n);
}

}  // namespace

#include "psx_bios_dispatch.h"
#include "psx_game_glue.h"

namespace {

// ---- A small BIOS module: kernel copy 0x500-0x4B9F from ROM offset 0x1E4D4, shell 0x30000-0x43D43 -------------
// Each compiled function records its key and leaves the pc the test chose for it (0 by default).
static std::vector<uint32_t> g_ran;
static std::map<uint32_t, std::function<void(CPUState*)>> g_body;
template <uint32_t K>
static void bios_fn(CPUState* ctx) {
    g_ran.push_back(K);
    auto it = g_body.find(K);
    if (it != g_body.end()) it->second(ctx);
}
static const PsxBiosImage k_test_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TESTBIOS", 1};
static const PsxBiosDispatchEntry k_test_table[] = {
    {0x00000540, 0, bios_fn<0x00000540>}, {0x000005C4, 0, bios_fn<0x000005C4>},
    {0x00001000, 0, bios_fn<0x00001000>}, {0x00002000, 0, bios_fn<0x00002000>},
    {0x1FC01000, 0, bios_fn<0x1FC01000>}, {0x1FC0A500, 0, bios_fn<0x1FC0A500>},
    {0x1FC0A600, 0, bios_fn<0x1FC0A600>},
};
static const PsxBiosDispatchModule k_test_module = {k_test_table, 7, &k_test_image, 0x30000, 0x13D44, 0x1FC0A500};

// psx_dispatch_impl of the test module.
[[maybe_unused]] static void test_dispatch(CPUState* ctx, uint32_t target, uint32_t ret) {
    psx_bios_dispatch_frame(&k_test_module, ctx, target, ret);
}

// Guest state shared by the contract tests: scale 1, no deadline in sight, nothing batched, depth 0, no bail, RAM
// cleared, and a context whose access functions are the bus's.
class ContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cf = ContractFakes{};
        g_ran.clear();
        g_body.clear();
        psx_cycles_reset_for_boot();
        psx_next_service_cycle = UINT64_MAX;
        g_psx_gcs_recip_q16 = 0x10000;
        g_psx_gcs_frac = 0;
        g_psx_gcs_batch = 0;
        g_event_step_conservative = 0;
        g_ls_mode = g_ls_replay_active = 0;
        psx_store_slow_refold();
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        g_psx_bail_first = g_psx_bail_resolved = g_psx_bail_flattened = 0;
        g_psx_mod_guest_functions = 0;
        g_psx_bios_hle_hook = nullptr;
        g_psx_func_override_hook = nullptr;
        g_psx_title_path_gen++;
        g_psx_precise_slice = 0;
        psx_view_slow_refold();
        g_psx_last_fn_entry = 0;
        g_debug_current_func_addr = 0;
        g_dispatch_static_hits = 0;
        g_psx_ram_mask = 0x1FFFFF;
        code_check_words_take();
        std::memset(g_psx_ram, 0, 0x200000);
        psx_cpu_state_init(&ctx);
        ctx.gpr[29] = 0x801FFF00;
    }
    void TearDown() override {
        EXPECT_EQ(g_psx_store_slow, psx_store_slow_fold()) << "a switch changed without its store fold bit";
        EXPECT_EQ(g_psx_safe_point_slow, psx_safe_point_slow_fold()) << "a switch changed without its safe point fold bit";
        EXPECT_EQ(g_psx_view_slow, psx_view_slow_fold()) << "a switch changed without its block view fold bit";
        psx_next_service_cycle = 0;
        g_psx_gcs_recip_q16 = 0x10000;
        g_psx_gcs_frac = 0;
        psx_view_slow_refold();
    }
    // Puts words into RAM without the code-change notes a guest store makes.
    static void poke(uint32_t addr, const std::vector<uint32_t>& words) {
        std::memcpy(g_psx_ram + (addr & 0x1FFFFF), words.data(), words.size() * 4);
    }
    static uint64_t cycles() { return psx_cycle_count + g_psx_cyc_batch; }
    CPUState ctx{};
};

}  // namespace
