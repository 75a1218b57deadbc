// Region lookup and lazy shard loading: the best bound candidate covering an address (validated through the page
// generation sum, a CRC-32 only after a write), the lazy load that binds a shard from the cache for a region the
// dispatcher met, and the native blocklist. Main (guest) thread only; these run inside guest dispatch, so nothing
// here allocates or locks.
#include <string.h>

#include "core/code_tracking.h"
#include "core/machine_state_calls.h"
#include "core/psx_memory.h"
#include "overlay/loader_internal.h"
#include "platform/plat_span_calls.h"

namespace ovl {

namespace {

// One slot of a direct-mapped cache from segment plus address to a candidate index. A slot counts
// only while its generation equals the current candidate generation. A stored -1 is never used as
// an answer, so a miss is searched again.
struct RangePcCacheEntry {
    uint32_t key, generation;
    int32_t result;
};
// The size must stay equal to the index mask plus one: 0x3FFF in overlay_find_by_range.
RangePcCacheEntry s_range_pc_cache[16384];

// The subtraction comes after the lower-bound test, so it cannot wrap, and no end address that
// might overflow is formed. `phys` must already be masked; a length of 0 holds nothing.
inline bool range_holds(uint32_t start, uint32_t len, uint32_t phys) {
    const uint32_t s = start & 0x1FFFFFFFu;
    return phys >= s && phys - s < len;
}

// Whether the path of cache entry `ci` is bound; the answer is kept until another path is bound.
bool shard_loaded(OverlayCacheEntry& ce) {
    if (ce.loaded_check_n != s_nloaded_paths) {
        ce.loaded = loaded_path_known(ce.path);
        ce.loaded_check_n = s_nloaded_paths;
    }
    return ce.loaded != 0;
}

bool usable_shard(int ci) {
    if (ci < 0 || ci >= kCacheIdxCap || ci >= s_cache_idx_count) return false;
    OverlayCacheEntry& ce = s_cache_idx[ci];
    return !ce.load_failed && !ce.suppressed && !shard_loaded(ce);
}

// True when each manifest function was indexed and each entry on the bundle list still matches
// RAM. With 5 functions in the manifest and 4 indexed it fails at once, because the list cannot
// speak for the whole shard.
bool complete_bundle(int ci) {
    const OverlayCacheEntry& ce = s_cache_idx[ci];
    if (ce.manifest_funcs < 1 || ce.manifest_funcs != ce.lazy_indexed) return false;
    for (int li = s_lazy_bundle_head[ci]; li >= 0; li = s_lazy_man[li].bundle_next)
        if (!lazy_man_matches(li)) return false;
    return true;
}

// Best-shard order: higher tier, then the later modification time, then the path that sorts last.
bool beats(int li, int than) {
    if (than < 0) return true;
    const OverlayCacheEntry& a = s_cache_idx[s_lazy_man[li].cache_index];
    const OverlayCacheEntry& b = s_cache_idx[s_lazy_man[than].cache_index];
    if (a.tier != b.tier) return a.tier > b.tier;
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return strcmp(a.path, b.path) > 0;
}

// One bitmap word covers 32 pages: page 70 is bit 6 of word 2.
inline bool page_dirty(uint32_t page) { return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31)) & 1; }

}  // namespace

uint32_t s_checked[256];
int s_nchecked = 0;
uint32_t s_last_crc = 0;
int s_last_file_found = 0;
uint64_t s_gen_fastpath = 0, s_stale_blocked = 0, s_native_block_hits = 0;
uint32_t s_rehashes = 0, s_rehash_miss = 0, s_invalidations = 0, s_revalidations = 0;
uint32_t s_native_block[64];
int s_native_block_n = 0;

void range_pc_cache_reset() {
    // The result must be -1, since 0 is a real candidate index.
    for (RangePcCacheEntry& e : s_range_pc_cache) e = {0, 0, -1};
}

// Walks down from the page of `phys` while the page below is dirty, stopping at a floor. For
// 0x80123 with pages 0x7F and 0x7E dirty and 0x7D clean, the result is 0x7E000, provided the floor
// is no higher. The page of `phys` itself is not tested.
uint32_t recovered_region_start(uint32_t phys) {
    uint32_t floor_page = 0;
    if (phys >= 0x10000u) floor_page = phys >= g_overlay_region_floor ? g_overlay_region_floor >> 12 : 16;
    uint32_t page = phys >> 12;
    while (page > floor_page && page_dirty(page - 1)) page--;
    return page << 12;
}

