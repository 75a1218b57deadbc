// Binding a shard library into native candidates: checks against its manifest and this runtime's ABI, the service
// table handed over, one candidate per exported function the manifest describes, each guarded by the CRC-32 of its
// source ranges; the registry (address hash, exact-entry bitmap, range page index), loaded pairs (one compiler output
// bound once), BIOS-resident preload and the warm-up threads that map libraries ahead of a bind.
// Binding runs on the set-up worker before boot and on the main thread afterwards; warm-up threads touch only their
// job, their slots (compare-and-swap) and the two warm counters.
//
// Sections: tables; registry; loaded pairs; load_one_dll; BIOS-resident preload; warm-up.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_api.h"
#include "platform/plat_span_calls.h"

namespace ovl {

// ---- Tables ------------------------------------------------------------------------------------------------------
OverlayCandidate s_cand[kCandCap];
int s_cand_n = 0;
// An entry with address 0 is free, and both lookups stop probing at the first free entry, so
// emptying a single entry inside a probe run would hide the addresses stored behind it.
IdxSlot s_idx[65536];
// Heads and tails are link indices with -1 for an empty page. Static storage starts them at 0,
// which reads as link 0, so range_index_reset has to run before the first candidate is registered.
int32_t s_range_page_head[kPages];
int32_t s_range_page_tail[kPages];
RangeLink s_range_links[kRangeLinkCap];
int s_range_link_n = 0;
uint8_t s_range_index_overflow = 0;
uint32_t s_range_candidate_generation = 1;
int32_t s_valid_count = 0;
char s_loaded_paths[kMaxLoadedDlls][kPathMax];
int s_nloaded_paths = 0;
// Indexed by the owner number each candidate carries in its dll field, not by position in
// s_loaded_paths: a duplicate pair records a path but takes no owner number.
PsxOverlayFlushFn s_dll_flush[kMaxLoadedDlls];
int s_ndlls = 0;
OverlayLoadedPair s_loaded_pairs[kMaxLoadedDlls];
int s_loaded_pair_n = 0;
uint64_t s_cand_overflow = 0, s_pair_aliases = 0;
uint32_t s_no_manifest = 0;
uint64_t s_load_total_us = 0, s_load_max_us = 0, s_load_last_us = 0;
// Slot states: 0 idle, 1 queued, 2 mapped with the handle held here, 3 cancelled while queued, -1
// mapping failed. The guest side moves 0 to 1, 1 to 3 and 2 to 0; the worker moves 1 to 2 or -1,
// and 3 back to 0 when it was cancelled while mapping. The contested moves are compare-and-swap,
// so exactly one side ends up owning the handle.
OverlayWarmSlot s_image_warm[kCacheIdxCap];
std::atomic<int> g_overlay_image_warm_pending{0}, g_overlay_image_warm_loaded{0};
std::atomic<uint64_t> s_image_warm_not_before_ms{0};
int s_capacity_warm_dropped = 0;
int s_image_warm_off = 0;
int s_warm_last_threads = 0;
int s_warm_last_share[8];

namespace {

uint64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

uint64_t now_ms() { return now_us() / 1000u; }

inline void exact_bit_set(uint32_t phys) {
    // One bit per aligned word, 32 words to an element. For 0x10084 the element is 0x10084 >> 7 =
    // 0x201 and the bit is 0x4021 & 31 = 1. Unaligned entries and those at or above 8 MB get no
    // bit.
    if (phys < 0x800000u && (phys & 3) == 0) s_exact_entry_bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31);
}

inline bool range_fits_ram(uint32_t phys, uint32_t len) {
    // The address is folded into installed RAM first, and the length must then fit before the end
    // of it. With a RAM size of 0x200000 and a mask of 0x1FFFFF, 0x3FFF00 folds to 0x1FFF00 and
    // leaves room for 0x100 bytes.
    return phys < 0x800000u && len != 0 && len <= g_psx_ram_size - (phys & g_psx_ram_mask);
}

// Tier 2 for a "gcc" path component, 1 for "tcc", 0 otherwise.
int tier_of_path(const char* path) {
    // "gcc" wins as soon as it is seen, while "tcc" is only remembered, so a path such as
    // x/tcc/gcc/y gives 2. A component must match in full, ignoring case: "gcc-old" counts for
    // nothing.
    int tier = 0;
    const char* p = path;
    while (*p) {
        const char* e = p;
        while (*e && *e != '/') e++;
        const size_t n = size_t(e - p);
        if (n == 3 && strncasecmp(p, "gcc", 3) == 0) return 2;
        if (n == 3 && strncasecmp(p, "tcc", 3) == 0) tier = 1;
        p = *e ? e + 1 : e;
    }
    return tier;
}

}  // namespace

