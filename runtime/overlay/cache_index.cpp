// The overlay cache tree and the loader's index of it: shard file names, the tier folders, the scan that indexes
// libraries (trusting none for where it lies: ABI preflight, manifests read and checked against the folder, pairs
// that are not whole set aside), the lazy index of every function the cache could provide, and the exact-entry
// bitmap the dispatcher consults.
// The set-up worker scans at start-up, the main thread on every rescan; never both, never beside the dispatcher.
//
// Sections: tables; names and folders; damaged shards; one folder; ABI preflight; the whole scan.
#include <errno.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "overlay/loader_internal.h"

namespace ovl {

// ---- Tables ------------------------------------------------------------------------------------------------------
OverlayCacheEntry s_cache_idx[kCacheIdxCap];
int s_cache_idx_count = 0;
// Slots are handed out from 0 up to s_lazy_man_n. Three structures refer to them by index: the
// per-library list, the address buckets and the page lists, so an entry must not move while those
// are in use.
OverlayLazyEntry s_lazy_man[kLazyCap];
int s_lazy_man_n = 0;
// Newest lazy entry of each library, continued through bundle_next; -1 ends the list.
int32_t s_lazy_bundle_head[kCacheIdxCap];
// Buckets by addr_hash16 of the function entry, chained through addr_next with the newest first.
// The tail array keeps the oldest entry of the bucket.
int32_t s_lazy_entry_head[65536];
int32_t s_lazy_entry_tail[65536];
// The page heads and tails hold positions in s_lazy_range_links, not lazy entry numbers. One entry
// can lie on several pages and so needs a link for each of them.
int32_t s_lazy_page_head[kPages];
int32_t s_lazy_page_tail[kPages];
LazyLink s_lazy_range_links[kLazyLinkCap];
int s_lazy_range_link_n = 0;
uint8_t s_lazy_man_overflow = 0;
// One bit per aligned word of the 8 MB physical window: 0x800000 / 4 / 32 gives 65536 groups of 32
// bits.
uint32_t s_exact_entry_bitmap[0x800000 / 4 / 32];

namespace {

// The position matters: scan_cache_dir gives position 0 the tier value 2 and position 1 the value
// 1.
const char* const kTiers[2] = {"gcc", "tcc"};

// Each 32-bit group covers 128 bytes, hence the shift by 7. Address 0x00010084 lands in group
// 0x201, bit 1. An address that is unaligned or outside the 8 MB window is ignored, so callers
// must strip the segment bits first.
inline void exact_bit_set(uint32_t phys) {
    if (phys < 0x800000u && (phys & 3) == 0) s_exact_entry_bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31);
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool dir_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The 20- or 29-character shape of a shard file name (checked again by the name parser).
bool shard_name_shape(const char* name) {
    // 20 is eight hex digits, an underscore, eight more digits and ".so"; 29 adds another
    // underscore and eight digits.
    const size_t n = strlen(name);
    return n == 20 || n == 29;
}

}  // namespace

// ---- Names and folders ---------------------------------------------------------------------------------------------
int parse_hex8(const char* text, uint32_t* value) {
    // Reads exactly eight digits of either case and stops at the first other character. The
    // terminator is such a character, so a shorter string is not read past its end. On failure
    // *value keeps what it held.
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        v = v << 4 | uint32_t(d);
    }
    *value = v;
    return 1;
}

// The tag is the last part of the folder name, so a change of generator version, generator hash,
// configuration hash or flavour makes the loader look in a different folder instead of mixing
// shards.
void cache_tag(char* out, size_t out_size) {
    snprintf(out, out_size, "cg%d_%08x_gc%08x_f%u", kCodegenVersion, kCodegenHash, s_config_hash, kFlavour);
}

int tier_cache_folder(const char* tier_name, char* out, size_t out_size) {
    char tag[64];
    cache_tag(tag, sizeof tag);
    const int n = snprintf(out, out_size, "%s/%s/%s/%s/%s", s_cache_dir, s_game_id, tier_name,
                           overlay_loader_arch_abi(), tag);
    // snprintf returns the length it wanted to write, so a result of out_size or more means the
    // path was cut. A cut path could name some other folder, so callers must give up on 0.
    return n > 0 && size_t(n) < out_size && n <= kPathMax - 1;
}

