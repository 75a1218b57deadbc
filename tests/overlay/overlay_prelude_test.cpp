// The shard prelude, built by gcc and by tcc, against a table of counting slots: the exports, the binding of the
// data pointers, the pending-cycle accumulator and its flush, every thunk (its slot, the flush before it, the
// arguments passed on, its fallback when the slot is null) and the widescreen cull helpers, which must equal the
// runtime's for the same margin. The test program exports the runtime's names, as the program does.
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/ws_cull.h"
#include "gpu/ws_engine.h"
#include "shard_fixture.h"

namespace {

// ---- Counting slots ------------------------------------------------------------------------------------------------
struct Call {
  // A number from 100 up keeps the PGXP hooks apart from the table's own slots, which end at 54,
  // so one log can hold both kinds.
  int slot;  // 0-54; 100 + index for the five PGXP hooks of slot 43
  // The arguments in the order the slot received them. Pointers are stored as addresses, and
  // signed values go through uint32_t first, so -1 is logged as 0xFFFFFFFF and not sign-extended
  // to 64 bits. Expected lists must be built in the same way to compare equal.
  std::vector<uint64_t> args;
};
// The log that the counting slots share, in the order of the calls. The tests read both its length
// and its order from it, so it has to be emptied before each step that counts.
std::vector<Call> g_calls;
// The margin that slot 13 hands to the shard. The grid test sets it together with the runtime's
// override, so that both sides compute from the same number.
int32_t g_margin = 0;
uint32_t g_read_addr = 0;

// Turns a pointer into the integer form that the log stores, so a context passed through a thunk
// can be compared by identity.
uint64_t P(const void* p) { return reinterpret_cast<uint64_t>(p); }
void rec(int slot, std::vector<uint64_t> args) { g_calls.push_back({slot, std::move(args)}); }
// Gives each slot a result of its own, for example 0x5011 for slot 17. A thunk that returned the
// result of a neighbouring slot, or dropped the result, would therefore show up in the comparison.
constexpr uint32_t ret(int slot) { return 0x5000u + uint32_t(slot); }

// The third argument is not an operand of the probe. The thunk adds it, and the table of cases
// expects the context's gpr[31] there.
int c_dispatch(CPUState* c, uint32_t t, uint32_t r) { rec(0, {P(c), t, r}); return 0; }
void c_ci(CPUState* c) { rec(1, {P(c)}); }
void c_ci_at(CPUState* c, uint32_t pc) { rec(2, {P(c), pc}); }
void c_charge(uint32_t n) { rec(3, {n}); }
void c_gte_execute(CPUState* c, uint32_t cmd) { rec(4, {P(c), cmd}); }
int c_syscall(CPUState* c, uint32_t code) { rec(5, {P(c), code}); return int(ret(5)); }
void c_unknown(CPUState* c, uint32_t t, uint32_t k) { rec(6, {P(c), t, k}); }
void c_log_entry(CPUState* c, uint32_t a, uint32_t b, uint32_t d) { rec(7, {P(c), a, b, d}); }
void c_restore_escape() { rec(8, {}); }
int32_t c_backdrop_x(int32_t v) { rec(12, {uint32_t(v)}); return int32_t(ret(12)); }
// Returns the adjustable margin and not ret(13), because the cull helpers calculate with this
// value. Its row in the table of cases therefore does not ask for the slot's own result.
int32_t c_x_margin() { rec(13, {}); return g_margin; }
void c_sprite_tag(CPUState* c) { rec(14, {P(c)}); }
int32_t c_backdrop_value(int32_t a, int r, int32_t k) { rec(15, {uint32_t(a), uint32_t(r), uint32_t(k)}); return int32_t(ret(15)); }
void c_bad_entry(CPUState* c, uint32_t o, uint32_t pc) { rec(16, {P(c), o, pc}); }
uint32_t c_load_word(CPUState* c, uint32_t a, uint32_t d, uint32_t m) { rec(17, {P(c), a, d, m}); return ret(17); }
uint32_t c_load_half(CPUState* c, uint32_t a, uint32_t d, uint32_t m) { rec(18, {P(c), a, d, m}); return ret(18); }
uint32_t c_load_byte(CPUState* c, uint32_t a, uint32_t d, uint32_t m) { rec(19, {P(c), a, d, m}); return ret(19); }
uint32_t c_lwc2(CPUState* c, uint32_t a) { rec(20, {P(c), a}); return ret(20); }
void c_icache(CPUState* c, uint32_t pc) { rec(21, {P(c), pc}); }
void c_muldiv_set(CPUState* c, uint32_t l) { rec(22, {P(c), l}); }
void c_muldiv_stall(CPUState* c) { rec(23, {P(c)}); }
uint32_t c_mult_s(uint32_t rs) { rec(24, {rs}); return ret(24); }
uint32_t c_mult_u(uint32_t rs) { rec(25, {rs}); return ret(25); }
void c_gte_stall(CPUState* c) { rec(26, {P(c)}); }
void c_gte_read(CPUState* c, uint32_t rt) { rec(27, {P(c), rt}); }
int c_slice(CPUState* c, uint32_t b, uint32_t n, int f) { rec(28, {P(c), b, n, uint32_t(f)}); return int(ret(28)); }
uint32_t c_read_data(CPUState* c, uint32_t r) { rec(29, {P(c), r}); return ret(29); }
uint32_t c_read_ctrl(CPUState* c, uint32_t r) { rec(30, {P(c), r}); return ret(30); }
void c_write_data(CPUState* c, uint32_t r, uint32_t v) { rec(31, {P(c), r, v}); }
void c_write_ctrl(CPUState* c, uint32_t r, uint32_t v) { rec(32, {P(c), r, v}); }
void c_rfe_mark() { rec(33, {}); }
int32_t c_player_x(int32_t a) { rec(34, {uint32_t(a)}); return int32_t(ret(34)); }
void c_precision_store(uint32_t a, uint32_t r) { rec(35, {a, r}); }
int32_t c_depth_bound(int32_t a) { rec(36, {uint32_t(a)}); return int32_t(ret(36)); }
int32_t c_plane_nx(int32_t a) { rec(37, {uint32_t(a)}); return int32_t(ret(37)); }
int32_t c_xclip(int32_t a) { rec(38, {uint32_t(a)}); return int32_t(ret(38)); }
int32_t c_keep(int32_t u, int32_t f) { rec(39, {uint32_t(u), uint32_t(f)}); return int32_t(ret(39)); }
// Takes more operands than a probe call carries. The expected list continues from the fourth one
// as d, d + 1, d + 2, that is 0x44, 0x45, 0x46, so swapping any two of x, z and y would be
// noticed.
int32_t c_cone(uint32_t pc, int32_t u, uint32_t o, int32_t x, int32_t z, int32_t y) {
  rec(40, {pc, uint32_t(u), o, uint32_t(x), uint32_t(z), uint32_t(y)});
  return int32_t(ret(40));
}
int32_t c_angle(int32_t a) { rec(41, {uint32_t(a)}); return int32_t(ret(41)); }
int c_text_ok(uint32_t a) { rec(42, {a}); return int(ret(42)); }
int32_t c_screen_x(int32_t a) { rec(44, {uint32_t(a)}); return int32_t(ret(44)); }
int c_fn_entry(CPUState* c, uint32_t a) { rec(45, {P(c), a}); return int(ret(45)); }
int32_t c_masked(uint32_t v, uint32_t m) { rec(47, {v, m}); return int32_t(ret(47)); }
// A bool cannot carry ret(48), so this row is checked by its arguments only. The flag is logged as
// 0 or 1, which is why the expected list has d != 0 and not d itself.
bool c_nclip_branch(uint32_t pc, uint32_t w, int32_t v, bool t) { rec(48, {pc, w, uint32_t(v), uint32_t(t)}); return !t; }
int32_t c_cull_scale(int32_t a, int32_t h) { rec(49, {uint32_t(a), uint32_t(h)}); return int32_t(ret(49)); }
int c_nclip_sign(int32_t n, uint32_t s) { rec(50, {uint32_t(n), s}); return int(ret(50)); }
void c_mod_insn(CPUState* c, uint32_t pc, uint32_t w) { rec(51, {P(c), pc, w}); }
uint32_t c_mod_addr(CPUState* c, uint32_t pc, uint32_t w, uint32_t a) { rec(52, {P(c), pc, w, a}); return ret(52); }
uint32_t c_imm_select(uint32_t s) { rec(53, {s}); return ret(53); }
int c_replace(CPUState* c, uint32_t a) { rec(54, {P(c), a}); return int(ret(54)); }
// The numbers 100 to 104 follow the order of the entries in the hooks record. The null test finds
// an entry as number minus 100, so reordering one without the other would clear the wrong hook.
void c_pgxp_load(CPUState* c, uint32_t i, uint32_t a, uint32_t v) { rec(100, {P(c), i, a, v}); }
void c_pgxp_store(CPUState* c, uint32_t i, uint32_t a, uint32_t v) { rec(101, {P(c), i, a, v}); }
void c_pgxp_alu(CPUState* c, uint32_t i, uint32_t r, uint32_t a, uint32_t b) { rec(102, {P(c), i, r, a, b}); }
// Takes one operand more than the probe's four, and the expected list fills it with d + 1.
void c_pgxp_muldiv(CPUState* c, uint32_t i, uint32_t h, uint32_t l, uint32_t s, uint32_t t) {
  rec(103, {P(c), i, h, l, s, t});
}
void c_pgxp_cop2(CPUState* c, uint32_t i, uint32_t v, uint32_t a) { rec(104, {P(c), i, v, a}); }
// Slot 43's record as a runtime without the view lays it out: the five hooks, and no tag after them.
const PsxOverlayPgxpHooksView kCountingHooks = {{c_pgxp_load, c_pgxp_store, c_pgxp_alu, c_pgxp_muldiv, c_pgxp_cop2}, {}};

// Targets for the data pointers of the table. The tests compare the addresses of these cells and
// do not look at their contents.
int g_bail = 0;
uint64_t g_first = 0, g_resolved = 0;
uint32_t g_store_pc = 0;

// Builds a table with all 55 slots filled. It is returned by value, so a test can set slots to
// null in its own copy and get a full table again by calling this once more.
PsxOverlayCallbacks counting_table() {
  PsxOverlayCallbacks t{};
  t.psx_dispatch_call = c_dispatch;
  t.psx_check_interrupts = c_ci;
  t.psx_check_interrupts_at = c_ci_at;
  t.cpu_charge = c_charge;
  t.gte_execute = c_gte_execute;
  t.psx_syscall = c_syscall;
  t.psx_unknown_dispatch = c_unknown;
  t.debug_server_log_call_entry = c_log_entry;
  t.psx_restore_state_escape = c_restore_escape;
  // This slot and the next two hold pointers to data, not functions. A null here is handled by a
  // rule of its own, which the binding test checks, and the table of thunks has no row for them.
  t.call_bail = &g_bail;
  t.bail_first = &g_first;
  t.bail_resolved = &g_resolved;
  t.psx_ws_backdrop_x = c_backdrop_x;
  t.psx_ws_x_margin = c_x_margin;
  t.psx_ws_sprite_tag = c_sprite_tag;
  t.psx_ws_backdrop_value = c_backdrop_value;
  t.psx_native_bad_entry = c_bad_entry;
  t.psx_cyc_load_word = c_load_word;
  t.psx_cyc_load_half = c_load_half;
  t.psx_cyc_load_byte = c_load_byte;
  t.psx_cyc_lwc2_read = c_lwc2;
  t.psx_icache_fetch = c_icache;
  t.psx_muldiv_set = c_muldiv_set;
  t.psx_muldiv_stall = c_muldiv_stall;
  t.psx_mult_latency_s = c_mult_s;
  t.psx_mult_latency_u = c_mult_u;
  t.psx_gte_stall = c_gte_stall;
  t.psx_gte_read = c_gte_read;
  t.psx_slice_block = c_slice;
  t.gte_read_data = c_read_data;
  t.gte_read_ctrl = c_read_ctrl;
  t.gte_write_data = c_write_data;
  t.gte_write_ctrl = c_write_ctrl;
  t.psx_rfe_mark_escape = c_rfe_mark;
  t.psx_ws_player_x_bound = c_player_x;
  t.gte_precision_store_word = c_precision_store;
  t.psx_ws_depth_bound = c_depth_bound;
  t.psx_ws_plane_nx = c_plane_nx;
  t.psx_ws_xclip_bound = c_xclip;
  t.psx_ws_cull_keep_result = c_keep;
  t.psx_ws_aspect_cone_result = c_cone;
  t.psx_ws_angle_widen = c_angle;
  t.psx_game_text_native_ok = c_text_ok;
  // The slot points at the hooks inside the view. The record has static storage, so the pointer
  // stays valid for as long as a shard may use it.
  t.pgxp_hooks = &kCountingHooks.hooks;
  t.psx_ws_screen_x_bound = c_screen_x;
  t.psx_mod_function_entry = c_fn_entry;
  // The other data pointer. Unlike slots 9 to 11, a null here does not keep the earlier binding.
  t.last_store_pc = &g_store_pc;
  t.psx_ws_masked_reject = c_masked;
  t.psx_ws_nclip_branch = c_nclip_branch;
  t.psx_ws_cull_scale = c_cull_scale;
  t.gte_nclip_exact_sign = c_nclip_sign;
  t.psx_mod_instruction = c_mod_insn;
  t.psx_mod_memory_address = c_mod_addr;
  t.psx_mod_immediate_select = c_imm_select;
  t.psx_mod_try_function_replacement = c_replace;
  return t;
}

// The slot of a table by number (the table is 55 pointer-sized slots).
void*& slot(PsxOverlayCallbacks& t, int n) { return reinterpret_cast<void**>(&t)[n]; }

// The context's own read functions, for the load thunks' fallbacks.
uint32_t read_word_fn(uint32_t a) { g_read_addr = a; return 0xAAAA0000u | (a & 0xFFFF); }
// The upper half of the result tells which width was read: 0xAAAA for a word, 0xBBBB for a half,
// 0xCCCC for a byte. For the address 0x00018001 this one gives 0xBBBB8001, so a fallback that used
// the wrong read function would return a different value.
uint32_t read_half_fn(uint32_t a) { g_read_addr = a; return 0xBBBB0000u | (a & 0xFFFF); }
uint32_t read_byte_fn(uint32_t a) { g_read_addr = a; return 0xCCCC0000u | (a & 0xFFFF); }

// Opens the shard named by the test parameter and gives it a context with known read functions and
// a known return address. The tests bind a table through init, run thunks through call, and then
// compare the shared log and the shard's view of its own data with what they expect.
class Prelude : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test calls into a shard
    // that did not open. The loader's own message is added to the output.
    ASSERT_TRUE(shard.open(GetParam())) << GetParam() << ": " << dlerror();
    // The load thunks fall back to these three functions when their slots are null, so they must
    // be set before any such call.
    ctx.read_word = read_word_fn;
    ctx.read_half = read_half_fn;
    ctx.read_byte = read_byte_fn;
    // Register 31 holds the return address on MIPS. The dispatch row expects exactly this value as
    // the slot's third argument.
    ctx.gpr[31] = 0x80012344u;
    // The log and the margin are globals that outlive the fixture, so each test has to start them
    // afresh.
    g_calls.clear();
    g_margin = 0;
  }
  // Binds a table and then empties the log, so that a test counts only the calls made after the
  // binding. Tests that go to shard.init directly leave the log as it was.
  void init(const PsxOverlayCallbacks& t) {
    shard.init(&t);
    g_calls.clear();
  }
  // Runs one probe of the shard with the fixture's context and up to four operands. Operands left
  // out are 0, and the result comes back as 32 raw bits, so signed results need a cast at the
  // call.
  uint32_t call(int which, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    return shard.call(which, &ctx, a, b, c, d);
  }
  LoadedShard shard;
  CPUState ctx{};
};