// ---- Registry ----------------------------------------------------------------------------------------------------
int idx_find(uint32_t addr) {
    // Address 0 is the free marker, so without this test a lookup of 0 would match an unused entry
    // and return its head as if it were a candidate.
    if (addr == 0) return -1;
    uint32_t slot = addr_hash16(addr);
    for (int probes = 0; probes < 65536; probes++, slot = (slot + 1) & 0xFFFFu) {
        if (s_idx[slot].addr == addr) return s_idx[slot].head;
        if (s_idx[slot].addr == 0) return -1;
    }
    return -1;
}

namespace {

// The slot of `addr` in s_idx, claimed when free; null when the table is full.
IdxSlot* idx_slot(uint32_t addr) {
    uint32_t slot = addr_hash16(addr);
    for (int probes = 0; probes < 65536; probes++, slot = (slot + 1) & 0xFFFFu) {
        if (s_idx[slot].addr == addr) return &s_idx[slot];
        if (s_idx[slot].addr == 0) {
            s_idx[slot].addr = addr;
            // The head must become -1 on claiming, because the zero left by static storage would
            // name candidate 0 as the start of this chain.
            s_idx[slot].head = -1;
            return &s_idx[slot];
        }
    }
    return nullptr;
}

// Keeps the chain of one address in descending tier order, the newest first within a tier, so a
// walk from the head meets the preferred build first. Adding a tier 1 candidate to tiers 2, 1, 0
// gives 2, new 1, old 1, 0.
void chain_link(IdxSlot* slot, int ci) {
    OverlayCandidate& c = s_cand[ci];
    c.next = -1;
    if (slot->head < 0 || c.tier >= s_cand[slot->head].tier) {
        c.next = slot->head;
        slot->head = ci;
        return;
    }
    int after = slot->head;
    while (s_cand[after].next >= 0 && s_cand[s_cand[after].next].tier > c.tier) after = s_cand[after].next;
    c.next = s_cand[after].next;
    s_cand[after].next = ci;
}

// Links candidate `ci` once to every page of [start, start + len); false once the link table is full.
bool range_link_pages(int ci, uint32_t start, uint32_t len) {
    // The last page comes from the last byte, not the end address: start 0x10FF0 with length 0x20
    // ends at 0x1100F and touches pages 0x10 and 0x11. A length of 0 would underflow here, so the
    // caller filters it out.
    uint32_t last = (start + len - 1) >> 12;
    if (last > uint32_t(kPages - 1)) last = kPages - 1;
    for (uint32_t p = start >> 12; p <= last; p++) {
        const int32_t tail = s_range_page_tail[p];
        // Looking only at the tail is enough to catch a second range in the same page, because all
        // ranges of one candidate are linked before those of the next, so its own link is still
        // the last one. Links are appended, which keeps each page in registration order.
        if (tail >= 0 && s_range_links[tail].candidate == ci) continue;
        // Pages linked before the table filled up keep their links. The caller then raises
        // s_range_index_overflow, the sign that the page index no longer covers every candidate,
        // and stops linking from there on.
        if (s_range_link_n >= kRangeLinkCap) return false;
        const int32_t l = s_range_link_n++;
        s_range_links[l] = {ci, -1};
        if (tail >= 0)
            s_range_links[tail].next = l;
        else
            s_range_page_head[p] = l;
        s_range_page_tail[p] = l;
    }
    return true;
}

}  // namespace