// State 0 is valid, 1 is stale and 2 is refused for good. A stale candidate can become valid again
// once its bytes return, so a 0 from here is not final unless the state is 2.
int range_candidate_matches(int ci, uint32_t segment, uint32_t address) {
    OverlayCandidate& c = s_cand[ci];
    if (c.state == 2 || c.segment != segment || c.range_count <= 0) return 0;
    bool inside = false;
    uint32_t lowest = 0xFFFFFFFFu;
    for (int r = 0; r < c.range_count; r++) {
        inside |= range_holds(c.range_start[r], c.range_len[r], address);
        if (c.range_start[r] < lowest) lowest = c.range_start[r];
    }
    // A candidate answers only for code whose entry is the first byte of its ranges.
    if (!inside || lowest != c.addr) return 0;
    const uint32_t sum = ranges_gen_sum(c.range_start, c.range_len, c.range_count);
    // Nothing was written since the last failed check, so hashing again would give the same
    // refusal.
    if (c.state == 1 && sum == c.gen_sum) return 0;
    if (c.state == 0 && sum == c.gen_sum) {
        s_gen_fastpath++;
        return 1;
    }
    uint32_t crc = 0;
    const bool hashed = ranges_crc(c.range_start, c.range_len, c.range_count, &crc) != 0;
    s_last_crc = hashed ? crc : 0;
    // Stored for both outcomes, so the next call takes one of the two cheap exits above until a
    // watched page changes again.
    c.gen_sum = sum;
    s_rehashes++;
    if (hashed && crc == c.crc && ranges_delay_slots_hashed(c.range_start, c.range_len, uint32_t(c.range_count))) {
        // The valid count moves only on a change of state; a rehash that confirms a valid
        // candidate must not count it twice.
        if (c.state != 0) {
            c.state = 0;
            s_valid_count++;
        }
        return 1;
    }
    s_rehash_miss++;
    if (c.state == 0) {
        s_invalidations++;
        if (s_valid_count > 0) s_valid_count--;
    }
    c.state = 1;
    s_stale_blocked++;
    return 0;
}

// Returns a candidate index or -1. `address` is physical, with the segment passed separately; the
// upper bound also limits the page index used below.
int overlay_find_by_range(uint32_t segment, uint32_t address) {
    if (s_active.load(std::memory_order_relaxed) != 1 || address > 0x7FFFFFu) return -1;
    const uint32_t key = segment | address;
    // The mask leaves only the low 14 bits of the key in play, so 0x80010000 and 0x80014000 share
    // a slot and evict each other. The full key comparison tells them apart.
    RangePcCacheEntry& e = s_range_pc_cache[(key * 14769u) & 0x3FFFu];
    if (e.generation == s_range_candidate_generation && e.key == key && e.result >= 0 &&
        range_candidate_matches(e.result, segment, address))
        return e.result;
    int best = -1;
    auto consider = [&](int c) {
        if (!range_candidate_matches(c, segment, address)) return;
        // The higher tier wins, then the higher index. Meeting the same candidate twice changes
        // nothing.
        if (best < 0 || s_cand[c].tier > s_cand[best].tier || (s_cand[c].tier == s_cand[best].tier && c > best))
            best = c;
    };
    // After an overflow the page lists may be incomplete, so all candidates are scanned instead.
    if (s_range_index_overflow) {
        for (int c = 0; c < s_cand_n; c++) consider(c);
    } else {
        for (int l = s_range_page_head[address >> 12]; l >= 0; l = s_range_links[l].next)
            consider(s_range_links[l].candidate);
    }
    e = {key, s_range_candidate_generation, best};
    return best;
}

// The same generation-then-CRC scheme as range_candidate_matches, for entries not bound yet. A
// match_state other than 0 or 1 goes straight to the hash.
int lazy_man_matches(int li) {
    OverlayLazyEntry& le = s_lazy_man[li];
    if (!man_structurally_valid(&le.fn)) {
        le.match_state = 1;
        return 0;
    }
    const uint32_t sum = ranges_gen_sum(le.fn.range_start, le.fn.range_len, le.fn.range_count);
    if (le.match_state == 1 && sum == le.gen_sum) return 0;
    if (le.match_state == 0 && sum == le.gen_sum) return 1;
    uint32_t crc = 0;
    const bool hashed = ranges_crc(le.fn.range_start, le.fn.range_len, le.fn.range_count, &crc) != 0;
    s_last_crc = hashed ? crc : 0;
    le.gen_sum = sum;
    const bool match = hashed && crc == le.fn.crc &&
                       ranges_delay_slots_hashed(le.fn.range_start, le.fn.range_len, uint32_t(le.fn.range_count));
    le.match_state = match ? 0 : 1;
    return match;
}

