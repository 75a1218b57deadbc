// Dispatch diagnostics: game-start detection and what it triggers, function-trace arming and the instruction-log
// freeze, the stack-domain ring, the segment-miss ledger, the boundary probe and the JSON reports.
#include "cpu/interp_fixture.h"
#include "core/code_tracking.h"
#include "core/machine_hooks.h"

using namespace mips;

namespace {
// Notifications in the order they arrive. SetUp empties it, so each test sees only its own.
std::vector<std::string> g_start_calls;
}

// The two neighbours game start notifies, recorded here (no other test in this program relies on them). What they
// see of the core's two clean-ups shows the order.
extern "C" void cdrom_notify_game_started(void) {
  // Page 0x20 is bit 0 of bitmap word 1. The suffixes added below record which clean-ups had
  // already happened by the time of this call.
  bool baseline_cleared = !(dirty_ram_bitmap[0x20 >> 5] & (1u << (0x20 & 31)));
  bool scratch_cleared = g_psx_ram[0] == 0;
  g_start_calls.push_back(std::string("cdrom") + (baseline_cleared ? "+baseline" : "") +
                          (scratch_cleared ? "+scratch" : ""));
}
// The boot-state capture is reached through the machine's state hooks.
static void fake_boot_state_trigger_capture(CPUState*) { g_start_calls.push_back("capture"); }

// The diagnostics and the state hooks are global, so both are put back after every test as well as
// prepared before it; otherwise a later test could call into this recorder.
class DiagTest : public InterpTest {
 public:
  void SetUp() override {
    InterpTest::SetUp();
    dispatch_diag_reset();
    g_start_calls.clear();
    g_psx_state_hooks.boot_state_trigger_capture = fake_boot_state_trigger_capture;
  }
  void TearDown() override {
    g_psx_state_hooks.boot_state_trigger_capture = nullptr;
    dispatch_diag_reset();
    InterpTest::TearDown();
  }
};

TEST_F(DiagTest, GameStartRunsItsActionsOnceInOrder) {
  g_overlay_region_floor = 0x98000;
  code_check_words_take();
  dirty_ram_bitmap[0x20 >> 5] |= 1u << (0x20 & 31);  // a baseline page below the floor
  g_psx_ram[0] = 0x77;                              // a low boot scratch word
  fntrace_set_game_range(0x80010000u, 0, 0);
  // An address other than the configured entry must neither mark the start nor notify anyone.
  fntrace_maybe_mark_game_started(&ctx, 0x80020000u);
  EXPECT_EQ(fntrace_is_game_started(), 0);
  EXPECT_TRUE(g_start_calls.empty());
  // The uncached 0xA0010000 and the configured 0x80010000 share physical address 0x10000, which is
  // what has to match.
  fntrace_maybe_mark_game_started(&ctx, 0xA0010000u);  // any segment of the entry
  EXPECT_EQ(fntrace_is_game_started(), 1);
  // One compound string proves the order: both clean-ups were visible when the CD-ROM was
  // notified, and the capture came after that.
  EXPECT_EQ(g_start_calls, (std::vector<std::string>{"cdrom+baseline+scratch", "capture"}));
  fntrace_maybe_mark_game_started(&ctx, 0x80010000u);
  EXPECT_EQ(g_start_calls.size(), 2u) << "once per boot";
  EXPECT_EQ(fntrace_restore_game_started(0), 0);
  fntrace_set_game_range(0x80010000u, 0, 0);
  EXPECT_EQ(fntrace_is_game_started(), 0);
}

// Commas, semicolons, spaces and tabs all separate tokens, and unreadable tokens are skipped
// instead of ending the list. A keyword must match as a whole word, so "alligator" does not switch
// on record-all, yet the 12 after it is still armed.
TEST_F(DiagTest, ArmingFromTheEnvironment) {
  struct Case {
    const char* value;
    int all;
    std::vector<uint32_t> targets;
  } cases[] = {
      {"all,0x80010000", 1, {0x80010000u}},
      {"ALL; 0x10 junk 020\t16 0xFFFFFFFF", 1, {0x10u}},  // octal 020 = 16 = 0x10: no duplicates
      {"0", 0, {}},
      {"alligator 12", 0, {12u}},
  };
  for (const Case& c : cases) {
    // Something is armed first so that the clearing 0 has entries to remove; without it, targets
    // from the previous case would remain.
    fntrace_arm(0x80010000u);
    fntrace_arm(0xFFFFFFFFu);
    fntrace_arm(0);  // start empty
    setenv("PSX_FNTRACE_ARM", c.value, 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < fntrace_arm_count(); i++) got.push_back(fntrace_arm_get(i));
    EXPECT_EQ(got, c.targets) << c.value;
    // record-all shows as every target being traced
    uint64_t before = g_fntrace_seq;
    // No case arms this address, so the sequence number can move only if record-all is on.
    fntrace_record(&ctx, 0x80123450u);
    EXPECT_EQ(g_fntrace_seq - before, uint64_t(c.all)) << c.value;
  }
  setenv("PSX_FNTRACE_ARM", "all,0x80010000", 1);
  fntrace_arm_from_env("PSX_FNTRACE_ARM");
  setenv("PSX_FNTRACE_ARM", "0", 1);
  fntrace_arm_from_env("PSX_FNTRACE_ARM");
  EXPECT_EQ(fntrace_arm_count(), 0u) << "0 clears the list and record-all";
  uint64_t before = g_fntrace_seq;
  fntrace_record(&ctx, 0x80010000u);
  EXPECT_EQ(g_fntrace_seq, before);
  // Reading past the end of the list yields 0, not a stale target.
  EXPECT_EQ(fntrace_arm_get(0), 0u);
}

