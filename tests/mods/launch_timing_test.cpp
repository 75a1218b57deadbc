// Launch-stage timing: nesting per thread and per ring, label cutting, the ring's wrap and its counts, stage names.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mods/mod_launch_timing.h"

using namespace TovrikV4;

namespace {

// Timing scopes write one record into a ring as they close, and the tests read the records back
// through a snapshot. Sequence numbers are given out when a scope opens, but records stand in
// closing order, so a parent comes after its child yet has the smaller sequence. The helper makes
// room for every slot and then shrinks the vector to the number of records returned. Tests that
// record use a ring of their own, which keeps their exact counts apart from other timing.
std::vector<HostLaunchTimingRecord> all(HostLaunchTimingRing& ring) {
  std::vector<HostLaunchTimingRecord> out(kHostLaunchTimingSlots);
  out.resize(host_launch_timing_snapshot(out.data(), uint32_t(out.size()), nullptr, nullptr, ring));
  return out;
}

}  // namespace

TEST(LaunchTiming, NestingPerThreadAndSuccess) {
  HostLaunchTimingRing ring;
  {
    HostLaunchTimingScope outer(HostLaunchStage::commit, "commit", "disc.bin", ring);
    {
      HostLaunchTimingScope inner(HostLaunchStage::disc_hash, "hash", nullptr, ring);
      inner.succeed();
    }
    // Joining at once closes the worker's scope before the outer one, which fixes its record as
    // the second of three.
    std::thread([&] { HostLaunchTimingScope worker(HostLaunchStage::overlay_worker, "worker", nullptr, ring); }).join();
    HostLaunchTimingRing other;
    HostLaunchTimingScope elsewhere(HostLaunchStage::resolve, "other ring", nullptr, other);
    EXPECT_EQ(elsewhere.record.parent_sequence, 0u);  // the open scope belongs to another ring
  }
  const auto r = all(ring);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_STREQ(r[0].name, "hash");  // the inner scope closes, and is written, first
  EXPECT_EQ(r[0].parent_sequence, r[2].sequence);
  EXPECT_EQ(r[0].succeeded, 1u);
  EXPECT_EQ(r[0].stage, uint32_t(HostLaunchStage::disc_hash));
  EXPECT_STREQ(r[1].name, "worker");
  EXPECT_EQ(r[1].parent_sequence, 0u);  // another thread's scope is no child of this one
  EXPECT_STREQ(r[2].name, "commit");
  EXPECT_STREQ(r[2].detail, "disc.bin");
  EXPECT_EQ(r[2].sequence, 1u);
  EXPECT_EQ(r[2].parent_sequence, 0u);
  EXPECT_EQ(r[2].succeeded, 0u);
  EXPECT_EQ(r[2].ordinal, 3u);
  EXPECT_GE(r[2].duration_us, r[0].duration_us);
  // The thread's link is restored: a new scope is top level again.
  HostLaunchTimingScope after(HostLaunchStage::commit, "after", nullptr, ring);
  EXPECT_EQ(after.record.parent_sequence, 0u);
}

TEST(LaunchTiming, LabelsAndRingWrap) {
  HostLaunchTimingRing ring;
  // A label keeps at most 63 characters: n63 fits whole, while n64 loses its last one. One cut
  // label is enough to mark the record, as the name "short" was not cut.
  const std::string n63(63, 'a'), n64(64, 'b');
  { HostLaunchTimingScope s(HostLaunchStage::commit, n63.c_str(), n63.c_str(), ring); }
  { HostLaunchTimingScope s(HostLaunchStage::commit, "short", n64.c_str(), ring); }
  auto r = all(ring);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::string(r[0].name), n63);
  EXPECT_EQ(r[0].truncated, 0u);
  EXPECT_EQ(std::string(r[1].detail), n64.substr(0, 63));
  EXPECT_EQ(r[1].truncated, 1u);

  // Two records exist already, so these 298 make 300. The ring keeps the newest 256 and drops 300
  // - 256 = 44, which makes ordinal 45 the oldest kept; its name is "44" because i runs one behind
  // the ordinal.
  for (int i = 2; i < 300; ++i) HostLaunchTimingScope s(HostLaunchStage::resolve, std::to_string(i).c_str(), "", ring);
  std::vector<HostLaunchTimingRecord> out(1000);
  uint64_t total = 0, dropped = 0;
  ASSERT_EQ(host_launch_timing_snapshot(out.data(), 1000, &total, &dropped, ring), 256u);
  EXPECT_EQ(total, 300u);
  EXPECT_EQ(dropped, 44u);
  EXPECT_EQ(out[0].ordinal, 45u);
  EXPECT_STREQ(out[0].name, "44");
  EXPECT_EQ(out[255].ordinal, 300u);
  // A smaller buffer gets the newest records, here ordinals 298 to 300. A null buffer gets none,
  // but the total is still reported.
  EXPECT_EQ(host_launch_timing_snapshot(out.data(), 3, nullptr, nullptr, ring), 3u);
  EXPECT_EQ(out[2].ordinal, 300u);
  EXPECT_EQ(host_launch_timing_snapshot(nullptr, 10, &total, nullptr, ring), 0u);
  EXPECT_EQ(total, 300u);
}

TEST(LaunchTiming, StageNames) {
  EXPECT_STREQ(host_launch_timing_stage_name(0), "provider_commit");
  EXPECT_STREQ(host_launch_timing_stage_name(10), "build_disc_index");
  EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
  EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
}
