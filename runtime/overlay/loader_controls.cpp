// The loader's switches with their accessors, and the counters, probe, fingerprint log and JSON dumps through which
// the debug server, the host frame and the run report observe native dispatch. Main thread.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <stddef.h>
#include <string.h>

#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu_state.h"
#include "disc/disc_checksum.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_controls.h"

namespace ovl {

// Setters turn any non-zero argument into 1 and store it in loader globals that the dispatcher
// shares. Getters copy counters out through pointers, and the dumps walk the candidate, ring and
// lazy tables and format them as JSON into the caller's buffer. Fingerprints take a separate path:
// a register snapshot taken before a run is handed to overlay_fp_log together with the context
// after it, which fills a ring that overlay_loader_write_fp_file later writes out. Nothing here
// takes a lock, so calls must stay on the thread that owns those tables. Most reads leave the
// state alone, but taking the hot address resets its counts.
int s_native_exec = 1;
int s_diff_mode = 0;
uint32_t s_diff_addr = 0;
int s_native_hot_enabled = 0;
int s_irq_post_dispatch_pump = 0;

namespace {

// One logged run: in and out are the CRCs of in_regs and out_regs, so two logs can be compared by
// CRC first and by single registers where they part.
struct NativeFingerprint {
    uint64_t seq, cycle;
    uint32_t addr, in, out;
    int32_t native;
    OverlayRegsSnapshot in_regs, out_regs;
};
// A ring indexed by the low 16 bits of the sequence number. The size must stay 65536 as long as
// the code masks with 0xFFFF.
NativeFingerprint s_fp[65536];
// Counts every record logged since start, not the records held. It is both the next sequence
// number and, masked, the next slot.
uint64_t s_fp_seq = 0;
int s_fp_enabled = -1;  // -1 until PSX_OVERLAY_FP_LOG was read

// Registers 1..31, HI and LO lie back to back in a snapshot: one CRC over them.
static_assert(offsetof(OverlayRegsSnapshot, hi) == 32 * sizeof(uint32_t) &&
              offsetof(OverlayRegsSnapshot, lo) == 33 * sizeof(uint32_t));
// 33 words are r1 to r31 (31) plus HI and LO (2). r0 is left out, so whatever a snapshot holds
// there cannot change the fingerprint.
uint32_t snap_crc(const OverlayRegsSnapshot& s) { return crc32_compute(&s.gpr[1], 33 * sizeof(uint32_t)); }

using Out = JsonOut;

// The range-set check of a candidate without changing it: its live CRC-32 (0 when a range is not in RAM), whether
// that matches, and the current generation sum.
void live_view(const OverlayCandidate& c, uint32_t* live, int* match, uint32_t* gen) {
    *live = 0;
    // The success flag is kept apart from the CRC because 0 is also a possible CRC: without it, a
    // candidate whose crc is 0 would count as matching when its ranges could not be read.
    const bool hashed = ranges_crc(c.range_start, c.range_len, c.range_count, live) != 0;
    if (!hashed) *live = 0;
    *match = hashed && *live == c.crc;
    *gen = ranges_gen_sum(c.range_start, c.range_len, c.range_count);
}

}  // namespace

}  // namespace ovl

using namespace ovl;

