// The freeze watchdog: the verdict table, the distinct-value set and the file name, the dump policy's episodes and
// classes, the functions the guest cycle profile sees of a title locked to the vertical blank, and in child processes the real thread and signal: a hard freeze dump naming the spinning main thread,
// a paused heartbeat, and the fatal dump with an escaped reason.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/psx_devices.h"
#include "debug/child_process.h"
#include "debug/debug_client.h"
#include "debug/debug_traces.h"
#include "debug/freeze_watchdog.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "support/guest_machine.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

namespace {

// 20 samples: frames advance by `frames` in total, re-entry blocks by `reentry`, function, store pc and RAM
// instructions the same in every sample when `same`.
std::vector<FreezeWindowSample> window(uint64_t frames, uint64_t reentry, bool same) {
  std::vector<FreezeWindowSample> w(20);
  for (int i = 0; i < 20; ++i) {
    w[i].frame = 100 + (i == 19 ? frames : frames * i / 19);
    w[i].exc_re = i == 19 ? reentry : 0;
    w[i].dirty_insns = same ? 7 : i;
    w[i].cur_fn = 0x80010000u;
    w[i].store_pc = 0x80010010u;
  }
  return w;
}
int mdec_idle(int) { return 0; }
int mdec_busy(int) { return 1; }

}  // namespace

