// Datashards: the folder, the touch maps a recording fills from the bus's reports, arming at function entry,
// building the record at the matching return, replaying a record whose inputs still hold, loading and writing the
// ".dss" files, and the statistics. Main (guest) thread only.
//
//   1. state and statistics
//   2. poisoning and the bus's reports
//   3. ranges, apply, files
//   4. enter, return, switches
#include <dirent.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu_state.h"
#include "disc/disc_checksum.h"
#include "overlay/datashard.h"
#include "overlay/overlay_common.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "psx_view_slow.h"

namespace ovl {

namespace {

// ---- 1. State ----------------------------------------------------------------------------------------------------------
constexpr uint32_t kDsPages = (kDsIndexSpace + 0xFFFu) >> 12;  // 2049, the last one 1 KiB
constexpr int kLoadedKeysCap = 256;
constexpr uint32_t kCreditChunk = 2048;  // cycles credited between two safe points
// 256 MiB. read_whole refuses anything larger before it allocates a buffer for it.
constexpr size_t kMaxFileBytes = 256u << 20;

int s_enabled = 0;
char s_dir_buf[1024];
// Either null or pointing at s_dir_buf. While it is null no file is read or written, but records
// are still made and replayed from memory.
const char* s_cache_dir = nullptr;

// Three arrays of kDsIndexSpace bytes, one byte per touch-map index, allocated together by
// maps_ready. s_rd_orig holds the value a byte had when it was first read, and means something
// only where s_rd_flag is set.
uint8_t* s_rd_flag = nullptr;
uint8_t* s_wr_flag = nullptr;
uint8_t* s_rd_orig = nullptr;
uint8_t s_page_touched[kDsPages];
// The pages with at least one mark, each listed once because s_page_touched guards the append.
// Clearing and range building walk this list instead of the whole index space.
uint32_t s_pages[kDsPages];
uint32_t s_npages = 0;
// Counts marks, not distinct bytes: a byte that is read and later written counts twice.
uint32_t s_bytes_touched = 0;
uint8_t s_poisoned = 0;

// Identity of the call being recorded. The stack pointer and return address recognise its return,
// and the four argument registers (4 to 7) become part of the record.
uint32_t s_arm_key = 0, s_arm_sp = 0, s_arm_ra = 0, s_arm_args[4];
CPUState* s_arm_cpu = nullptr;
uint64_t s_arm_cyc0 = 0;

uint32_t s_loaded_keys[kLoadedKeysCap];
int s_loaded_n = 0;
// Chains linked through DataShard::next, newest first, which own their records.
DataShard* s_buckets[64];

struct DsStats {
    // A capture is counted as armed at entry and later as either ok or poisoned. One still running
    // may be in neither count yet.
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail, bytes_replayed,
        cyc_credited;
    uint32_t last_key, last_poison_key, shards, poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
} s_st;

enum PoisonReason { kMmio, kDma, kThread, kBudget, kStale };

// Drops the two low bits and keeps the next six: key 0x80012344 lands in bucket 17. Different keys
// can share a chain, so a lookup still has to compare the key.
inline DataShard*& bucket(uint32_t key) { return s_buckets[(key >> 2) & 63]; }

// ---- 2. Poisoning and the bus's reports ----------------------------------------------------------------------------------
void poison(PoisonReason why) {
    // Only the first reason is counted, and a report outside a recording does nothing. The
    // recording switch stays on after poisoning; psx_datashard_ret later turns it off and drops
    // the capture.
    if (!g_ds_recording || s_poisoned) return;
    s_poisoned = 1;
    s_st.captures_poisoned++;
    s_st.last_poison_key = s_arm_key;
    // Indexed by PoisonReason, so the order here must follow the enum.
    uint32_t* const counters[] = {&s_st.poison_mmio, &s_st.poison_dma, &s_st.poison_thread, &s_st.poison_budget,
                                  &s_st.poison_stale};
    ++*counters[why];
}

uint8_t live_byte(uint32_t index) {
    return index < 0x800000u ? g_psx_ram[index] : memory_get_scratchpad_ptr()[index - 0x800000u];
}

// The touch-map index of a guest address: 1 with the index, 0 for BIOS ROM (ignored), -1 for I/O (poisons).
int index_of(uint32_t addr, uint32_t* index) {
    // Strips the segment bits, so 0x00012345, 0x80012345 and 0xA0012345 share one index.
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (p <= 0x7FFFFFu) {
        *index = p & g_psx_ram_mask;
        return 1;
    }
    // The 1 KiB scratchpad is placed right after the 8 MiB reserved for RAM: 0x1F800010 becomes
    // index 0x800010. apply reverses this by adding 0x1F000000.
    if ((addr & 0x1FFFFC00u) == 0x1F800000u) {
        *index = p - 0x1F000000u;
        return 1;
    }
    // *index is left unset on both of these results, so callers must test the result before using
    // it.
    return p < 0x1FC00000u ? -1 : 0;
}

// Counts one newly marked index and lists its page; false once the budget is spent (the recording is poisoned).
bool touch(uint32_t index) {
    const uint32_t page = index >> 12;
    if (!s_page_touched[page]) {
        s_page_touched[page] = 1;
        s_pages[s_npages++] = page;
    }
    // The limit itself is still allowed; the first mark beyond it poisons the recording.
    if (++s_bytes_touched > kDsBudgetBytes) {
        poison(kBudget);
        return false;
    }
    return true;
}

void note(uint32_t addr, int len, bool write) {
    if (!g_ds_recording || s_poisoned) return;
    uint32_t index;
    const int where = index_of(addr, &index);
    if (where < 0) {
        poison(kMmio);
        return;
    }
    if (where == 0) return;
    for (int k = 0; k < len; k++) {
        // A scratchpad access never leaves the scratchpad; a RAM access wraps like the bus's mirror does.
        const uint32_t i = index < 0x800000u ? (index + uint32_t(k)) & g_psx_ram_mask : index + uint32_t(k);
        if (i >= kDsIndexSpace) break;
        if (write) {
            // The written value is not kept here. Only the final value matters, and it is taken
            // from live memory at the return.
            if (s_wr_flag[i]) continue;
            s_wr_flag[i] = 1;
        } else {
            // A byte the function wrote earlier is its own output, not an input, so reading it
            // back is not recorded. A byte read first and written afterwards gets both marks: its
            // old value must match before a replay, and its new value is stored by the replay.
            if (s_wr_flag[i] || s_rd_flag[i]) continue;
            s_rd_flag[i] = 1;
            // Must be taken at the first read, because a later store in the same recording may
            // change the byte.
            s_rd_orig[i] = live_byte(i);
        }
        if (!touch(i)) return;
    }
}

void clear_touched() {
    for (uint32_t k = 0; k < s_npages; k++) {
        const uint32_t page = s_pages[k], from = page << 12;
        // The last page is cut to the end of the maps: page 2048 starts at index 0x800000 and has
        // 0x400 bytes. Without the limit memset would run past the allocation.
        const uint32_t n = std::min<uint32_t>(0x1000u, kDsIndexSpace - from);
        memset(s_rd_flag + from, 0, n);
        memset(s_wr_flag + from, 0, n);
        s_page_touched[page] = 0;
    }
    s_npages = 0;
    s_bytes_touched = 0;
    // s_rd_orig is not wiped, since stale values there are not looked at once the read flags are
    // clear.
    s_poisoned = 0;
}

// ---- 3. Ranges, apply, files ------------------------------------------------------------------------------------------
// Runs of marked indices over the listed pages in ascending order; a run crosses into the next listed page only when
// that page directly follows. Bytes from `earlier` when given, else from live memory.
void ds_build_ranges(const uint8_t* map, const uint8_t* earlier, std::vector<DataShardRange>& ranges,
                     std::vector<uint8_t>& bytes) {
    ranges.clear();
    ranges.reserve(64);
    bytes.clear();
    // Pages were listed in order of first touch. Sorting in place is harmless, because the list is
    // otherwise used as a set.
    std::sort(s_pages, s_pages + s_npages);
    bool open = false;
    uint32_t prev_page = ~0u;
    for (uint32_t k = 0; k < s_npages; k++) {
        const uint32_t page = s_pages[k], from = page << 12;
        // Marks at 0xFFE to 0x1001 with pages 0 and 1 listed give one range {0xFFE, 4}. If page 1
        // were missing and page 2 came next, the run would be closed here.
        if (prev_page + 1 != page) open = false;
        prev_page = page;
        const uint32_t to = std::min<uint32_t>(from + 0x1000u, kDsIndexSpace);
        for (uint32_t i = from; i < to; i++) {
            if (!map[i]) {
                open = false;
                continue;
            }
            if (open)
                ranges.back().length++;
            else
                ranges.push_back({i, 1});
            open = true;
            // Values are packed in range order with no gaps, so readers walk the ranges with one
            // running offset. Inputs need the earlier values, because memory may have been
            // overwritten since they were read.
            bytes.push_back(earlier ? earlier[i] : live_byte(i));
        }
    }
}

// The caller must have checked arguments and inputs first; nothing is verified here. Memory comes
// first, then registers, then time, so an interrupt taken while cycles are credited sees the
// function's finished results.
void apply(DataShard& d, CPUState* ctx) {
    size_t at = 0;
    for (const DataShardRange& r : d.out_ranges) {
        const bool ram = r.index < 0x800000u;
        const uint32_t base = ram ? 0x80000000u + r.index : 0x1F000000u + r.index;
        for (uint32_t k = 0; k < r.length; k++) psx_write_byte(base + k, d.out_bytes[at++]);
        // The written RAM may hold code, so code tracking is told of each RAM range. Scratchpad
        // ranges are not reported.
        if (ram) dirty_ram_mark_executable_range(0x80000000u | r.index, r.length);
    }
    // The registers a MIPS function may change freely: at, v0-v1, a0-a3, t0-t9. The saved
    // registers, gp, sp, fp and ra keep the caller's current values. The order must match the
    // table in psx_datashard_ret, with hi and lo in slots 17 and 18.
    static const int kRegOf[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25};
    for (int k = 0; k < 17; k++) ctx->gpr[kRegOf[k]] = d.regs[k];
    ctx->hi = d.regs[17];
    ctx->lo = d.regs[18];
    s_st.bytes_replayed += d.out_bytes.size();
    // 5000 cycles are credited as 2048, 2048 and 904, with an interrupt check after each part, so
    // a long function does not hold interrupts back for its whole length. A record of zero cycles
    // makes no check.
    for (uint64_t left = d.cycles; left;) {
        const uint32_t chunk = uint32_t(std::min<uint64_t>(left, kCreditChunk));
        left -= chunk;
        charge_unscaled(chunk);
        psx_check_interrupts_at(ctx, ctx->gpr[31]);
    }
    s_st.cyc_credited += d.cycles;
}

// Takes ownership of the record. It goes to the head of the chain, so newer records are tried
// first.
void push_record(DataShard* d) {
    d->next = bucket(d->key);
    bucket(d->key) = d;
    s_st.shards++;
}

bool read_whole(const char* path, std::vector<uint8_t>& out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    const long n = ok ? ftell(f) : -1;
    // A failed ftell gives -1 and is refused here. An empty file passes and yields an empty
    // buffer.
    ok = n >= 0 && size_t(n) <= kMaxFileBytes && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(n));
        ok = fread(out.data(), 1, out.size(), f) == out.size();
    }
    fclose(f);
    return ok;
}

