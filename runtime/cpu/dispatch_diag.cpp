// Dispatch diagnostics: the segment-miss ledger, the dispatch rings and the function-call trace with arming,
// game-start detection, the interpreted/compiled boundary probe and the watched call sites. Fixed rings and
// tables; nothing allocates after start-up except the function trace, whose address space is reserved on the first
// armed record and whose pages are touched only as records land. Emulation thread only.
#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "core/code_tracking.h"
#include "core/machine_hook_calls.h"
#include "core/machine_state_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/fntrace_quiet.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "host/host_values.h"
#include "platform/plat_thread.h"
#include "psx_contract.h"
#include "psx_game_dispatch.h"
#include "psx_mod_sites.h"

// What the dispatch tail note reads inline (cpu/fntrace_quiet.h).
uint32_t g_fntrace_spdom_prev_sp = 0;
// Value of g_psx_bail_flattened at the last check. The watched path writes a bail record when the
// two differ, so several increments between two dispatches give one record.
uint64_t g_fntrace_last_bail_flattened = 0;
uint8_t g_fntrace_arm_record_all = 0;
uint32_t g_fntrace_arm_count = 0;
// Three states: -1 means PSX_FNTRACE_ALL has not been read yet, 0 and 1 are its cached answer.
int g_fntrace_all_switch = -1;
// Entry address without its segment bits; 0 switches game-start detection off.
uint32_t g_fntrace_game_entry_phys = 0;
int g_fntrace_game_started = 0;