extern "C" {

int overlay_loader_set_native_exec(int on) { return s_native_exec = on != 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec; }

// Returns the number of blocked addresses, whether the address was added or already listed, and -1
// when the list is full.
int overlay_loader_native_block_add(uint32_t addr) {
    // Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and take one
    // slot between them.
    const uint32_t phys = addr & 0x1FFFFFFFu;
    for (int i = 0; i < s_native_block_n; i++)
        if (s_native_block[i] == phys) return s_native_block_n;
    // 64 is the size of s_native_block. The duplicate search runs first, so adding a listed
    // address again to a full list still returns 64 and not -1.
    if (s_native_block_n >= 64) return -1;
    s_native_block[s_native_block_n++] = phys;
    return s_native_block_n;
}

// Setting the count to 0 is enough, since the add and list functions read entries below the count.
// The hit counter restarts too, so it refers to the list built next.
void overlay_loader_native_block_clear(void) {
    s_native_block_n = 0;
    s_native_block_hits = 0;
}

int overlay_loader_native_block_list(uint32_t* destination, int capacity) {
    // The copy is cut to the capacity but the return value is the full count: with 10 entries and
    // room for 4, four are copied and 10 is returned. A null destination therefore just asks for
    // the size.
    const int n = s_native_block_n < capacity ? s_native_block_n : capacity;
    // The n > 0 test also catches a negative capacity, which would otherwise become a huge size_t
    // in the memcpy.
    if (destination && n > 0) memcpy(destination, s_native_block, size_t(n) * sizeof(uint32_t));
    return s_native_block_n;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }

int overlay_loader_set_load_freeze(int on) { return s_load_freeze = on != 0; }
int overlay_loader_load_frozen(void) { return s_load_freeze; }

int overlay_loader_set_diff_mode(int on) { return s_diff_mode = on != 0; }

// Arms the probe for one physical address and wipes the results of the previous one, so a later
// read does not mix two addresses.
void overlay_loader_cps_probe_set(uint32_t addr) {
    s_cps_probe_pc = addr & 0x1FFFFFFFu;
    s_cps_probe_count = 0;
    s_cps_probe_found = 0;
    // -2 is neither a candidate index nor the -1 that idx_find gives for no chain, so a probe that
    // has not been hit yet can be told apart.
    s_cps_probe_ci = -2;
    s_cps_probe_nrange = -1;
    s_cps_probe_matched = -1;
    s_cps_probe_outcome = -1;
    s_cps_probe_ncand_inrange = 0;
}

void overlay_loader_cps_probe_get(uint32_t* addr, uint64_t* count, uint32_t* found, int32_t* candidate,
                                  int32_t* nranges, int32_t* matched, int32_t* outcome, int32_t* in_range) {
    if (addr) *addr = s_cps_probe_pc;
    if (count) *count = s_cps_probe_count;
    if (found) *found = s_cps_probe_found;
    if (candidate) *candidate = s_cps_probe_ci;
    if (nranges) *nranges = s_cps_probe_nrange;
    if (matched) *matched = s_cps_probe_matched;
    if (outcome) *outcome = s_cps_probe_outcome;
    if (in_range) *in_range = s_cps_probe_ncand_inrange;
}

// ---- Counters ------------------------------------------------------------------------------------------------------
int overlay_loader_native_calls(uint32_t* addr, uint32_t* crc, uint64_t* calls, int max) {
    // Rows come in registration order and stop at max. The three arrays must each hold max
    // elements, since they are written without a null test. Candidates that have not run are left
    // out.
    int n = 0;
    for (int c = 0; c < s_cand_n && n < max; c++) {
        if (!s_cand[c].native_calls) continue;
        addr[n] = s_cand[c].addr;
        crc[n] = s_cand[c].crc;
        calls[n] = s_cand[c].native_calls;
        n++;
    }
    return n;
}

void overlay_loader_get_counters(uint32_t* loads, uint32_t* invalidations, uint32_t* no_manifest, uint64_t* disp_native,
                                 uint64_t* disp_interp, uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size, uint32_t* regions,
                                 uint32_t* revalidations) {
    if (loads) *loads = uint32_t(s_ndlls);
    if (invalidations) *invalidations = s_invalidations;
    if (no_manifest) *no_manifest = s_no_manifest;
    if (disp_native) *disp_native = s_disp_native;
    if (disp_interp) *disp_interp = s_disp_interp;
    if (stale_blocked) *stale_blocked = s_stale_blocked;
    if (last_write_pc) *last_write_pc = s_last_write_pc;
    if (last_write_addr) *last_write_addr = s_last_write_addr;
    if (last_write_size) *last_write_size = s_last_write_size;
    if (regions) *regions = uint32_t(s_ndlls);
    if (revalidations) *revalidations = s_revalidations;
}

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    if (total_us) *total_us = s_load_total_us;
    if (max_us) *max_us = s_load_max_us;
    if (last_us) *last_us = s_load_last_us;
}