// Looks at the name of the folder directly above the file. For "x/seg-kseg1/a.so", `end` stands on
// the last slash and `start` walks back to the "s" of "seg", giving nine characters and
// 0xA0000000. Any other folder, or a path without a slash, counts as KSEG0.
uint32_t folder_segment_of_path(const char* shard_path) {
    const char* end = strrchr(shard_path, '/');
    if (!end) return 0x80000000u;
    const char* start = end;
    while (start > shard_path && start[-1] != '/') start--;
    const size_t n = size_t(end - start);
    if (n == 9 && strncasecmp(start, "seg-kuseg", 9) == 0) return 0x00000000u;
    if (n == 9 && strncasecmp(start, "seg-kseg1", 9) == 0) return 0xA0000000u;
    return 0x80000000u;
}

// Index entries by path: open addressing over FNV-1a, slot values index + 1 (0 free). Rebuilt when an entry moves.
namespace {

// Must stay a power of two, because the probes wrap with a mask, and above the number of indexed
// entries, because a probe ends only at a free slot.
constexpr uint32_t kPathSlots = 8192;
int32_t s_path_slot[kPathSlots];
int s_path_slot_count = 0;  // entries the table holds: below s_cache_idx_count after an outside reset

uint32_t path_hash(const char* p) {
    uint32_t h = 2166136261u;
    for (; *p; p++) h = (h ^ uint8_t(*p)) * 16777619u;
    return h;
}

// Fills the table from scratch. With linear probing a single slot can't just be emptied: a later
// path that had been pushed past it would no longer be found.
void path_slots_rebuild() {
    memset(s_path_slot, 0, sizeof s_path_slot);
    for (int i = 0; i < s_cache_idx_count; i++) {
        uint32_t h = path_hash(s_cache_idx[i].path) & (kPathSlots - 1);
        while (s_path_slot[h]) h = (h + 1) & (kPathSlots - 1);
        s_path_slot[h] = i + 1;
    }
    s_path_slot_count = s_cache_idx_count;
}

// Expects the path of entry `i` to be stored and s_cache_idx_count to include it. If the table
// doesn't hold exactly the `i` entries before it, the rebuild covers the new one as well.
void path_slots_add(int i) {
    if (s_path_slot_count != i) {
        path_slots_rebuild();
        return;
    }
    uint32_t h = path_hash(s_cache_idx[i].path) & (kPathSlots - 1);
    while (s_path_slot[h]) h = (h + 1) & (kPathSlots - 1);
    s_path_slot[h] = i + 1;
    s_path_slot_count = i + 1;
}

}  // namespace

// Compares paths as text, so pass the canonical form that index_one_name stores. A differing count
// triggers a rebuild; a change that keeps the count is not noticed here, so whoever moves entries
// must rebuild the table. Returns -1 when the path is not indexed.
int cache_index_find(const char* path) {
    if (s_path_slot_count != s_cache_idx_count) path_slots_rebuild();
    for (uint32_t h = path_hash(path) & (kPathSlots - 1); s_path_slot[h]; h = (h + 1) & (kPathSlots - 1)) {
        const int i = s_path_slot[h] - 1;
        if (i < s_cache_idx_count && strcmp(s_cache_idx[i].path, path) == 0) return i;
    }
    return -1;
}

// ---- Damaged shards ------------------------------------------------------------------------------------------------
uint32_t s_set_aside_n = 0;

// Call this only after parse_manifest has failed: it doesn't parse anything, and its last case
// calls any non-empty regular file damaged. Returns 0 with `why` untouched when no manifest exists
// at all, which the scan treats differently from a damaged one.
int manifest_damaged(const char* manifest_path, char* why, size_t why_size) {
    struct stat st;
    const char* name = strrchr(manifest_path, '/');
    name = name ? name + 1 : manifest_path;
    if (lstat(manifest_path, &st) != 0) return 0;
    // For a link that resolves, stat replaces `st` with the target's data, so the later cases
    // judge the file behind the link.
    if (S_ISLNK(st.st_mode) && stat(manifest_path, &st) != 0)
        snprintf(why, why_size, "its manifest %s is a link to nothing", name);
    else if (!S_ISREG(st.st_mode))
        snprintf(why, why_size, "its manifest %s is not a regular file", name);
    else if (st.st_size == 0)
        snprintf(why, why_size, "its manifest %s is empty", name);
    else
        snprintf(why, why_size, "its manifest %s is cut short or damaged", name);
    return 1;
}

