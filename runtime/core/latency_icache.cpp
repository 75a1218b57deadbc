// Multiply/divide and GTE result latencies and the R3000A instruction-cache model (tag/valid table, fetch cost,
// cache-isolated stores, lockstep shadow copies). Called by generated code, the interpreter, the BIOS dispatcher,
// the GTE and the bus. Emulation thread.
#include <cstring>

#include "core/psx_devices.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "platform/plat_env.h"

extern "C" {
uint32_t g_psx_icache_tv[1024];
int g_psx_icache_active = -1;
}

// Indexed by the GTE command's function field.
static const uint8_t PSX_GTE_LAT_M1[64] = {
    /*00*/ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /*10*/ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /*20*/ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /*30*/ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38};

static uint32_t s_icache_recorded[1024], s_icache_saved[1024];
static int s_icache_shadow_state = 0;  // 0 idle, 1 recorded, 2 replaying

static constexpr uint32_t kInvalid = 1;

static inline void charge_unscaled(uint32_t n) {
    if (n) psx_inl_advance_cycles(n);
}

extern "C" {

uint32_t psx_mult_latency_s(uint32_t rs) { return psx_inl_mult_latency_s(rs); }
uint32_t psx_mult_latency_u(uint32_t rs) { return psx_inl_mult_latency_u(rs); }
void psx_muldiv_set(CPUState* ctx, uint32_t latency) { psx_inl_muldiv_set(ctx, latency); }

void psx_muldiv_stall(CPUState* ctx) { psx_inl_muldiv_stall(ctx); }

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3F]; }

void psx_gte_set(CPUState* ctx, uint32_t latency) {
    psx_inl_cyc_batch_flush();
    if (ctx->gte_ready_cycle > psx_cycle_count) charge_unscaled(uint32_t(ctx->gte_ready_cycle - psx_cycle_count));
    ctx->gte_ready_cycle = psx_cycle_count + psx_gcs_scale(latency);
}

void psx_gte_stall(CPUState* ctx) {
    psx_inl_cyc_batch_flush();
    if (ctx->gte_ready_cycle > psx_cycle_count) charge_unscaled(uint32_t(ctx->gte_ready_cycle - psx_cycle_count));
}

void psx_gte_read(CPUState* ctx, uint32_t rt) {
    psx_inl_cyc_batch_flush();
    uint32_t wait = ctx->gte_ready_cycle > psx_cycle_count ? uint32_t(ctx->gte_ready_cycle - psx_cycle_count) : 0;
    charge_unscaled(wait);
    ctx->load_delay_last_latency = wait;
    ctx->load_delay_last_reg = uint8_t(rt);
}

int psx_icache_enabled(void) {
    if (g_psx_icache_active < 0) g_psx_icache_active = plat_env_on_unless_zero("PSX_ICACHE");
    return g_psx_icache_active;
}

void psx_icache_reset(void) {
    g_psx_icache_active = -1;
    psx_icache_enabled();
    for (uint32_t& e : g_psx_icache_tv) e = kInvalid;
}

__attribute__((noinline)) void psx_icache_fetch_miss(CPUState* ctx, uint32_t addr) {
    if (g_ls_replay_active && s_icache_shadow_state != 2) return;
    if (!psx_icache_enabled()) return;
    addr &= ~3u;
    uint32_t cost;
    if (addr >= 0xA0000000u) {
        cost = 4;  // uncached: every fetch goes to memory
    } else {
        // Four table entries per 16-byte line: the index is the word number inside the 4 KiB cache.
        uint32_t idx = (addr & 0xFFCu) >> 2;
        if (g_psx_icache_tv[idx] == addr) return;
        uint32_t line = addr & ~0xFu, base = idx & ~3u, word = idx & 3u;
        for (uint32_t i = 0; i < 4; i++) g_psx_icache_tv[base + i] = i >= word ? line + 4 * i : kInvalid;
        cost = 7 - word;
    }
    ctx->load_delay_countdown[ctx->load_delay_index] = 0;
    ctx->load_delay_index = 0;
    charge_unscaled(psx_gcs_scale(cost));
}

// Shards and the BIOS dispatcher ask for words most of which hit: a hit changes nothing in any mode (a replay, the
// cache off), so it is answered before anything else is read. Uncached addresses never hit.
static inline bool fetch_hits(uint32_t addr) {
    return addr < 0xA0000000u && g_psx_icache_tv[(addr & 0xFFCu) >> 2] == (addr & ~3u);
}
void psx_icache_fetch(CPUState* ctx, uint32_t addr) {
    if (!fetch_hits(addr)) psx_icache_fetch_miss(ctx, addr);
}
void psx_icache_fetch_fn(CPUState* ctx, uint32_t addr) {
    if (!fetch_hits(addr)) psx_icache_fetch_miss(ctx, addr);
}

void psx_icache_isc_store(uint32_t cc, uint32_t addr, uint32_t value) {
    if (g_ls_replay_active && s_icache_shadow_state != 2) return;
    if (!(cc & 7) || !(cc & 0x800) || !psx_icache_enabled()) return;
    uint32_t base = (addr & 0xFF0u) >> 2, line = addr & ~0xFu;
    uint32_t valid = (cc & 4) ? ((value << (8 * (addr & 3))) & 0xF) : 0;
    for (uint32_t i = 0; i < 4; i++) g_psx_icache_tv[base + i] = ((valid >> i) & 1) ? line + 4 * i : (line + 4 * i) | 2;
}

int psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != 0) return 0;
    std::memcpy(s_icache_recorded, g_psx_icache_tv, sizeof s_icache_recorded);
    s_icache_shadow_state = 1;
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != 1) return 0;
    std::memcpy(s_icache_saved, g_psx_icache_tv, sizeof s_icache_saved);
    std::memcpy(g_psx_icache_tv, s_icache_recorded, sizeof s_icache_recorded);
    s_icache_shadow_state = 2;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != 2) return;
    std::memcpy(g_psx_icache_tv, s_icache_saved, sizeof s_icache_saved);
    s_icache_shadow_state = 0;
}

void psx_icache_shadow_abort(void) {
    if (s_icache_shadow_state == 2) std::memcpy(g_psx_icache_tv, s_icache_saved, sizeof s_icache_saved);
    s_icache_shadow_state = 0;
}

}  // extern "C"