namespace {

struct UniqueMiss {
    uint32_t pc, home, kind;
    uint64_t count;
};

SegmentMissRecord s_ring[4096];
// Counts the misses since the last reset and also picks the next ring slot through its low 12
// bits, so it must move by one per record.
uint64_t s_seq = 0;
// Open-addressed hash table keyed by pc. A pc of 0 marks a free slot, and entries are not removed
// singly, so a search may stop at the first free slot.
UniqueMiss s_unique[1024];
uint32_t s_unique_count = 0;

uint32_t s_arm_targets[32];

// Must stay a power of two: the ring index is masked with this value minus one.
constexpr uint32_t kFnTraceRecords = 0x400000;

// Boundary probe.
struct XSum {
    uint32_t frame, crossings, site_calls, depth_max, stk_max_kb;
    uint64_t cycles;
};
struct XDet {
    uint32_t frame;
    uint64_t cycle;
    uint32_t source, target, data, sp, ra, stk_kb, istat, imask;
    uint16_t depth;
    uint8_t op, site;
};
uint32_t s_xprobe_watch[32];
int s_xprobe_watch_n = 0;
int s_xprobe_watch_read = 0;  // the environment list was taken (or replaced)
// Set once the trip thresholds are settled, either from the environment or by
// dirty_ram_xprobe_arm.
int s_xprobe_env_read = 0;
int g_xprobe_frame_trip = 0, g_xprobe_stk_kb = 0, g_xprobe_warmup = 0;
// Latch that keeps the probe from halting twice; arming or resetting clears it.
int s_xprobe_tripped = 0;
// Frame the s_xf_ counters belong to, or -1 before the first watched call. It is 64 bits wide so
// that -1 cannot collide with a 32-bit frame number.
int64_t s_xf_frame = -1;
uint32_t s_xf_crossings = 0, s_xf_a954 = 0, s_xf_depth_max = 0, s_xf_stk_max_kb = 0;
uint64_t s_xf_cyc_start = 0;
int64_t s_xf_first_depth_frame = -1;
uint64_t s_xf_first_depth_cycle = 0;
XSum g_xsum[512];
uint64_t g_xsum_seq = 0;
XDet g_xdet[16384];
uint64_t g_xdet_seq = 0;
// Indexed by XDet::op; dirty_ram_xprobe_call_note writes op 6, "RES".
constexpr const char* kXOpNames[7] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

// Counts a miss under its pc. The probe looks at pairs of neighbouring slots and moves on by two,
// so 512 rounds reach all 1024 slots. For example pc 0x80010008 starts at slots 2 and 3, then
// tries 4 and 5. Home and kind stay as first seen. When the table is full a new pc is dropped
// here, though the ring still has it.
void tabulate(uint32_t pc, uint32_t home, uint32_t kind) {
    if (pc == 0) return;
    for (uint32_t i = 0; i < 512; i++) {
        uint16_t h = uint16_t((pc >> 2) + 2 * i);
        for (uint32_t e : {uint32_t(h & 0x3FF), uint32_t((h + 1) & 0x3FF)}) {
            UniqueMiss& u = s_unique[e];
            if (u.pc == pc) {
                u.count++;
                return;
            }
            if (u.pc == 0) {
                u = UniqueMiss{pc, home, kind, 1};
                s_unique_count++;
                return;
            }
        }
    }
}

// Reads the environment on the first call and caches the result. Unset, empty or starting with '0'
// means off; other values mean on.
bool fntrace_all() {
    if (g_fntrace_all_switch < 0) {
        const char* e = std::getenv("PSX_FNTRACE_ALL");
        g_fntrace_all_switch = (e && e[0] && e[0] != '0') ? 1 : 0;
        g_psx_title_path_gen++;
    }
    return g_fntrace_all_switch != 0;
}

// Compares whole addresses, so a target armed as 0x80010000 does not match a dispatch to
// 0xA0010000.
bool armed_target(uint32_t t) {
    for (uint32_t i = 0; i < g_fntrace_arm_count; i++)
        if (s_arm_targets[i] == t) return true;
    return false;
}

// Maps the ring on first use. If the mapping fails the pointer stays null, the caller drops its
// record and the next call tries again.
FnTraceRecord* fntrace_storage() {
    if (!g_fntrace_ring) {
        void* p = mmap(nullptr, size_t(kFnTraceRecords) * sizeof(FnTraceRecord), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // mmap reports failure with MAP_FAILED, not null, so the result must be checked before it
        // is stored as the ring pointer.
        if (p == MAP_FAILED) return nullptr;
        g_fntrace_ring = static_cast<FnTraceRecord*>(p);
    }
    return g_fntrace_ring;
}

// The end of the string counts as a separator, so a scan for the end of a token also stops at the
// terminator.
bool is_sep(char c, const char* seps) { return c == '\0' || std::strchr(seps, c) != nullptr; }

// Reads one unsigned number with base prefix from [s, e); false when the token is not wholly a number.
bool parse_number(const char* s, const char* e, uint32_t* out) {
    char buf[40];
    size_t n = size_t(e - s);
    // An empty token is refused, and so is one of 40 or more characters, since the copy needs room
    // for its terminator.
    if (n == 0 || n >= sizeof buf) return false;
    std::memcpy(buf, s, n);
    buf[n] = '\0';
    // strtoull by itself would accept leading blanks and a sign; asking for a digit first rejects
    // tokens such as "-1".
    if (!std::isdigit(static_cast<unsigned char>(buf[0]))) return false;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. The result
    // is then cut to its low 32 bits.
    unsigned long long v = std::strtoull(buf, &end, 0);
    if (!end || *end != '\0') return false;
    *out = uint32_t(v);
    return true;
}

void site_reset(SiteRecord* s) {
    *s = SiteRecord{};
    // 0xFFFFFFFF means no frame has been counted yet; site_count tests for it before it files a
    // finished frame.
    s->cur_frame = 0xFFFFFFFFu;
}

uint32_t host_stack_kb() { return uint32_t(plat_stack_depth() >> 10); }

// Files the running frame's totals, with cycles measured from its first watched call. It does not
// clear the counters: the caller does that when a new frame starts, while the JSON report leaves
// them running.
void push_summary() {
    XSum& s = g_xsum[g_xsum_seq & 511];
    s = XSum{uint32_t(s_xf_frame), s_xf_crossings, s_xf_a954, s_xf_depth_max, s_xf_stk_max_kb,
             psx_cycle_count - s_xf_cyc_start};
    g_xsum_seq++;
}

// Appends to the JSON buffer; returns false (and writes nothing) when it would not fit.
struct JsonOut {
    char* buf;
    int size;
    int len = 0;
    bool put(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Space left, including the byte the terminator needs.
    int remain() const { return size - len; }
};

// Formats straight into the free part of the buffer. vsnprintf returns the length the full text
// would have had, so a result equal to or above the free space means it was cut short.
bool JsonOut::put(const char* fmt, ...) {
    if (!buf || size <= 0 || len >= size - 1) return false;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + len, size_t(size - len), fmt, ap);
    va_end(ap);
    if (n < 0 || n >= size - len) {
        // Removes the partial text by putting the terminator back at the old end, so the buffer
        // holds whole pieces only.
        buf[len] = '\0';
        return false;
    }
    len += n;
    return true;
}

}  // namespace

extern "C" {

DispTailRecord g_disp_tail[128];
uint64_t g_disp_tail_seq = 0;
SpDomRecord g_spdom_ring[512];
uint64_t g_spdom_seq = 0;
FnTraceRecord* g_fntrace_ring = nullptr;
uint64_t g_fntrace_seq = 0;
// While set, dirty_ram_log_marker ignores its calls, which preserves the last record and its
// sequence number.
int g_insn_log_frozen = 0;
// An address of 0 turns the freeze trigger off. The count is compared with nth in
// dispatch_diag_freeze_count.
uint32_t g_insn_freeze_addr = 0, g_insn_freeze_nth = 0, g_insn_freeze_count = 0;
DirtyRamFlowLogRecord g_dirty_ram_flow_log[1] = {};
uint64_t g_dirty_ram_flow_log_seq = 0;
DirtyRamBlockLogRecord g_dirty_ram_block_log[1] = {};
uint64_t g_dirty_ram_block_log_seq = 0;
// One slot, overwritten by each marker: the sequence number tells how many were logged, the slot
// holds the latest.
DirtyRamInsnLogRecord g_dirty_ram_insn_log[1] = {};
uint64_t g_dirty_ram_insn_log_seq = 0;
uint32_t g_insn_gate_lo = 0, g_insn_gate_hi = 0;
uint32_t g_insn_freeze_on_target = 0;
uint32_t g_freeze_snap_valid = 0, g_freeze_snap_pc = 0, g_freeze_snap_insn = 0, g_freeze_snap_tcb = 0,
         g_freeze_snap_gpr[32] = {};
uint32_t g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0, g_s3_smear_valid = 0, g_s3_smear_pc = 0,
         g_s3_smear_insn = 0, g_s3_smear_old = 0, g_s3_smear_new = 0, g_s3_smear_tgt = 0, g_s3_smear_frame = 0;
uint32_t g_ra_load_watch = 0;
uint32_t g_ra_load_snap_valid = 0, g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0, g_ra_load_snap_before_ra = 0,
         g_ra_load_snap_srcaddr = 0, g_ra_load_snap_gpr[32] = {};
// The 0xFFFFFFFF is the same "no frame yet" mark that site_reset writes, so counting works without
// a reset beforehand.
SiteRecord g_site_interp = {{}, 0, 0, 0xFFFFFFFFu, 0};
SiteRecord g_site_dd954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
SiteRecord g_site_dd264 = {{}, 0, 0, 0xFFFFFFFFu, 0};

// ---- Segment-miss ledger -------------------------------------------------------------------------------------------
void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind) {
    // The ring takes the miss as it comes, even with a pc of 0, which the table skips because 0
    // marks its free slots.
    s_ring[s_seq & 0xFFF] = SegmentMissRecord{s_seq, pc, home, ra, sp, frame, kind};
    s_seq++;
    tabulate(pc, home, kind);
}

void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
    psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
}

