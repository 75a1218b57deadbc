// The debug hooks: the switches read at start-up (pad type, write ranges, cycle watch, probes, read watch), the
// unknown-dispatch table, the pad overrides and the input route as the host frame reads them, the dirty break,
// and the freeze writers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "debug/debug_internal.h"
#include "psx_contract.h"

namespace {

// Sets one variable for the scope of a test case and clears it afterwards.
struct EnvVar {
  // Keeps the pointer, not a copy, so the name must outlive the object; the cases pass literals.
  const char* name;
  // setenv copies the value, so a temporary string may be passed for it. An existing value is
  // overwritten.
  EnvVar(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
  // Removes the variable and does not bring back a value it had before the case.
  ~EnvVar() { unsetenv(name); }
};

// Puts the overrides, the route, the cycle watch and the probes back to off. For the override
// values off is -1, since 0 is a possible pad word and a valid pad type. The RAM read watch and
// the write ranges are not touched here; the cases that use them set those themselves.
void reset_overrides() {
  s_input_override = -1;
  s_input_frames = 0;
  s_input_override_p2 = -1;
  s_input_frames_p2 = 0;
  s_axis_override = 0;
  s_pad_type_override = -1;
  s_input_route_active = 0;
  s_input_route_count = 0;
  s_input_route_index = 0;
  s_input_route_wait_load = 0;
  s_input_route_start_frame = 0;
  s_input_route_port = 1;
  s_cyc_watch_armed = 0;
  s_pc_probe_n = 0;
  s_pc_probe_armed = 0;
}

}  // namespace

TEST(DebugHooks, InitialPadTypeSwitch) {
  // One value out of range, one with text after the digit, one negative: the whole text must be a
  // number from 0 to 2.
  for (const char* bad : {"3", "1x", "-1"}) {
    reset_overrides();
    EnvVar v("PSX_DEBUG_INITIAL_PAD_TYPE", bad);
    // The refusal goes to stderr, so the capture has to start before the switches are read.
    testing::internal::CaptureStderr();
    debug_hooks_read_env();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("tovrik: invalid PSX_DEBUG_INITIAL_PAD_TYPE='") + bad + "' (expected 0, 1, or 2)\n");
    EXPECT_EQ(debug_server_get_pad_type_override(), -1) << bad;
    EXPECT_EQ(debug_server_input_override_active(), 0) << bad;
    EXPECT_EQ(debug_server_get_input_override(), -1) << bad;
  }
  reset_overrides();
  EnvVar v("PSX_DEBUG_INITIAL_PAD_TYPE", "2");
  debug_hooks_read_env();
  EXPECT_EQ(debug_server_get_pad_type_override(), 2);
  uint32_t axes = 0;
  EXPECT_EQ(debug_server_get_axis_override(&axes), 1);
  // Four axis bytes of 0x80, the middle of 0 to 255.
  EXPECT_EQ(axes, 0x80808080u);
  // Pad bits are low when pressed, so 0xFFFF is a pad with nothing held. Repeated reads show that
  // this override does not run out.
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(debug_server_get_input_override(), 0xFFFF) << "frame " << frame;
  reset_overrides();
}