// Empties the page index by filling it with 0xFF bytes, which read as -1 in every element.
// Candidates and the address hash are left alone, so candidates that remain in use are no longer
// reachable by page until they are linked again.
void range_index_reset() {
    memset(s_range_page_head, 0xFF, sizeof s_range_page_head);
    memset(s_range_page_tail, 0xFF, sizeof s_range_page_tail);
    s_range_link_n = 0;
    s_range_index_overflow = 0;
    range_pc_cache_reset();
}

// Adds one candidate under its physical address and returns 1, or 0 when it is refused. Every
// refusal comes before s_cand_n advances, so a failed call leaves no half-filled candidate. Source
// bytes that do not match at present are no refusal: the candidate is still chained, indexed and
// counted as registered, but in state 1, which allows binding before the guest code is in RAM.
int cand_register(uint32_t addr, PsxGuestFn fn, const OverlayManifestEntry* record, int dll, int tier) {
    if (s_cand_n > kCandCap - 1) {
        s_cand_overflow++;
        return 0;
    }
    if (!man_structurally_valid(record)) return 0;
    IdxSlot* slot = idx_slot(addr);
    if (!slot) return 0;
    const int ci = s_cand_n++;
    OverlayCandidate& c = s_cand[ci];
    memset(&c, 0, sizeof c);
    c.addr = addr;
    c.segment = record->entry & 0xE0000000u;
    c.fn = fn;
    c.dll = dll;
    c.tier = uint8_t(tier);
    c.range_count = std::min(record->range_count, kMaxRanges);
    for (int r = 0; r < c.range_count; r++) {
        // The segment bits are dropped here because ranges are compared and hashed by physical
        // address; the segment of the entry was kept in c.segment above.
        c.range_start[r] = record->range_start[r] & 0x1FFFFFFFu;
        c.range_len[r] = record->range_len[r];
        if (range_fits_ram(c.range_start[r], c.range_len[r]))
            overlay_watch_set_range(c.range_start[r] & g_psx_ram_mask, c.range_len[r]);
    }
    c.crc = record->crc;
    c.gen_sum = ranges_gen_sum(c.range_start, c.range_len, c.range_count);
    uint32_t live = 0;
    if (!ranges_crc(c.range_start, c.range_len, c.range_count, &live) || live != c.crc)
        c.state = 1;
    else
        c.state = ranges_delay_slots_hashed(c.range_start, c.range_len, uint32_t(c.range_count)) ? 0 : 1;
    chain_link(slot, ci);
    exact_bit_set(addr);
    for (int r = 0; r < c.range_count && !s_range_index_overflow; r++) {
        if (c.range_start[r] >= 0x800000u || c.range_len[r] == 0) continue;
        if (!range_link_pages(ci, c.range_start[r], c.range_len[r])) s_range_index_overflow = 1;
    }
    // s_valid_count is the number of candidates in state 0, so code that moves a candidate into or
    // out of that state has to adjust it too, as the shadow comparison does when it blacklists
    // one.
    if (c.state == 0) s_valid_count++;
    // The generation skips 0 when it wraps, so 0 never stands for a current candidate set.
    if (++s_range_candidate_generation == 0) s_range_candidate_generation = 1;
    return 1;
}

// ---- Loaded pairs ------------------------------------------------------------------------------------------------
namespace {

// Both arrays must hold count records in the same order; load_one_dll sorts by entry before it
// asks. Range starts are compared without their segment bits, entries with them.
bool same_records(const OverlayManifestEntry* a, const OverlayManifestEntry* b, int count) {
    for (int k = 0; k < count; k++) {
        if (a[k].entry != b[k].entry || a[k].crc != b[k].crc || a[k].valid != b[k].valid ||
            a[k].range_count != b[k].range_count)
            return false;
        for (int r = 0; r < a[k].range_count && r < kMaxRanges; r++)
            if (((a[k].range_start[r] ^ b[k].range_start[r]) & 0x1FFFFFFFu) || a[k].range_len[r] != b[k].range_len[r])
                return false;
    }
    return true;
}

}  // namespace