TEST_P(Prelude, ExportsAndTheBindingOfTheDataPointers) {
  EXPECT_EQ(shard.abi(), PSX_OVERLAY_ABI);
  EXPECT_EQ(shard.pair_id(), 0x0123456789ABCDEFull) << "the compile-time pair identifier";
  // A snapshot taken before any table is bound. Its addresses are those of the shard's own cells,
  // and the later checks compare against them to tell whether a pointer was left alone, bound or
  // reset.
  const ProbeData before = shard.view();
  EXPECT_EQ(before.pending_cycles, 0u);

  // Slots 9-11 null keep the dummy cells; slot 46 set binds the store-PC pointer.
  PsxOverlayCallbacks t = counting_table();
  t.call_bail = nullptr;
  t.bail_first = nullptr;
  t.bail_resolved = nullptr;
  // Binding directly is enough here, since this test reads the shard's data and not the log.
  shard.init(&t);
  ProbeData d = shard.view();
  EXPECT_EQ(d.call_bail_p, before.call_bail_p);
  EXPECT_EQ(d.bail_first_p, before.bail_first_p);
  EXPECT_EQ(d.bail_resolved_p, before.bail_resolved_p);
  EXPECT_EQ(d.last_store_pc_p, &g_store_pc);
  // The comparison covers the whole table byte by byte, including the three slots that are null in
  // it. The null pointers are thus copied into the shard's table even though the bound pointers do
  // not follow them.
  EXPECT_EQ(std::memcmp(d.cbs, &t, sizeof t), 0) << "all 55 slots copied";

  // Set, they bind; a later table with 9-11 null keeps them, one with 46 null goes back to the local cell.
  t = counting_table();
  // This binding has to come before the empty table below. Only after the pointers have moved to
  // the test's cells can a kept pointer be told from one that was reset.
  shard.init(&t);
  d = shard.view();
  EXPECT_EQ(d.call_bail_p, &g_bail);
  EXPECT_EQ(d.bail_first_p, &g_first);
  EXPECT_EQ(d.bail_resolved_p, &g_resolved);
  // With every slot null, one call shows both rules at once: the bail pointers stay on the test's
  // cells, while the store-PC pointer returns to the address seen in the first snapshot.
  PsxOverlayCallbacks empty{};
  shard.init(&empty);
  d = shard.view();
  EXPECT_EQ(d.call_bail_p, &g_bail) << "a null slot keeps the previous pointer";
  EXPECT_EQ(d.last_store_pc_p, before.last_store_pc_p) << "slot 46 null resets the store-PC pointer";
}