TEST(DebugHooks, BootWriteRanges) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // empty: accepted
    int ranges;
  };
  // Bounds are compared after folding to physical addresses: 80000010 and 00000010 both become
  // 0x10, so that range is empty. Ranges are numbered from 1, and text after a complete range is
  // reported as the next one. After eight ranges a further comma is already too many, before
  // anything behind it is parsed.
  const Case cases[] = {
      {"one range compared physically", "80010000-80010010", "", 1},
      {"prefixes and blanks", " 0x10 - 0x20 ,\t30-40 ", "", 2},
      {"empty range", "10-10", "range 1: hi must exceed lo (physical)", 0},
      {"mirror that folds below lo", "80000010-00000010", "range 1: hi must exceed lo (physical)", 0},
      {"nine ranges", "1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10,11-12", "more than 8 ranges", 0},
      {"trailing comma after eight", "1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10,", "more than 8 ranges", 0},
      {"trailing comma", "1-2,", "range 2: expected hex lo-hi", 0},
      {"no minus", "10 20", "range 1: expected hex lo-hi", 0},
      {"junk after a range", "10-20x", "range 2: expected hex lo-hi", 0},
  };
  for (const Case& c : cases) {
    // Starting both counts at 1 stands for a range already armed: accepted ranges must be added to
    // it, and a refusal must leave it alone.
    s_wtrace_boot_range_count = 1;
    s_wtrace_trans_range_count = 1;
    testing::internal::CaptureStdout();
    wtrace_apply_env_ranges(c.text);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(s_wtrace_env_error, c.error) << c.name;
    // All or nothing: "1-2," has a valid first range, yet none is armed.
    EXPECT_EQ(s_wtrace_env_ranges, c.ranges) << c.name;
    EXPECT_EQ(s_wtrace_boot_range_count, 1 + c.ranges) << c.name;
    EXPECT_EQ(s_wtrace_trans_range_count, 1 + c.ranges) << c.name;
    // A refusal prints one line on stdout; an accepted list prints nothing.
    const std::string refusal = c.error[0] ? std::string("tovrik: PSX_WTRACE_BOOT_RANGES refused (") + c.error +
                                                 "); no extra write-ring ranges armed\n"
                                           : "";
    EXPECT_EQ(out, refusal) << c.name;
  }
}

TEST(DebugHooks, CycleWatchProbesAndReadWatchSwitches) {
  struct Case {
    const char* n;
    int32_t max;
  };
  // The hit limit is held between 1 and 1024: 0 becomes 1, 5000 becomes 1024, and 300 stays.
  for (const Case& c : {Case{"0", 1}, Case{"1", 1}, Case{"5000", 1024}, Case{"300", 300}}) {
    reset_overrides();
    EnvVar a("PSX_CYC_WATCH", "0x80010000-0x80010100");
    EnvVar n("PSX_CYC_WATCH_N", c.n);
    testing::internal::CaptureStdout();
    debug_hooks_read_env();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_cyc_watch_max_hits, c.max) << c.n;
    EXPECT_EQ(s_cyc_watch_armed, 1);
    // The end is stored as a physical address, 0x10100, while the message prints the address as it
    // was given.
    EXPECT_EQ(s_cyc_watch_end_phys, 0x10100u);
    EXPECT_NE(out.find("cyc_watch armed from boot pc=0x80010000 end=0x80010100 n=" + std::to_string(c.max)),
              std::string::npos)
        << out;
  }
  reset_overrides();
  {
    std::string twenty;
    // The numbers are decimal, 4096 for 0x1000, and are split by commas and blanks in turn, so the
    // list also covers both number forms and both separators.
    for (int i = 1; i <= 20; ++i) twenty += std::to_string(0x1000 * i) + (i % 2 ? "," : " ");
    EnvVar p("PSX_PC_PROBE", ("0,0x80001000," + twenty).c_str());
    testing::internal::CaptureStdout();
    debug_hooks_read_env();
    testing::internal::GetCapturedStdout();
    // 0x80001000 folds to 0x1000 and takes the first place, so the 4096 that follows is the
    // duplicate. Of the twenty distinct addresses the sixteenth, 16 * 0x1000 = 0x10000, is the
    // last kept.
    EXPECT_EQ(s_pc_probe_n, 16) << "a duplicate is kept once, 0 is skipped, the first 16 stay";
    EXPECT_EQ(s_pc_probe[0].pc, 0x1000u);
    EXPECT_EQ(s_pc_probe[15].pc, 0x10000u);
    EXPECT_EQ(s_pc_probe_armed, 1);
  }
  reset_overrides();
  {
    EnvVar q("PSX_QVX_INTRO_PROBE", "0");
    debug_hooks_read_env();
    EXPECT_EQ(s_pc_probe_n, 0) << "\"0\" arms no preset";
  }
  {
    // A value other than "0" arms the preset, here 7, and the value is not the number of probes.
    EnvVar q("PSX_QVX_INTRO_PROBE", "7");
    testing::internal::CaptureStdout();
    debug_hooks_read_env();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tovrik: pc_probe armed (9 pcs)\n");
    EXPECT_EQ(s_pc_probe[0].pc, 0x44580u);
  }
  reset_overrides();
  // A blank in place of the comma, then bounds in the wrong order; both leave the watch off.
  for (const char* bad : {"100 200", "200,100"}) {
    g_ram_read_watch_active = 0;
    // The view is told of the flag each time a test writes it directly, so that the two stay in
    // step.
    psx_view_slow_mark(PSX_VIEW_SLOW_READ_WATCH, g_ram_read_watch_active != 0);
    EnvVar w("PSX_READ_WATCH", bad);
    debug_hooks_read_env();
    EXPECT_EQ(g_ram_read_watch_active, 0) << bad;
  }
  EnvVar w("PSX_READ_WATCH", "0x100,0x200");
  debug_hooks_read_env();
  EXPECT_EQ(g_ram_read_watch_active, 1);
  // Points the recording at the current frame with an empty buffer, so the reads below have
  // somewhere to land.
  s_rec_frame = int64_t(s_frame_count);
  s_rec_count = 0;
  // The word before the range, its first address and its end. The three values differ, so the one
  // record left, with value 2, shows that lo is included and hi is not.
  debug_server_trace_ram_read_watch(0x0FC, 1);
  debug_server_trace_ram_read_watch(0x100, 2);
  debug_server_trace_ram_read_watch(0x200, 3);
  EXPECT_EQ(s_rec_count, 1u);
  EXPECT_EQ(s_rec_buf[0].kind, 4);
  EXPECT_EQ(s_rec_buf[0].value, 2u);
  g_ram_read_watch_active = 0;
  psx_view_slow_mark(PSX_VIEW_SLOW_READ_WATCH, g_ram_read_watch_active != 0);
  s_rec_frame = -1;
  s_rec_count = 0;
}