// The record is written before the freeze takes effect, so the call that caused the stop is the
// last one in the ring.
TEST_F(DiagTest, DispatchToLowPhysicalAddressFreezesTheLog) {
  fntrace_arm(0x80010000u);
  fntrace_arm(0x00000010u);
  ctx.gpr[a0] = 0xA0;
  fntrace_record(&ctx, 0x00000010u);
  EXPECT_EQ(g_fntrace_seq, 1u) << "the freezing call is still traced";
  EXPECT_EQ(g_insn_log_frozen, 1);
  EXPECT_EQ(g_fntrace_ring[0].target, 0x10u);
  EXPECT_EQ(g_fntrace_ring[0].a0, 0xA0u);
  // This target is armed, so only the freeze can keep it out of the trace.
  fntrace_record(&ctx, 0x80010000u);
  EXPECT_EQ(g_fntrace_seq, 1u) << "frozen: nothing new";
}

TEST_F(DiagTest, StackDomainRingRecordsLargeStackPointerChanges) {
  // The probe follows two steps: the word at 0x80000108 is a pointer, and the word it points to is
  // what the record keeps as kernel_word.
  put(0x80000108u, {0x80000200u});  // the kernel's process pointer
  put(0x80000200u, {0xDEADBEEFu});
  ctx.gpr[sp] = 0x801FF000u;
  fntrace_record(&ctx, 0x80010000u);
  EXPECT_EQ(g_spdom_seq, 0u) << "the first stack pointer is only remembered";
  // This moves the pointer by 0x800, which stays under the limit; the later move from 0x801FF000
  // to 0x801E0000 is 0x1F000 and is recorded.
  ctx.gpr[sp] = 0x801FF800u;
  fntrace_record(&ctx, 0x80010000u);
  EXPECT_EQ(g_spdom_seq, 0u) << "a small change is no domain change";
  ctx.gpr[sp] = 0x801E0000u;
  ctx.gpr[ra] = 0x80012345u;
  fntrace_record(&ctx, 0x80020000u);
  ASSERT_EQ(g_spdom_seq, 1u);
  const SpDomRecord& r = g_spdom_ring[0];
  // Had the small step been remembered, prev_sp would read 0x801FF800. Keeping the old anchor
  // means a slow drift is measured from where it began.
  EXPECT_EQ(r.prev_sp, 0x801FF000u) << "small changes do not move the remembered stack pointer";
  EXPECT_EQ(r.new_sp, 0x801E0000u);
  EXPECT_EQ(r.target, 0x80020000u);
  EXPECT_EQ(r.ra, 0x80012345u);
  EXPECT_EQ(r.kernel_word, 0xDEADBEEFu);
  // The tail ring counts all three dispatches, although no trace target is armed.
  EXPECT_EQ(g_disp_tail_seq, 3u);
}

TEST_F(DiagTest, SegmentMissLedger) {
  // The first two calls differ only in frame, so they add two to the total but form one unique
  // entry with a count of 2.
  psx_segment_miss_record_kind(0x9FC01234u, 0xBFC01234u, 1, 2, 3, 1);
  psx_segment_miss_record_kind(0x9FC01234u, 0xBFC01234u, 1, 2, 4, 1);
  psx_segment_miss_record_kind(0x00045000u, 0x80045000u, 1, 2, 4, 0);
  EXPECT_EQ(psx_segment_miss_total(), 3u);
  EXPECT_EQ(psx_segment_miss_unique(), 2u);
  uint32_t pcs[8], homes[8], kinds[8];
  uint64_t counts[8];
  ASSERT_EQ(psx_segment_miss_summary(pcs, homes, counts, kinds, 8), 2u) << "fewer exist than asked for";
  EXPECT_EQ(pcs[0], 0x9FC01234u);
  EXPECT_EQ(homes[0], 0xBFC01234u);
  EXPECT_EQ(counts[0], 2u);
  EXPECT_STREQ(psx_segment_miss_kind_name(int(kinds[0])), "bios");
  EXPECT_STREQ(psx_segment_miss_kind_name(int(kinds[1])), "game");
  SegmentMissRecord rec{};
  psx_segment_miss_get(&rec, 1);
  EXPECT_EQ(rec.frame, 4u);

  // Address 0 is reported as existing on purpose, so that the last lookup can be rejected only by
  // the rule against a home of 0.
  auto exists = [](uint32_t a) { return int(a == 0x80041000u || a == 0); };
  // Nothing exists at 0x00041000 itself, but its cached alias 0x80041000 does, so that alias is
  // returned and the miss is recorded.
  EXPECT_EQ(psx_segment_miss_note(0x00041000u, exists, 0, 0, 0), 0x80041000u);
  EXPECT_EQ(psx_segment_miss_note(0x80041000u, exists, 0, 0, 0), 0u) << "it exists where it was called";
  EXPECT_EQ(psx_segment_miss_note(0x80000000u, exists, 0, 0, 0), 0u) << "a physical home of 0 records nothing";
  // Three explicit records plus the one successful note; the two notes that returned 0 added
  // nothing.
  EXPECT_EQ(psx_segment_miss_total(), 4u);
}

