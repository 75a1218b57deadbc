// Loading speed beyond the sector periods: warm-route registration and matching on the Setlocs the guest writes,
// the route statistics text, the instant-rate clamp, the post-load boost, and the loading query with its read
// bursts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom_test_util.h"
#include "host/host_values.h"

using namespace cdt;

namespace {

std::string stats() {
  char buf[1024];
  EXPECT_EQ(cdrom_warm_route_stats_json(buf, int32_t(sizeof buf)), 1);
  return buf;
}

// The value of member `key` in the statistics text (-999 when missing).
long long member(const std::string& json, const std::string& key) {
  // Both quotes and the colon belong to the tag, so looking up "active" cannot stop at
  // "active_route".
  const std::string tag = "\"" + key + "\":";
  const size_t at = json.find(tag);
  // strtoll stops at the first character that is not a digit, so the comma after a value ends it.
  // -999 stays distinct from the -1 that the statistics use for no route.
  return at == std::string::npos ? -999 : std::strtoll(json.c_str() + at + tag.size(), nullptr, 10);
}

// The member names in order, comma-separated, values left out.
std::string keys(const std::string& json) {
  std::string out;
  bool in_value = false;
  for (char ch : json) {
    // A colon opens a value and a comma closes it before being copied, so "a":1,"b":2 becomes
    // "a","b". This relies on values that contain no comma or colon themselves.
    if (ch == ':') in_value = true;
    else if (ch == ',') in_value = false;
    if (!in_value) out += ch;
  }
  return out;
}

}  // namespace

TEST(CdromWarmRoutes, RegistrationIgnoresWhatCannotBeARoute) {
  boot();
  // 65 entries, so that even the refused length of 65 is backed by real storage.
  const int32_t list[65] = {};
  // Each of the four calls breaks one rule: an empty list, one entry too many, a negative arming
  // LBA, a null list.
  cdrom_register_warm_route(10, list, 0, 32);
  cdrom_register_warm_route(10, list, 65, 32);
  cdrom_register_warm_route(-1, list, 1, 32);
  cdrom_register_warm_route(10, nullptr, 1, 32);
  EXPECT_EQ(member(stats(), "routes"), 0);
  EXPECT_EQ(member(stats(), "configured"), 0);
  // Uses the longest accepted list, 64 entries, and a different arming LBA each time, so only the
  // size of the route table can turn the last one away.
  for (int i = 0; i < 17; ++i) cdrom_register_warm_route(10 + i, list, 64, 32);
  EXPECT_EQ(member(stats(), "routes"), 16) << "a 17th route is ignored";
  EXPECT_EQ(member(stats(), "configured"), 1);

  // The table is full at this point, and a new registration would be ignored without the reset
  // inside boot().
  boot();
  const int32_t one[1] = {5};
  cdrom_register_warm_route(1, one, 1, 0);
  EXPECT_EQ(member(stats(), "rate"), 1) << "a rate below 2 becomes 1";
  boot();
  cdrom_register_warm_route(1, one, 1, 10000);
  EXPECT_EQ(member(stats(), "rate"), 4096);
  cdrom_init(nullptr);
  EXPECT_EQ(member(stats(), "routes"), 0) << "reset removes the routes";
}