// A pair counts as already bound only when tier, kind, id, count and every record agree, so an
// equal id alone does not make two libraries interchangeable. Kind -1 never matches and is never
// stored.
int loaded_pair_find(int tier, int kind, uint64_t pair_id, const OverlayManifestEntry* records, int count) {
    if (kind == -1) return -1;
    for (int i = 0; i < s_loaded_pair_n; i++) {
        const OverlayLoadedPair& p = s_loaded_pairs[i];
        if (p.tier == tier && p.kind == kind && p.pair_id == pair_id && p.count == count &&
            same_records(p.entries, records, count))
            return i;
    }
    return -1;
}

// Stores its own copy of the records, since load_one_dll frees the parsed ones before it returns.
// When the table is full or the allocation fails the pair simply stays unknown, and a later copy
// of it is bound as a library of its own.
void loaded_pair_commit(int tier, int kind, uint64_t pair_id, const OverlayManifestEntry* records, int count) {
    if (kind == -1 || count <= 0 || s_loaded_pair_n >= kMaxLoadedDlls ||
        loaded_pair_find(tier, kind, pair_id, records, count) >= 0)
        return;
    auto* copy = static_cast<OverlayManifestEntry*>(malloc(size_t(count) * sizeof(OverlayManifestEntry)));
    if (!copy) return;
    memcpy(copy, records, size_t(count) * sizeof(OverlayManifestEntry));
    s_loaded_pairs[s_loaded_pair_n++] = {pair_id, copy, count, uint8_t(tier), kind};
}

// Compares text exactly against the canonical paths load_one_dll stored, so pass a path in that
// form. load_one_dll does not ask this itself; callers check first, as the BIOS preload does.
int loaded_path_known(const char* path) {
    for (int i = 0; i < s_nloaded_paths; i++)
        if (strcmp(s_loaded_paths[i], path) == 0) return 1;
    return 0;
}

// ---- load_one_dll ------------------------------------------------------------------------------------------------
namespace {

// Queued slots are cancelled, and the worker closes whatever it was mapping. If the swap fails
// because the worker has just finished, the slot is in state 2 and the second call closes it; for
// the other states that call does nothing.
void release_warm_images_all() {
    for (int i = 0; i < s_cache_idx_count; i++) {
        int expected = 1;
        if (s_image_warm[i].state.compare_exchange_strong(expected, 3)) continue;
        warm_release_mapped(i);
    }
}

// Carried through the symbol walk. recs must be sorted by entry for the binary search, and
// registered counts only candidates that cand_register accepted.
struct Registration {
    const OverlayManifestEntry* recs;
    int count;
    int owner;
    int tier;
    int registered;
};

int register_export(const char* name, void* address, void* user) {
    Registration& reg = *static_cast<Registration*>(user);
    // Accepts only "func_" followed by eight hex digits, 13 characters in all. The name
    // func_80012340 is looked up in the manifest as 0x80012340 but registered under 0x00012340.
    if (strncmp(name, "func_", 5) != 0 || strlen(name) != 13) return 1;
    uint32_t v = 0;
    if (!parse_hex8(name + 5, &v) || v == 0) return 1;
    // The records are sorted by entry (see load_one_dll), so one search finds the record of an export.
    const OverlayManifestEntry* end = reg.recs + reg.count;
    const OverlayManifestEntry* r = std::lower_bound(
        reg.recs, end, v, [](const OverlayManifestEntry& e, uint32_t x) { return e.entry < x; });
    if (r != end && r->entry == v && r->range_count > 0)
        reg.registered += cand_register(v & 0x1FFFFFFFu, reinterpret_cast<PsxGuestFn>(address), r, reg.owner,
                                        reg.tier);
    else
        s_no_manifest++;
    return 1;
}

}  // namespace

