// Guest traps: BREAK, arithmetic overflow and address errors stop the run with a report; the synchronous exceptions
// the console raises in the guest are set up for its handler; an address with no runner raises the console's fetch
// bus error in the scratchpad and the I/O ports, else follows a recognised jump stub, survives with resume PC 0
// when fail-fast is off, or stops. Also the bail ledger and the return-address tripwire the dispatchers feed.
// Called by generated code, dispatchers and the interpreter. Emulation thread only.
#include "core/traps.h"

#include <cstdarg>
#include <cstdio>

#include "core/machine_hook_calls.h"
#include "core/psx_memory.h"
#include "cpu_state.h"
#include "host/host_values.h"
#include "platform/plat_env.h"
#include "psx_relaxed.h"

extern "C" {
PsxBailSlot g_bail_ledger[PSX_BAIL_LEDGER_SLOTS];
uint32_t s_bail_unique = 0;
uint64_t g_psx_bail_anomaly = 0;
uint32_t g_bail_first_site_ra = 0, g_bail_first_wild_pc = 0, g_bail_first_site_sp = 0, g_bail_first_guest_sp = 0;
uint32_t g_bail_first_frame = 0, g_bail_first_in_exc = 0;
int g_bail_first_latched = 0;
int g_ra_tw_latched = 0;
uint32_t g_ra_tw_site = 0, g_ra_tw_pc = 0, g_ra_tw_prev_ra = 0, g_ra_tw_frame = 0, g_ra_tw_in_exc = 0, g_ra_tw_sp = 0;
uint64_t g_sentinel_reach_traps = 0, g_sentinel_reach_async = 0;
}

static int s_fail_fast = -1;  // -1 undecided

// A message of at most `cap` bytes; formatting stops at the end instead of overrunning.
struct TrapText {
    char* buf;
    size_t cap, len;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len + 1 >= cap) return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
        va_end(ap);
        if (n > 0) len = len + size_t(n) < cap ? len + size_t(n) : cap - 1;
    }
};

// ---- MIPS fields of the stubs the follower knows ---------------------------------------------------------------------
static inline uint32_t op(uint32_t w) { return w >> 26; }
static inline uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
static inline uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
static inline uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
static inline uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
static inline bool is_jr(uint32_t w, uint32_t* r) {
    if (op(w) != 0 || (w & 0x3F) != 0x08 || (w & 0x001FFFC0u) != 0) return false;
    *r = rs(w);
    return true;
}
static inline bool is_addiu(uint32_t w) { return op(w) == 0x09; }
static inline bool is_lui(uint32_t w) { return op(w) == 0x0F && rs(w) == 0; }
static inline bool is_ori(uint32_t w) { return op(w) == 0x0D; }

// The next PC a recognised jump stub at target leads to; false when the words are not such a stub.
static bool follow_stub(CPUState* ctx, uint32_t target, uint32_t* next) {
    uint32_t w[7];
    for (int i = 0; i < 3; i++) w[i] = ctx->read_word(target + 4u * uint32_t(i));
    uint32_t r;
    if (is_jr(w[0], &r)) {  // jr rS
        *next = ctx->gpr[r];
        return true;
    }
    if (op(w[0]) == 0x02) {  // j T
        *next = (target & 0xF0000000u) | ((w[0] & 0x03FFFFFFu) << 2);
        return true;
    }
    if (is_addiu(w[0]) && rs(w[0]) == 0 && is_jr(w[1], &r) && r == rt(w[0])) {  // addiu rX, r0, imm; jr rX
        *next = simm(w[0]);
        if (is_addiu(w[2]) && rs(w[2]) == 0 && rt(w[2]) != 0) ctx->gpr[rt(w[2])] = simm(w[2]);
        return true;
    }
    if (!is_lui(w[0])) return false;
    const uint32_t x = rt(w[0]);
    uint32_t v;
    if (is_ori(w[1]) && rs(w[1]) == x && rt(w[1]) == x)
        v = (w[0] << 16) | (w[1] & 0xFFFF);
    else if (is_addiu(w[1]) && rs(w[1]) == x && rt(w[1]) == x)
        v = (w[0] << 16) + simm(w[1]);
    else
        return false;
    if (is_jr(w[2], &r) && r == x) {  // lui/ori|addiu rX; jr rX
        *next = v;
        return true;
    }
    // Jump table: sll rY, rZ, 2; addu|add rX, rX, rY; lw rX, 0(rX); jr rX (a nop may stand before the jr).
    const uint32_t sll = w[2];
    if (op(sll) != 0 || (sll & 0x3F) != 0x00 || rs(sll) != 0 || ((sll >> 6) & 31) != 2) return false;
    const uint32_t y = rd(sll), z = rt(sll);
    for (int i = 3; i < 7; i++) w[i] = ctx->read_word(target + 4u * uint32_t(i));
    const uint32_t add = w[3];
    if (op(add) != 0 || ((add & 0x3F) != 0x21 && (add & 0x3F) != 0x20) || rd(add) != x || rs(add) != x ||
        rt(add) != y || ((add >> 6) & 31) != 0)
        return false;
    if (w[4] != ((0x23u << 26) | (x << 21) | (x << 16))) return false;  // lw rX, 0(rX)
    if (!(is_jr(w[5], &r) && r == x) && !(w[5] == 0 && is_jr(w[6], &r) && r == x)) return false;
    *next = ctx->read_word(v + 4u * ctx->gpr[z]);
    return true;
}