// Reports the busiest slot since the last call and starts a new interval. With the switch off it
// gives 0 and 0 and leaves the slots untouched.
void overlay_loader_take_hot_native(uint32_t* addr, uint64_t* count) {
    uint32_t a = 0;
    uint64_t n = 0;
    if (s_native_hot_enabled) {
        int best = 0;
        for (int i = 1; i < 256; i++)
            if (s_native_hot[i].count > s_native_hot[best].count) best = i;
        a = s_native_hot[best].addr;
        n = s_native_hot[best].count;
        // Clears the counts but not the addresses. A second call straight after this one finds
        // equal counts, keeps slot 0 and returns its address with a count of 0.
        for (NativeHotSlot& h : s_native_hot) h.count = 0;
    }
    if (addr) *addr = a;
    if (count) *count = n;
}

void overlay_loader_get_reload_debug(uint32_t* valid, uint32_t* selfmod, uint32_t* candidates, uint32_t* shards,
                                     uint32_t* last_crc, uint32_t* rehashes, uint32_t* rehash_miss,
                                     uint32_t* last_crc2) {
    if (valid) *valid = uint32_t(s_valid_count);
    if (selfmod) *selfmod = s_selfmod;
    if (candidates) *candidates = uint32_t(s_cand_n);
    if (shards) *shards = uint32_t(s_ndlls);
    if (last_crc) *last_crc = s_last_crc;
    if (rehashes) *rehashes = s_rehashes;
    if (rehash_miss) *rehash_miss = s_rehash_miss;
    if (last_crc2) *last_crc2 = s_last_crc;
}

int overlay_loader_registered_count(void) { return s_valid_count; }
uint64_t overlay_loader_gen_fastpath(void) { return s_gen_fastpath; }
int overlay_loader_range_link_count(void) { return s_range_link_n; }
uint8_t overlay_loader_range_index_overflow(void) { return s_range_index_overflow; }
int overlay_loader_lazy_manifest_count(void) { return s_lazy_man_n; }
uint8_t overlay_loader_lazy_manifest_overflow(void) { return s_lazy_man_overflow; }
uint64_t overlay_loader_candidate_overflow(void) { return s_cand_overflow; }
uint64_t overlay_loader_pair_aliases(void) { return s_pair_aliases; }
uint64_t overlay_loader_segment_alias_interp(void) { return s_segment_alias_interp; }
uint64_t overlay_loader_segment_native(void) { return s_segment_native; }

void overlay_loader_get_status(int* active, int* registered, int* checked_count, char* cache_dir, int cache_dir_size,
                               char* game_id, int game_id_size, uint32_t* checked, int checked_cap, int* checked_out,
                               uint32_t* last_crc, int* file_found) {
    if (active) *active = s_active.load();
    if (registered) *registered = s_valid_count;
    if (checked_count) *checked_count = s_nchecked;
    // The size is tested while still signed, because a negative one would turn into a huge size_t.
    // A longer folder name is cut and still terminated.
    if (cache_dir && cache_dir_size > 0) snprintf(cache_dir, size_t(cache_dir_size), "%s", s_cache_dir);
    if (game_id && game_id_size > 0) snprintf(game_id, size_t(game_id_size), "%s", s_game_id);
    if (checked && checked_out) {
        // Clamps to both ends: with 5 checked regions, a capacity of 3 copies 3, 10 copies 5, and
        // -1 copies none. checked_count above still reports all 5.
        const int n = checked_cap < s_nchecked ? (checked_cap > 0 ? checked_cap : 0) : s_nchecked;
        memcpy(checked, s_checked, size_t(n) * sizeof(uint32_t));
        *checked_out = n;
    }
    if (last_crc) *last_crc = s_last_crc;
    if (file_found) *file_found = s_last_file_found;
}