// Binds one library and returns the number of candidates, -1 when an identical pair is already
// bound, or 0 when it is refused. It takes over premapped, which is either used or closed on every
// path. Manifest and capacity checks come before mapping; ABI, pair id and exports are checked
// before overlay_init and the first registration, so refusals up to there leave no candidates
// behind. A library with candidates stays mapped, because they hold pointers into it.
int load_one_dll(const char* path_in, void* premapped) {
    auto release = [&premapped] {
        psx_overlay_posix_library_close(premapped);
        premapped = nullptr;
    };
    if (!path_in || !*path_in) {
        release();
        return 0;
    }
    char path[kPathMax];
    if (!overlay_path_canonicalize(path_in, path, sizeof path)) snprintf(path, sizeof path, "%s", path_in);
    if (s_nloaded_paths >= kMaxLoadedDlls) {
        loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
                   kMaxLoadedDlls, path);
        release();
        return 0;
    }
    int tier = tier_of_path(path);
    const int ci = cache_index_find(path);
    // The tier from the cache index overrides the one guessed from the path.
    if (ci >= 0) tier = s_cache_idx[ci].tier;
    const uint64_t t0 = now_us(), span = host_span_begin();

    char mpath[kPathMax + 16];
    int count = 0, has_pair = 0, kind = 0;
    uint64_t pair_id = 0;
    uint32_t seg = 0;
    OverlayManifestEntry* recs = nullptr;
    if (shard_sidecar_path(path, ".ranges", mpath, sizeof mpath))
        recs = parse_manifest(mpath, &count, &pair_id, &has_pair, &kind, &seg);
    else
        snprintf(mpath, sizeof mpath, "%s", path);
    if (!recs || count <= 0) {
        free(recs);
        release();
        // A cache file damaged since the scan looked at it is set aside as the scan would have.
        char why[192];
        if (ci >= 0 && !s_cache_idx[ci].load_failed && manifest_damaged(mpath, why, sizeof why)) {
            shard_set_aside(ci, why, true);
        } else {
            loader_log("no/empty manifest %s — DLL left to interpreter", mpath);
        }
        return 0;
    }
    // Registration searches by entry and the pair comparison goes record by record, so both rely
    // on this order.
    std::sort(recs, recs + count,
              [](const OverlayManifestEntry& a, const OverlayManifestEntry& b) { return a.entry < b.entry; });
    auto refuse = [&](void* lib) {
        psx_overlay_posix_library_close(lib);
        free(recs);
        return 0;
    };
    const uint32_t folder_seg = folder_segment_of_path(path);
    if (folder_seg != seg) {
        loader_log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter", mpath,
                   seg, folder_seg);
        release();
        return refuse(nullptr);
    }
    // Looked up before the capacity check because a duplicate needs no candidate slots and may
    // pass even when the table is full. It is still mapped and validated below before its path is
    // recorded.
    const int dup = has_pair ? loaded_pair_find(tier, kind, pair_id, recs, count) : -1;
    if (ci >= 0 && dup < 0) {
        OverlayCacheEntry& ce = s_cache_idx[ci];
        const int free_slots = kCandCap - s_cand_n;
        int need = count;
        // With the table full, the shortfall is reported from the index counts, with at least 1
        // when nothing was indexed, so the comparison below holds.
        if (s_cand_n >= kCandCap) need = ce.lazy_indexed ? ce.lazy_indexed : std::max(ce.manifest_funcs, 1);
        if (ce.suppressed) {
            release();
            return refuse(nullptr);
        }
        // A shard is bound whole or not at all: with 10 slots left, a manifest of 12 is suppressed
        // instead of binding 10 of its functions.
        if (need > free_slots) {
            // Once the table is full no mapped image can become useful, so all of them are
            // dropped, once, and the flag also stops further warm-up. While some slots remain,
            // only this shard's image goes, as a smaller one may still fit.
            if (!s_capacity_warm_dropped && s_cand_n >= kCandCap) {
                release_warm_images_all();
                s_capacity_warm_dropped = 1;
            } else {
                int expected = 1;
                if (!s_image_warm[ci].state.compare_exchange_strong(expected, 3)) warm_release_mapped(ci);
            }
            // Later calls now stop at the suppressed test above, and warm-up and the BIOS preload
            // skip the entry.
            ce.suppressed = 1;
            s_cand_overflow += uint64_t(need);
            loader_log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
                       "native coverage is falling back to the interpreter",
                       kCandCap, ce.path, need, free_slots);
            release();
            return refuse(nullptr);
        }
    }

    char err[512];
    void* lib = premapped;
    // Ownership moves to lib. Clearing premapped keeps release from closing the same handle a
    // second time.
    premapped = nullptr;
    if (!lib && ci >= 0 && !s_cache_idx[ci].load_failed && !shard_image_check(path, err, sizeof err)) {
        shard_set_aside(ci, err, false);
        return refuse(nullptr);
    }
    if (!lib) lib = map_shard(path, err, sizeof err);
    if (!lib) {
        loader_log("dlopen(%s) failed: %s", path, err);
        return refuse(nullptr);
    }
    auto sym = [lib](const char* name) { return psx_overlay_posix_library_symbol(lib, name); };
    auto abi_fn = reinterpret_cast<PsxOverlayAbiFn>(sym("overlay_abi"));
    const uint32_t abi = abi_fn ? abi_fn() : 0;
    if (abi != PSX_OVERLAY_ABI) {
        loader_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path, abi,
                   PSX_OVERLAY_ABI);
        return refuse(lib);
    }
    auto pair_fn = reinterpret_cast<PsxOverlayPairIdFn>(sym("overlay_pair_id"));
    // Either both sides carry a pair id and the ids agree, or neither carries one; an id on one
    // side only is a mismatch.
    if (bool(pair_fn) != bool(has_pair) || (pair_fn && pair_fn() != pair_id)) {
        loader_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
                   path);
        return refuse(lib);
    }
    auto init_fn = reinterpret_cast<PsxOverlayInitFn>(sym("overlay_init"));
    if (!init_fn) {
        loader_log("no overlay_init in %s", path);
        return refuse(lib);
    }
    // Every manifest entry needs its export before anything is registered, so a library that lacks
    // one function is refused while it can still be closed.
    for (int k = 0; k < count; k++) {
        char name[16];
        snprintf(name, sizeof name, "func_%08X", recs[k].entry);
        if (!sym(name)) {
            loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
            return refuse(lib);
        }
    }
    auto flush_fn = reinterpret_cast<PsxOverlayFlushFn>(sym("overlay_flush_cycles"));
    if (!flush_fn) {
        loader_log("no ABI-v11 cycle flush export in %s", path);
        return refuse(lib);
    }

    int result;
    if (has_pair && loaded_pair_find(tier, kind, pair_id, recs, count) >= 0) {
        s_pair_aliases++;
        loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
        psx_overlay_posix_library_close(lib);
        result = -1;
    } else {
        // The owner number is provisional: s_ndlls advances only at the end, after at least one
        // candidate registered, so a failed load leaves the number for the next library.
        const int owner = s_ndlls;
        if (owner >= kMaxLoadedDlls) {
            loader_log("overlay DLL owner table full for %s", path);
            return refuse(lib);
        }
        // The earlier capacity check runs only for paths found in the cache index; this one covers
        // the rest.
        if (kCandCap - s_cand_n < count) {
            s_cand_overflow += uint64_t(count);
            loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
                       "coverage is falling back to the interpreter",
                       kCandCap, path, count);
            return refuse(lib);
        }
        if (dynsym_each_function(lib, [](const char*, void*, void*) { return 0; }, nullptr) < 0) {
            loader_log("no export dir in %s", path);
            return refuse(lib);
        }
        // The library receives its service table before any of its functions can be found as a
        // candidate.
        init_fn(overlay_loader_callbacks());
        s_dll_flush[owner] = flush_fn;
        const uint64_t overflow0 = s_cand_overflow;
        Registration reg{recs, count, owner, tier, 0};
        dynsym_each_function(lib, register_export, &reg);
        // A partly registered pair is not remembered, because a later copy would then be taken for
        // a duplicate and the missing functions would never be bound.
        if (has_pair && reg.registered == count) loaded_pair_commit(tier, kind, pair_id, recs, count);
        if (s_cand_overflow != overflow0)
            loader_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
                       "falling back to the interpreter. Raise CAND_CAP.",
                       kCandCap, path, reg.registered, (unsigned long long)(s_cand_overflow - overflow0));
        else
            loader_log("loaded %s -> %d candidates (%u no-manifest)", path, reg.registered, s_no_manifest);
        // Closing is possible only because no candidate points into the library; with even one
        // registered it has to stay mapped.
        if (reg.registered == 0) {
            s_dll_flush[owner] = nullptr;
            return refuse(lib);
        }
        result = reg.registered;
    }

    const uint64_t us = now_us() - t0;
    s_load_total_us += us;
    s_load_last_us = us;
    if (us > s_load_max_us) s_load_max_us = us;
    free(recs);
    lazy_loader_gen_advance();
    // The length fits because path has the same kPathMax bound, and a free row was ensured at the
    // top. Duplicates are recorded as well, so loaded_path_known reports them as done.
    memcpy(s_loaded_paths[s_nloaded_paths++], path, strlen(path) + 1);
    if (result > 0) s_ndlls++;
    host_span_end(5, span, result);
    return result;
}

