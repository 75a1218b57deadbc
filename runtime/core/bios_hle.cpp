// BIOS high-level emulation: native B0 event functions over the guest kernel's event control blocks, the boot-shell
// skip, and the call record ring. Entered through the BIOS dispatcher's pre-hook; emulation thread only.
#include "core/bios_hle.h"

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "psx_bios_backend.h"

namespace {

// Guest kernel words: the event control block table and its size in bytes, and the process control block.
constexpr uint32_t kEvcbTablePtr = 0xA0000120u, kEvcbTableSize = 0xA0000124u, kPcbPtr = 0xA0000108u;
// One block is seven words; the field offsets below reach only the first five.
constexpr uint32_t kEvcbBytes = 28;
// A larger table is not one the kernel built; treating it as one would walk arbitrary RAM.
constexpr uint32_t kEvcbMaxBytes = 28 + 0x1C000;
constexpr uint32_t kEvClass = 0, kEvStatus = 4, kEvSpec = 8, kEvMode = 12, kEvHandler = 16;
constexpr uint32_t kStatusFree = 0, kStatusDisabled = 0x1000, kStatusEnabled = 0x2000, kStatusReady = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMark = 0x2000;
// A handle is this base with the block index in its low bits: block 3 gives 0xF1000003, and the
// functions that take a handle get 3 back by keeping the low 16 bits.
constexpr uint32_t kHandleBase = 0xF1000000u;
// Identical calls this close together are one record with a repeat count.
constexpr uint64_t kRepeatWindow = 8;

enum : uint32_t { kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT1 = 9, kRa = 31 };

int s_call_hle_on = 0, s_boot_skip_on = 0, s_shell_skipped = 0;
PsxHleCallRecord s_ring[PSX_HLE_RING_RECORDS];
// Sequence number of the next record. Its low 14 bits pick the slot, so record 16384 goes to slot
// 0 over the oldest one.
uint64_t s_ring_seq = 0;

// Follows two guest pointers, the process block's address and that block's first word. A null,
// out-of-range or unreadable process block gives 0, so a call made before the kernel has set it up
// is still recorded.
uint32_t current_thread() {
    uint32_t pcb = 0, tcb = 0;
    if (!psx_peek_word(kPcbPtr, &pcb) || pcb == 0 || (pcb & 0x1FFFFFFFu) >= 0x00800000u) return 0;
    return psx_peek_word(pcb, &tcb) ? tcb : 0u;
}

struct CallArgs {
    uint32_t vector, function, a0, a1, a2, a3, ra;
};

CallArgs args_of(const CPUState* ctx, uint32_t vector) {
    return {vector, ctx->gpr[kT1], ctx->gpr[kA0], ctx->gpr[kA1], ctx->gpr[kA2], ctx->gpr[kA3], ctx->gpr[kRa]};
}

// Looks through the newest records for an identical call before adding one, so a guest loop
// polling one or two events adds to repeat counts instead of flushing the ring.
void record(const CallArgs& c, uint32_t result, uint8_t outcome) {
    const uint32_t thread = current_thread();
    const uint8_t in_exc = g_psx_in_exception ? 1 : 0;
    const uint64_t now = psx_get_cycle_count();
    // Capped at the number of records written: with 3 in the ring only 3 are compared, which keeps
    // the subtraction below from wrapping and leaves slots from before a reset out.
    const uint64_t window = s_ring_seq < kRepeatWindow ? s_ring_seq : kRepeatWindow;
    for (uint64_t back = 1; back <= window; ++back) {
        PsxHleCallRecord& r = s_ring[(s_ring_seq - back) & (PSX_HLE_RING_RECORDS - 1)];
        if (r.vector == c.vector && r.function == c.function && r.outcome == outcome && r.a0 == c.a0 &&
            r.a1 == c.a1 && r.a2 == c.a2 && r.a3 == c.a3 && r.ra == c.ra && r.result == result &&
            r.thread_tcb == thread && r.in_exception == in_exc) {
            // The record keeps its sequence and first cycle; a repeat moves only the count and the
            // last cycle.
            r.repeat_count++;
            r.last_cycle = now;
            return;
        }
    }
    PsxHleCallRecord& r = s_ring[s_ring_seq & (PSX_HLE_RING_RECORDS - 1)];
    r = PsxHleCallRecord{s_ring_seq, now, now, c.vector, c.function, c.a0, c.a1, c.a2, c.a3, c.ra, result, 1,
                         thread, outcome, in_exc};
    s_ring_seq++;
}

// The kernel's event table as the B0 functions see it.
struct EventTable {
    CPUState* ctx;
    uint32_t base, count;
    uint32_t block(uint32_t i) const { return base + i * kEvcbBytes; }
    uint32_t get(uint32_t i, uint32_t field) const { return ctx->read_word(block(i) + field); }
    void set(uint32_t i, uint32_t field, uint32_t v) const { ctx->write_word(block(i) + field, v); }
};

// Fills t from the guest's own words at each call, so a table the kernel moves or resizes is
// followed. A size of 448 gives 16 blocks; a size under one block refuses the call.
bool event_table(CPUState* ctx, EventTable& t) {
    const uint32_t size = ctx->read_word(kEvcbTableSize);
    if (size < kEvcbBytes || size >= kEvcbMaxBytes) return false;
    t = EventTable{ctx, ctx->read_word(kEvcbTablePtr), size / kEvcbBytes};
    return true;
}

// One B0 event function; false leaves the call to the compiled kernel.
bool event_function(CPUState* ctx, const EventTable& t, const CallArgs& c, uint32_t& v0, uint32_t& cost) {
    const uint32_t index = c.a0 & 0xFFFFu;
    switch (c.function) {
        case 0x07: {  // DeliverEvent(class, spec)
            const uint32_t anchor = psx_bios_image.deliver_event_ret;
            // The walk goes on after a match, as several events may share a class and spec. Status
            // and mode are read block by block, so what a handler changes in later blocks takes
            // effect in this same walk.
            for (uint32_t i = 0; i < t.count; ++i) {
                if (t.get(i, kEvStatus) != kStatusEnabled || t.get(i, kEvClass) != c.a0 || t.get(i, kEvSpec) != c.a1)
                    continue;
                const uint32_t mode = t.get(i, kEvMode);
                if (mode == kModeCall) {
                    const uint32_t handler = t.get(i, kEvHandler);
                    if (handler == 0 || anchor == 0) continue;
                    // The handler runs as a nested guest call that returns to the anchor. The
                    // caller's ra must be put back afterwards, because the dispatcher returns
                    // through it once the hook reports the call handled.
                    const uint32_t saved_ra = ctx->gpr[kRa];
                    const int saved_phase = g_exec_phase;
                    ctx->gpr[kRa] = anchor;
                    g_exec_phase = 3;
                    psx_dispatch_call(ctx, handler, anchor);
                    ctx->gpr[kRa] = saved_ra;
                    g_exec_phase = saved_phase;
                } else if (mode == kModeMark) {
                    // A ready event no longer counts as enabled, so further deliveries pass it
                    // over until TestEvent takes it and enables it again.
                    t.set(i, kEvStatus, kStatusReady);
                }
            }
            v0 = 0;
            // Depends on the table size alone: 16 blocks cost 12 * 16 + 36 = 228, whether or not
            // anything matched.
            cost = 12 * t.count + 36;
            return true;
        }
        case 0x08: {  // OpenEvent(class, spec, mode, handler)
            uint32_t examined = 0;
            // The result when no block is free.
            v0 = 0xFFFFFFFFu;
            for (uint32_t i = 0; i < t.count; ++i) {
                ++examined;
                if (t.get(i, kEvStatus) != kStatusFree) continue;
                t.set(i, kEvClass, c.a0);
                t.set(i, kEvSpec, c.a1);
                t.set(i, kEvMode, c.a2);
                t.set(i, kEvHandler, c.a3);
                // A new event starts disabled, so DeliverEvent ignores it until EnableEvent is
                // called.
                t.set(i, kEvStatus, kStatusDisabled);
                v0 = kHandleBase | i;
                break;
            }
            // Taking the third block costs 6 * 3 + 40 = 58; a full table is charged for every
            // block.
            cost = 6 * examined + 40;
            return true;
        }
        case 0x09:  // CloseEvent(handle)
        case 0x0B:  // TestEvent(handle)
        case 0x0C:  // EnableEvent(handle)
        case 0x0D:  // DisableEvent(handle)
            // A handle past the table is the kernel's to judge; emulating it would write past the table.
            if (index >= t.count) return false;
            if (c.function == 0x09) {
                t.set(index, kEvStatus, kStatusFree);
                v0 = 1;
                cost = 36;
            } else if (c.function == 0x0B) {
                v0 = 0;
                // Testing consumes the event: ready goes back to enabled, and the next test gives
                // 0 until another delivery.
                if (t.get(index, kEvStatus) == kStatusReady) {
                    t.set(index, kEvStatus, kStatusEnabled);
                    v0 = 1;
                }
                cost = 40;
            } else {
                // A closed block stays free, as enabling it would bring back its old class and
                // handler; the call still returns 1.
                if (t.get(index, kEvStatus) != kStatusFree)
                    t.set(index, kEvStatus, c.function == 0x0C ? kStatusEnabled : kStatusDisabled);
                v0 = 1;
                cost = 40;
            }
            return true;
        default:  // WaitEvent and the rest stay with the kernel
            return false;
    }
}

}  // namespace