// Takes the entry out of use without removing it from the table, so other indices stay valid. The
// flags are set and queued warm-up work is cancelled before any file is renamed.
void shard_set_aside(int ci, const char* why, bool manifest_too) {
    OverlayCacheEntry& ce = s_cache_idx[ci];
    ce.load_failed = 1;
    ce.set_aside = 1;
    ce.manifest_ok = 0;
    ce.manifest_funcs = 0;
    warm_cancel_queued(ci);
    s_set_aside_n++;
    // Only a file of the cache itself is renamed: an entry reached through a link to a file elsewhere is the
    // player's, and the compiler's next build replaces the link.
    const char* name = strrchr(ce.path, '/');
    name = name ? name + 1 : ce.path;
    // Each buffer is larger than the one it is built from, leaving space for ".ranges" and ".bad"
    // after a path of full length.
    char bad[kPathMax + 8], mpath[kPathMax + 16], mbad[kPathMax + 24];
    // The suffix also hides the file from later scans: a 20-character name grows to 24 and fails
    // shard_name_shape.
    snprintf(bad, sizeof bad, "%s.bad", ce.path);
    const bool inside = cache_root_holds(ce.path) != 0;
    if (inside && manifest_too && shard_sidecar_path(ce.path, ".ranges", mpath, sizeof mpath)) {
        snprintf(mbad, sizeof mbad, "%s.bad", mpath);
        rename(mpath, mbad);  // a missing manifest has nothing to move
    }
    char where[160];
    if (!inside)
        snprintf(where, sizeof where, "left in place: it lies outside the cache folder");
    else if (rename(ce.path, bad) != 0)
        snprintf(where, sizeof where, "left in place: %s", strerror(errno));
    else
        snprintf(where, sizeof where, "moved aside as %s.bad", name);
    loader_log("overlay shard %s is damaged (%s); %s", ce.path, why, where);
    fprintf(stderr, "tovrik: overlay shard %s is damaged (%s); %s; it runs interpreted until it is compiled again\n",
            ce.path, why, where);
    fflush(stderr);
}

// ---- One folder ----------------------------------------------------------------------------------------------------
namespace {

// Carried through the directory scan's untyped `user` pointer. `folder` points into the caller's
// buffer, so the scan must finish before that buffer goes.
struct FolderScan {
    const char* folder;  // canonical
    int tier;
};

// Returns 1 for a name it indexed or passed over, and 0 only when the index is full, since no
// further name could be stored then.
int index_one_name(const char* name, void* user) {
    FolderScan& fs = *static_cast<FolderScan*>(user);
    uint32_t region = 0, hash = 0;
    if (!shard_name_shape(name) || !psx_overlay_cache_name_parse(name, &region, &hash)) return 1;
    if (s_cache_idx_count >= kCacheIdxCap) {
        loader_log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will run "
                   "interpreted. Raise CACHE_IDX_CAP.",
                   kCacheIdxCap, fs.folder);
        return 0;
    }
    // The folder is canonical already; only a name that is itself a link needs resolving.
    char canon[kPathMax];
    if (snprintf(canon, sizeof canon, "%s/%s", fs.folder, name) >= int(sizeof canon)) return 1;
    struct stat st;
    if (lstat(canon, &st) != 0) return 1;
    // A link is resolved in place and `st` is filled again from its target. The type, owner and
    // mode checks below, and the stored time, therefore concern the real file and not the link.
    if (S_ISLNK(st.st_mode) && (!overlay_path_canonicalize(canon, canon, sizeof canon) || stat(canon, &st) != 0))
        return 1;
    if (!S_ISREG(st.st_mode)) return 1;
    // Mode 0644 passes, 0664 does not. Loading a library runs its code, so files that other
    // accounts could have changed stay out of the index.
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        loader_log("skipping %s: not owned by this user or writable by group or others", canon);
        return 1;
    }
    // On a rescan a known library keeps its entry with its load state. Two links to one library
    // also end up as a single entry.
    if (cache_index_find(canon) >= 0) return 1;
    const int i = s_cache_idx_count;
    OverlayCacheEntry& e = s_cache_idx[i];
    memset(&e, 0, sizeof e);
    e.region = region;
    e.content_hash = hash;
    // Taken from the resolved path, so a linked shard gets the segment of the folder its target
    // lies in. The whole scan later compares this with the segment named in the manifest.
    e.segment = folder_segment_of_path(canon);
    // Nanoseconds in one number: 2 s and 5 ns become 2000000005.
    e.mtime = uint64_t(st.st_mtim.tv_sec) * 1000000000ull + uint64_t(st.st_mtim.tv_nsec);
    e.tier = uint8_t(fs.tier);
    e.loaded_check_n = -1;
    memcpy(e.path, canon, strlen(canon) + 1);
    s_lazy_bundle_head[i] = -1;
    // Counted before path_slots_add, because the rebuild that may happen there walks
    // s_cache_idx_count entries and would miss this one.
    s_cache_idx_count++;
    path_slots_add(i);
    return 1;
}

}  // namespace