TEST_P(Prelude, PendingCyclesAndTheirFlush) {
  PsxOverlayCallbacks t = counting_table();
  init(t);
  // Charges only add; the flush reports once and clears; an empty flush reports nothing.
  call(PROBE_CPU_CHARGE, 5);
  // Both ways of adding cycles feed the same accumulator: 5 and then 7 make the 12 that the view
  // shows, and slot 3 has not been called yet.
  call(PROBE_ADVANCE_CYCLES, 7);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(shard.view().pending_cycles, 12u);
  shard.flush();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].slot, 3);
  EXPECT_EQ(g_calls[0].args[0], 12u);
  g_calls.clear();
  // The first flush cleared the accumulator, so this one finds 0 and must stay silent.
  shard.flush();
  EXPECT_TRUE(g_calls.empty()) << "overlay_flush_cycles with nothing pending does not call slot 3";

  // A charge that would overflow 32 bits reports what was pending first and keeps the new charge.
  shard.set_pending(2);
  // The sum 2 + 0xFFFFFFFF does not fit and would wrap to 1. The thunk therefore sends the 2 to
  // slot 3 first and starts again from the new charge, so no cycle is lost while slot 3 is set.
  call(PROBE_CPU_CHARGE, 0xFFFFFFFFu);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].args[0], 2u);
  EXPECT_EQ(shard.view().pending_cycles, 0xFFFFFFFFu);

  // Without slot 3 the pending cycles are lost.
  t.cpu_charge = nullptr;
  init(t);
  // Set again after the binding, because the step before left 0xFFFFFFFF in the accumulator and
  // this one needs the same start of 2.
  shard.set_pending(2);
  call(PROBE_CPU_CHARGE, 0xFFFFFFFFu);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(shard.view().pending_cycles, 0xFFFFFFFFu) << "the 2 pending cycles were dropped";
  // A flush without slot 3 still clears the accumulator, so the value cannot turn up in a later
  // report.
  shard.flush();
  EXPECT_EQ(shard.view().pending_cycles, 0u);
}

