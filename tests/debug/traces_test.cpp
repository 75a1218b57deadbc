// The parity and device traces, the guest cycle profile and the latency ring, recorded in process and read back
// through their commands over the real server: hit rules of the write watch, the trigger, folding of equal
// dispatches, source and cycle filters, the profile's period switch, CSV export and aggregation, and the latency
// statistics with unstamped marks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "debug/debug_ask.h"
#include "debug/debug_client.h"
#include "debug/debug_traces.h"
#include "psx_contract.h"

using ojson = nlohmann::ordered_json;

namespace {

// Guest words the recorder reads through its callback: a word map, 0 elsewhere.
std::map<uint32_t, uint32_t> g_words;
// The CPU argument is ignored, which is why the tests can pass nullptr to parity_trace_record.
uint32_t read_word(CPUState*, uint32_t addr) {
  auto it = g_words.find(addr);
  return it == g_words.end() ? 0 : it->second;
}

// Replies come back as ordered JSON, so a test that compares dump() with a string checks the order
// of the fields as well as their values.
ojson ask(const std::string& line) { return debug_ask(line); }

constexpr uint32_t kWatch = 0x80012340u;

// Words, configuration and events are replaced before arming, so nothing from an earlier test
// shows in the counts. With tcb 0 the tests record without naming a current thread. 136 is the
// offset from a TCB at which the recorder finds the epc.
void parity_fresh(uint32_t tcb = 0, uint32_t trigger = 0) {
  debug_test_server();
  g_words.clear();
  const uint32_t watch[1] = {kWatch};
  parity_trace_config(tcb, trigger, 136, 0, watch, 1);
  parity_trace_reset();
  parity_trace_arm(1);
}

}  // namespace

TEST(DebugParityTrace, WriteWatchHitsOverlappingStoresOnly) {
  parity_fresh();
  struct Case {
    const char* name;
    uint32_t addr, size;
    bool hit;
  } cases[] = {
      {"4 bytes from 3 below the word", kWatch - 3, 4, true},
      {"4 bytes ending at the word", kWatch - 4, 4, false},
      {"a byte at the last byte of the word", kWatch + 3, 1, true},
      {"a byte just past the word", kWatch + 4, 1, false},
      {"size 0 counts as one byte", kWatch, 0, true},
      {"another segment, same physical word", kWatch & 0x1FFFFFFFu, 2, true},
  };
  // Pre-increment gives each case its own nonzero pc, from 0x101 on. A writer left over from the
  // case before would not match, and 0 stays free to mean that no store hit.
  uint32_t pc = 0x100;
  for (const Case& c : cases) {
    parity_trace_reset();
    // The store comes before the record because a hit is reported in the next event. The watched
    // word covers 0x80012340 to 0x80012343: 4 bytes from 0x8001233D end on its first byte and hit,
    // 4 bytes from 0x8001233C end one byte short.
    parity_trace_note_write(c.addr, c.size, ++pc);
    parity_trace_record(0, 0x80010000u, 0, 0, 0x80010000u, read_word, nullptr);
    ParityEvent e;
    ASSERT_EQ(parity_trace_get(&e, 1), 1u) << c.name;
    EXPECT_EQ(e.wwpc[0], c.hit ? pc : 0u) << c.name;
  }
  // The real store path tests the watch bit inline and reports the store's pc.
  parity_trace_reset();
  ASSERT_TRUE(g_store_watch_armed & PSX_STORE_WATCH_PARITY);
  // Set before the store, since the watch takes the writer's pc from this global and
  // psx_write_word is given none.
  g_debug_last_store_pc = 0x80011110u;
  psx_write_word(kWatch, 7);
  parity_trace_record(0, 0x80010000u, 0, 0, 0x80010000u, read_word, nullptr);
  ParityEvent e;
  ASSERT_EQ(parity_trace_get(&e, 1), 1u);
  EXPECT_EQ(e.wwpc[0], 0x80011110u);
  parity_trace_arm(0);
  EXPECT_FALSE(g_store_watch_armed & PSX_STORE_WATCH_PARITY) << "disarmed, stores skip the watch";
}