// Looks for the same physical address under another segment, in the order physical, 0x80000000,
// 0xA0000000, and leaves out the alias pc already uses. For 0xA0010000 it asks for 0x00010000 and
// then 0x80010000; for 0x00010000 it asks for 0x80010000 and then 0xA0010000. The result is 0 when
// none exists.
uint32_t psx_segment_miss_home(uint32_t pc, int (*exists)(uint32_t)) {
    if (!exists) return 0;
    uint32_t phys = pc & 0x1FFFFFFFu;
    if (pc >= 0x20000000u && exists(phys)) return phys;  // a physical home of 0 gives 0: nothing to record
    if (phys + 0x80000000u != pc && exists(phys + 0x80000000u)) return phys + 0x80000000u;
    if (phys + 0xA0000000u != pc && exists(phys + 0xA0000000u)) return phys + 0xA0000000u;
    return 0;
}

// Records a miss only when pc itself is unknown but one of its aliases exists, and returns that
// alias. A return of 0 means nothing was recorded.
uint32_t psx_segment_miss_note(uint32_t pc, int (*exists)(uint32_t), uint32_t ra, uint32_t sp, uint32_t frame) {
    if (!exists || exists(pc)) return 0;
    uint32_t home = psx_segment_miss_home(pc, exists);
    if (home == 0) return 0;
    psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
    return home;
}

uint64_t psx_segment_miss_total(void) { return s_seq; }
// Stops growing at 1024, the size of the table, while the total goes on counting.
uint32_t psx_segment_miss_unique(void) { return s_unique_count; }

// The index is a sequence number or a slot, not an age: it is masked to 12 bits, so 4096 reads
// slot 0 again.
void psx_segment_miss_get(SegmentMissRecord* out, uint32_t index) {
    if (out) *out = s_ring[index & 0xFFF];
}

const char* psx_segment_miss_kind_name(int kind) { return kind == 1 ? "bios" : "game"; }

// Fills the caller's arrays with the most frequent misses first and returns how many entries were
// written, at most n. Each array may be null if that column is not wanted.
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t n) {
    // Sorts slot numbers instead of the entries, because moving an entry would break the hash
    // lookup in tabulate.
    uint16_t order[1024];
    uint32_t found = 0;
    for (uint32_t i = 0; i < 1024; i++)
        if (s_unique[i].pc) order[found++] = uint16_t(i);
    std::sort(order, order + found, [](uint16_t a, uint16_t b) {
        const UniqueMiss &x = s_unique[a], &y = s_unique[b];
        // Equal counts fall back to the lower pc, so the order does not depend on slot positions.
        return x.count != y.count ? x.count > y.count : x.pc < y.pc;
    });
    uint32_t m = std::min(n, found);
    for (uint32_t i = 0; i < m; i++) {
        const UniqueMiss& u = s_unique[order[i]];
        if (pcs) pcs[i] = u.pc;
        if (homes) homes[i] = u.home;
        if (counts) counts[i] = u.count;
        if (kinds) kinds[i] = u.kind;
    }
    return m;
}