TEST_F(DiagTest, WatchedSiteReport) {
  psx_cycle_count = 1000;
  s_frame_count = 5;
  for (int i = 0; i < 3; i++) site_count(&g_site_dd954);
  // A frame enters the history only when a count arrives in a later one. The call in frame 6
  // closes frame 5 with its 3 hits, while frame 6 stays current with 1.
  s_frame_count = 6;
  site_count(&g_site_dd954);
  char buf[512];
  int n = site_json(buf, sizeof buf, "dispatch_8001A954", &g_site_dd954);
  EXPECT_EQ(std::string(buf, size_t(n)),
            "  \"dispatch_8001A954\": {\"max_per_frame\":3,\"cur_frame\":6,\"cur_count\":1,\"history\":["
            "{\"f\":5,\"n\":3,\"cyc\":1000}]},\n");
  n = dirty_ram_re954_json(buf, sizeof buf);
  std::string all(buf, size_t(n));
  // A site that was never hit shows 0xFFFFFFFF as its frame, so it cannot be mistaken for a hit in
  // frame 0.
  EXPECT_NE(all.find("\"reentry_interp_8001A954\": {\"max_per_frame\":0,\"cur_frame\":4294967295"), std::string::npos);
  EXPECT_NE(all.find("\"dispatch_80046264\""), std::string::npos);
  // The frame counter is global, so it goes back to 0 for the tests that follow.
  s_frame_count = 0;
}

TEST_F(DiagTest, BoundaryProbe) {
  dirty_ram_xprobe_watch_set("0x8001A954, 0x80046264;junk 0x123");
  ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2) << "parsing stops at a token that is not a number";
  uint32_t w = 0;
  EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &w), 1);
  // Watched addresses are kept in physical form, which is why the uncached alias 0xA001A954
  // matches below.
  EXPECT_EQ(w, 0x00046264u);
  EXPECT_EQ(g_xprobe_watch(0xA001A954u), 1);
  EXPECT_EQ(g_xprobe_watch(0x80010000u), 0);

  dirty_ram_xprobe_arm(1, 0, 100);  // more than one crossing a frame trips, after frame 100
  // Each frame has 5 crossings, well over the limit of 1, but all ten lie before frame 100, so
  // they must be logged without tripping.
  for (uint64_t f = 90; f < 100; f++) {
    s_frame_count = f;
    for (int i = 0; i < 5; i++) dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0x80030000u, i & 1);
  }
  char buf[1 << 16];
  int n = dirty_ram_xprobe_json(buf, sizeof buf);
  std::string j(buf, size_t(n));
  EXPECT_EQ(j.rfind("{\n    \"tripped\": 0,", 0), 0u) << j.substr(0, 80);
  EXPECT_NE(j.find("\"op\":\"RES\",\"site\":21,\"src\":\"0x80030000\",\"tgt\":\"0x8001A954\""), std::string::npos);
  EXPECT_NE(j.find("\"summary\": ["), std::string::npos);
  EXPECT_NE(j.find("\"cr\":5,\"a954\":5"), std::string::npos);
  EXPECT_NE(j.find("\"ist\":\"0x"), std::string::npos) << "detail records carry the interrupt state";
  EXPECT_EQ(j.substr(j.size() - 5), "]\n  }");

  s_frame_count = 100;
  // Frame 100 itself is already live. This first crossing only reaches the limit; the next one
  // exceeds it.
  dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0, 0);
  // The trip ends the process, so the call runs in a child process and this one carries on with
  // its own counters unchanged.
  EXPECT_EXIT(dirty_ram_xprobe_call_note(&ctx, 0x8001A954u, 0, 0), ::testing::ExitedWithCode(1),
              "xprobe: interp<->compiled boundary onset trip");
  s_frame_count = 0;
}

TEST_F(DiagTest, FunctionTraceRingCostsNothingUnlessArmed) {
  FnTraceRecord* before = g_fntrace_ring;
  for (int i = 0; i < 100; i++) fntrace_record(&ctx, 0x80010000u + 4u * uint32_t(i));
  EXPECT_EQ(g_fntrace_seq, 0u);
  // The pointer is compared, not only the sequence number, because an allocation without any
  // records would otherwise go unnoticed.
  EXPECT_EQ(g_fntrace_ring, before) << "no storage is taken for an unarmed trace";
}
