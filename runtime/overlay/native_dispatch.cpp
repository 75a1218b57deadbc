// Native overlay dispatch: for one guest call without a compiled body, whether a bound shard function may run
// instead of the interpreter (only while every byte it was compiled from is unchanged), and the run itself with
// the bookkeeping the runtime relies on (flush hook, execution phase, native call stack, call in progress, the
// ring of recent calls, the hot table); the miss cache that spares interpreted loops the lookup.
// Main (guest) thread only. The common case is one hash probe and one generation sum: no CRC, no lock, no
// allocation.
#include <string.h>

#include "core/code_tracking.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "host/host_values.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_api.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "psx_safe_point.h"

namespace ovl {

NativeCallRecord s_nring[kRingSize];
uint64_t s_nring_pos = 0, s_nring_seq = 0;
NativeHotSlot s_native_hot[256];
int s_active_stack[kActiveStack];
int32_t s_active_depth = 0;
uint32_t s_native_inprogress = 0;
uint64_t s_disp_native = 0, s_disp_interp = 0, s_segment_native = 0, s_segment_alias_interp = 0;
uint64_t s_native_calls_total = 0, s_would_run_native = 0, s_diffgate_interp = 0;
uint8_t s_in_shadow = 0;
int s_shadow_cand = -1;
uint32_t s_cps_probe_pc = 0;
uint64_t s_cps_probe_count = 0;
uint32_t s_cps_probe_found = 0;
int32_t s_cps_probe_ci = -2, s_cps_probe_nrange = -1, s_cps_probe_matched = -1, s_cps_probe_outcome = -1,
        s_cps_probe_ncand_inrange = 0;

namespace {

// Clean game text: the title's own compiled pages, never written; the miss cache and lazy loader skip it.
inline bool in_clean_game_text(uint32_t phys) {
    return phys >= 0x10000u && phys < g_overlay_region_floor && !dirty_ram_is_dirty(phys);
}

// The range-set check's content hash: s_rehashes, s_last_crc and gen_sum follow every recomputation.
bool rehash(OverlayCandidate& c, uint32_t sum) {
    uint32_t crc = 0;
    const bool hashed = ranges_crc(c.range_start, c.range_len, c.range_count, &crc) != 0;
    s_last_crc = hashed ? crc : 0;
    s_rehashes++;
    c.gen_sum = sum;
    return hashed && crc == c.crc &&
           ranges_delay_slots_hashed(c.range_start, c.range_len, uint32_t(c.range_count));
}

bool ranges_overlap(const OverlayCandidate& a, const OverlayCandidate& b) {
    for (int i = 0; i < a.range_count; i++)
        for (int j = 0; j < b.range_count; j++)
            if (a.range_start[i] < b.range_start[j] + b.range_len[j] &&
                b.range_start[j] < a.range_start[i] + a.range_len[i])
                return true;
    return false;
}

// The comparison gate's address rule (without the test for a running comparison).
bool diff_selects(const OverlayCandidate& c, int ci, uint32_t phys) {
    if (phys < 0x10000u) return false;
    const uint32_t d = s_diff_addr & 0x1FFFFFFFu;
    if (d == 0) return c.diff_passes <= 31;
    if (c.addr == d || cand_holds(c, d)) return true;
    for (int k = 0; k < s_cand_n; k++)
        if (k != ci && s_cand[k].addr == d && ranges_overlap(c, s_cand[k])) return true;
    return false;
}

void probe_range_start(int rc, uint32_t phys) {
    s_cps_probe_count++;
    s_cps_probe_ci = rc;
    int n = 0;
    for (int k = 0; k < s_cand_n; k++) n += s_cand[k].state != 2 && cand_holds(s_cand[k], phys);
    s_cps_probe_ncand_inrange = n;
    s_cps_probe_found = rc >= 0 ? s_cand[rc].addr : 0;
    s_cps_probe_nrange = rc >= 0 ? s_cand[rc].range_count : -1;
    s_cps_probe_matched = -1;
    s_cps_probe_outcome = rc >= 0 ? -1 : 0;
}

void post_dispatch_pump(CPUState* ctx) {
    if (s_irq_post_dispatch_pump != 1 || s_in_shadow) return;
    if (const uint32_t budget = s_irq_budget_cycles) {
        const uint64_t now = psx_get_cycle_count();
        if (s_irq_last_check_cycle != ~0ull && now - s_irq_last_check_cycle < budget) {
            s_irq_suppressed++;
            return;
        }
        s_irq_last_check_cycle = now;
    }
    if (ctx->pc)
        psx_check_interrupts_at(ctx, ctx->pc);
    else
        psx_check_interrupts(ctx);
}

// Step 9: one native run of candidate `ci`; on the range path the shard resumes at `addr`. 1 performed, 0 when the
// shard refused the entry (the caller interprets from the context's pc).
int native_run(int ci, CPUState* ctx, uint32_t addr, bool range_path) {
    OverlayCandidate& c = s_cand[ci];
    NativeCallRecord& rec = s_nring[s_nring_pos++ & (kRingSize - 1)];
    const uint64_t seq = ++s_nring_seq;
    rec = {range_path ? addr : c.addr, c.crc, uint32_t(s_frame_count), seq, 0};
    const uint32_t outer_inprogress = s_native_inprogress;
    s_native_calls_total++;
    c.native_calls++;
    s_native_inprogress = c.addr;
    if (s_native_hot_enabled) {
        NativeHotSlot& h = s_native_hot[((c.addr >> 2) * 0xB1u) & 0xFFu];
        if (h.addr == c.addr) {
            h.count++;
        } else {
            h.addr = c.addr;
            h.count = 1;
        }
    }
    // Only what was pushed is popped: beyond 64 nested calls the stack still lists the outer 64.
    const bool pushed = s_active_depth < kActiveStack;
    if (pushed) s_active_stack[s_active_depth++] = ci;
    s_disp_native++;
    if (range_path) ctx->pc = addr;
    run_candidate_fn(ci, ctx);
    post_dispatch_pump(ctx);
    if (pushed && s_active_depth > 0) s_active_depth--;
    if (rec.seq == seq) rec.returned = 1;  // unless the ring wrapped while the call ran
    s_native_inprogress = outer_inprogress;
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        s_disp_native--;
        s_disp_interp++;
        return 0;
    }
    return 1;
}

}  // namespace