void psx_segment_miss_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    std::memset(s_unique, 0, sizeof s_unique);
    s_seq = 0;
    s_unique_count = 0;
}

// ---- Function trace and game start ----------------------------------------------------------------------------------
uint32_t parity_host_frame(void) { return uint32_t(s_frame_count); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
uint32_t parity_rw_cb(CPUState* ctx, uint32_t address) { return ctx->read_word(address); }

// The rare halves of fntrace_record, kept out of line so the usual dispatch pays a test each and no spill.
static __attribute__((noinline, cold)) void spdom_note(uint32_t sp, uint32_t target, uint32_t ra) {
    // The first stack pointer after a reset has nothing to be compared with, so it is only stored.
    if (g_fntrace_spdom_prev_sp != 0) {
        // A diagnostic must not touch devices: side-effect-free reads only.
        uint32_t k = 0, w = 0;
        // Follows the pointer stored at 0x108 and keeps the word it points to. If either read
        // fails or the pointer is 0, the record carries 0.
        if (psx_peek_word(0x108u, &k) && k != 0 && !psx_peek_word(k & 0x1FFFFFFFu, &w)) w = 0;
        g_spdom_ring[g_spdom_seq & 0x1FF] =
            SpDomRecord{g_spdom_seq, psx_cycle_count, g_fntrace_spdom_prev_sp, sp, target, ra, w, uint32_t(s_frame_count)};
        g_spdom_seq++;
    }
    g_fntrace_spdom_prev_sp = sp;
}

__attribute__((noinline)) void fntrace_ring_note(CPUState* ctx, uint32_t target, uint32_t ra, uint32_t sp) {
    // The cheap tests come first. fntrace_all is last since it may have to read the environment.
    if (!(g_fntrace_arm_record_all || (g_fntrace_arm_count && armed_target(target)) || fntrace_all())) return;
    FnTraceRecord* ring = fntrace_storage();
    if (!ring) return;
    // The mask wraps the index, so record number 4,194,304 lands on slot 0 and replaces the oldest
    // one.
    ring[g_fntrace_seq & (kFnTraceRecords - 1)] =
        FnTraceRecord{uint32_t(s_frame_count), target, ra, ctx->gpr[4], ctx->gpr[5], ctx->gpr[6], ctx->gpr[7],
                      ctx->gpr[19], sp};
    g_fntrace_seq++;
}

// The whole sequence, for a dispatch that meets any of its watchers on.
static __attribute__((noinline)) void fntrace_record_watched(CPUState* ctx, uint32_t target) {
    // By the MIPS convention register 31 holds the return address and register 29 the stack
    // pointer.
    const uint32_t ra = ctx->gpr[31], sp = ctx->gpr[29];
    if (g_mod_boot_plan_pending) mod_runtime_on_dispatch(target);
    disp_tail_note(target, ra, sp);
    // True when the upper 16 bits differ from the last noted stack pointer. From 0x801FFFF0 to
    // 0x801FF000 the XOR is 0xFF0 and nothing is noted; from 0x801FFFF0 to 0x80200010 it is
    // 0x3FFFE0 and a record is written, although the distance is just 0x20.
    if ((sp ^ g_fntrace_spdom_prev_sp) > 0xFFFFu) spdom_note(sp, target, ra);
    if (g_text_xlate_dispatch_watch) text_xlate_on_dispatch(ctx, target);
    if (g_parity_trace_armed) parity_trace_record(0, target, ra, sp, target, parity_rw_cb, ctx);
    if (g_psx_bail_flattened != g_fntrace_last_bail_flattened) {
        // Taken over before the record is written, so the same change is not reported again at the
        // next dispatch.
        g_fntrace_last_bail_flattened = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, target, ra);
    }
    // Comes before the tail, so the game-started flag is already set when the tail handles the
    // dispatch that triggered it.
    if (!g_fntrace_game_started && g_fntrace_game_entry_phys) fntrace_maybe_mark_game_started(ctx, target);
    fntrace_record_tail(ctx, target, ra, sp);
}

void fntrace_record(CPUState* ctx, uint32_t target) {
    const uint32_t ra = ctx->gpr[31], sp = ctx->gpr[29];
    // With every watcher off the dispatch makes no call before the trace ring, so it saves no register. Nothing on
    // this path changes a watcher's word, so testing them all first keeps the order of the full sequence.
    if (__builtin_expect(fntrace_watched(sp), 0)) {
        fntrace_record_watched(ctx, target);
        return;
    }
    disp_tail_note(target, ra, sp);
    fntrace_record_tail(ctx, target, ra, sp);
}