TEST(DebugHooks, UnknownDispatchTableStopsCountingWhenFull) {
  // The sequence number is compared with its value at the start, as it need not be zero here,
  // unlike the table's count.
  const uint64_t seq0 = crash_trace_unknown_seq_get();
  const int32_t unique0 = debug_unknown_unique_count();
  ASSERT_EQ(unique0, 0) << "the table is used by this case only";
  // Word addresses 0 to 0xFFC, which fill the 1024 places. 0x800 below is entry 512 of them.
  for (uint32_t i = 0; i < 1024; ++i) psx_unknown_dispatch_record(0x80000000u | (i * 4), i * 4, 0, 0, 0);
  EXPECT_EQ(debug_unknown_unique_count(), 1024) << "address 0 counts like any other";
  psx_unknown_dispatch_record(0x80000800u, 0x800, 1, 2, 3);     // already present: counted
  psx_unknown_dispatch_record(0x80100000u, 0x100000, 4, 5, 6);  // the 1025th distinct address
  EXPECT_EQ(debug_unknown_unique_count(), 1024);
  // 1024 fills, one repeat and one address without a place: the sequence counts calls, not
  // distinct addresses.
  EXPECT_EQ(crash_trace_unknown_seq_get(), seq0 + 1026);
  DebugUnknownDispatch last{};
  // Sequence numbers start at the old total, so the last of the 1026 records is seq0 + 1025.
  crash_trace_unknown_get(&last, seq0 + 1025);
  EXPECT_EQ(last.phys, 0x100000u) << "the ring records it all the same";
  EXPECT_EQ(last.ra, 4u);
  EXPECT_EQ(last.a1, 6u);
}