TEST(FreezeWatchdog, ClassifyTable) {
  struct Case {
    const char* name;
    std::vector<FreezeWindowSample> w;
    int diversity;
    int (*mdec)(int);
    uint32_t want;
  } cases[] = {
      {"frame counter still", window(0, 0, false), -1, mdec_idle, 1},
      {"nine frames", window(9, 0, false), -1, mdec_idle, 3},
      {"ten frames", window(10, 0, false), -1, mdec_idle, 0},
      {"re-entry storm below ten frames", window(5, 5 * 20001, false), -1, mdec_idle, 2},
      {"exactly 20000 per frame", window(50, 50 * 20000, false), -1, mdec_idle, 0},
      {"spin, diversity 8, MDEC idle", window(60, 0, true), 8, mdec_idle, 5},
      {"spin, diversity 9", window(60, 0, true), 9, mdec_idle, 0},
      {"spin, MDEC active", window(60, 0, true), 8, mdec_busy, 0},
      {"spin, not computed", window(60, 0, true), -1, nullptr, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(freeze_wedge_classify(c.w.data(), 20, c.diversity, c.mdec), c.want) << c.name;
  EXPECT_EQ(freeze_wedge_classify(nullptr, 20, -1, nullptr), 0u);
  EXPECT_EQ(freeze_wedge_classify(window(0, 0, false).data(), 1, -1, nullptr), 0u) << "one sample";
  EXPECT_STREQ(freeze_wedge_kind_name(5), "spin_freeze");
  EXPECT_STREQ(freeze_wedge_kind_name(9), "unknown");
}

TEST(FreezeWatchdog, DistinctSetDiversityAndPath) {
  FreezeDistinctSet s{};
  for (uint32_t v = 1; v <= 8; ++v) EXPECT_EQ(freeze_distinct_add(&s, v), 0);
  EXPECT_EQ(freeze_distinct_add(&s, 3), 0) << "a repeat changes nothing";
  EXPECT_EQ(freeze_distinct_add(&s, 9), 1);
  const FreezeDistinctSet full = s;
  EXPECT_EQ(freeze_distinct_add(&s, 10), 1);
  EXPECT_EQ(std::memcmp(&s, &full, sizeof s), 0) << "a saturated set stays as it is";

  static uint32_t fns[12];
  auto reader = [](uint64_t seq, uint32_t* fn, int* skip) {
    if (seq >= 12) return 0;
    *fn = fns[seq];
    *skip = seq == 0;
    return 1;
  };
  for (uint32_t i = 0; i < 12; ++i) fns[i] = 0x100 + (i % 4);
  EXPECT_EQ(freeze_window_fn_diversity(0, 12, 0, reader), 4);
  EXPECT_EQ(freeze_window_fn_diversity(5, 5, 0, reader), -1) << "empty range";
  EXPECT_EQ(freeze_window_fn_diversity(0, 1, 0, reader), -1) << "only a skipped sample";
  for (uint32_t i = 0; i < 12; ++i) fns[i] = 0x100 + i;
  EXPECT_EQ(freeze_window_fn_diversity(0, 12, 0, reader), 9);
  EXPECT_EQ(freeze_window_fn_diversity(0, 12, 8, reader), 4) << "starts at the oldest held";

  char path[128];
  EXPECT_EQ(freeze_dump_format_path(path, sizeof path, "psx-runtime", 1700000000LL, 3), 1);
  EXPECT_STREQ(path, "psx_freeze_dump_psx-runtime_1700000000_3.json");
  EXPECT_EQ(freeze_dump_format_path(path, sizeof path, std::string(120, 'x').c_str(), 1, 0), 0);
  EXPECT_EQ(freeze_dump_format_path(nullptr, 128, "a", 1, 0), 0);
  EXPECT_EQ(freeze_dump_format_path(path, sizeof path, nullptr, 1, 0), 0);
}

namespace {

// Guest code of function `fn` running for `cycles`, serviced at its deadlines as compiled code is.
void run_fn(uint32_t fn, uint64_t cycles) {
  g_psx_last_fn_entry = fn;
  const uint64_t end = psx_cycle_count + cycles;
  while (psx_cycle_count < end) {
    uint64_t step = end - psx_cycle_count;
    if (psx_next_service_cycle > psx_cycle_count && psx_next_service_cycle - psx_cycle_count < step)
      step = psx_next_service_cycle - psx_cycle_count;
    psx_cycle_count += step;
    if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
  }
}

}  // namespace

// A title locked to the vertical blank replays the same cycle timeline every frame: its work, then a wait that idle
// skip ends exactly at the frame's end. Over the watchdog's window (two seconds at 60 frames a second) the profile
// must see the short functions such a frame runs as well as the long ones, so that the frame is told from a spin;
// a frame of 139 sampling periods of 4096 cycles would put every sample of a fixed grid on the same offsets.
TEST(FreezeWatchdog, TheProfileSeesTheShortFunctionsOfAFrameLockedTitle) {
  tovrik_boot_guest_machine();
  ASSERT_GT(guest_cycle_profile_install(), 0);
  guest_cycle_profile_reset_for_test();
  constexpr uint64_t kFrame = 139 * 4096;
  constexpr uint32_t kWait = 0x80010040u;
  const uint64_t first = guest_cycle_profile_total();
  for (int frame = 0; frame < 116; ++frame) {
    const uint64_t start = psx_cycle_count;
    for (uint32_t big = 0; big < 7; ++big) {
      run_fn(0x80011000u + big * 0x100, 15000);
      if (big < 3) run_fn(0x80012000u + big * 0x100, 40);  // entered every frame, left within 40 cycles
    }
    g_psx_last_fn_entry = kWait;
    psx_cycle_count = start + kFrame;
    psx_devices_service_to_now();
  }
  const int seen = freeze_window_fn_diversity(first, guest_cycle_profile_total(), guest_cycle_profile_oldest(),
                                              gcp_sample_fn);
  EXPECT_GE(seen, 9) << "7 long functions, the wait and 3 short ones run every frame";

  // One function alone, frame after frame, stays one.
  const uint64_t spin = guest_cycle_profile_total();
  for (int frame = 0; frame < 116; ++frame) run_fn(kWait, kFrame);
  EXPECT_EQ(freeze_window_fn_diversity(spin, guest_cycle_profile_total(), guest_cycle_profile_oldest(), gcp_sample_fn),
            1);
}

extern "C" uint64_t s_frame_count;

namespace {

// The verdicts of the watchdog's own ticks, in this process, on a title whose frames the case plays: one tick after
// `frames_per_tick` frames, the guest standing where it stands at every vertical blank (its wait function, the wait's
// counter store, no instruction from RAM), as the watchdog thread sees a game whose presents take most of each
// frame. The kinds of the dumps it leaves in the working folder `dir`, oldest first.
struct TitleTicks {
  fs::path dir;
  uint32_t wait_fn = 0x80010040u;
  std::vector<std::string> dump_kinds() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> kinds;
    for (const fs::path& f : files) {
      const nlohmann::json d = nlohmann::json::parse(read_file(f), nullptr, false);
      kinds.push_back(d.is_discarded() ? "unreadable" : d.value("wedge_kind_name", "?"));
    }
    return kinds;
  }
  // `play` runs one frame of guest code; with a tick after every `frames_per_tick` frames when `ticks` is set.
  void frames(int n, const std::function<void(int)>& play, int frames_per_tick, bool ticks) {
    for (int i = 0; i < n; ++i) {
      play(i);
      ++s_frame_count;
      if (!ticks || (i + 1) % frames_per_tick) continue;
      g_debug_current_func_addr = wait_fn;
      g_debug_last_store_pc = wait_fn + 0x20;
      const fs::path back = fs::current_path();
      fs::current_path(dir);
      freeze_heartbeat_tick();
      fs::current_path(back);
    }
  }
};

}  // namespace

// A slow game that still draws: its frames run six functions each and four more once every 40 frames (a TTY line, a
// table refill), so the 19 frames of a two-second window at ten frames a second hold eight functions while 120 of
// its frames hold ten. Sampled in its wait at every tick, it is no spin: no dump. A guest spinning in one function
// while its vertical blanks go on is one, whatever its frame rate: a "spin_freeze" dump.
TEST(FreezeWatchdog, ASlowGameIsNoSpinAndASpinStaysOne) {
  tovrik_boot_guest_machine();
  ASSERT_GT(guest_cycle_profile_install(), 0);
  guest_cycle_profile_reset_for_test();
  TitleTicks t{tovrik_test_dir()};
  constexpr uint64_t kFrame = 564480;  // guest cycles of an NTSC frame
  auto title_frame = [&](int i) {
    const uint64_t start = psx_cycle_count;
    for (uint32_t f = 0; f < 5; ++f) run_fn(0x80011000u + f * 0x100, 20000);
    if (i % 10 == 0) run_fn(0x80013000u + uint32_t(i / 10 % 4) * 0x100, 8000);
    g_psx_last_fn_entry = t.wait_fn;
    psx_cycle_count = start + kFrame;
    psx_devices_service_to_now();
  };
  freeze_heartbeat_set_paused(1);  // the ring starts empty
  freeze_heartbeat_tick();
  freeze_heartbeat_set_paused(0);
  t.frames(200, title_frame, 1, false);  // the game at full speed before it slowed down
  t.frames(60, title_frame, 1, true);
  EXPECT_EQ(t.dump_kinds(), std::vector<std::string>{}) << "a slow game that shows new frames is not frozen";

  const uint32_t spin = 0x80014000u;
  t.wait_fn = spin;
  t.frames(200, [&](int) { run_fn(spin, kFrame); }, 1, true);
  EXPECT_EQ(t.dump_kinds(), std::vector<std::string>{"spin_freeze"});
}

TEST(FreezeWatchdog, DumpPolicyEpisodesAndClasses) {
  FreezeDumpPolicy p{};
  // A hard freeze dumps once; in the same episode nothing changes; after the episode a new one is suppressed.
  ASSERT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1);
  freeze_dump_policy_record_result(&p, 1);
  EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 0);
  EXPECT_EQ(p.suppressed_events, 0u);
  for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, 0, 0);
  EXPECT_EQ(p.episode_active, 1u) << "19 healthy verdicts do not end an episode";
  freeze_dump_policy_observe(&p, 0, 0);
  EXPECT_EQ(p.episode_active, 0u);
  EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 0);
  EXPECT_EQ(p.suppressed_events, 1u);
  EXPECT_EQ(p.automatic_dumps, 1u);

  // After a slow-frames dump the other class is closed, but a hard freeze inside that episode still dumps.
  FreezeDumpPolicy q{};
  ASSERT_EQ(freeze_dump_policy_observe(&q, 3, 0), 1);
  freeze_dump_policy_record_result(&q, 1);
  EXPECT_EQ(freeze_dump_policy_observe(&q, 2, 0), 0);
  EXPECT_EQ(freeze_dump_policy_observe(&q, 1, 0), 1);
  freeze_dump_policy_record_result(&q, 1);
  for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&q, 0, 0);
  EXPECT_EQ(freeze_dump_policy_observe(&q, 5, 0), 0);
  EXPECT_EQ(q.suppressed_events, 1u);
  EXPECT_EQ(freeze_dump_policy_observe(&q, 1, 1), 0) << "nothing once a fatal reason is set";
  EXPECT_EQ(freeze_dump_policy_observe(&q, 4, 0), 0);

  // A failure ends the episode; the third failure closes the class.
  FreezeDumpPolicy r{};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(freeze_dump_policy_observe(&r, 3, 0), 1) << k;
    freeze_dump_policy_record_result(&r, 0);
    EXPECT_EQ(r.episode_active, 0u);
  }
  EXPECT_EQ(r.failed_dumps, 3u);
  EXPECT_EQ(r.other_closed, 1u);
  EXPECT_EQ(freeze_dump_policy_observe(&r, 3, 0), 0);
}