// Returns 1 once a shard is bound, else 0. Each round picks the best usable shard; one that fails
// to bind is marked and drops out of the next round, which then tries the runner-up.
int try_load_region(uint32_t segment, uint32_t address) {
    if (s_load_freeze || psx_netplay_is_resimulating()) return 0;
    const uint64_t span = host_span_begin();
    const uint32_t region = recovered_region_start(address);
    bool known = false;
    for (int i = 0; i < s_nchecked && !known; i++) known = s_checked[i] == region;
    // Once 256 regions are recorded, further ones are not noted, but loading goes on.
    if (!known && s_nchecked < 256) s_checked[s_nchecked++] = region;

    int result = 0;
    for (int attempt = 0; attempt < s_cache_idx_count && !result; attempt++) {
        int exact = -1, bundle = -1;
        // An entry from another region cannot become `exact`, yet it can still be chosen as
        // `bundle` if its whole shard matches RAM.
        auto offer = [&](int li, bool region_ok) {
            if (!lazy_man_matches(li)) return;
            const int ci = s_lazy_man[li].cache_index;
            if (region_ok && beats(li, exact)) exact = li;
            if (complete_bundle(ci) && beats(li, bundle)) bundle = li;
        };
        for (int li = s_lazy_entry_head[addr_hash16(address)]; li >= 0; li = s_lazy_man[li].addr_next) {
            const OverlayLazyEntry& le = s_lazy_man[li];
            if ((le.fn.entry & 0x1FFFFFFFu) != address || !usable_shard(le.cache_index) ||
                s_cache_idx[le.cache_index].segment != segment)
                continue;
            offer(li, s_cache_idx[le.cache_index].region == region);
        }
        // With no exact entry, look for functions that hold the address somewhere inside. Those
        // starting at it are skipped because the hash chain has already offered them.
        if (exact < 0 && address < 0x800000u) {
            for (int l = s_lazy_page_head[address >> 12]; l >= 0; l = s_lazy_range_links[l].next) {
                const int li = s_lazy_range_links[l].entry;
                const OverlayLazyEntry& le = s_lazy_man[li];
                if ((le.fn.entry & 0x1FFFFFFFu) == address || !usable_shard(le.cache_index)) continue;
                const OverlayCacheEntry& ce = s_cache_idx[le.cache_index];
                if (ce.segment != segment || ce.region != region) continue;
                bool holds = false;
                for (int r = 0; r < le.fn.range_count && !holds; r++)
                    holds = range_holds(le.fn.range_start[r], le.fn.range_len[r], address);
                if (holds) offer(li, true);
            }
        }
        if (exact < 0 && bundle < 0) break;
        int choice = bundle >= 0 ? bundle : exact;
        // A complete bundle is preferred unless the exact match has a strictly higher tier: 3
        // against 2 picks the exact one, 2 against 2 the bundle.
        if (exact >= 0 && bundle >= 0 &&
            s_cache_idx[s_lazy_man[exact].cache_index].tier > s_cache_idx[s_lazy_man[bundle].cache_index].tier)
            choice = exact;
        const int ci = s_lazy_man[choice].cache_index;
        OverlayCacheEntry& ce = s_cache_idx[ci];
        if (!usable_shard(ci) || ce.manifest_funcs <= 0) continue;
        warm_cancel_queued(ci);
        s_last_file_found = 1;
        const int r = load_one_dll(ce.path, nullptr);
        // A shard that did not bind is never tried lazily again (publication can still bind it by path).
        if (r <= 0) ce.load_failed = 1;
        warm_release_mapped(ci);
        if (r > 0) result = 1;
    }
    host_span_end(6, span, int32_t(address));
    return result;
}

int overlay_native_blocked(uint32_t address) {
    // Masking makes 0x80010000 and 0xA0010000 hit the same entry, so the list has to hold physical
    // addresses.
    const uint32_t phys = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_native_block_n; i++) {
        if (s_native_block[i] == phys) {
            s_native_block_hits++;
            return 1;
        }
    }
    return 0;
}

}  // namespace ovl