extern "C" {

// The dispatcher's pre-hook: non-zero when the call was handled (v0 set; the dispatcher returns to ra).
PsxBiosHleHook g_psx_bios_hle_hook = nullptr;

void psx_bios_hle_plan(PsxBiosHlePlan* plan, const PsxBiosHleRequest* req) {
    if (!plan) return;
    *plan = PsxBiosHlePlan{};
    if (!req) return;
    plan->event_hle_on = req->event_hle_requested && req->has_deliver_event_anchor;
    plan->event_hle_unavailable = req->event_hle_requested && !req->has_deliver_event_anchor;
    // Asking for event emulation also asks for the boot skip unless the intro is kept. Without
    // permission, both boot skip fields stay 0, so it is not reported as unavailable either.
    const bool boot_wanted = (req->event_hle_requested && !req->keep_intro) || req->boot_skip_requested;
    if (boot_wanted && req->boot_skip_permitted) {
        plan->boot_skip_on = req->has_shell_anchor ? 1 : 0;
        plan->boot_skip_unavailable = req->has_shell_anchor ? 0 : 1;
    }
}

// Needs the active BIOS image in place, since a feature whose anchor is zero there stays off
// whatever was asked. Each call also re-arms the one-time shell skip.
void psx_bios_hle_configure(int event_hle, int boot_skip) {
    s_call_hle_on = event_hle && psx_bios_image.deliver_event_ret != 0;
    s_boot_skip_on = boot_skip && psx_bios_image.shell_entry_phys != 0;
    s_shell_skipped = 0;
    g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
    g_psx_title_path_gen++;
}

int bios_hle_dispatch(CPUState* ctx, uint32_t target) {
    if (target == 0xA0 || target == 0xC0) {
        // The kernel has not run yet, so the recorded result is what v0 held on entry, not the
        // call's return value.
        record(args_of(ctx, target), ctx->gpr[kV0], PSX_HLE_LEFT_TO_BIOS);
        return 0;
    }
    if (target == 0xB0) {
        const CallArgs c = args_of(ctx, target);
        EventTable t{};
        uint32_t v0 = 0, cost = 0;
        // The order matters: the table is read only with emulation on, and the function runs only
        // on a valid table. Results go to locals, so a declined call reaches the kernel with v0
        // untouched.
        if (!s_call_hle_on || !event_table(ctx, t) || !event_function(ctx, t, c, v0, cost)) {
            record(c, ctx->gpr[kV0], PSX_HLE_LEFT_TO_BIOS);
            return 0;
        }
        // Written after the function returns, since a handler run by DeliverEvent may have used v0
        // itself.
        ctx->gpr[kV0] = v0;
        const uint32_t scaled = psx_gcs_scale(cost);
        if (scaled) psx_advance_cycles(scaled);
        record(c, v0, PSX_HLE_EMULATED);
        return 1;
    }
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    if (shell != 0 && target == shell && s_boot_skip_on && !s_shell_skipped && !fntrace_is_game_started()) {
        s_shell_skipped = 1;
        ctx->gpr[kV0] = 0;
        CallArgs c = args_of(ctx, shell);
        // The shell is entered by address, so t1 holds no function number worth recording.
        c.function = 0;
        record(c, 0, PSX_HLE_BOOT_SKIP);
        return 1;
    }
    return 0;
}

int psx_bios_hle_may_take(uint32_t phys) {
    const PsxBiosHleHook hook = g_psx_bios_hle_hook;
    if (!hook) return 0;
    if (hook != bios_hle_dispatch) return 1;
    // The mask drops bit 4, so one comparison takes both 0xA0 and 0xB0; 0xC0 differs in other bits
    // and needs its own.
    if ((phys & 0x1FFFFFEFu) == 0xA0u || phys == 0xC0u) return 1;
    // Stays true after the shell was skipped: the answer may be yes for a dispatch the hook then
    // declines, but it changes only with the configuration.
    return s_boot_skip_on && phys == psx_bios_image.shell_entry_phys;
}

int psx_bios_hle_enabled(void) { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }

const char* psx_bios_hle_backend_name(void) {
    // Reflects event emulation only; with just the boot skip on, the name is still the LLE one.
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

int psx_hle_ring_entry(uint64_t sequence, PsxHleCallRecord* out) {
    // With 20000 records written, 3616 to 19999 are held: 20000 - 3616 is exactly 16384, while
    // 3615 has been overwritten.
    if (sequence >= s_ring_seq || s_ring_seq - sequence > PSX_HLE_RING_RECORDS) return 0;
    if (out) *out = s_ring[sequence & (PSX_HLE_RING_RECORDS - 1)];
    return 1;
}

// The slots keep their old contents, but lookups and the repeat search are both bounded by the
// counter and cannot reach them.
void psx_hle_ring_reset(void) { s_ring_seq = 0; }

}  // extern "C"
