// The mod runtime's counters and plugin commands through the real server: names cleaned for the listing, the
// frame and last-change stamps, the overflow total; a command's reply escaped, the empty line after it, and the
// two refusals. Then the services around the guest: the launch-stage ring after more stages than it holds, the
// resident pack's status and event log, netplay's inert answers and the kernel bless counters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/code_tracking.h"
#include "debug/debug_ask.h"
#include "debug/debug_client.h"
#include "disc/launch/resident_pack.h"
#include "mods/mod_launch_timing.h"
#include "mods/psx_mod_plugin.h"

// Declared by hand, so the type must be kept equal to the definition's.
extern uint64_t s_frame_count;

namespace {

// The reply holds a quote, a newline, a backslash and a tab, one of each character the server has
// to treat. The 7 must come back as "result".
int32_t echo_command(const char* arguments, char* reply, uint32_t size) {
  std::snprintf(reply, size, "got \"%s\"\nback\\slash\tend", arguments);
  return 7;
}

}  // namespace

TEST(DebugModCommands, CountersListCleanedNamesWithTheirStamps) {
  DebugTestServer& s = debug_test_server();
  psx_mod_counter_add("dbg.plain", 3);
  // The hex escape ends at the "n" since that is no hex digit; a name going on with a to f would
  // be swallowed by it.
  psx_mod_counter_add("dbg.\"quoted\\\x01name", 1);
  // Set after the counters were added to, so 41 is the frame of the listing. The counters' own
  // last_frame is left open in the search below.
  s_frame_count = 41;
  const std::string r = s.request("{\"cmd\":\"mod_counters\",\"id\":5}");
  EXPECT_EQ(r.rfind("{\"id\":5,\"ok\":true,\"frame\":41,\"counters\":[", 0), 0u) << r;
  EXPECT_NE(r.find("{\"name\":\"dbg.plain\",\"count\":3,\"last_frame\":"), std::string::npos) << r;
  // Cleaning a name removes these characters and does not escape them, unlike a command's reply.
  EXPECT_NE(r.find("{\"name\":\"dbg.quotedname\",\"count\":1,"), std::string::npos) << "quote, backslash, control";
  EXPECT_NE(r.find("],\"overflow\":0}\n"), std::string::npos) << r;
}

TEST(DebugModCommands, ACommandsReplyIsEscapedAndEndsWithAnEmptyLine) {
  DebugTestServer& s = debug_test_server();
  // The cases below need the command, so a failed registration ends the test here.
  ASSERT_EQ(psx_mod_register_command("dbg.echo", echo_command), 1);
  // Quote, newline and backslash arrive escaped, while the tab is dropped: "slash" and "end" meet.
  // The second newline is the empty line after the reply.
  EXPECT_EQ(s.request("{\"cmd\":\"mod_cmd\",\"id\":2,\"name\":\"dbg.echo\",\"args\":\"a b\"}"),
            "{\"id\":2,\"ok\":true,\"result\":7,\"reply\":\"got \\\"a b\\\"\\nback\\\\slashend\"}\n\n");
  EXPECT_EQ(s.request("{\"cmd\":\"mod_cmd\",\"id\":2,\"name\":\"dbg.echo\"}"),
            "{\"id\":2,\"ok\":true,\"result\":7,\"reply\":\"got \\\"\\\"\\nback\\\\slashend\"}\n\n")
      << "args default to empty";
  // Refusals end with a single newline.
  EXPECT_EQ(s.request("{\"cmd\":\"mod_cmd\",\"id\":3}"), "{\"id\":3,\"ok\":false,\"error\":\"name required\"}\n");
  EXPECT_EQ(s.request("{\"cmd\":\"mod_cmd\",\"id\":4,\"name\":\"dbg.none\"}"),
            "{\"id\":4,\"ok\":false,\"error\":\"unknown mod command\"}\n");
}

TEST(DebugModCommands, LaunchTimingsListTheNewestStagesOldestFirst) {
  using namespace TovrikV4;
  uint64_t before = 0, dropped = 0;
  // With no buffer and a capacity of 0 this fetches just the totals, so stages recorded earlier in
  // the process can be allowed for.
  host_launch_timing_snapshot(nullptr, 0, &before, &dropped);
  // 300 stages are more than the 256 the ring holds, so it must wrap whatever was in it before.
  for (int i = 0; i < 300; ++i) {
    // The scope lives for one turn of the loop, so each turn records one stage as it ends. The
    // last has a stage number without a name, the one before it labels that need escaping.
    HostLaunchTimingScope scope(i == 299 ? HostLaunchStage(99) : HostLaunchStage::disc_hash,
                                i == 298 ? "pkg\"q\\" : "pkg", i == 298 ? "feat\x01" : "feat");
    // Odd turns succeed: the last, 299, reads back as ok 1, and 298 as ok 0.
    if (i % 2) scope.succeed();
  }
  const uint64_t total = before + 300;
  const nlohmann::ordered_json j = debug_ask("{\"cmd\":\"host_launch_timings\",\"id\":3}");
  std::string keys;
  // The ordered JSON type keeps the keys as they were sent, so this pins their order.
  for (auto it = j.begin(); it != j.end(); ++it) keys += it.key() + " ";
  EXPECT_EQ(keys, "id ok clock nested_durations_overlap capacity total overwritten entries ");
  EXPECT_EQ(j["clock"], "steady_us");
  EXPECT_EQ(j["nested_durations_overlap"], true);
  EXPECT_EQ(j["capacity"], 256);
  EXPECT_EQ(j["total"], total);
  EXPECT_EQ(j["overwritten"], total - 256);
  ASSERT_EQ(j["entries"].size(), 256u);
  // Sequence numbers start at 1: the newest is the total itself and the oldest of 256 is total -
  // 255.
  EXPECT_EQ(j["entries"][0]["seq"], total - 255) << "oldest first";
  const auto& last = j["entries"][255];
  std::string entry_keys;
  for (auto it = last.begin(); it != last.end(); ++it) entry_keys += it.key() + " ";
  EXPECT_EQ(entry_keys,
            "seq scope_id parent_id stage start_us duration_us ok package feature labels_truncated ");
  EXPECT_EQ(last["seq"], total);
  EXPECT_EQ(last["stage"], "unknown");
  EXPECT_EQ(last["ok"], 1);
  EXPECT_EQ(j["entries"][254]["stage"], "disc_hash");
  EXPECT_EQ(j["entries"][254]["ok"], 0);
  EXPECT_EQ(j["entries"][254]["package"], "pkg\"q\\") << "escaped in the text, whole once parsed";
  EXPECT_EQ(j["entries"][254]["feature"], "feat\x01");

  struct Case {
    const char* count;
    size_t entries;
  };
  // The count is held between 1 and the ring's 256, so 0 gives one entry and 999 gives 256.
  for (const Case& c : {Case{"0", 1}, Case{"1", 1}, Case{"2", 2}, Case{"999", 256}}) {
    const nlohmann::ordered_json r = debug_ask(std::string("{\"cmd\":\"host_launch_timings\",\"count\":") + c.count + "}");
    EXPECT_EQ(r["entries"].size(), c.entries) << "count " << c.count;
    // A smaller count drops the oldest entries, not the newest.
    EXPECT_EQ(r["entries"].back()["seq"], total) << "count " << c.count << ": the newest";
  }
}