// Callable form of the inline function in cpu/fntrace_quiet.h.
int fntrace_record_quiet(CPUState* ctx, uint32_t target) { return fntrace_record_quiet_inl(ctx, target); }

// Uses only the entry address; the other two arguments are ignored. Clearing the started flag lets
// detection run again for the new entry.
void fntrace_set_game_range(uint32_t entry, uint32_t, uint32_t) {
    g_fntrace_game_entry_phys = entry & 0x1FFFFFFFu;
    g_fntrace_game_started = 0;
    g_psx_title_path_gen++;
}

int fntrace_is_game_started(void) { return g_fntrace_game_started; }

// Sets the flag alone, without the clearing, CD-ROM notice and capture that
// fntrace_mark_game_started performs. Any non-zero input becomes 1.
int fntrace_restore_game_started(int started) {
    g_fntrace_game_started = started ? 1 : 0;
    g_psx_title_path_gen++;
    return g_fntrace_game_started;
}

// Carries out the start transition unconditionally; the once-only check is in
// fntrace_maybe_mark_game_started. The flag goes up first, so that check already returns early for
// a dispatch made during the calls below.
void fntrace_mark_game_started(CPUState* ctx) {
    g_fntrace_game_started = 1;
    g_psx_title_path_gen++;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    boot_state_trigger_capture(ctx);
}

void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t target) {
    if (g_fntrace_game_started || !g_fntrace_game_entry_phys) return;
    // Two ways to qualify: the target is the entry address in any segment, or a text image is
    // registered and the target lies in game text that passes the native check.
    bool hit = (target & 0x1FFFFFFFu) == g_fntrace_game_entry_phys ||
               (dirty_ram_text_image_registered() && psx_game_address_in_text(target) &&
                psx_game_text_native_ok(target));
    if (hit) fntrace_mark_game_started(ctx);
}

// Two values are reserved: 0xFFFFFFFF records all targets and leaves the list as it is, 0 clears
// both the list and record-all. Other values join the list unless already present; once 32 are
// armed, further ones are ignored.
void fntrace_arm(uint32_t target) {
    if (target == 0xFFFFFFFFu) {
        g_fntrace_arm_record_all = 1;
    } else if (target == 0) {
        g_fntrace_arm_record_all = 0;
        g_fntrace_arm_count = 0;
    } else if (!armed_target(target) && g_fntrace_arm_count < 32) {
        s_arm_targets[g_fntrace_arm_count++] = target;
    }
    g_psx_title_path_gen++;
}

void fntrace_arm_clear(void) { fntrace_arm(0); }
// Counts listed targets only, so it can be 0 while record-all is on.
uint32_t fntrace_arm_count(void) { return g_fntrace_arm_count; }
uint32_t fntrace_arm_get(uint32_t i) { return i < g_fntrace_arm_count ? s_arm_targets[i] : 0; }

// Adds to what is already armed. Tokens are numbers or "all" in any letter case, and anything else
// is skipped. A 0 clears what came before it: "0x80010000,0,0x80020000" leaves just 0x80020000
// armed.
void fntrace_arm_from_env(const char* variable) {
    const char* v = variable ? std::getenv(variable) : nullptr;
    if (!v) return;
    static const char kSeps[] = "\t\n\r ,;";
    const char* p = v;
    // The skip loop has to test for the end itself, because strchr also finds the terminator of
    // the separator list and would otherwise walk past the string.
    while (*p) {
        while (*p && std::strchr(kSeps, *p)) p++;
        if (!*p) break;
        const char* s = p;
        while (!is_sep(*p, kSeps)) p++;
        size_t n = size_t(p - s);
        uint32_t value;
        if (n == 3 && std::tolower(s[0]) == 'a' && std::tolower(s[1]) == 'l' && std::tolower(s[2]) == 'l')
            fntrace_arm(0xFFFFFFFFu);
        else if (parse_number(s, p, &value))
            fntrace_arm(value);
    }
}

// Old records stay in memory, so a reader has to go by the sequence number to know which ones
// count.
void fntrace_clear(void) { g_fntrace_seq = 0; }