TEST(DebugParityTrace, TriggerFreezesAndWatchedThreadFilters) {
  parity_fresh(0x80005000u, 0x80020000u);
  // The current thread is found in two steps: the word at 0x108 gives 0x80004000, and the word
  // there gives the running TCB. Changing only the second word switches threads.
  g_words[0x108] = 0x80004000u;  // current TCB pointer
  g_words[0x80004000u] = 0x80006000u;  // another thread runs
  parity_trace_record(0, 0x80010000u, 1, 2, 0x80010000u, read_word, nullptr);
  EXPECT_EQ(parity_trace_total(), 0u) << "another thread's dispatch is not recorded";
  g_words[0x80004000u] = 0x80005000u;
  g_words[0x80005000u + 136] = 0x80019999u;
  parity_trace_record(0, 0x80010000u, 1, 2, 0x80010000u, read_word, nullptr);
  // This pc equals the configured trigger. The event itself is still recorded, as the second and
  // last one; the freeze takes effect after it, so the store and dispatch that follow leave the
  // total at 2.
  parity_trace_record(0, 0x80020000u, 1, 2, 0x80020000u, read_word, nullptr);
  parity_trace_note_write(kWatch, 4, 0x1234);
  parity_trace_record(0, 0x80010000u, 1, 2, 0x80010000u, read_word, nullptr);
  EXPECT_EQ(parity_trace_total(), 2u);
  EXPECT_TRUE(parity_trace_is_frozen());
  const ojson d = ask("{\"cmd\":\"parity_dump\",\"id\":3}");
  ASSERT_EQ(d["entries"].size(), 2u);
  EXPECT_EQ(d["frozen"], 1);
  EXPECT_EQ(d["entries"][0]["cur_tcb"], "0x80005000");
  EXPECT_EQ(d["entries"][0]["epc"], "0x80019999");
  EXPECT_EQ(d["entries"][1]["kind"], "trigger");
  EXPECT_EQ(d["entries"][1]["wwpc"][0], "0x00000000") << "a frozen trace keeps no writer";
  // arm 2 changes nothing; reset thaws.
  const ojson c = ask("{\"cmd\":\"parity_ctl\",\"id\":4,\"arm\":2}");
  EXPECT_EQ(c.dump(), "{\"id\":4,\"ok\":true,\"armed\":1,\"frozen\":1,\"total\":2}");
  // One request both resets and disarms: the total returns to 0 and the frozen flag clears along
  // with the armed one.
  EXPECT_EQ(ask("{\"cmd\":\"parity_ctl\",\"id\":5,\"reset\":1,\"arm\":0}").dump(),
            "{\"id\":5,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}");
}

TEST(DebugParityTrace, TransitionsFoldEqualDispatches) {
  parity_fresh();
  // Ten different pcs still form one run, so the pc takes no part in the comparison. The last is
  // 0x80010000 + 4 * 9 = 0x80010024, the pc the folded entry shows.
  for (int i = 0; i < 10; ++i) parity_trace_record(0, 0x80010000u + 4 * i, 0, 0, 0, read_word, nullptr);
  g_words[kWatch] = 5;  // a watched value changes: a new run
  parity_trace_record(0, 0x80010100u, 0, 0, 0, read_word, nullptr);
  // Taken as raw text because the closing empty line is lost once the reply is parsed.
  const std::string raw = debug_test_server().request("{\"cmd\":\"parity_dump\",\"transitions\":1}");
  EXPECT_EQ(raw.substr(raw.size() - 2), "\n\n") << "the reply ends with an empty line";
  const ojson d = ask("{\"cmd\":\"parity_dump\",\"transitions\":1,\"count\":100}");
  ASSERT_EQ(d["entries"].size(), 2u) << d.dump().substr(0, 400);
  EXPECT_EQ(d["entries"][0]["reps"], 10);
  EXPECT_EQ(d["entries"][0]["pc"], "0x80010024") << "the last event of the run is written";
  EXPECT_EQ(d["entries"][1]["reps"], 1);
  EXPECT_EQ(d["emitted"], 2);
  // Without transitions the 11 recorded events are listed one by one, so a count of 5 is filled.
  EXPECT_EQ(ask("{\"cmd\":\"parity_dump\",\"count\":5}")["entries"].size(), 5u);
  const ojson all = ask("{\"cmd\":\"parity_dump\",\"count\":0}");
  EXPECT_EQ(all["count"], 1) << "count clamps to 1";
  parity_trace_arm(0);
}