TEST(DebugModCommands, ResidentPackStatusAndEvents) {
  DebugTestServer& s = debug_test_server();
  // The frame is set before each record because the event is stamped with it; the filter on frame
  // 5 below depends on that.
  s_frame_count = 5;
  psx_resident_record("read", 3, 0x100, 2048, 1);
  s_frame_count = 9;
  psx_resident_record("miss", -1, 0x200, 4096, 0);
  // Put back to 0 so the changed frame number does not carry over into other tests.
  s_frame_count = 0;
  const nlohmann::ordered_json st = debug_ask("{\"cmd\":\"resident_status\",\"id\":1}");
  EXPECT_TRUE(st["packs"].is_array()) << st.dump();

  const nlohmann::ordered_json all = debug_ask("{\"cmd\":\"resident_events\",\"id\":2}");
  std::string keys;
  for (auto it = all.begin(); it != all.end(); ++it) keys += it.key() + " ";
  EXPECT_EQ(keys, "id ok total capacity entries ");
  // At least two, since other code in the process may have logged events too. The indexes below
  // need both.
  ASSERT_GE(all["entries"].size(), 2u) << all.dump();
  EXPECT_EQ(all["entries"].back()["op"], "miss") << "oldest first";
  // Both bounds are included: 5 to 5 finds the read stamped 5 and leaves out the miss stamped 9.
  const nlohmann::ordered_json one = debug_ask("{\"cmd\":\"resident_events\",\"frame_lo\":5,\"frame_hi\":5}");
  ASSERT_EQ(one["entries"].size(), 1u) << one.dump();
  EXPECT_EQ(one["entries"][0]["op"], "read");
  EXPECT_EQ(debug_ask("{\"cmd\":\"resident_events\",\"count\":1}")["entries"].size(), 1u);
  // With the bounds ignored, a count of 1 leaves the newest event, the miss.
  EXPECT_EQ(debug_ask("{\"cmd\":\"resident_events\",\"frame_lo\":-4,\"frame_hi\":-1,\"count\":1}")["entries"][0]["op"],
            "miss")
      << "negative bounds are no bounds";
  // Here a count below 1 is refused, whereas host_launch_timings raises 0 to 1.
  for (const char* count : {"0", "-2"})
    EXPECT_EQ(s.request(std::string("{\"cmd\":\"resident_events\",\"id\":7,\"count\":") + count + "}"),
              "{\"id\":7,\"ok\":false,\"error\":\"count must be positive\"}\n")
        << count;
}

TEST(DebugModCommands, NetplayAndKernelBlessReportTheirOwners) {
  DebugTestServer& s = debug_test_server();
  // With no session the command still succeeds: numbers are 0 and the two state names are "off".
  EXPECT_EQ(s.request("{\"cmd\":\"netplay_status\",\"id\":4}"),
            "{\"id\":4,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":0,\"architecture\":\"off\",\"max_players\":0,"
            "\"players\":0,\"tick\":0,\"resolved_through\":0,\"stall\":\"off\",\"remote_lead\":0,\"desync\":0,"
            "\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}\n");
  // Eight counters, and their order in the array is the order of the keys in the reply.
  uint64_t c[8] = {};
  // Read just before the request, so the two agree as long as nothing moves the counters in
  // between.
  psx_kernel_bless_stats(c);
  char want[512];
  // The casts match %llu on platforms where uint64_t is a different type. Eight numbers of up to
  // 20 digits and the key names fit in 512 bytes.
  std::snprintf(want, sizeof want,
                "{\"id\":5,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}\n",
                (unsigned long long)c[0], (unsigned long long)c[1], (unsigned long long)c[2],
                (unsigned long long)c[3], (unsigned long long)c[4], (unsigned long long)c[5],
                (unsigned long long)c[6], (unsigned long long)c[7]);
  EXPECT_EQ(s.request("{\"cmd\":\"kernel_bless\",\"id\":5}"), want);
}