static int fail_fast() {
    if (s_fail_fast < 0) s_fail_fast = plat_env_on_unless_zero("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    return s_fail_fast;
}

// Lists up to 16 live RAM words equal to value.
static void ram_scan(TrapText& t, uint32_t value) {
    t.add("\n  RAM scan for 0x%08X:\n", value);
    int found = 0;
    const uint32_t n = g_psx_ram_size;
    for (uint32_t off = 0; off + 4 <= n && found < 16; off += 4) {
        uint32_t w = uint32_t(g_psx_ram[off]) | uint32_t(g_psx_ram[off + 1]) << 8 | uint32_t(g_psx_ram[off + 2]) << 16 |
                     uint32_t(g_psx_ram[off + 3]) << 24;
        if (w != value) continue;
        t.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
        found++;
    }
    if (!found) t.add("    (not found in live PSX RAM)\n");
}

static void misaligned_report(CPUState* ctx, uint32_t target) {
    static char buf[16384];
    TrapText t{buf, sizeof buf, 0};
    buf[0] = 0;
    const uint32_t aligned = target & ~3u;
    t.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
          "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
          "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
          "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
          target, aligned, target & 0x1FFFFFFFu, ctx->pc, ctx->gpr[31], ctx->gpr[25], ctx->gpr[2], ctx->gpr[4],
          ctx->gpr[5], ctx->gpr[6], ctx->gpr[7], ctx->cop0[14], ctx->cop0[12], ctx->cop0[13]);
    // The crash-trace dispatch ring belongs to diagnostics, which keeps none in this build.
    t.add("\n  dispatch_tail (last %d of %llu):\n", 0, 0ull);
    ram_scan(t, target);
    if (aligned != target) ram_scan(t, aligned);
    std::fputs(buf, stderr);
    trap_crash(buf);
}

extern "C" {

void psx_break(CPUState* ctx, uint32_t code) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", ctx->pc, code & 0xFFFFFu);
    trap_crash(msg);
}

void psx_arith_overflow(CPUState* ctx) {
    char msg[40];
    std::snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", ctx->pc);
    trap_crash(msg);
}

void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc) {
    char buf[512];
    TrapText t{buf, sizeof buf, 0};
    buf[0] = 0;
    t.add("ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  Callback table at "
          "0x800DFEE0:",
          address, pc, ctx->gpr[31], ctx->gpr[2], ctx->gpr[4], ctx->gpr[25], 1);
    for (uint32_t i = 0; i < 11; i++) t.add(" [%u]=0x%08X", i, ctx->read_word(0x800DFEE0u + 4 * i));
    t.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", ctx->read_word(0x800DFF0Cu), ctx->gpr[16], ctx->gpr[17],
          ctx->gpr[18]);
    trap_crash(buf);
}

void psx_guest_exception(CPUState* ctx, uint32_t code, uint32_t epc) {
    uint32_t* c0 = ctx->cop0;
    c0[13] = (c0[13] & 0x7FFFFF83u) | ((code & 31u) << 2);
    c0[12] = (c0[12] & ~0x3Fu) | ((c0[12] & 0xFu) << 2);
    c0[14] = epc;
    ctx->pc = (c0[12] & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
}

int psx_coprocessor_unusable(CPUState* ctx, uint32_t cop, uint32_t epc, int branch_delay) {
    const uint32_t sr = ctx->cop0[12];
    if (sr & (0x10000000u << (cop & 3u))) return 0;
    if (cop == 0 && !(sr & 2u)) return 0;  // kernel mode may always use coprocessor 0
    psx_guest_exception(ctx, 11, epc);
    uint32_t& cause = ctx->cop0[13];
    cause = (cause & ~0x30000000u) | ((cop & 3u) << 28) | (branch_delay ? 0x80000000u : 0u);
    return 1;
}

// The console's scratchpad is data memory only and its I/O ports but the SPU's and the DMA controller's answer no
// instruction fetch: a fetch there is a bus error the guest's handler sees, at the fetched address. (Code in those
// two runs interpreted, and never reaches here.)
static inline bool fetch_is_bus_error(uint32_t phys) {
    return (phys & 0x1FFFFC00u) == 0x1F800000u ||
           (phys >= 0x1F801000u && phys <= 0x1F803FFFu && !psx_fetch_reads_io(phys));
}

void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t phys_key) {
    if (target == PSX_EXCEPTION_SENTINEL) {
        if (psx_get_in_exception()) {
            ctx->pc = 0;
            psx_exception_longjmp();
            return;
        }
        g_sentinel_reach_traps++;
    }
    if (target == 0) {
        g_pc0_reason = 4;
        ctx->pc = 0;
        return;
    }
    if (phys_key == 0x00000E10u) {
        ctx->pc = 0;
        return;
    }
    if (target & 3) {
        misaligned_report(ctx, target);
        return;
    }
    // Before the stub follower: its reads would take a device register's data and run the scratchpad as code.
    if (target < 0xC0000000u && fetch_is_bus_error(target & 0x1FFFFFFFu)) {
        psx_guest_exception(ctx, 6, target);
        return;
    }
    uint32_t next;
    if (follow_stub(ctx, target, &next)) {
        ctx->pc = next;
        return;
    }
    const uint32_t ra = ctx->gpr[31], a0 = ctx->gpr[4], a1 = ctx->gpr[5];
    psx_unknown_dispatch_record(target, phys_key, ra, a0, a1);
    if (fail_fast()) {
        psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
        char msg[512];
        std::snprintf(msg, sizeof msg,
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 "
                      "see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
                      "recompiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log "
                      "instead)\n",
                      target, phys_key, ra, a0, a1);
        trap_crash(msg);
        return;
    }
    g_pc0_reason = 4;
    ctx->pc = 0;
}