// ---- BIOS-resident preload ---------------------------------------------------------------------------------------
void load_bios_resident_shards() {
    int shards = 0, cands = 0;
    for (int i = 0; i < s_cache_idx_count; i++) {
        const OverlayCacheEntry& ce = s_cache_idx[i];
        // Takes only shards whose manifest functions were all indexed. Suppression is tested on
        // each pass because an earlier load in this loop may have filled the candidate table.
        if (!ce.bios_resident || ce.manifest_funcs < 1 || ce.manifest_funcs != ce.lazy_indexed || ce.suppressed ||
            loaded_path_known(ce.path))
            continue;
        const int r = load_one_dll(ce.path, nullptr);
        if (r > 0) {
            shards++;
            cands += r;
        }
    }
    if (shards > 0) loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", shards, cands);
}

// ---- Warm-up -----------------------------------------------------------------------------------------------------
namespace {

// The path is copied so that the worker never reads the cache index, which belongs to the binding
// side.
struct WarmItem {
    int index;
    std::string path;
};

// Body of one warm-up thread; it owns job and deletes it at the end.
void overlay_image_warm_main(std::vector<WarmItem>* job) {
    // Warm-up only runs ahead of binds; the guest thread must never wait behind it.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    const uint64_t not_before = s_image_warm_not_before_ms.load();
    // Sleeps in steps of at most 100 ms and reads the clock again after each, so 250 ms become
    // about 100, 100 and 50. The deadline was read once, so a later change to it does not reach
    // this thread.
    for (uint64_t t = now_ms(); not_before > t; t = now_ms()) {
        const uint64_t ms = std::min<uint64_t>(not_before - t, 100);
        timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    for (const WarmItem& it : *job) {
        OverlayWarmSlot& slot = s_image_warm[it.index];
        if (slot.state.load() == 1) {
            char err[256];
            void* lib = map_shard(it.path.c_str(), err, sizeof err);
            // The handle is published before the state becomes 2, because whoever sees 2 may take
            // the handle at once.
            slot.handle.store(lib);
            int expected = 1;
            if (slot.state.compare_exchange_strong(expected, lib ? 2 : -1)) {
                if (lib) g_overlay_image_warm_loaded.fetch_add(1);
            } else {
                // The slot was cancelled during the mapping, so this thread still owns the
                // library. The state returns to 0 last, as that is what lets the slot be queued
                // again.
                slot.handle.store(nullptr);
                psx_overlay_posix_library_close(lib);
                slot.state.store(0);
            }
        }
        // Runs once for every item, whether mapped, failed or cancelled, to balance the increment
        // made when it was queued.
        g_overlay_image_warm_pending.fetch_sub(1);
    }
    delete job;
}

}  // namespace

// Returns the number of threads started, not of images queued. The swap from 0 to 1 filters out
// repeated indices and images already queued, mapped or failed.
int overlay_image_warm_queue(const int* indices, int count) {
    if (count <= 0 || s_image_warm_off || s_capacity_warm_dropped || s_cand_n > kCandCap - 1) return 0;
    std::vector<WarmItem> items;
    for (int k = 0; k < count; k++) {
        const int i = indices[k];
        if (i < 0 || i >= s_cache_idx_count || s_cache_idx[i].suppressed || s_cache_idx[i].load_failed) continue;
        int expected = 0;
        if (!s_image_warm[i].state.compare_exchange_strong(expected, 1)) continue;
        items.push_back({i, s_cache_idx[i].path});
        // Counted before any thread starts, so a quick worker cannot bring the counter below zero.
        g_overlay_image_warm_pending.fetch_add(1);
    }
    const int total = int(items.size());
    const int n = std::min(total, 8);
    int started = 0;
    for (int j = 0; j < n; j++) {
        // The bounds j * total / n spread the remainder: 10 items over 4 threads split at 0, 2, 5,
        // 7 and 10, giving shares of 2, 3, 2 and 3. The limit of 8 matches the size of
        // s_warm_last_share.
        auto* job = new std::vector<WarmItem>(items.begin() + j * total / n, items.begin() + (j + 1) * total / n);
        s_warm_last_share[j] = int(job->size());
        try {
            std::thread(overlay_image_warm_main, job).detach();
            started++;
        } catch (...) {
            // No thread took this share, so its slots go back to idle, its pending counts are
            // withdrawn and the job is deleted here.
            for (const WarmItem& it : *job) {
                s_image_warm[it.index].state.store(0);
                g_overlay_image_warm_pending.fetch_sub(1);
            }
            delete job;
            s_warm_last_share[j] = 0;
        }
    }
    s_warm_last_threads = started;
    return started;
}

void overlay_image_warm_startup() {
    // The delay has to be settled before the queue call below, since workers read it as they
    // start. It is set to five seconds ahead and cleared again when everything fits.
    s_image_warm_not_before_ms.store(now_ms() + 5000);
    std::vector<int> list;
    uint64_t sum = 0;
    bool over = false;
    for (int i = 0; i < s_cache_idx_count; i++) {
        const OverlayCacheEntry& ce = s_cache_idx[i];
        if (ce.suppressed || ce.load_failed || ce.manifest_funcs <= 0) continue;
        struct stat st;
        const uint64_t size = stat(ce.path, &st) == 0 ? uint64_t(st.st_size) : 0;
        // The budget is 512 MB for all images together: 500 MB so far plus a 20 MB file exceeds
        // it. A file whose size cannot be read counts as 0.
        if (sum + size > 0x20000000ull) {
            over = true;
            break;
        }
        sum += size;
        list.push_back(i);
    }
    if (over) {
        // Too much to map at once: only the small shards of the region the title loads first, after a delay.
        list.clear();
        for (int i = 0; i < s_cache_idx_count; i++) {
            const OverlayCacheEntry& ce = s_cache_idx[i];
            if (ce.region == 0x00010000u && !ce.suppressed && ce.manifest_funcs >= 1 && ce.manifest_funcs <= 8)
                list.push_back(i);
        }
    } else {
        s_image_warm_not_before_ms.store(0);
    }
    overlay_image_warm_queue(list.data(), int(list.size()));
}

// Affects only a slot that is still queued; an image already mapped needs warm_release_mapped.
void warm_cancel_queued(int cache_index) {
    if (cache_index < 0 || cache_index >= kCacheIdxCap) return;
    int expected = 1;
    s_image_warm[cache_index].state.compare_exchange_strong(expected, 3);
}

void warm_release_mapped(int cache_index) {
    if (cache_index < 0 || cache_index >= kCacheIdxCap) return;
    OverlayWarmSlot& slot = s_image_warm[cache_index];
    int expected = 2;
    // Only the caller that moves the slot out of state 2 goes on to close the handle, so a
    // repeated call does nothing.
    if (!slot.state.compare_exchange_strong(expected, 0)) return;
    void* lib = slot.handle.exchange(nullptr);
    psx_overlay_posix_library_close(lib);
}

}  // namespace ovl