TEST(CdromWarmRoutes, MatchingFollowsTheSetlocsOfTheGuest) {
  const int32_t route[3] = {200, 201, 250};
  const struct {
    const char* name;
    std::vector<uint32_t> setlocs;
    // Expected state after the last Setloc. In the first case 100 arms, 200 starts the route (one
    // match, next 1), 201 makes next 2, the repeated 201 changes nothing, and 250 makes next 3
    // while the route stays active. A match counts a route's start, not each entry.
    int armed, active, next, matches, mismatches;
  } cases[] = {
      {"arm, list[0], list[1], list[1] again, list[2]", {100, 200, 201, 201, 250}, 0, 1, 3, 1, 0},
      {"arm, then an LBA that starts no route", {100, 7}, 0, 0, 0, 0, 1},
      {"arm only", {100}, 1, 0, 0, 0, 0},
      {"a completed route ends on the next different Setloc", {100, 200, 201, 250, 9}, 0, 0, 0, 1, 1},
      {"a break in the route", {100, 200, 250}, 0, 0, 0, 1, 1},
      {"arming again restarts matching", {100, 200, 100}, 1, 0, 0, 1, 0},
      {"not armed: nothing", {200, 201}, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    tovrik_cdrom_mount_fixture(CdromFixture::Cooked);
    cdrom_register_warm_route(100, route, 3, 64);
    // setloc() adds the 150-sector lead to form the guest's time, so 200 is sent as 00:04:50, yet
    // the route is matched on plain LBAs.
    for (uint32_t lba : c.setlocs) setloc(lba);
    const std::string s = stats();
    EXPECT_EQ(member(s, "armed"), c.armed) << s;
    EXPECT_EQ(member(s, "active"), c.active) << s;
    EXPECT_EQ(member(s, "next_entry"), c.next) << s;
    EXPECT_EQ(member(s, "matches"), c.matches) << s;
    EXPECT_EQ(member(s, "mismatches"), c.mismatches) << s;
    // Only one route is registered, so its index is 0 while active.
    EXPECT_EQ(member(s, "active_route"), c.active ? 0 : -1) << s;
  }
  // Disabled routes see nothing; disabling forgets the active route.
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Cooked);
  cdrom_register_warm_route(100, route, 3, 64);
  setloc(100);
  setloc(200);
  cdrom_warm_route_set_enabled(0);
  EXPECT_EQ(member(stats(), "active"), 0);
  setloc(100);
  EXPECT_EQ(member(stats(), "armed"), 0);
  // The route is not registered again: it outlasts being disabled, and the next Setloc to 100 arms
  // it.
  cdrom_warm_route_set_enabled(1);
  setloc(100);
  EXPECT_EQ(member(stats(), "armed"), 1);
}

TEST(CdromWarmRoutes, StatisticsTextHasThePartsOrderAndIsWholeOrNothing) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Cooked);
  const int32_t route[2] = {21, 40};
  cdrom_register_warm_route(100, route, 2, 64);
  setloc(100);
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  const std::string s = stats();
  EXPECT_EQ(keys(s),
            "\"configured\",\"enabled\",\"armed\",\"active\",\"routes\",\"active_route\",\"arm_lba\","
            "\"route_entries\",\"next_entry\",\"rate\",\"matches\",\"mismatches\",\"sectors\",\"consumer_waits\","
            "\"consumer_wait_cycles\"");
  EXPECT_EQ(member(s, "arm_lba"), 100);
  EXPECT_EQ(member(s, "route_entries"), 2);
  EXPECT_EQ(member(s, "rate"), 64);
  EXPECT_EQ(member(s, "sectors"), 1);
  EXPECT_GT(member(s, "consumer_waits"), 0) << "ReadN's own response held the drive";

  // The fill pattern makes a write by the failing call below visible.
  char buf[1024];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(cdrom_warm_route_stats_json(buf, int32_t(s.size())), 0) << "one byte short of the terminating zero";
  EXPECT_EQ(buf[0], '#') << "the buffer is untouched";
  EXPECT_EQ(cdrom_warm_route_stats_json(buf, int32_t(s.size() + 1)), 1);
  EXPECT_EQ(std::string(buf), s);
  EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 100), 0);
  EXPECT_EQ(cdrom_warm_route_stats_json(buf, 0), 0);

  boot();
  EXPECT_EQ(member(stats(), "arm_lba"), -1) << "no route: -1, 0, 0";
  EXPECT_EQ(member(stats(), "route_entries"), 0);
}

TEST(CdromSpeed, InstantRateIsClamped) {
  const struct {
    int32_t set, stored;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {64, 64}, {4096, 4096}, {10000, 4096}};
  for (const auto& c : cases) {
    cdrom_set_instant_rate(c.set);
    EXPECT_EQ(cdrom_get_instant_rate(), c.stored) << "set " << c.set;
  }
  // The rate is global state, so the value boot() uses is put back.
  cdrom_set_instant_rate(32);
}

