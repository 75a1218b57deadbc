// Region lookup and lazy shard loading: the best bound candidate covering an address (validated through the page
// generation sum, a CRC-32 only after a write), the lazy load that binds a shard from the cache for a region the
// dispatcher met, and the native blocklist. Main (guest) thread only; these run inside guest dispatch.
#include <string.h>

#include "overlay/loader_internal.h"

namespace ovl {

namespace {

struct RangePcCacheEntry {
    uint32_t key, generation;
    int32_t result;
};
RangePcCacheEntry s_range_pc_cache[16384];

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
    for (RangePcCacheEntry& e : s_range_pc_cache) e = {0, 0, -1};
}

}  // namespace ovl