void scan_one_cache_dir(const char* folder, int tier_value) {
    char canon[kPathMax];
    // A folder that doesn't exist is normal and passes without a message.
    if (!dir_exists(folder) || !overlay_path_canonicalize(folder, canon, sizeof canon)) return;
    if (!path_trusted(canon)) {
        loader_log("skipping cache folder %s: not owned by this user or writable by group or others", folder);
        return;
    }
    // Entries are built on the canonical folder, so that reaching it through different links still
    // gives equal paths to compare.
    FolderScan fs{canon, tier_value};
    psx_overlay_posix_scan_cache_dir(folder, index_one_name, &fs);
}

// ---- ABI preflight -------------------------------------------------------------------------------------------------
namespace {

// Tallies for one folder. A library that was passed over, for its owner, mode or a failed image
// check, is in neither count.
struct Sweep {
    const char* folder;
    int rejected, kept;
};

// Fills the gap with the last entry: with five entries, dropping 1 moves entry 4 to slot 1 and
// leaves four. Indices held elsewhere for the last entry go stale, so this must run before the
// lazy index is built. Its warm-up state and handle move with it.
void drop_index_entry(int i) {
    const int last = s_cache_idx_count - 1;
    // A warm-up thread may be working on the last entry's slot; then the rejected entry only becomes unusable.
    if (i != last && s_image_warm[last].state.load() != 0) {
        s_cache_idx[i].load_failed = 1;
        s_cache_idx[i].suppressed = 1;
        return;
    }
    if (i != last) {
        s_cache_idx[i] = s_cache_idx[last];
        s_lazy_bundle_head[i] = s_lazy_bundle_head[last];
        s_image_warm[i].state.store(s_image_warm[last].state.load());
        s_image_warm[i].handle.store(s_image_warm[last].handle.load());
    }
    // Clears the vacated slot, so the next library indexed there doesn't inherit a warm-up state
    // or handle.
    s_image_warm[last].state.store(0);
    s_image_warm[last].handle.store(nullptr);
    s_cache_idx_count--;
    // Needed even though only one entry went: the slot table stores index + 1, and the moved entry
    // has a new index.
    path_slots_rebuild();
}

int sweep_one(const char* name, void* user) {
    Sweep& sw = *static_cast<Sweep*>(user);
    uint32_t region, hash;
    if (!shard_name_shape(name) || !psx_overlay_cache_name_parse(name, &region, &hash)) return 1;
    const std::string joined = std::string(sw.folder) + "/" + name;
    char canon[kPathMax];
    if (!overlay_path_canonicalize(joined.c_str(), canon, sizeof canon) || !library_and_folder_trusted(canon))
        return 1;  // never indexed, never mapped
    char err[256];
    // A library cut short is not another ABI: the whole scan sets it aside and the compiler builds it again.
    if (!shard_image_check(canon, err, sizeof err)) return 1;
    void* lib = map_shard(canon, err, sizeof err);
    // Stays 0 when the library can't be mapped or doesn't export overlay_abi, and the comparison
    // below then works on that 0.
    uint32_t abi = 0;
    if (lib) {
        if (auto fn = reinterpret_cast<PsxOverlayAbiFn>(psx_overlay_posix_library_symbol(lib, "overlay_abi")))
            abi = fn();
        // `fn` points into the library, so the call must come before the close.
        psx_overlay_posix_library_close(lib);
    }
    if (abi == PSX_OVERLAY_ABI) {
        sw.kept++;
        return 1;
    }
    sw.rejected++;
    const int i = cache_index_find(canon);
    // The library may be missing from the index, for instance because the table was full.
    if (i >= 0) drop_index_entry(i);
    return 1;
}

}  // namespace