TEST(DebugHooks, TimedOverridesAndRoute) {
  reset_overrides();
  // One bit cleared in an otherwise idle pad word, so one button is held.
  s_input_override = 0xFFEF;
  s_input_frames = 3;
  // Each read uses up one host frame of the override, so the number of calls is what is being
  // tested.
  for (int f = 0; f < 3; ++f) EXPECT_EQ(debug_server_get_input_override(), 0xFFEF) << "host frame " << f;
  EXPECT_EQ(debug_server_get_input_override(), -1) << "off on the fourth";

  s_input_override_p2 = 0x1234;
  s_input_frames_p2 = 0;  // until cleared
  for (int f = 0; f < 4; ++f) EXPECT_EQ(debug_server_get_input_override_port2(), 0x1234);
  s_input_override_p2 = -1;

  // Each step is a number of frames and a pad word.
  s_input_route[0] = DebugRouteStep{2, 0xAAAA};
  s_input_route[1] = DebugRouteStep{0, 0xBBBB};
  s_input_route_count = 2;
  s_input_route_index = 0;
  // The route is filled in by hand, so the frames left of the first step must be set along with
  // its index.
  s_input_route_remaining = 2;
  s_input_route_active = 1;
  // Asking whether an override is active uses up no frame: the first step still gives its two
  // reads afterwards.
  EXPECT_EQ(debug_server_input_override_active(), 1);
  EXPECT_EQ(debug_server_get_input_override(), 0xAAAA);
  EXPECT_EQ(debug_server_get_input_override(), 0xAAAA);
  for (int f = 0; f < 5; ++f) EXPECT_EQ(debug_server_get_input_override(), 0xBBBB) << "a 0-frame step holds";
  EXPECT_EQ(debug_server_get_input_override_port2(), -1) << "the route drives port 1";

  // A route waiting for a load starts at its first step when a savestate is loaded.
  s_input_route_wait_load = 1;
  // Moved to the second step first, so that 0xAAAA after the load shows the route starting over.
  // Until the load the route gives no override.
  s_input_route_index = 1;
  EXPECT_EQ(debug_server_get_input_override(), -1);
  debug_server_note_savestate_loaded();
  EXPECT_EQ(debug_server_get_input_override(), 0xAAAA);
  reset_overrides();
  EXPECT_EQ(debug_server_input_override_active(), 0);
}

TEST(DebugHooks, DirtyBreakFiresOncePerArming) {
  CPUState cpu{};
  // Registers 31, 4 and 29 are the return address, first argument and stack pointer, which the
  // break copies when it fires.
  cpu.gpr[31] = 0x80001234;
  cpu.gpr[4] = 7;
  cpu.gpr[29] = 0x801FFF00;
  s_dirty_break_lo = 0x80010000;
  s_dirty_break_hi = 0x80010010;
  s_dirty_break_active = 1;
  const uint32_t hits = s_dirty_break_hits;
  // An address outside the range does not use up the arming; the next call still fires.
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010010, &cpu), 0) << "hi is exclusive";
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010004, &cpu), 1);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010004, &cpu), 0);
  EXPECT_EQ(s_dirty_break_hits, hits + 1);
  EXPECT_EQ(s_dirty_break_ra, 0x80001234u);
  EXPECT_EQ(s_dirty_break_a0, 7u);
  EXPECT_EQ(s_dirty_break_sp, 0x801FFF00u);
}

TEST(DebugHooks, FreezeWritersWithoutHistory) {
  char* text = nullptr;
  size_t len = 0;
  // The stream writes to a buffer it allocates. The text is complete once the stream is closed,
  // and the caller frees it.
  FILE* f = open_memstream(&text, &len);
  debug_server_freeze_dump_dirty_block_json(f, 10);
  debug_server_freeze_dump_wtrace_json(f, 10);
  debug_server_freeze_dump_frame_history_json(f, 0);
  // A null stream must be tolerated and add nothing: three writers give "[][][]".
  debug_server_freeze_dump_frame_history_json(nullptr, 10);
  std::fclose(f);
  EXPECT_STREQ(text, "[][][]");
  std::free(text);
  char ce[512];
  const int n = ce_profile_json(ce, sizeof ce);
  // The result is the text's length without its terminator.
  EXPECT_EQ(n, int(std::string(ce).size()));
  // 4294967295 is -1 as an unsigned 32-bit number. Searching backwards from position 0 tests for a
  // prefix.
  EXPECT_EQ(std::string(ce).rfind("{\"cur_frame\":4294967295,\"cur_entries\":0,", 0), 0u) << ce;
}