namespace {
// The freeze dumps a child left in `dir`.
std::vector<fs::path> dumps(const fs::path& dir) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) v.push_back(e.path());
  return v;
}
nlohmann::json read_json(const fs::path& p) { return nlohmann::json::parse(read_file(p), nullptr, false); }
}  // namespace

TEST(FreezeWatchdog, HardFreezeDumpNamesTheSpinningMainThread) {
  const fs::path dir = tovrik_test_dir();
  LiveChild c(dir, {"freeze_spin"});
  ASSERT_TRUE(c.wait_for("spinning"));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (dumps(dir).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the file is written and closed
  const auto files = dumps(dir);
  ASSERT_EQ(files.size(), 1u);
  const nlohmann::json d = read_json(files[0]);
  ASSERT_FALSE(d.is_discarded()) << read_file(files[0]).substr(0, 2000);
  EXPECT_EQ(d["wedge_kind_name"], "hard_freeze");
  EXPECT_EQ(d["main_stack_samples"], nlohmann::json::array());
  bool named = false;
  for (const auto& f : d["main_stack"]) named |= f.value("symbol", "") == "spin_here";
  EXPECT_TRUE(named) << d["main_stack"].dump().substr(0, 2000);
  EXPECT_EQ(d["heartbeat_ring"].size(), 20u);
  const nlohmann::json hb = read_json(dir / "psx_freeze_heartbeat.json");
  ASSERT_FALSE(hb.is_discarded());
  EXPECT_TRUE(hb["fatal"].is_null());
  EXPECT_EQ(hb["automatic_freeze_dumps"], 1);
  // The heartbeat is replaced about every 100 ms.
  const auto t0 = fs::last_write_time(dir / "psx_freeze_heartbeat.json");
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_NE(fs::last_write_time(dir / "psx_freeze_heartbeat.json"), t0);
  plat_process_kill(c.p);
  c.wait(5000);
}

TEST(FreezeWatchdog, PausedHostHeartbeatsWithoutVerdict) {
  const fs::path dir = tovrik_test_dir();
  LiveChild c(dir, {"freeze_paused"});
  ASSERT_TRUE(c.wait_for("spinning"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  EXPECT_TRUE(dumps(dir).empty());
  const nlohmann::json hb = read_json(dir / "psx_freeze_heartbeat.json");
  ASSERT_FALSE(hb.is_discarded());
  EXPECT_LE(hb["ring"].size(), 1u) << "a pause empties the ring every tick";
  plat_process_kill(c.p);
  c.wait(5000);
}

TEST(FreezeWatchdog, FatalDumpOnceWithEscapedReason) {
  const fs::path dir = tovrik_test_dir();
  const int port = debug_free_port();
  LiveChild c(dir, {"freeze_fatal", std::to_string(port)});
  ASSERT_TRUE(c.wait_for("FATAL: "));
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));  // past a window of watchdog ticks
  const auto files = dumps(dir);
  ASSERT_EQ(files.size(), 1u) << "no automatic dump follows the fatal one";
  const nlohmann::json d = read_json(files[0]);
  ASSERT_FALSE(d.is_discarded()) << read_file(files[0]).substr(0, 2000);
  EXPECT_EQ(d["wedge_kind"], 4);
  EXPECT_EQ(d["wedge_kind_name"], "fatal");
  EXPECT_EQ(d["main_stack"], nlohmann::json::array());
  EXPECT_EQ(d["main_stack_samples"], nlohmann::json::array());
  const nlohmann::json hb = read_json(dir / "psx_freeze_heartbeat.json");
  ASSERT_FALSE(hb.is_discarded());
  EXPECT_EQ(hb["fatal"], "bad \"q\" back\\slash line");
  plat_process_kill(c.p);
  c.wait(5000);
}