TEST(CdromSpeed, PostLoadBoostCutsLongDelays) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  exchange(0x1E);  // ReadTOC: 30000000 cycles to its second response
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0) << "no boost yet";
  cdrom_accelerate_after_savestate();
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
  const uint64_t t = now();
  EXPECT_EQ(g_cdrom.pending.due, t + 4096);
  // The limit of 20000 cycles is far below ReadTOC's normal delay, so this passes only if the
  // response was really brought forward. Steps of 100 keep the time measured next precise.
  EXPECT_EQ(wait_irq(20000, 100), 2) << "ReadTOC answers 4096 cycles on";
  EXPECT_LE(now(), t + 4096 + 5000 + 100);
  ack();

  // While the boost lasts, each vblank cuts what was scheduled since.
  exchange(0x1E);
  const uint64_t t2 = now();
  cdrom_savestate_boost_vblank();
  EXPECT_EQ(g_cdrom.pending.due, t2 + 4096);
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
  // One vblank was already counted above, so 179 more use up the 180.
  for (int i = 0; i < 179; ++i) cdrom_savestate_boost_vblank();
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
  // Takes the second response still outstanding, so that the next ReadTOC starts with none
  // pending.
  wait_irq();
  ack();
  exchange(0x1E);
  const uint64_t due = g_cdrom.pending.due;
  cdrom_savestate_boost_vblank();
  EXPECT_EQ(g_cdrom.pending.due, due) << "after the boost nothing is cut";
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);

  // A data read's countdown is cut too.
  exchange(0x0E, {0x00});
  setloc(21);
  exchange(0x06);
  cdrom_accelerate_after_savestate();
  EXPECT_EQ(g_cdrom.read_delay, 4096);
  EXPECT_EQ(g_cdrom.s_cd_timing_next_due, now() + 4096);
}

TEST(CdromSpeed, LoadInProgressFollowsReadsAndBursts) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  const uint64_t frame0 = s_frame_count;
  s_frame_count = frame0 + 1000;  // far from any earlier burst
  EXPECT_EQ(cdrom_load_in_progress(), 0);
  // The total is compared as a difference, since earlier tests may have added bursts.
  const uint32_t bursts = cdrom_get_burst_total();
  setloc(21);
  exchange(0x06);
  EXPECT_EQ(cdrom_load_in_progress(), 1) << "reading";
  ASSERT_EQ(wait_irq(), 1);
  ack();
  exchange(0x09);
  EXPECT_EQ(g_cdrom.reading, 0);
  // Moves only the frame counter, not the guest clock, so the drive does nothing in between.
  s_frame_count += 30;
  EXPECT_EQ(cdrom_load_in_progress(), 1) << "30 frames after the burst's last sector";
  s_frame_count += 1;
  EXPECT_EQ(cdrom_load_in_progress(), 0) << "31 frames after";
  EXPECT_EQ(cdrom_get_burst_total(), bursts + 1);

  // A sector 30 frames after the last one extends its burst; 31 frames starts another.
  wait_irq();
  ack();
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  ack();
  // The previous sector lies 31 frames back, so this one opens a second burst.
  EXPECT_EQ(cdrom_get_burst_total(), bursts + 2);
  s_frame_count += 30;
  ASSERT_EQ(wait_irq(), 1);
  ack();
  EXPECT_EQ(cdrom_get_burst_total(), bursts + 2);
  CdromBurst b[2];
  ASSERT_EQ(cdrom_get_bursts(b, 2), 2u);
  EXPECT_EQ(b[0].sectors, 2u) << "newest first";
  EXPECT_EQ(b[0].last_frame - b[0].first_frame, 30u);
  EXPECT_EQ(b[0].rate, 32u);
  EXPECT_EQ(b[0].divisor, 1u);
  EXPECT_EQ(b[1].sectors, 1u);
  EXPECT_EQ(cdrom_get_bursts(b, 0), 0u);
  // The frame counter is shared with other tests and gets its old value back.
  s_frame_count = frame0;
}