void dispatch_diag_reset(void) {
    psx_segment_miss_reset();
    std::memset(g_disp_tail, 0, sizeof g_disp_tail);
    std::memset(g_spdom_ring, 0, sizeof g_spdom_ring);
    g_disp_tail_seq = g_spdom_seq = 0;
    g_fntrace_spdom_prev_sp = 0;
    // Starts from the current counter, not 0; otherwise bails from before the reset would show up
    // as a new one at the next dispatch.
    g_fntrace_last_bail_flattened = g_psx_bail_flattened;
    fntrace_arm(0);
    // Back to unread, so the next query consults the environment again.
    g_fntrace_all_switch = -1;
    g_fntrace_seq = 0;
    g_fntrace_game_entry_phys = 0;
    g_fntrace_game_started = 0;
    g_psx_title_path_gen++;
    g_insn_log_frozen = 0;
    g_insn_freeze_addr = g_insn_freeze_nth = g_insn_freeze_count = 0;
    dispatch_diag_site_reset();
    dirty_ram_xprobe_reset();
}
void fntrace_env_reset(void) {
    g_fntrace_all_switch = -1;
    g_psx_title_path_gen++;
}

// Expects a physical address, compared as it is. With nth set to 3 the log freezes on the third
// hit; with 0 or 1 it freezes on the first.
void dispatch_diag_freeze_count(uint32_t phys) {
    if (!g_insn_freeze_addr || phys != g_insn_freeze_addr) return;
    g_insn_freeze_count++;
    if (g_insn_freeze_count >= g_insn_freeze_nth) g_insn_log_frozen = 1;
}

// ---- Watched call sites ------------------------------------------------------------------------------------------------
void site_count(SiteRecord* s) {
    // A frame is filed when the first call of a different frame arrives, so frames without calls
    // leave no entry and the maximum excludes the running frame. Three calls in frame 10 and one
    // in frame 12 give history {10, 3}, a maximum of 3 and a running count of 1.
    uint32_t frame = uint32_t(s_frame_count);
    if (s->cur_frame == frame) {
        s->cur_count++;
        return;
    }
    if (s->cur_frame != 0xFFFFFFFFu) {
        s->history[s->history_count & 31] = SiteHistory{s->cur_frame, s->cur_count, psx_cycle_count};
        s->history_count++;
        if (s->cur_count > s->max_per_frame) s->max_per_frame = s->cur_count;
    }
    s->cur_frame = frame;
    s->cur_count = 1;
}

void dispatch_diag_site_reset(void) {
    site_reset(&g_site_interp);
    site_reset(&g_site_dd954);
    site_reset(&g_site_dd264);
}

// Writes one member of a larger JSON object, trailing comma included, and returns its length. If
// the header does not fit, nothing is written and the result is 0.
int site_json(char* buffer, int size, const char* name, const SiteRecord* s) {
    JsonOut o{buffer, size};
    if (!o.put("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name,
               s->max_per_frame, s->cur_frame, s->cur_count))
        return o.len;
    uint64_t n = std::min<uint64_t>(s->history_count, 32);
    const char* sep = "";
    // Oldest first: with 40 frames filed it prints 8 to 39. An entry takes at most 59 characters,
    // so stopping below 96 free bytes keeps room for the closing text.
    for (uint64_t i = s->history_count - n; i < s->history_count && o.remain() >= 96; i++) {
        const SiteHistory& h = s->history[i & 31];
        o.put("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", sep, h.frame, h.count, (unsigned long long)h.cycle);
        sep = ",";
    }
    o.put("]},\n");
    return o.len;
}

int dirty_ram_re954_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int len = 0;
    // Each call gets the space the earlier ones left, and its text begins on their terminator.
    len += site_json(buffer + len, size - len, "reentry_interp_8001A954", &g_site_interp);
    len += site_json(buffer + len, size - len, "dispatch_8001A954", &g_site_dd954);
    len += site_json(buffer + len, size - len, "dispatch_80046264", &g_site_dd264);
    return len;
}

// ---- Boundary probe ---------------------------------------------------------------------------------------------------
void dirty_ram_xprobe_arm(int frame_trip, int stack_kb, int warmup) {
    g_xprobe_frame_trip = frame_trip;
    g_xprobe_stk_kb = stack_kb;
    g_xprobe_warmup = warmup;
    // Arming again after a trip lets the probe halt once more.
    s_xprobe_tripped = 0;
    s_xprobe_env_read = 1;  // explicit thresholds win over the environment
}

// Replaces the whole list. Null empties it and still counts as read, so the environment is not
// consulted afterwards. Unlike fntrace_arm_from_env, parsing ends at the first token that is not a
// number; entries before it are kept.
void dirty_ram_xprobe_watch_set(const char* list) {
    s_xprobe_watch_read = 1;
    s_xprobe_watch_n = 0;
    if (!list) return;
    static const char kSeps[] = "\t ,;";
    const char* p = list;
    while (*p && s_xprobe_watch_n < 32) {
        while (*p && std::strchr(kSeps, *p)) p++;
        if (!*p) break;
        const char* s = p;
        while (!is_sep(*p, kSeps)) p++;
        uint32_t v;
        if (!parse_number(s, p, &v)) break;
        // Stored without segment bits, so a watched address matches in whichever segment it is
        // called.
        s_xprobe_watch[s_xprobe_watch_n++] = v & 0x1FFFFFFFu;
    }
}