void load_key_files(uint32_t key) {
    DIR* dir = opendir(s_cache_dir);
    if (!dir) return;
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%08X_", key);
    std::vector<uint8_t> bytes;
    while (const dirent* e = readdir(dir)) {
        const size_t n = strlen(e->d_name);
        // The prefix is 9 characters and the suffix 4, so 13 is the shortest name in which they do
        // not overlap. The match is case-sensitive and expects the upper-case hex that write_file
        // produces.
        if (n < 13 || strncmp(e->d_name, prefix, 9) != 0 || strcmp(e->d_name + n - 4, ".dss") != 0) continue;
        char path[1400];
        if (snprintf(path, sizeof path, "%s/%s", s_cache_dir, e->d_name) >= int(sizeof path)) continue;
        if (!read_whole(path, bytes)) continue;
        // A file the parser refuses gives null and is skipped; the scan goes on with the next one.
        if (DataShard* d = ds_parse_file(bytes.data(), bytes.size(), key)) push_record(d);
    }
    closedir(dir);
}

void write_file(const DataShard& d) {
    char path[1100];
    if (snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_cache_dir, d.key, d.in_crc) >= int(sizeof path)) return;
    FILE* f = fopen(path, "wb");
    if (!f) return;
    const std::vector<uint8_t> bytes = ds_file_bytes(d);
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // A short file would only be refused when read back; leave none behind.
    if (fclose(f) != 0 || !ok) remove(path);
}