TEST(DebugParityTrace, ArmedDispatchesAreRecordedOnlyWhileArmed) {
  parity_fresh();
  CPUState& cpu = debug_test_server().cpu;
  const uint64_t before = parity_trace_total();
  fntrace_record(&cpu, 0x80010000u);
  fntrace_record(&cpu, 0x80010040u);
  EXPECT_EQ(parity_trace_total(), before + 2) << "each dispatch of an armed trace is an event";
  parity_trace_arm(0);
  fntrace_record(&cpu, 0x80010080u);
  EXPECT_EQ(parity_trace_total(), before + 2) << "a disarmed trace records no dispatch";
  // Arming does not reset: the total goes on from before + 2.
  parity_trace_arm(1);
  fntrace_record(&cpu, 0x800100C0u);
  EXPECT_EQ(parity_trace_total(), before + 3) << "arming again records again";
  parity_trace_arm(0);
}

TEST(DebugDeviceTrace, SourceAndCycleFilters) {
  debug_test_server();
  device_trace_reset();
  device_trace_arm(1);
  // Sources 0 to 3 take turns over 12 events, so source 0 gets three, at cycles 0, 4 and 8. The
  // note from source 42 makes 13.
  for (int i = 0; i < 12; ++i) device_trace_note(i % 4, i);
  device_trace_note(42, 0);
  device_trace_arm(0);
  device_trace_note(1, 1);  // disarmed: dropped
  const ojson v = ask("{\"cmd\":\"devtrace_dump\",\"src\":0}");
  // The source filter narrows only the listed events; total and count still cover all 13.
  EXPECT_EQ(v["total"], 13);
  EXPECT_EQ(v["count"], 13);
  ASSERT_EQ(v["events"].size(), 3u);
  for (const auto& e : v["events"]) EXPECT_EQ(e["src"], "vblank");
  // A count of 1 returns the newest event, the one from source 42, which has no name and is
  // printed as "?".
  EXPECT_EQ(ask("{\"cmd\":\"devtrace_dump\",\"count\":1}")["events"][0]["src"], "?");
  // The bound is 2^64 - 16, above every recorded cycle. Read as a signed number it would be -16
  // and let all events through.
  EXPECT_EQ(ask("{\"cmd\":\"devtrace_dump\",\"cyc_lo\":\"0xFFFFFFFFFFFFFFF0\"}")["emitted"], 0);
  EXPECT_EQ(ask("{\"cmd\":\"devtrace_ctl\",\"id\":2,\"reset\":1}").dump(), "{\"id\":2,\"ok\":true,\"armed\":0,\"total\":0}");
}