void run_candidate_fn(int ci, CPUState* ctx) {
    OverlayCandidate& c = s_cand[ci];
    void (*const outer)(void) = g_overlay_flush_pending_cycles;
    const int phase = g_exec_phase;
    if (outer) outer();  // an outer shard's cycles come first
    void (*const hook)(void) = c.dll >= 0 && c.dll < kMaxLoadedDlls ? s_dll_flush[c.dll] : nullptr;
    g_overlay_flush_pending_cycles = hook;
    psx_store_slow_mark(PSX_STORE_SLOW_SHARD_CLOCK, g_overlay_flush_pending_cycles != nullptr);
    g_exec_phase = 2;
    c.fn(ctx);
    if (hook) hook();
    g_exec_phase = phase;
    g_overlay_flush_pending_cycles = outer;
    psx_store_slow_mark(PSX_STORE_SLOW_SHARD_CLOCK, g_overlay_flush_pending_cycles != nullptr);
    // A shard writes the status register itself and cannot fold it; while it runs its clock's bit keeps every
    // store off the fast path, and its MTC0s are folded here.
    psx_store_slow_sr_written();
}

}  // namespace ovl

using namespace ovl;

extern "C" {

int overlay_loader_dispatch(CPUState* ctx, uint32_t addr) {
    const uint32_t frame_ret = g_overlay_dispatch_frame_ret;
    g_overlay_dispatch_frame_ret = 0;
    if (s_active.load(std::memory_order_relaxed) != 1) return 0;
    int result = 0;
    const uint32_t seg = addr & 0xE0000000u, phys = addr & 0x1FFFFFFFu;
    if (seg == 0 || seg == 0x80000000u || seg == 0xA0000000u) {
        const bool clean = in_clean_game_text(phys);
        OverlayLazyMissEntry& miss = s_lazy_miss_cache[(addr & 0xFFFCu) >> 2];
        if (!clean && miss.addr == addr && miss.code_gen == g_dirty_ram_code_gen &&
            miss.watched_gen == s_lazy_watched_code_gen && miss.loader_gen == s_lazy_loader_gen)
            goto interp_exit;
        {
            bool lazy_allowed = true;
        lookup:
            int valid = -1;
            bool seg_known = false;
            for (int c = idx_find(phys); c >= 0; c = s_cand[c].next) {
                OverlayCandidate& cd = s_cand[c];
                if (cd.segment != seg) continue;
                seg_known = true;
                if (cd.state == 2) continue;
                const uint32_t sum = ranges_gen_sum(cd.range_start, cd.range_len, cd.range_count);
                if (cd.state == 1 && sum == cd.gen_sum) continue;  // nothing changed since it failed
                if (cd.state == 0 && sum == cd.gen_sum) {
                    s_gen_fastpath++;
                    valid = c;
                    break;
                }
                if (rehash(cd, sum)) {
                    if (cd.state != 0) {
                        s_revalidations++;
                        cd.state = 0;
                        s_valid_count++;
                    }
                    valid = c;
                    break;
                }
                s_rehash_miss++;
                if (cd.state == 0) {
                    s_invalidations++;
                    if (s_valid_count > 0) s_valid_count--;
                }
                cd.state = 1;
                s_stale_blocked++;
            }

            if (valid >= 0) {
                OverlayCandidate& cd = s_cand[valid];
                if (cd.device_touch) goto interp_exit;
                if (s_diff_mode && !s_in_shadow && diff_selects(cd, valid, phys)) {
                    result = overlay_loader_shadow_compare(ctx, valid, addr, frame_ret);
                    if (!result) goto interp_exit;
                    goto counted;
                }
                if (!s_native_exec) {
                    s_would_run_native++;
                    goto interp_exit;
                }
                if (overlay_native_blocked(cd.addr)) {
                    s_would_run_native++;
                    goto interp_exit;
                }
                result = native_run(valid, ctx, addr, false);
                goto counted;
            }

            int rc = -1;
            if (!seg_known) {
                bool range_looked = false;
                if (!clean) {
                    bool lazily_known = false;
                    for (int li = s_lazy_entry_head[addr_hash16(addr)]; li >= 0 && !lazily_known;
                         li = s_lazy_man[li].addr_next)
                        lazily_known = s_lazy_man[li].fn.entry == addr;
                    if (g_psx_cps_mode) {
                        rc = overlay_find_by_range(seg, phys);
                        range_looked = true;
                        if (rc >= 0 && lazily_known) lazily_known = s_cand[rc].device_touch != 0;
                    }
                    if ((rc < 0 || lazily_known) && lazy_allowed) {
                        lazy_allowed = false;
                        if (try_load_region(seg, phys)) goto lookup;
                    }
                }
                if (g_psx_cps_mode) {
                    if (!range_looked) rc = overlay_find_by_range(seg, phys);
                    // The range path: the candidate covers the address, which need not be its entry.
                    const bool probe = s_cps_probe_pc != 0 && s_cps_probe_pc == phys;
                    if (probe) probe_range_start(rc, phys);
                    if (rc >= 0) {
                        OverlayCandidate& cd = s_cand[rc];
                        const uint32_t sum = ranges_gen_sum(cd.range_start, cd.range_len, cd.range_count);
                        bool ok = true;
                        if (cd.state == 0 && sum == cd.gen_sum) {
                            s_gen_fastpath++;
                        } else {
                            ok = rehash(cd, sum);
                        }
                        if (probe) s_cps_probe_matched = ok ? 1 : 0;
                        if (!ok) {
                            if (probe) s_cps_probe_outcome = 1;
                            goto missed;
                        }
                        if (cd.state != 0) {
                            cd.state = 0;
                            s_valid_count++;
                        }
                        int outcome = 2;
                        if (cd.device_touch) {
                            outcome = 3;
                        } else if (s_in_shadow && s_shadow_cand == rc) {
                            outcome = 2;
                        } else if (s_diff_mode && diff_selects(cd, rc, phys)) {
                            // Calls that enter a function in the middle are never compared: they are interpreted.
                            s_diffgate_interp++;
                            outcome = 5;
                        } else if (!s_native_exec || overlay_native_blocked(cd.addr) || overlay_native_blocked(phys)) {
                            s_would_run_native++;
                            outcome = 4;
                        }
                        if (probe) s_cps_probe_outcome = outcome;
                        if (outcome != 2) goto interp_exit;
                        ctx->pc = addr;
                        result = native_run(rc, ctx, addr, true);
                        goto counted;
                    }
                }
            }
        missed:
            if (lazy_allowed && !clean) {
                lazy_allowed = false;
                if (try_load_region(seg, phys)) goto lookup;
            }
            if (!clean) miss = {addr, g_dirty_ram_code_gen, s_lazy_watched_code_gen, s_lazy_loader_gen};
        }
    }
interp_exit:
    s_disp_interp++;
    result = 0;
counted:
    if (int32_t(addr) >= -0x60000000) {
        if (result)
            s_segment_native++;
        else
            s_segment_alias_interp++;
    }
    return result;
}

void overlay_loader_note_code_write(void) {
    if (++s_lazy_watched_code_gen == 0) {
        lazy_miss_cache_clear();
        s_lazy_watched_code_gen = 1;
    }
}

int overlay_loader_is_candidate(uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    return s_active.load(std::memory_order_relaxed) == 1 && (addr & 3) == 0 && phys < 0x800000u &&
           ((s_exact_entry_bitmap[phys >> 7] >> ((phys >> 2) & 31)) & 1);
}

int psx_overlay_resident_crc_at(uint32_t, uint32_t* out) {
    if (out) *out = 0;
    return int(s_last_crc);
}

int overlay_loader_has_cached_crc(uint32_t region, uint32_t content_hash) {
    for (int ci = 0; ci < s_cache_idx_count; ci++) {
        const OverlayCacheEntry& ce = s_cache_idx[ci];
        if (ce.region != region || ce.content_hash != content_hash || !ce.manifest_ok || ce.load_failed ||
            ce.manifest_funcs <= 0 || ce.manifest_funcs != ce.lazy_indexed)
            continue;
        int n = 0;
        bool all = true;
        for (int li = s_lazy_bundle_head[ci]; li >= 0 && all; li = s_lazy_man[li].bundle_next, n++) {
            const OverlayManifestEntry& f = s_lazy_man[li].fn;
            uint32_t crc = 0;
            all = ranges_crc(f.range_start, f.range_len, f.range_count, &crc) && crc == f.crc &&
                  ranges_delay_slots_hashed(f.range_start, f.range_len, uint32_t(f.range_count));
        }
        if (all && n == ce.manifest_funcs) return 1;
    }
    return 0;
}

}  // extern "C"