// Compares the recorded input bytes with memory as it is now and stops at the first difference. A
// record without inputs matches at once, leaving only the key and arguments to decide.
bool inputs_match(const DataShard& d) {
    size_t at = 0;
    for (const DataShardRange& r : d.in_ranges)
        for (uint32_t k = 0; k < r.length; k++)
            if (live_byte(r.index + k) != d.in_bytes[at++]) return false;
    return true;
}

bool maps_ready() {
    // The pointers are set all together or not at all, so testing one is enough.
    if (s_rd_flag) return true;
    s_rd_flag = static_cast<uint8_t*>(calloc(kDsIndexSpace, 1));
    s_wr_flag = static_cast<uint8_t*>(calloc(kDsIndexSpace, 1));
    s_rd_orig = static_cast<uint8_t*>(calloc(kDsIndexSpace, 1));
    if (s_rd_flag && s_wr_flag && s_rd_orig) return true;
    free(s_rd_flag), free(s_wr_flag), free(s_rd_orig);
    // Back to null after a partial failure, so that the next call tries again instead of using a
    // freed array.
    s_rd_flag = s_wr_flag = s_rd_orig = nullptr;
    return false;
}

using Out = JsonOut;

// The recording switch's writer: it also marks the fold words that copy it for the hot paths.
void ds_recording_set(int on) {
    // The flag and both slow-path marks must change together, so code here switches recording
    // through this function rather than setting the flag directly.
    g_ds_recording = on;
    psx_store_slow_mark(PSX_STORE_SLOW_DATASHARD, on != 0);
    psx_view_slow_mark(PSX_VIEW_SLOW_DATASHARD, on != 0);
}

}  // namespace