// Every thunk: its slot with the arguments passed on (after a flush of the pending cycles when it is of the flush
// kind), and with the slot null its fallback (a flush still comes first).
struct ThunkCase {
  // Used as the trace label, so a failure inside the shared loop names the thunk it belongs to.
  const char* name;
  // The probe selects the thunk inside the shard. The slot is the number the counting function
  // must log, and it also selects which entry is set to null in the second half.
  int probe, slot;
  // With flush set, the loop expects a call of slot 3 ahead of the thunk's own slot. With always
  // set, the null half is skipped, so such a row may leave its fallback null.
  bool flush, always;
  // Builds the expected argument list from the operands of the call. It is a function because the
  // context's address is known only when the test runs, and because some thunks add, drop or
  // convert operands.
  std::function<std::vector<uint64_t>(uint64_t ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d)> args;
  // False for thunks without a result, and also for slots 0, 13 and 48, whose counting functions
  // answer with something other than ret(slot).
  bool returns;                                             // the slot's result is the thunk's
  // Must be set in each row without always, since the null half calls it without checking.
  std::function<uint32_t(uint32_t a, uint32_t b, uint32_t c, uint32_t d)> fallback;  // null slot: the result
};

// Serves two kinds of row: thunks whose fallback result is 0, and thunks without a result, for
// which the probe has to return 0.
uint32_t zero(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
// For thunks that pass their first operand through unchanged when the slot is null.
uint32_t first(uint32_t a, uint32_t, uint32_t, uint32_t) { return a; }

// Runs each row twice where it can: once with a full table, to check the slot, the order and the
// arguments, and once with that one slot null, to check the fallback. A new thunk needs a row here
// and a counting function that logs the same slot number.
TEST_P(Prelude, EveryThunkReachesItsSlotOrFallsBack) {
  using V = std::vector<uint64_t>;
  // A has bits 15 and 16 set so that fallbacks can be told apart. Passing it through gives
  // 0x00018001, while the sign extension of its low half in psx_ws_backdrop_x gives 0xFFFF8001.
  // The four values differ, so swapped operands fail the comparison, and D is non-zero, so the
  // branch flag is true.
  const uint32_t A = 0x00018001u, B = 0x22u, C = 0x33u, D = 0x44u;
  // The rows cover each function slot except 3, which the test of the pending cycles handles.
  // Slots 9 to 11 and 46 are data and belong to the binding test, and slot 43 appears through its
  // five hooks as 100 to 104.
  const ThunkCase cases[] = {
      {"psx_dispatch_call", PROBE_DISPATCH_CALL, 0, true, true,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a, 0x80012344u}; }, false, nullptr},
      {"psx_check_interrupts", PROBE_CHECK_INTERRUPTS, 1, true, true,
       [](uint64_t c, uint32_t, uint32_t, uint32_t, uint32_t) { return V{c}; }, false, nullptr},
      {"psx_check_interrupts_at", PROBE_CHECK_INTERRUPTS_AT, 2, true, false,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, false, zero},
      {"gte_execute", PROBE_GTE_EXECUTE, 4, true, true,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, false, nullptr},
      {"psx_syscall", PROBE_SYSCALL, 5, true, true,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, true, nullptr},
      {"psx_unknown_dispatch", PROBE_UNKNOWN_DISPATCH, 6, true, true,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{c, a, b}; }, false, nullptr},
      {"debug_server_log_call_entry", PROBE_LOG_CALL_ENTRY, 7, false, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t) { return V{c, a, b, cc}; }, false, zero},
      {"psx_restore_state_escape", PROBE_RESTORE_STATE_ESCAPE, 8, true, false,
       [](uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) { return V{}; }, false, zero},
      {"psx_native_bad_entry", PROBE_NATIVE_BAD_ENTRY, 16, true, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{c, a, b}; }, false, zero},
      {"psx_cyc_load_word", PROBE_CYC_LOAD_WORD, 17, true, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t) { return V{c, a, b, cc}; }, true,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return read_word_fn(a); }},
      {"psx_cyc_load_half", PROBE_CYC_LOAD_HALF, 18, true, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t) { return V{c, a, b, cc}; }, true,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return read_half_fn(a); }},
      {"psx_cyc_load_byte", PROBE_CYC_LOAD_BYTE, 19, true, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t) { return V{c, a, b, cc}; }, true,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return read_byte_fn(a); }},
      {"psx_cyc_lwc2_read", PROBE_CYC_LWC2_READ, 20, true, false,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, true,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return read_word_fn(a); }},
      {"psx_icache_fetch", PROBE_ICACHE_FETCH, 21, true, false,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, false, zero},
      {"psx_muldiv_set", PROBE_MULDIV_SET, 22, true, false,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, false, zero},
      {"psx_muldiv_stall", PROBE_MULDIV_STALL, 23, true, false,
       [](uint64_t c, uint32_t, uint32_t, uint32_t, uint32_t) { return V{c}; }, false, zero},
      {"psx_mult_latency_s", PROBE_MULT_LATENCY_S, 24, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, zero},
      {"psx_mult_latency_u", PROBE_MULT_LATENCY_U, 25, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, zero},
      {"psx_gte_stall", PROBE_GTE_STALL, 26, true, false,
       [](uint64_t c, uint32_t, uint32_t, uint32_t, uint32_t) { return V{c}; }, false, zero},
      {"psx_gte_read", PROBE_GTE_READ, 27, true, false,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, false, zero},
      {"psx_slice_block", PROBE_SLICE_BLOCK, 28, true, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t) { return V{c, a, b, cc}; }, true, zero},
      {"gte_read_data", PROBE_GTE_READ_DATA, 29, true, true,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, true, nullptr},
      {"gte_read_ctrl", PROBE_GTE_READ_CTRL, 30, true, true,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, true, nullptr},
      {"gte_write_data", PROBE_GTE_WRITE_DATA, 31, true, true,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{c, a, b}; }, false, nullptr},
      {"gte_write_ctrl", PROBE_GTE_WRITE_CTRL, 32, true, true,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{c, a, b}; }, false, nullptr},
      {"psx_rfe_mark_escape", PROBE_RFE_MARK_ESCAPE, 33, true, true,
       [](uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) { return V{}; }, false, nullptr},
      {"psx_ws_backdrop_x", PROBE_WS_BACKDROP_X, 12, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(int32_t(int16_t(a))); }},
      {"psx_ws_x_margin", PROBE_WS_X_MARGIN, 13, false, false,
       [](uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) { return V{}; }, false, zero},
      {"psx_ws_sprite_tag", PROBE_WS_SPRITE_TAG, 14, false, false,
       [](uint64_t c, uint32_t, uint32_t, uint32_t, uint32_t) { return V{c}; }, false, zero},
      {"psx_ws_backdrop_value", PROBE_WS_BACKDROP_VALUE, 15, false, false,
       [](uint64_t, uint32_t a, uint32_t b, uint32_t c, uint32_t) { return V{a, b, c}; }, true, first},
      {"psx_ws_player_x_bound", PROBE_WS_PLAYER_X_BOUND, 34, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, first},
      {"gte_precision_store_word", PROBE_GTE_PRECISION_STORE_WORD, 35, false, false,
       [](uint64_t, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{a, b}; }, false, zero},
      {"psx_ws_depth_bound", PROBE_WS_DEPTH_BOUND, 36, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, first},
      {"psx_ws_plane_nx", PROBE_WS_PLANE_NX, 37, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, first},
      {"psx_ws_xclip_bound", PROBE_WS_XCLIP_BOUND, 38, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, first},
      {"psx_ws_cull_keep_result", PROBE_WS_CULL_KEEP_RESULT, 39, false, false,
       [](uint64_t, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{a, b}; }, true, first},
      {"psx_ws_aspect_cone_result", PROBE_WS_ASPECT_CONE_RESULT, 40, false, false,
       [](uint64_t, uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return V{a, b, c, d, d + 1, d + 2}; }, true,
       [](uint32_t, uint32_t b, uint32_t, uint32_t) { return b; }},
      {"psx_ws_angle_widen", PROBE_WS_ANGLE_WIDEN, 41, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, first},
      {"psx_game_text_native_ok", PROBE_GAME_TEXT_NATIVE_OK, 42, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, zero},
      {"psx_ws_screen_x_bound", PROBE_WS_SCREEN_X_BOUND, 44, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, first},
      {"psx_mod_function_entry", PROBE_MOD_FUNCTION_ENTRY, 45, true, false,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, true, zero},
      {"psx_ws_masked_reject", PROBE_WS_MASKED_REJECT, 47, false, false,
       [](uint64_t, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{a, b}; }, true,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(a != 0); }},
      {"psx_ws_nclip_branch", PROBE_WS_NCLIP_BRANCH, 48, false, false,
       [](uint64_t, uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return V{a, b, c, uint32_t(d != 0)}; }, false,
       [](uint32_t, uint32_t, uint32_t, uint32_t d) { return uint32_t(d != 0); }},
      {"psx_ws_cull_scale", PROBE_WS_CULL_SCALE, 49, false, false,
       [](uint64_t, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{a, b}; }, true, first},
      {"gte_nclip_exact_sign", PROBE_NCLIP_EXACT_SIGN, 50, false, false,
       [](uint64_t, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{a, b}; }, true,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(int32_t(a) > 0) - uint32_t(int32_t(a) < 0); }},
      {"psx_mod_instruction", PROBE_MOD_INSTRUCTION, 51, true, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t, uint32_t) { return V{c, a, b}; }, false, zero},
      {"psx_mod_memory_address", PROBE_MOD_MEMORY_ADDRESS, 52, true, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t) { return V{c, a, b, cc}; }, true,
       [](uint32_t, uint32_t, uint32_t c, uint32_t) { return c; }},
      {"psx_mod_immediate_select", PROBE_MOD_IMMEDIATE_SELECT, 53, false, false,
       [](uint64_t, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{a}; }, true, zero},
      {"psx_mod_try_function_replacement", PROBE_MOD_TRY_FUNCTION_REPLACEMENT, 54, true, false,
       [](uint64_t c, uint32_t a, uint32_t, uint32_t, uint32_t) { return V{c, a}; }, true, zero},
      {"psx_pgxp_load", PROBE_PGXP_LOAD, 100, false, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t) { return V{c, a, b, cc}; }, false, zero},
      {"psx_pgxp_store", PROBE_PGXP_STORE, 101, false, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t) { return V{c, a, b, cc}; }, false, zero},
      {"psx_pgxp_alu", PROBE_PGXP_ALU, 102, false, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t d) { return V{c, a, b, cc, d}; }, false, zero},
      {"psx_pgxp_muldiv", PROBE_PGXP_MULDIV, 103, false, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t d) { return V{c, a, b, cc, d, d + 1}; }, false,
       zero},
      {"psx_pgxp_cop2", PROBE_PGXP_COP2, 104, false, false,
       [](uint64_t c, uint32_t a, uint32_t b, uint32_t cc, uint32_t) { return V{c, a, b, cc}; }, false, zero},
  };
  const uint64_t c = P(&ctx);
  for (const ThunkCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Set: flush (when of that kind), then the slot with the arguments passed on.
    PsxOverlayCallbacks t = counting_table();
    // Each row binds a fresh full table, because the row before it may have left the shard with a
    // null slot.
    init(t);
    // There must be something pending for the flush to be visible, since a flush of 0 cycles calls
    // nothing. It is set after init so that the binding cannot affect it.
    shard.set_pending(9);
    const uint32_t r = call(tc.probe, A, B, C, D);
    std::vector<Call> want;
    // The flush is expected first and with exactly the 9 pending cycles. Because the lists are
    // compared by position, a thunk that called its slot before flushing would fail.
    if (tc.flush) want.push_back({3, {9}});
    want.push_back({tc.slot, tc.args(c, A, B, C, D)});
    // Fatal on purpose: the loop below indexes the log by the expected length. An extra call, such
    // as a flush from a thunk that should not flush, also fails here.
    ASSERT_EQ(g_calls.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(g_calls[k].slot, want[k].slot) << "call " << k;
      EXPECT_EQ(g_calls[k].args, want[k].args) << "call " << k;
    }
    if (tc.returns) {
      EXPECT_EQ(r, ret(tc.slot)) << "the slot's result is the thunk's";
    }
    // A thunk of the flush kind leaves nothing pending, while the others must leave the 9 cycles
    // untouched for a later flush.
    EXPECT_EQ(shard.view().pending_cycles, tc.flush ? 0u : 9u);
    if (tc.always) continue;

    // Null: the fallback (slot 2 null calls slot 1; an entry of slot 43 null, or slot 43 itself, does nothing).
    if (tc.slot >= 100) {
      // A changeable copy, since the shared record is const and the other rows need it whole. It
      // stays in scope for both calls of this branch.
      PsxOverlayPgxpHooksView hooks = kCountingHooks;
      // Treats the record as a row of pointers, so hook 102 clears entry 2, the ALU one. The four
      // other hooks stay set, which means a call that went to a wrong entry would appear in the
      // log.
      reinterpret_cast<void**>(&hooks.hooks)[tc.slot - 100] = nullptr;
      t.pgxp_hooks = &hooks.hooks;
      init(t);
      call(tc.probe, A, B, C, D);
      EXPECT_TRUE(g_calls.empty()) << "a null hook entry";
      // The second null case: the record itself is absent, so the thunk has to test the slot
      // before it looks at an entry.
      t.pgxp_hooks = nullptr;
      init(t);
      call(tc.probe, A, B, C, D);
      EXPECT_TRUE(g_calls.empty()) << "a null slot 43";
      continue;
    }
    // Only this slot becomes null. The rest of the table still logs, so a fallback that wrongly
    // went to another slot would be seen.
    slot(t, tc.slot) = nullptr;
    init(t);
    // The first half may have flushed the 9 cycles, so they are set again to show that the flush
    // happens without the slot as well.
    shard.set_pending(9);
    g_read_addr = 0;
    const uint32_t f = call(tc.probe, A, B, C, D);
    want.clear();
    if (tc.flush) want.push_back({3, {9}});
    // The one fallback that calls another slot. The expected order is slot 3 with the flush, then
    // slot 1.
    if (tc.slot == 2) want.push_back({1, {c}});
    ASSERT_EQ(g_calls.size(), want.size()) << "with the slot null";
    // Compares the slot numbers only. The arguments were already checked in the half with the slot
    // set.
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(g_calls[k].slot, want[k].slot) << "null, call " << k;
    // Holds for thunks without a result too, as their rows name a fallback that gives 0.
    EXPECT_EQ(f, tc.fallback(A, B, C, D)) << "the fallback";
    if (tc.slot >= 17 && tc.slot <= 20) {
      EXPECT_EQ(g_read_addr, A) << "read through the context with the address";
    }
  }
}