// Maps each library of the folder once to ask for its ABI number. The marker's name contains the
// expected number, so a runtime with another ABI sweeps again, while this one skips the folder
// from then on.
void abi_preflight_sweep(const char* folder) {
    char marker[kPathMax + 32];
    snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder, PSX_OVERLAY_ABI);
    if (file_exists(marker) || !dir_exists(folder) || !path_trusted(folder)) return;
    Sweep sw{folder, 0, 0};
    psx_overlay_posix_scan_cache_dir(folder, sweep_one, &sw);
    if (sw.rejected > 0) {
        loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", sw.rejected, sw.kept, folder);
        // No marker is written while a stale library is present, so the next scan sweeps again
        // until the folder holds none.
        return;
    }
    // Only the file's existence counts. If it can't be created, the sweep is simply repeated at
    // the next scan.
    if (FILE* f = fopen(marker, "wb")) fclose(f);
}

void scan_tier_cache_dirs(const char* tier_name, int tier_value) {
    char folder[kPathMax];
    if (!tier_cache_folder(tier_name, folder, sizeof folder)) return;
    const std::string base = folder;
    for (const char* sub : {"", "/seg-kuseg", "/seg-kseg1"}) {
        const std::string f = base + sub;
        if (f.size() >= size_t(kPathMax)) continue;
        // Indexing comes before the sweep, because the sweep works by dropping entries from the
        // index. In the reverse order, stale libraries would be added after they had been
        // rejected.
        scan_one_cache_dir(f.c_str(), tier_value);
        abi_preflight_sweep(f.c_str());
    }
}

void warn_on_cgtag_mismatch(const char* tier_name) {
    char folder[kPathMax], other[256], tag[64];
    if (!tier_cache_folder(tier_name, folder, sizeof folder)) return;
    // Looks beside the expected folder for one with a different tag. Without one the cache is
    // merely empty and nothing is logged.
    if (!psx_overlay_posix_find_other_cache_tag(folder, other, sizeof other)) return;
    cache_tag(tag, sizeof tag);
    loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The autocompile "
               "is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays run "
               "INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS "
               "build's framework.",
               tier_name, tag, tier_name, other);
}