TEST(DebugCycleProfile, PeriodSwitchCsvAndAggregation) {
  debug_test_server();
  // A missing or empty setting gives the default of 1024, while an explicit "0" is kept as 0; the
  // two must not be confused.
  EXPECT_EQ(guest_cycle_profile_parse_period(nullptr), 1024u);
  EXPECT_EQ(guest_cycle_profile_parse_period(""), 1024u);
  EXPECT_EQ(guest_cycle_profile_parse_period("0x100"), 256u);
  EXPECT_EQ(guest_cycle_profile_parse_period("0"), 0u);
  guest_cycle_profile_reset_for_test();
  ojson e = ask("{\"cmd\":\"gcp_ring\",\"key\":\"fn\"}");
  EXPECT_EQ(e["total"], 0);
  EXPECT_EQ(e["oldest_frame"], 0);
  EXPECT_EQ(e["newest_cycle"], 0);
  EXPECT_EQ(e["top"].size(), 0u);
  // Samples: fn A weighs 3, fn B 5 (one sample of weight 5), caller ra C weighs 8.
  CPUState& cpu = debug_test_server().cpu;
  // gcp_record is passed only a cycle and a weight. Function, block and return address come from
  // these globals and register 31, so they must be set before each sample.
  cpu.gpr[31] = 0x80030000u;
  g_psx_last_fn_entry = 0x80010000u;
  g_psx_last_block = 0x80010010u;
  for (int i = 0; i < 3; ++i) gcp_record(1000 + i, 1);
  // Only the function changes. Block and return address stay, so grouping by either puts the whole
  // weight of 8 on one address.
  g_psx_last_fn_entry = 0x80020000u;
  gcp_record(2000, 5);
  // Ranking goes by weight, not by number of samples: one sample of 5 beats three of 1. The limit
  // of one entry shortens the list, but rows and weight still count all four samples.
  const ojson fn = ask("{\"cmd\":\"gcp_ring\",\"key\":\"fn\",\"top\":1}");
  ASSERT_EQ(fn["top"].size(), 1u);
  EXPECT_EQ(fn["top"][0]["addr"], "0x80020000");
  EXPECT_EQ(fn["top"][0]["weight"], 5);
  EXPECT_EQ(fn["rows"], 4);
  EXPECT_EQ(fn["weight"], 8);
  const ojson ra = ask("{\"cmd\":\"gcp_ring\",\"key\":\"ra\",\"top\":1}");
  EXPECT_EQ(ra["top"][0]["addr"], "0x80030000");
  EXPECT_DOUBLE_EQ(ra["top"][0]["share"].get<double>(), 1.0);
  EXPECT_EQ(ask("{\"cmd\":\"gcp_ring\",\"key\":\"block\"}")["top"][0]["addr"], "0x80010010");
  EXPECT_EQ(ask("{\"cmd\":\"gcp_ring\"}")["newest_cycle"], 2000);

  const ojson csv = ask("{\"cmd\":\"gcp_ring\",\"path\":\"gcp_test.csv\"}");
  EXPECT_EQ(csv["rows"], 4);
  std::ifstream f("gcp_test.csv");
  std::string header, first;
  std::getline(f, header);
  std::getline(f, first);
  EXPECT_EQ(header, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
  // Rows run from the oldest sample: sequence 0 at cycle 1000.
  EXPECT_EQ(first.substr(0, 7), "0,1000,");
  std::remove("gcp_test.csv");
  const ojson bad = ask("{\"cmd\":\"gcp_ring\",\"path\":\"../p.csv\"}");
  EXPECT_EQ(bad["error"], "path outside the working folder (--debug-any-path allows it)");
}

TEST(DebugLatencyRing, StatisticsSkipUnstampedMarks) {
  debug_test_server();
  for (int i = 0; i < 5000; ++i) {
    latency_ring_frame_begin();
    // Each call fills the record that latency_ring_frame_begin has just opened. A 0 stands for a
    // mark not stamped: the paced mark in every frame, the swap end in odd ones.
    latency_ring_set_for_test(1000000 + uint64_t(i) * 16000, 0, 1000000 + uint64_t(i) * 16000 + 500,
                              i % 2 ? 0 : 1000000 + uint64_t(i) * 16000 + 800);
  }
  // The two listed frames are the newest, 4998 and 4999.
  const ojson l = ask("{\"cmd\":\"latency\",\"window\":0,\"raw\":1,\"count\":2}");
  const ojson& s = l["summary"];
  // Frames counts everything recorded, while the statistics below cover only the window. Half of
  // its 240 frames are even and have a swap end, hence 120.
  EXPECT_EQ(s["frames"], 5000);
  EXPECT_EQ(s["frame_period"]["n"], 240) << "window 0 means 240 records";
  EXPECT_EQ(s["input_to_swap"]["n"], 240);
  EXPECT_EQ(s["swap_block"]["n"], 120) << "unstamped swap ends stay out";
  EXPECT_EQ(s["input_to_paced"]["n"], 0);
  ASSERT_EQ(l["frames"].size(), 2u);
  // Frame 4998 was stamped at 80968000 yet lists 0.0, so listed times are relative. As 0 is then a
  // real time, a missing mark is shown as -1.
  EXPECT_EQ(l["frames"][0]["input"], 0.0);
  EXPECT_EQ(l["frames"][1]["swap_end"], -1.0) << "frame 4999 has no swap end";
  EXPECT_EQ(l["frames"][0]["paced"], -1.0);
  EXPECT_FALSE(ask("{\"cmd\":\"latency\"}").contains("frames"));
}
