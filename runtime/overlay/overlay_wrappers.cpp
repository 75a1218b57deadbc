// The loader's wrappers in the service table (dispatch from shard code, the two safe points, the cycle sink) and
// the bad-entry report, in their smallest forms: they forward, charge and record, keeping none of the native-call
// bookkeeping yet. Guest thread: shard code calls them synchronously.
#include "core/core_neighbours.h"
#include "cpu/interp_api.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_api.h"
#include "psx_contract.h"
#include "psx_helpers.h"

extern "C" {

uint32_t g_native_bad_entry = 0;

}  // extern "C"

namespace ovl {

int s_suppress_irq = 0;
uint32_t s_irq_ratelimit = 0, s_irq_callcount = 0;
uint8_t s_irq_suppress_cdrom_only = 0, s_irq_defer_cdrom = 0;
uint32_t s_irq_budget_cycles = 0;
uint64_t s_irq_last_check_cycle = ~0ull;
uint64_t s_irq_suppressed = 0;

}  // namespace ovl

namespace {

uint32_t s_bad_entry_owner = 0, s_bad_entry_pc = 0;
uint64_t s_bad_entry_count = 0;

}  // namespace

using namespace ovl;

extern "C" {

int overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address) {
    const int phase = g_exec_phase;
    g_exec_phase = 3;  // a dispatch from shard code
    psx_dispatch_call(ctx, target, return_address);
    g_exec_phase = phase;
    return 0;
}

void overlay_ci_wrapper(CPUState* ctx) { psx_check_interrupts(ctx); }

void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc) { psx_check_interrupts_at(ctx, resume_pc); }

// The inline charge of generated code, repeated here so that a shard's flush costs no general cycle call.
void overlay_cpu_charge(uint32_t cycles) {
    if (g_psx_gcs_recip_q16 != PSX_GCS_UNITY) {
        const uint64_t t = uint64_t(cycles) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = uint32_t(t & 0xFFFF);
        cycles = uint32_t(t >> 16);
        if (cycles == 0) return;
    }
    if (const uint32_t b = g_psx_cyc_batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (b + cycles < b) {
            psx_cycle_count += b;
            psx_inl_service_check();
        } else {
            cycles += b;
        }
    }
    if (cycles == 0) return;
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles_slow(cycles);
        return;
    }
    psx_cycle_count += cycles;
    psx_inl_service_check();
}

void psx_native_bad_entry(CPUState*, uint32_t owner_entry, uint32_t pc) {
    g_native_bad_entry = 1;
    s_bad_entry_owner = owner_entry;
    s_bad_entry_pc = pc;
    s_bad_entry_count++;
}

int overlay_loader_set_irq_suppress(int on, uint32_t rate) {
    s_suppress_irq = on != 0;
    s_irq_ratelimit = rate;
    s_irq_callcount = 0;
    s_irq_suppressed = 0;
    return s_suppress_irq;
}

void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* rate, uint64_t* suppressed) {
    if (on) *on = s_suppress_irq;
    if (rate) *rate = s_irq_ratelimit;
    if (suppressed) *suppressed = s_irq_suppressed;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count) {
    if (owner) *owner = s_bad_entry_owner;
    if (pc) *pc = s_bad_entry_pc;
    if (count) *count = s_bad_entry_count;
}

}  // extern "C"