void psx_unknown_dispatch_env_reset(void) { s_fail_fast = -1; }

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    const uint32_t frame = uint32_t(s_frame_count);
    if (!g_bail_first_latched) {
        g_bail_first_latched = 1;
        PSX_RELAXED_STORE(g_bail_first_site_ra, site_ra);
        PSX_RELAXED_STORE(g_bail_first_wild_pc, wild_pc);
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        PSX_RELAXED_STORE(g_bail_first_frame, frame);
        PSX_RELAXED_STORE(g_bail_first_in_exc, psx_get_in_exception() ? 1u : 0u);
    }
    const uint32_t home = ((site_ra * 433u) ^ (wild_pc * 567u)) & (PSX_BAIL_LEDGER_SLOTS - 1);
    for (uint32_t i = 0; i < PSX_BAIL_LEDGER_PROBES; i++) {
        PsxBailSlot& s = g_bail_ledger[(home + i) & (PSX_BAIL_LEDGER_SLOTS - 1)];
        if (s.used && s.site_ra == site_ra && s.wild_pc == wild_pc) {
            s.count++;
            return;
        }
        if (!s.used) {
            s = PsxBailSlot{site_ra, wild_pc, site_sp, guest_sp, 1, frame, 1};
            s_bail_unique++;
            return;
        }
    }
    // A full neighbourhood: the pair is not kept, but the home slot still shows the pressure.
    g_bail_ledger[home].count++;
}

// Also the freeze watchdog's peek at the ledger, from its own thread.
PSX_DIAG_PEEK void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique) {
    const PsxBailSlot* top = nullptr;
    for (const PsxBailSlot& s : g_bail_ledger)
        if (s.used && (!top || s.count > top->count)) top = &s;
    const PsxBailSlot none{};
    if (!top) top = &none;
    if (site_ra) *site_ra = top->site_ra;
    if (wild_pc) *wild_pc = top->wild_pc;
    if (site_sp) *site_sp = top->site_sp;
    if (guest_sp) *guest_sp = top->guest_sp;
    if (count) *count = top->count;
    if (unique) *unique = s_bail_unique;
}

void psx_bail_ledger_reset(void) {
    for (PsxBailSlot& s : g_bail_ledger) s = PsxBailSlot{};
    s_bail_unique = 0;
    g_bail_first_latched = 0;
    PSX_RELAXED_STORE(g_bail_first_site_ra, 0);
    PSX_RELAXED_STORE(g_bail_first_wild_pc, 0);
    g_bail_first_site_sp = g_bail_first_guest_sp = 0;
    PSX_RELAXED_STORE(g_bail_first_frame, 0);
    PSX_RELAXED_STORE(g_bail_first_in_exc, 0);
}

void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    if (g_ra_tw_latched || ctx->gpr[31] != 1 || prev_ra == 1) return;
    PSX_RELAXED_STORE(g_ra_tw_latched, 1);
    PSX_RELAXED_STORE(g_ra_tw_site, site);
    PSX_RELAXED_STORE(g_ra_tw_pc, pc);
    PSX_RELAXED_STORE(g_ra_tw_prev_ra, prev_ra);
    PSX_RELAXED_STORE(g_ra_tw_frame, uint32_t(s_frame_count));
    PSX_RELAXED_STORE(g_ra_tw_in_exc, psx_get_in_exception() ? 1u : 0u);
    PSX_RELAXED_STORE(g_ra_tw_sp, ctx->gpr[29]);
}

void psx_ra_tripwire_reset(void) {
    PSX_RELAXED_STORE(g_ra_tw_latched, 0);
    PSX_RELAXED_STORE(g_ra_tw_site, 0);
    PSX_RELAXED_STORE(g_ra_tw_pc, 0);
    PSX_RELAXED_STORE(g_ra_tw_prev_ra, 0);
    PSX_RELAXED_STORE(g_ra_tw_frame, 0);
    PSX_RELAXED_STORE(g_ra_tw_in_exc, 0);
    PSX_RELAXED_STORE(g_ra_tw_sp, 0);
}

uint32_t traps_parity_rw(CPUState* ctx, uint32_t address) { return ctx->read_word(address); }

}  // extern "C"