// ---- Fingerprint log -----------------------------------------------------------------------------------------------
int overlay_fp_enabled(void) {
    if (s_fp_enabled < 0) {
        const char* e = getenv("PSX_OVERLAY_FP_LOG");
        // Only the first character decides: unset, empty or starting with 0 means off, anything
        // else means on. The answer is kept, so a later change of the variable has no effect.
        s_fp_enabled = e && e[0] && e[0] != '0';
    }
    return s_fp_enabled;
}

void overlay_regs_snap(OverlayRegsSnapshot* out, CPUState* ctx) {
    for (int i = 0; i < 32; i++) out->gpr[i] = ctx->gpr[i];
    out->hi = ctx->hi;
    out->lo = ctx->lo;
}

uint32_t overlay_regs_crc(CPUState* ctx) {
    OverlayRegsSnapshot s;
    overlay_regs_snap(&s, ctx);
    return snap_crc(s);
}

// Call it after the run, with the snapshot taken before it. It does not test overlay_fp_enabled
// itself, and it returns the CRC of the registers after the run.
uint32_t overlay_fp_log(uint32_t addr, const OverlayRegsSnapshot* before, CPUState* ctx, int native) {
    // Once 65536 records exist, the oldest one is overwritten.
    NativeFingerprint& f = s_fp[s_fp_seq & 0xFFFF];
    f.seq = s_fp_seq++;
    f.cycle = psx_get_cycle_count();
    f.addr = addr & 0x1FFFFFFFu;
    f.native = native;
    if (before)
        f.in_regs = *before;
    else
        memset(&f.in_regs, 0, sizeof f.in_regs);
    overlay_regs_snap(&f.out_regs, ctx);
    f.in = snap_crc(f.in_regs);
    f.out = snap_crc(f.out_regs);
    return f.out;
}

uint32_t overlay_loader_write_fp_file(const char* path) {
    FILE* f = path ? fopen(path, "w") : nullptr;
    // This value cannot be mistaken for a record count, which is at most 65536. An empty log still
    // gives a file holding an empty array and returns 0.
    if (!f) return 0xFFFFFFFFu;
    const uint64_t n = s_fp_seq < 65536 ? s_fp_seq : 65536;
    fputs("[", f);
    for (uint64_t k = 0; k < n; k++) {
        // Goes from oldest to newest. With s_fp_seq at 70000, k = 0 reads sequence 4464 from slot
        // 4464, and the last k reads sequence 69999 from slot 4463.
        const NativeFingerprint& r = s_fp[(s_fp_seq - n + k) & 0xFFFF];
        fprintf(f, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                   "\"native\":%d,\"in_regs\":[",
                k ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.addr, r.in, r.out, r.native);
        for (const OverlayRegsSnapshot* s : {&r.in_regs, &r.out_regs}) {
            if (s == &r.out_regs) fputs("],\"out_regs\":[", f);
            for (int i = 0; i < 34; i++)
                fprintf(f, "%s\"0x%08X\"", i ? "," : "", i < 32 ? s->gpr[i] : i == 32 ? s->hi : s->lo);
        }
        fputs("]}", f);
    }
    fputs("]\n", f);
    fclose(f);
    return uint32_t(n);
}