// ---- The whole scan ------------------------------------------------------------------------------------------------
namespace {

void lazy_index_reset() {
    memset(s_exact_entry_bitmap, 0, sizeof s_exact_entry_bitmap);
    s_lazy_man_n = 0;
    s_lazy_range_link_n = 0;
    s_lazy_man_overflow = 0;
    // Filling with 0xFF bytes makes each int32_t -1, the end mark. Zero would not do, as 0 is a
    // valid index. The entries and links themselves need no clearing, because resetting their
    // counts frees them.
    memset(s_lazy_entry_head, 0xFF, sizeof s_lazy_entry_head);
    memset(s_lazy_entry_tail, 0xFF, sizeof s_lazy_entry_tail);
    memset(s_lazy_page_head, 0xFF, sizeof s_lazy_page_head);
    memset(s_lazy_page_tail, 0xFF, sizeof s_lazy_page_tail);
    memset(s_lazy_bundle_head, 0xFF, sizeof s_lazy_bundle_head);
}

// Links lazy entry `li` to every page of its range not linked yet; false when the link table is full.
bool lazy_link_pages(int li, uint32_t s, uint32_t len) {
    // `len` must not be 0, or the subtraction goes wrong. Example: start 0x10FF0 and length 0x20
    // end at 0x1100F, so pages 0x10 and 0x11 each get a link.
    uint32_t last = (s + len - 1) >> 12;
    if (last > uint32_t(kPages - 1)) last = kPages - 1;
    for (uint32_t p = s >> 12; p <= last; p++) {
        const int32_t tail = s_lazy_page_tail[p];
        // Looking at the tail is enough to catch two ranges of one function on the same page:
        // entries are linked one after another, so an earlier link of `li` can only be the last
        // one.
        if (tail >= 0 && s_lazy_range_links[tail].entry == li) continue;
        if (s_lazy_range_link_n >= kLazyLinkCap) return false;
        const int32_t l = s_lazy_range_link_n++;
        s_lazy_range_links[l] = {li, -1};
        if (tail >= 0)
            s_lazy_range_links[tail].next = l;
        else
            s_lazy_page_head[p] = l;
        s_lazy_page_tail[p] = l;
    }
    return true;
}

// Indexes one accepted manifest of cache entry `ci`; false once a table is full (indexing stops).
bool lazy_index_manifest(int ci, const OverlayManifestEntry* recs, int n) {
    OverlayCacheEntry& ce = s_cache_idx[ci];
    for (int k = 0; k < n; k++) {
        const OverlayManifestEntry& r = recs[k];
        if (!r.valid || r.range_count < 1) continue;
        // Set before the capacity check, so the function that finds the table full is still marked
        // for the dispatcher.
        exact_bit_set(r.entry & 0x1FFFFFFFu);
        if (s_lazy_man_n >= kLazyCap) return false;
        const int li = s_lazy_man_n++;
        OverlayLazyEntry& le = s_lazy_man[li];
        le.cache_index = ci;
        // The record is copied, which lets the caller free the parsed array afterwards.
        le.fn = r;
        le.gen_sum = 0;
        le.match_state = 255;
        ce.lazy_indexed++;
        le.bundle_next = s_lazy_bundle_head[ci];
        s_lazy_bundle_head[ci] = li;
        const uint32_t h = addr_hash16(r.entry);
        le.addr_next = s_lazy_entry_head[h];
        // Insertion is at the front, so the tail is set just once, by the first entry of the
        // bucket.
        if (s_lazy_entry_head[h] < 0) s_lazy_entry_tail[h] = li;
        s_lazy_entry_head[h] = li;
        for (int q = 0; q < r.range_count; q++) {
            // Drops the segment bits: 0x80010000 and 0xA0010000 both become 0x00010000.
            const uint32_t s = r.range_start[q] & 0x1FFFFFFFu, len = r.range_len[q];
            if (s > 0x7FFFFFu) continue;
            // Watches only ranges that fit in RAM after mirroring. With a mask of 0x1FFFFF, start
            // 0x3FFFF0 maps to 0x1FFFF0; 0x20 bytes from there would pass the 2 MB end, so the
            // range is linked but not watched. The 64-bit sum keeps a huge length from wrapping.
            if (len != 0 && (s & g_psx_ram_mask) + uint64_t(len) <= g_psx_ram_size)
                overlay_watch_set_range(s & g_psx_ram_mask, len);
            if (len != 0 && !lazy_link_pages(li, s, len)) return false;
        }
    }
    return true;
}

}  // namespace