int dirty_ram_xprobe_watch_get(int i, uint32_t* out) {
    if (i < 0 || i >= s_xprobe_watch_n) return 0;
    if (out) *out = s_xprobe_watch[i];
    return 1;
}

int dirty_ram_xprobe_watch_count(void) { return s_xprobe_watch_n; }

// Loads PSX_XPROBE_WATCH on the first query unless a list was set before; an unset variable gives
// an empty list.
int g_xprobe_watch(uint32_t target) {
    if (!s_xprobe_watch_read) {
        dirty_ram_xprobe_watch_set(std::getenv("PSX_XPROBE_WATCH"));
    }
    uint32_t p = target & 0x1FFFFFFFu;
    for (int i = 0; i < s_xprobe_watch_n; i++)
        if (s_xprobe_watch[i] == p) return 1;
    return 0;
}

void dirty_ram_xprobe_reset(void) {
    s_xprobe_watch_n = 0;
    s_xprobe_watch_read = 0;
    s_xprobe_env_read = 0;
    g_xprobe_frame_trip = g_xprobe_stk_kb = g_xprobe_warmup = 0;
    s_xprobe_tripped = 0;
    s_xf_frame = -1;
    s_xf_crossings = s_xf_a954 = s_xf_depth_max = s_xf_stk_max_kb = 0;
    s_xf_cyc_start = 0;
    s_xf_first_depth_frame = -1;
    s_xf_first_depth_cycle = 0;
    // Zero sequence numbers are enough to empty both rings, because readers work back from them.
    g_xsum_seq = g_xdet_seq = 0;
}

// Notes one watched call: rolls the per-frame totals over if the frame changed, updates them,
// appends a detail record and finally checks the thresholds. The check is last so that the call
// that trips is already in the ring.
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t source, int which) {
    if (!g_xprobe_watch(target)) return;
    const uint32_t frame = uint32_t(s_frame_count);
    if (s_xf_frame != int64_t(frame)) {
        // The finished frame must be filed before its counters are overwritten; -1 means there is
        // none.
        if (s_xf_frame != -1) push_summary();
        s_xf_frame = frame;
        s_xf_depth_max = s_xf_stk_max_kb = s_xf_a954 = 0;
        s_xf_cyc_start = psx_cycle_count;
        // Depth is counted afresh in each probe frame, so the first watched call of a frame is
        // recorded with depth 0.
        g_mixed_depth = 0;
        s_xf_crossings = 1;
    } else {
        s_xf_crossings++;
    }
    if (target == 0x8001A954u) s_xf_a954++;
    // A negative depth counts as 0, and since 0 cannot exceed the maximum, the cast on the right
    // sees positive values only.
    if (uint32_t(g_mixed_depth > 0 ? g_mixed_depth : 0) > s_xf_depth_max) s_xf_depth_max = uint32_t(g_mixed_depth);
    // Keeps the first occurrence since the last reset; later frames do not change it.
    if (g_mixed_depth > 0 && s_xf_first_depth_frame < 0) {
        s_xf_first_depth_frame = frame;
        s_xf_first_depth_cycle = psx_cycle_count;
    }
    uint32_t kb = host_stack_kb();
    if (kb > s_xf_stk_max_kb) s_xf_stk_max_kb = kb;
    XDet& d = g_xdet[g_xdet_seq & 16383];
    // With which equal to 0 the data word is register 4, the first argument; otherwise it is
    // register 2, the return value. The site number is 20 plus which, and the depth is limited to
    // 16 bits.
    d = XDet{frame,
             psx_cycle_count,
             source,
             target,
             which == 0 ? ctx->gpr[4] : ctx->gpr[2],
             ctx->gpr[29],
             ctx->gpr[31],
             kb,
             i_stat,
             i_mask,
             uint16_t(std::min(g_mixed_depth > 0 ? g_mixed_depth : 0, 0xFFFF)),
             6,
             uint8_t(20 + which)};
    g_xdet_seq++;
    // Thresholds are read once, at the first watched call, unless dirty_ram_xprobe_arm has set
    // them. An unset or empty variable leaves its value alone.
    if (!s_xprobe_env_read) {
        s_xprobe_env_read = 1;
        const char* e;
        if ((e = std::getenv("PSX_XPROBE_FRAME_TRIP")) && *e) g_xprobe_frame_trip = std::atoi(e);
        if ((e = std::getenv("PSX_XPROBE_STK_KB")) && *e) g_xprobe_stk_kb = std::atoi(e);
        if ((e = std::getenv("PSX_XPROBE_WARMUP")) && *e) g_xprobe_warmup = std::atoi(e);
    }
    if (s_xprobe_tripped || int64_t(frame) < int64_t(g_xprobe_warmup)) return;
    // A threshold of 0 or less is off, and the comparison is strict: with a frame trip of 100 the
    // 101st crossing halts.
    if ((g_xprobe_frame_trip > 0 && s_xf_crossings > uint32_t(g_xprobe_frame_trip)) ||
        (g_xprobe_stk_kb > 0 && kb > uint32_t(g_xprobe_stk_kb))) {
        s_xprobe_tripped = 1;
        psx_fatal_halt(
            "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold "
            "\xE2\x80\x94 see xprobe rings)");
    }
}