TEST_P(Prelude, FallbacksOfTheSpecifiedEdges) {
  PsxOverlayCallbacks t{};  // before overlay_init every slot is null; an empty table is the same
  init(t);
  // The operands and the expected raw bits of one call. A result of -1 is therefore written as
  // 0xFFFFFFFF, as for the sign of 0x80000000, which is the most negative 32-bit value.
  struct Case {
    const char* name;
    int probe;
    uint32_t a, b, want;
  } cases[] = {
      {"nclip sign of 0x80000000", PROBE_NCLIP_EXACT_SIGN, 0x80000000u, 0, 0xFFFFFFFFu},
      {"nclip sign of 0", PROBE_NCLIP_EXACT_SIGN, 0, 0, 0},
      {"nclip sign of 5", PROBE_NCLIP_EXACT_SIGN, 5, 0, 1},
      {"load word through read_word", PROBE_CYC_LOAD_WORD, 0x80010008u, 3, read_word_fn(0x80010008u)},
      {"lui_hi without a margin", PROBE_WS_CULL_LUI_HI, 0xFFFF, 0, 0xFFFF0000u},
      {"clip edge without a margin", PROBE_WS_CLIP_EDGE_X, 0, 320, 0},
  };
  // All these calls run against the empty table, so the margin counts as 0 here: lui_hi only
  // shifts 0xFFFF into the upper half, and the clip edge stays at 0.
  for (const Case& c : cases) EXPECT_EQ(call(c.probe, c.a, c.b), c.want) << c.name;

  t = counting_table();
  init(t);
  g_margin = 10;
  // The operand 0xFFFF is the upper half of a negative number and counts as -1. The margin of 10
  // takes it to -11, and in the upper half that is 0xFFF50000.
  EXPECT_EQ(int32_t(call(PROBE_WS_CULL_LUI_HI, 0xFFFF)), (-11) * 65536);
  // An operand of 0 is not widened, whatever the margin is, and a negative margin is included to
  // show that its sign makes no difference.
  for (int32_t m : {0, 10, 64, -5}) {
    g_margin = m;
    EXPECT_EQ(call(PROBE_WS_CULL_LUI_HI, 0), 0u) << "lui_hi(0) at margin " << m;
  }
  g_margin = 64;
  // The clip edges move outwards with the margin of 64: the left edge 0 becomes -64 and the right
  // edge 320 becomes 320 + 64 = 384. A value between them, such as 100, is no edge and stays as it
  // is.
  EXPECT_EQ(int32_t(call(PROBE_WS_CLIP_EDGE_X, 0, 320)), -64);
  EXPECT_EQ(int32_t(call(PROBE_WS_CLIP_EDGE_X, 320, 320)), 384);
  EXPECT_EQ(int32_t(call(PROBE_WS_CLIP_EDGE_X, 100, 320)), 100);
}