// Folders are scanned first, then the lazy index is built from nothing, since its lists store
// cache indices that the ABI sweep may have changed. Returns the characters printed for the
// inventory, or 0 when it is off.
int scan_cache_dir() {
    for (int t = 0; t < 2; t++) scan_tier_cache_dirs(kTiers[t], t == 0 ? 2 : 1);
    for (int i = 0; i < s_cache_idx_count; i++)
        s_cache_idx[i].bios_resident = cache_path_is_bios_resident(s_cache_idx[i].path);
    lazy_index_reset();
    bool indexing = true;
    for (int i = 0; i < s_cache_idx_count && indexing; i++) {
        OverlayCacheEntry& ce = s_cache_idx[i];
        ce.manifest_funcs = 0;
        ce.manifest_ok = 0;
        ce.lazy_indexed = 0;
        char mpath[kPathMax + 16];
        if (ce.set_aside || !shard_sidecar_path(ce.path, ".ranges", mpath, sizeof mpath)) continue;
        // A pair that is not whole (a full disk, a copy cut short) never reaches a warm-up or a bind: it is set
        // aside once, and the compiler's next run builds it again. A bound shard is left alone.
        char why[192];
        // An entry that already failed to load is not examined for damage again, but its manifest
        // is still read and indexed.
        const bool checked = !ce.load_failed;
        if (checked && !shard_image_check(ce.path, why, sizeof why) && !loaded_path_known(ce.path)) {
            shard_set_aside(i, why, false);
            continue;
        }
        int n = 0, kind = 0;
        uint32_t seg = 0;
        // The array belongs to this loop and is freed on both paths that follow a successful
        // parse.
        OverlayManifestEntry* recs = parse_manifest(mpath, &n, nullptr, nullptr, &kind, &seg);
        if (!recs) {
            // A library without a manifest stays indexed as it was (the compiler builds the pair again).
            if (checked && manifest_damaged(mpath, why, sizeof why) && !loaded_path_known(ce.path))
                shard_set_aside(i, why, true);
            continue;
        }
        // Addresses from the wrong segment would bind functions where they don't belong, so the
        // entry keeps manifest_ok at 0 and gets no lazy entries.
        if (seg != ce.segment) {
            loader_log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter", mpath, seg,
                       ce.segment);
            free(recs);
            continue;
        }
        ce.manifest_ok = 1;
        // Counts all records of the manifest; lazy_indexed counts just those that got a lazy
        // entry.
        ce.manifest_funcs = n;
        if (!lazy_index_manifest(i, recs, n)) {
            // Records that the lazy index is incomplete, so a miss in it doesn't prove that the
            // cache lacks a function.
            s_lazy_man_overflow = 1;
            indexing = false;
        }
        free(recs);
    }
    // The reset cleared the whole bitmap, so the candidates already held must be marked again.
    for (int c = 0; c < s_cand_n; c++) exact_bit_set(s_cand[c].addr);
    if (s_cache_idx_count == 0) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    const char* inv = getenv("PSX_OVERLAY_CACHE_INVENTORY");
    // Off when the variable is unset or begins with "0"; any other value, even an empty one, turns
    // the listing on.
    if (!inv || inv[0] == '0') return 0;
    int printed = fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
                          s_cache_idx_count, overlay_loader_arch_abi());
    for (int i = 0; i < s_cache_idx_count; i++) {
        const OverlayCacheEntry& ce = s_cache_idx[i];
        const char* slash = strrchr(ce.path, '/');
        printed += fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, slash ? slash + 1 : ce.path,
                           ce.region, ce.manifest_funcs, ce.bios_resident ? ", BIOS-resident" : "");
    }
    fflush(stderr);
    return printed;
}

}  // namespace ovl

// "80010000_1A2B3C4D.so" gives region 0x80010000 and hash 0x1A2B3C4D. Either output may be null,
// and neither is written unless the whole name is valid.
extern "C" int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* content_hash) {
    if (!name) return 0;
    const size_t n = strlen(name);
    if (n != 20 && n != 29) return 0;
    uint32_t r, h, x;
    if (!ovl::parse_hex8(name, &r) || name[8] != '_' || !ovl::parse_hex8(name + 9, &h)) return 0;
    // Position of the extension: 8 + 1 + 8 = 17, or 26 with the optional third group. That group
    // must be valid hex, but its value is not returned.
    size_t ext = 17;
    if (n == 29) {
        if (name[17] != '_' || !ovl::parse_hex8(name + 18, &x)) return 0;
        ext = 26;
    }
    if (strcmp(name + ext, ".so") != 0) return 0;
    if (region) *region = r;
    if (content_hash) *content_hash = h;
    return 1;
}