int dirty_ram_xprobe_json(char* buffer, int size) {
    // Files the running frame too, so that it appears in the summary list below.
    if (s_xf_frame != -1) push_summary();
    JsonOut o{buffer, size};
    o.put("{\n    \"tripped\": %d,\n    \"trip_frame\": %lld,\n    \"mixed_depth_now\": %d,\n"
          "    \"first_depth_frame\": %lld,\n    \"first_depth_cycle\": %llu,\n    \"frame_trip\": %d,\n"
          "    \"stk_kb_trip\": %d,\n    \"warmup\": %d,\n",
          s_xprobe_tripped, (long long)s_xf_frame, g_mixed_depth, (long long)s_xf_first_depth_frame,
          (unsigned long long)s_xf_first_depth_cycle, g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup);
    // Writes one crossing; the full form, used for the detail list, adds the two interrupt
    // registers.
    auto det = [&](const XDet& d, bool full) {
        o.put("      {\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\","
              "\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
              d.frame, (unsigned long long)d.cycle, d.op < 7 ? kXOpNames[d.op] : "?", d.site, d.source, d.target,
              d.data, d.sp, d.ra, d.depth, d.stk_kb);
        if (full) o.put(",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", d.istat, d.imask);
        o.put("}");
    };
    // Watched crossings, oldest first.
    o.put("    \"watched\": [\n");
    uint64_t n = std::min<uint64_t>(g_xdet_seq, 16384);
    const char* sep = "";
    // The loop ends when space runs low, and as it goes from old to new, a small buffer loses the
    // newest records.
    for (uint64_t i = g_xdet_seq - n; i < g_xdet_seq && o.remain() >= 240; i++) {
        const XDet& d = g_xdet[i & 16383];
        // Records with op 6 passed the watch list when they were written; others are checked
        // against the present list.
        if (d.op != 6 && !g_xprobe_watch(d.target)) continue;
        o.put("%s", sep);
        det(d, false);
        sep = ",\n";
    }
    o.put("\n    ],\n");
    o.put("    \"summary\": [\n");
    uint64_t ns = std::min<uint64_t>(g_xsum_seq, 512);
    sep = "";
    for (uint64_t i = g_xsum_seq - ns; i < g_xsum_seq && o.remain() >= 160; i++) {
        const XSum& s = g_xsum[i & 511];
        o.put("%s      {\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%u,\"stk\":%u,\"cyc\":%llu}", sep, s.frame,
              s.crossings, s.site_calls, s.depth_max, s.stk_max_kb, (unsigned long long)s.cycles);
        sep = ",\n";
    }
    o.put("\n    ],\n");
    // Detail: from 24 records before the current probe frame's first record, or the last 24.
    uint64_t first = g_xdet_seq;
    for (uint64_t i = g_xdet_seq - n; i < g_xdet_seq; i++)
        if (int64_t(g_xdet[i & 16383].frame) == s_xf_frame) {
            first = i;
            break;
        }
    // Oldest record still in the ring, the lower limit for the start. With 100 records and the
    // frame's first at 90, the detail begins at 66; with the first at 10 it begins at 0.
    uint64_t lo = g_xdet_seq - n;
    uint64_t from = first >= lo + 24 ? first - 24 : lo;
    if (first == g_xdet_seq) from = g_xdet_seq >= lo + 24 ? g_xdet_seq - 24 : lo;
    o.put("    \"detail\": [\n");
    sep = "";
    for (uint64_t i = from; i < g_xdet_seq && o.remain() >= 240; i++) {
        o.put("%s", sep);
        det(g_xdet[i & 16383], true);
        sep = ",\n";
    }
    o.put("\n    ]\n  }");
    return o.len;
}

void dirty_ram_log_marker(uint32_t pc, uint32_t word, uint8_t kind) {
    if (g_insn_log_frozen) return;
    // Incremented before it is stored, so the first record carries 1. The kind is shifted by 200
    // within 8 bits: 5 is logged as 205.
    g_dirty_ram_insn_log_seq++;
    g_dirty_ram_insn_log[0] = DirtyRamInsnLogRecord{g_dirty_ram_insn_log_seq, pc, word, uint32_t(s_frame_count),
                                                    uint8_t(kind + 200)};
}

}  // extern "C"