// The eleven cull helpers give the runtime's own results for the same margin, over a grid of operands.
TEST_P(Prelude, CullHelpersEqualTheRuntimesOverAGrid) {
  using Fn = int32_t (*)(int32_t, int32_t);
  // Pairs a probe of the shard with the runtime function it must equal. The lambdas bring
  // functions with one operand or an unsigned one to the same two-operand form, so one loop can
  // drive them all.
  struct Helper {
    const char* name;
    int probe;
    std::function<int32_t(int32_t, int32_t)> runtime;
  } helpers[] = {
      {"sltiu", PROBE_WS_CULL_SLTIU, psx_ws_cull_sltiu},
      {"sltu_band", PROBE_WS_CULL_SLTU_BAND, psx_ws_cull_sltu_band},
      {"slti", PROBE_WS_CULL_SLTI, psx_ws_cull_slti},
      {"slti_lower", PROBE_WS_CULL_SLTI_LOWER, [](int32_t a, int32_t b) { return psx_ws_cull_slti_lower(a, uint32_t(b)); }},
      {"bltz", PROBE_WS_CULL_BLTZ, [](int32_t a, int32_t) { return psx_ws_cull_bltz(a); }},
      {"bgez", PROBE_WS_CULL_BGEZ, [](int32_t a, int32_t) { return psx_ws_cull_bgez(a); }},
      {"bltz_hi", PROBE_WS_CULL_BLTZ_HI, [](int32_t a, int32_t) { return psx_ws_cull_bltz_hi(a); }},
      {"vxrange", PROBE_WS_CULL_VXRANGE, [](int32_t a, int32_t b) { return psx_ws_cull_vxrange(a, uint32_t(b)); }},
      {"clip_edge_x", PROBE_WS_CLIP_EDGE_X, Fn(psx_ws_clip_edge_x)},
      {"lui_hi", PROBE_WS_CULL_LUI_HI, [](int32_t a, int32_t) { return psx_ws_cull_lui_hi(uint32_t(a)); }},
      {"sxy_and", PROBE_WS_CULL_SXY_AND, psx_ws_cull_sxy_and},
  };
  // Values close to where the helpers can change their answer: around 0, around the margin of 64,
  // around the width of 320, and at the limits of 16 bits, with a few far outside. The 22 values
  // give 484 pairs for each helper and margin.
  const int32_t values[] = {0, 1, -1, 5, -5, 63, -64, 64, 65, 319, 320, 321, 400, -400, 0x7FFF, -0x8000, 0x8000,
                            0xFFFF, 0x18000, -0x18000, 0x12345678, -0x12345678};
  PsxOverlayCallbacks t = counting_table();
  for (int32_t m : {0, 1, 10, 64, 200}) {
    // Slot 13 set gives the margin; the runtime's margin is the override.
    gpu_ws_set_margin_override(m);
    // Checks that the override took effect before anything is compared, since otherwise the two
    // sides would be working with different margins.
    ASSERT_EQ(psx_ws_x_margin(), m);
    g_margin = m;
    for (int with_slot = 0; with_slot < 2; ++with_slot) {
      // Without slot 13 the shard works with margin 0, so this pass can only agree with the
      // runtime when the runtime's margin is 0 too.
      if (!with_slot && m != 0) continue;  // slot 13 null is margin 0
      // The table is reused for all margins, so the slot is written in each pass and not only when
      // it is cleared.
      t.psx_ws_x_margin = with_slot ? c_x_margin : nullptr;
      init(t);
      for (const Helper& h : helpers)
        for (int32_t a : values)
          for (int32_t b : values)
            ASSERT_EQ(int32_t(call(h.probe, uint32_t(a), uint32_t(b))), h.runtime(a, b))
                << h.name << "(" << a << ", " << b << ") at margin " << m << (with_slot ? "" : " (slot 13 null)");
    }
  }
  // The override is state of the runtime and not of the fixture, so the last margin of 200 must
  // not stay in force for the tests that run later.
  gpu_ws_set_margin_override(-1);
}

// The test program exports the runtime's own gte_execute (as the program does): the shard's thunk of the same name
// still reaches its table.
TEST_P(Prelude, ThunksReachTheirTableInAProgramThatExportsTheRuntimesNames) {
  // A precondition of the test: only if the program exports a function of this name could the
  // shard's reference have been bound to it, and only then does the check below prove anything.
  ASSERT_NE(dlsym(RTLD_DEFAULT, "gte_execute"), nullptr) << "the test program exports its symbols";
  // The table is a temporary that ends with this statement. That is enough, because the shard
  // copies all the slots while it binds.
  init(counting_table());
  call(PROBE_GTE_EXECUTE, 0x0000013u);
  // This thunk flushes first, but nothing is pending, so slot 4 is the only call expected. Had the
  // name led to the program's function, the log would be empty.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].slot, 4) << "the counting slot, not the program's gte_execute";
}

// Each test above runs once for every shard that probe_shards returns, and the label makes the
// test names tell which one failed.
INSTANTIATE_TEST_SUITE_P(Shards, Prelude, ::testing::ValuesIn(probe_shards()),
                         [](const auto& info) { return shard_label(info.param); });

}  // namespace