// ---- JSON dumps ----------------------------------------------------------------------------------------------------
int overlay_loader_dump_native_ring(char* buf, int size) {
    Out o{buf, size};
    o.put("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
          s_native_exec, (unsigned long long)s_native_calls_total, (unsigned long long)s_would_run_native,
          s_native_inprogress);
    for (int k = 0; k < kRingSize; k++) {
        // Walks backwards from the slot before s_nring_pos, newest first. At position 0 the
        // unsigned subtraction wraps and the mask yields slot 16383, which works because kRingSize
        // is a power of two.
        const NativeCallRecord& r = s_nring[(s_nring_pos - 1 - uint64_t(k)) & (kRingSize - 1)];
        // A sequence number of 0 marks a slot not yet filled, so older slots need no look. The
        // room test comes before each record, so the list ends between records.
        if (r.seq == 0 || !o.room_for(140)) break;
        o.put("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}", k ? "," : "",
              r.addr, r.crc, r.frame, (unsigned long long)r.seq, int(r.returned));
    }
    o.put("]}");
    return o.len;
}

int overlay_loader_dump_candidates(char* buf, int size) {
    Out o{buf, size};
    o.put("[");
    for (int c = 0; c < s_cand_n && o.room_for(160); c++) {
        const OverlayCandidate& cd = s_cand[c];
        uint32_t live, gen;
        int match;
        // Hashes the candidate's live RAM again for each row, so a long registry makes this dump
        // costly. The stored state is printed as it is and not brought up to date.
        live_view(cd, &live, &match, &gen);
        o.put("%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
              "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
              c ? "," : "", cd.addr, cd.state, cd.range_count, cd.crc, live, match, cd.gen_sum, gen, cd.dll,
              cd.diff_passes);
    }
    o.put("]");
    return o.len;
}

int overlay_loader_dump_candidates_at(uint32_t addr, char* buf, int size) {
    Out o{buf, size};
    const uint32_t phys = addr & 0x1FFFFFFFu;
    o.put("[");
    // The comma cannot depend on c as in the full dump, because the first match may be at any
    // index.
    bool first = true;
    for (int c = 0; c < s_cand_n && o.room_for(180); c++) {
        const OverlayCandidate& cd = s_cand[c];
        if (cd.addr != phys) continue;
        uint32_t live, gen;
        int match;
        live_view(cd, &live, &match, &gen);
        o.put("%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\","
              "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,"
              "\"device_touch\":%u}",
              first ? "" : ",", c, cd.addr, cd.segment, cd.state, cd.range_count, cd.crc, live, match, cd.gen_sum, gen,
              cd.dll, cd.diff_passes, cd.device_touch);
        first = false;
    }
    o.put("]");
    return o.len;
}

int overlay_loader_dump_lazy_at(uint32_t addr, char* buf, int size) {
    Out o{buf, size};
    const uint32_t phys = addr & 0x1FFFFFFFu;
    o.put("{\"recovered_region\":\"0x%08X\",\"entries\":[", recovered_region_start(phys));
    bool first = true;
    // The chain heads are -1 only from loader start-up on; before it (or without it) no entry is below the count.
    for (int li = s_lazy_entry_head[addr_hash16(addr)]; li >= 0 && li < s_lazy_man_n && o.room_for(320);
         li = s_lazy_man[li].addr_next) {
        const OverlayLazyEntry& le = s_lazy_man[li];
        // The hash depends on the low 16 address bits alone, so 0x00012340 and 0x00022340 share a
        // chain. Without this test the dump would list entries of other addresses.
        if ((le.fn.entry & 0x1FFFFFFFu) != phys) continue;
        const OverlayCacheEntry& ce = s_cache_idx[le.cache_index];
        const char* slash = strrchr(ce.path, '/');
        uint32_t live = 0;
        // Compares this entry with RAM as it is now, without touching the entry's remembered
        // match_state.
        const bool hashed = ranges_crc(le.fn.range_start, le.fn.range_len, le.fn.range_count, &live) != 0;
        if (!hashed) live = 0;
        o.put("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,"
              "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
              first ? "" : ",", li, le.cache_index, ce.region, le.fn.entry, slash ? slash + 1 : ce.path,
              ce.manifest_funcs, ce.lazy_indexed, loaded_path_known(ce.path), le.fn.crc, live,
              hashed && live == le.fn.crc, 1);
        first = false;
    }
    o.put("]}");
    return o.len;
}

}  // extern "C"