// The chain may also hold records of other keys, and is null when the bucket is empty.
DataShard* ds_bucket_head(uint32_t key) { return bucket(key); }
const char* ds_folder() { return s_cache_dir; }

void ds_test_reset() {
    for (DataShard*& head : s_buckets)
        while (DataShard* d = head) {
            head = d->next;
            delete d;
        }
    if (s_rd_flag) clear_touched();
    ds_recording_set(0);
    s_arm_cpu = nullptr;
    // Forgetting the loaded keys makes the next entry read their files again. The folder and the
    // allocated maps are kept.
    s_loaded_n = 0;
    s_st = DsStats{};
    s_enabled = 0;
}

}  // namespace ovl

using namespace ovl;

extern "C" {

void ds_note_read(uint32_t addr, int len) { note(addr, len, false); }
void ds_note_write(uint32_t addr, int len) { note(addr, len, true); }
void ds_note_mmio(void) { poison(kMmio); }
void ds_note_dma_write(void) { poison(kDma); }
void ds_note_thread_switch(void) { poison(kThread); }

void ds_init(const char* cache_root, const char* game_id) {
    // Cleared first, so that a missing argument or an overlong path leaves file use switched off.
    s_cache_dir = nullptr;
    if (!cache_root || !game_id) return;
    const int n = snprintf(s_dir_buf, sizeof s_dir_buf, "%s/%s/datashards", cache_root, game_id);
    if (n < 0 || n >= int(sizeof s_dir_buf)) return;  // a cut path would name some other folder
    char prefix[1100];
    // Creates each parent in turn, since mkdir makes one level only: for "cache/GAME/datashards"
    // it makes "cache", then "cache/GAME", then the whole path at k == n.
    for (int k = 1; k <= n; k++) {
        if (k < n && s_dir_buf[k] != '/' && s_dir_buf[k] != '\\') continue;
        if (k < 3) continue;
        memcpy(prefix, s_dir_buf, size_t(k));
        prefix[k] = 0;
        for (int j = 0; j < k; j++)
            if (prefix[j] == '\\') prefix[j] = '/';
        mkdir(prefix, 0755);  // an existing folder is fine; a real failure shows when files are written
    }
    s_cache_dir = s_dir_buf;
}

// Affects new entries only. A recording already running still finishes at its return, because
// psx_datashard_ret does not test this switch.
void ds_set_enabled(int on) { s_enabled = on; }

// Returns 1 when a record was replayed: the results are in place, pc is at the return address, and
// the body must not run. Returns 0 when the function has to run normally, whether or not it is
// being recorded.
int psx_datashard_enter(CPUState* ctx, uint32_t key) {
    if (!s_enabled) return 0;
    s_st.enters++;
    s_st.last_key = key;
    if (g_ds_recording) {
        if (key != s_arm_key && ctx == s_arm_cpu) return 0;  // a call nested in the recorded function
        // The same key entered again, or another CPU state, means the return can no longer be
        // paired reliably with the armed call. The capture is given up, and this call runs
        // normally.
        poison(kStale);
        return 0;
    }
    bool loaded = false;
    for (int k = 0; k < s_loaded_n && !loaded; k++) loaded = s_loaded_keys[k] == key;
    if (!loaded) {
        // Listed even if no file is found, so a key without records does not cause a folder scan
        // on each call.
        if (s_loaded_n < kLoadedKeysCap) s_loaded_keys[s_loaded_n++] = key;
        if (s_cache_dir) load_key_files(key);
    }
    for (DataShard* d = bucket(key); d; d = d->next) {
        // The 16 bytes of argument registers are compared first, which is far cheaper than walking
        // the input ranges.
        if (d->key != key || memcmp(d->args, &ctx->gpr[4], sizeof d->args) != 0) continue;
        if (!inputs_match(*d)) {
            // Counted per record, not per call: three records with equal arguments and changed
            // inputs add three. Another record of the chain may still match.
            s_st.verify_fail++;
            continue;
        }
        d->replays++;
        s_st.replays++;
        apply(*d, ctx);
        // Set after apply, so nothing done to ctx during the interrupt checks decides where
        // execution continues.
        ctx->pc = ctx->gpr[31];
        return 1;
    }
    // The maps are allocated at the first miss. If that fails, the function simply runs
    // unrecorded.
    if (!maps_ready()) return 0;
    clear_touched();
    s_arm_key = key;
    s_arm_cpu = ctx;
    s_arm_sp = ctx->gpr[29];
    s_arm_ra = ctx->gpr[31];
    memcpy(s_arm_args, &ctx->gpr[4], sizeof s_arm_args);
    s_arm_cyc0 = psx_get_cycle_count();
    // Switched on last, once the maps are empty and the call's identity and starting cycle are
    // stored, because reports count from this point.
    ds_recording_set(1);
    s_st.captures_armed++;
    return 0;
}

void psx_datashard_ret(CPUState* ctx) {
    // Returns of nested functions also come through here. They differ in return address or stack
    // pointer and are passed over, so their accesses and cycles stay part of the outer record.
    if (!g_ds_recording || ctx != s_arm_cpu || ctx->gpr[29] != s_arm_sp || ctx->gpr[31] != s_arm_ra) return;
    ds_recording_set(0);
    if (!s_poisoned) {
        DataShard* d = new DataShard{};
        // Inputs use the values saved at first read; outputs use memory as it stands now, before
        // the caller can change it.
        ds_build_ranges(s_rd_flag, s_rd_orig, d->in_ranges, d->in_bytes);
        ds_build_ranges(s_wr_flag, nullptr, d->out_ranges, d->out_bytes);
        d->n_in = uint32_t(d->in_ranges.size());
        d->n_out = uint32_t(d->out_ranges.size());
        d->in_crc = crc32_compute(d->in_bytes.data(), d->in_bytes.size());
        static const int kRegOf[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25};
        for (int k = 0; k < 17; k++) d->regs[k] = ctx->gpr[kRegOf[k]];
        d->regs[17] = ctx->hi;
        d->regs[18] = ctx->lo;
        // Covers everything that elapsed between entry and return, nested calls included.
        d->cycles = psx_get_cycle_count() - s_arm_cyc0;
        d->key = s_arm_key;
        memcpy(d->args, s_arm_args, sizeof d->args);
        s_st.captures_ok++;
        // The bucket owns the record from here on, and it can be replayed even if writing the file
        // fails.
        push_record(d);
        if (s_cache_dir) write_file(*d);
    }
    // Runs for poisoned captures too. It resets the poison flag and the marks, so the next miss
    // can be recorded.
    clear_touched();
}

// Writes a run of members without enclosing braces, so the caller has to place them inside an
// object.
int ds_stats_json(char* buf, int size) {
    Out o{buf, size};
    // The casts are needed because uint64_t is plain unsigned long on some platforms, while %llu
    // expects unsigned long long.
    o.put("\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
          "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,"
          "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,"
          "\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
          s_enabled, (unsigned long long)s_st.enters, (unsigned long long)s_st.replays,
          (unsigned long long)s_st.captures_armed, (unsigned long long)s_st.captures_ok,
          (unsigned long long)s_st.captures_poisoned, (unsigned long long)s_st.verify_fail, s_st.shards,
          (unsigned long long)s_st.bytes_replayed, (unsigned long long)s_st.cyc_credited, g_ds_recording,
          s_st.last_key, s_st.last_poison_key, s_st.poison_mmio, s_st.poison_dma, s_st.poison_thread,
          s_st.poison_budget, s_st.poison_stale);
    return o.len;
}

}  // extern "C"
