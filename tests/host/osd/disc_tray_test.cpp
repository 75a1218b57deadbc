// The disc tray on the real CD-ROM controller with rosters of one and two images mastered by tools/mkdisc: each
// result and what it touches (the drive, the host hook, the rewind history), the event log's layout and ring, the
// automatic requests; and the fallback disc menu on the real runtime menu model: when it exists, its subtitle,
// insert, resume, a missing image, netplay and its picture. Rewind captures real snapshots of the tests' machine.
// Netplay answers from this program's own flag (state/netplay_answers.h allows a program that). Test thread only.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom_spu/cdrom_test_util.h"
#include "core/psx_sched.h"
#include "host/disc_tray.h"
#include "platform/plat_process.h"
#include "recomp_runtime_ui.h"
#include "state/rewind.h"
#include "state/state_machine.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

namespace {
int s_netplay = 0;
}  // namespace

extern "C" int psx_netplay_active(void) { return s_netplay; }

namespace {

constexpr uint32_t kPc = 0x80012340u;

// A disc image mastered by tools/mkdisc from a folder with SYSTEM.CNF and one file (again only when its image is
// gone); returns its cue sheet.
fs::path master(const fs::path& dir, const std::string& name) {
  if (fs::exists(dir / (name + ".bin")) && fs::exists(dir / (name + ".cue"))) return dir / (name + ".cue");
  const fs::path stage = dir / ("stage_" + name);
  fs::create_directories(stage);
  std::ofstream(stage / "SYSTEM.CNF") << "BOOT = cdrom:\\MAIN.EXE;1\r\n";
  std::ofstream(stage / "MAIN.EXE") << "disc " << name;
  const PlatRunResult r = plat_run({PYTHON3, MKDISC, stage.string(), "--out", (dir / name).string(), "--volume", name},
                                   {}, nullptr, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0) << "mkdisc " << name;
  return dir / (name + ".cue");
}

struct Hooked {
  int calls = 0, disc = 0;
  std::string path;
};
Hooked s_hooked;
void hook(void* ctx, int32_t disc, const char* path) {
  auto* h = static_cast<Hooked*>(ctx);
  ++h->calls;
  h->disc = disc;
  h->path = path ? path : "";
}

const DiscTrayEvent& last_event() {
  void* ring = nullptr;
  const uint64_t total = psx_disc_tray_log(&ring);
  return static_cast<const DiscTrayEvent*>(ring)[(total - 1) % 32];
}

class DiscTray : public ::testing::Test {
 protected:
  fs::path dir;
  std::vector<std::string> discs;
  void SetUp() override {
    dir = tovrik_test_dir();
    st::boot_machine();
    st::g_ctx.pc = kPc;
    psx_hle_scheduler_set_default(1);
    s_netplay = 0;
    s_hooked = Hooked{};
    psx_disc_tray_set_host_hook(hook, &s_hooked);
    psx_disc_tray_reset_session();
    setenv("PSX_REWIND", "1", 1);
    setenv("PSX_REWIND_INTERVAL", "1", 1);
    psx_rewind_reset_for_test();
    testing::internal::CaptureStderr();
    psx_rewind_configure(st::kBios, st::kEntry);
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    psx_runtime_menu_set_fallback_enabled(0);
    cdrom_disc_roster_set(nullptr, 0, 0);
    psx_runtime_menu_init();
    psx_rewind_reset_for_test();
    unsetenv("PSX_REWIND");
    unsetenv("PSX_REWIND_INTERVAL");
  }
  // `n` mastered images in the roster with disc `mounted` in the drive (a roster of one is no multi-disc roster).
  void insert(int n, int mounted = 1) {
    discs.clear();
    for (int i = 1; i <= n; ++i) discs.push_back(master(dir, i == 1 ? "ONE" : "TWO").string());
    cdrom_init(discs[size_t(mounted - 1)].c_str());
    if (n >= 2) {
      std::vector<const char*> p;
      for (const std::string& s : discs) p.push_back(s.c_str());
      cdrom_disc_roster_set(p.data(), uint32_t(p.size()), mounted);
    }
  }
  // Three snapshots in the rewind history.
  void capture() {
    for (uint32_t i = 0; i < 3; ++i) {
      psx_rewind_note_frame();
      psx_rewind_poll(&st::g_ctx, kPc);
    }
    ASSERT_EQ(psx_rewind_snap_count(), 3);
  }
};

}  // namespace

TEST_F(DiscTray, OneDiscRosterRefusesChangesAndReinserts) {
  insert(1);
  EXPECT_EQ(psx_disc_tray_disc_count(), 0);
  EXPECT_EQ(psx_disc_tray_mounted_disc(), 0);
  EXPECT_EQ(psx_disc_tray_disc_path(1), nullptr);
  EXPECT_EQ(psx_runtime_menu_init(), nullptr) << "no menu for one disc";
  EXPECT_EQ(psx_runtime_menu_open(), 0);
  EXPECT_EQ(psx_disc_tray_cycle(1, PSX_DISC_TRAY_DEBUG_SELECT), PSX_DISC_TRAY_NO_ROSTER);
  EXPECT_STREQ(psx_disc_tray_result_name(last_event().result), "no_roster");

  // A reinsert: the drive sees the shell open, then closed on the same image.
  ASSERT_EQ(cdrom_has_disc(), 1);
  EXPECT_EQ(psx_disc_tray_cycle(0, PSX_DISC_TRAY_HOTKEY_REINSERT), PSX_DISC_TRAY_OK);
  EXPECT_EQ(cdrom_has_disc(), 0) << "the shell is open";
  EXPECT_EQ(cdt::wait_irq(20000), 5);
  cdt::response();
  cdt::ack();
  EXPECT_EQ(cdt::exchange(0x01)[0] & 0x10, 0x10) << "GetStat shows the shell open";
  cdt::run(67737600);
  EXPECT_EQ(cdrom_has_disc(), 1) << "closed again";
  cdt::exchange(0x01);
  EXPECT_EQ(cdt::exchange(0x01)[0] & 0x10, 0) << "and the shell bit is gone once it was read";
  EXPECT_STREQ(psx_disc_tray_origin_name(last_event().origin), "hotkey_reinsert");
}

TEST_F(DiscTray, TwoDiscChangesAndTheirEffects) {
  const struct {
    const char* name;
    int mounted, disc, netplay;
    bool delete_two;
    int result, before, after;
    bool hook, dropped;
  } cases[] = {
      {"disc 1 to 2", 1, 2, 0, false, PSX_DISC_TRAY_OK, 1, 2, true, true},
      {"disc 2 to itself", 2, 2, 0, false, PSX_DISC_TRAY_OK, 2, 2, false, false},
      {"disc 3", 1, 3, 0, false, PSX_DISC_TRAY_OUT_OF_RANGE, 1, 1, false, false},
      {"disc -1", 1, -1, 0, false, PSX_DISC_TRAY_OUT_OF_RANGE, 1, 1, false, false},
      {"netplay", 2, 1, 1, false, PSX_DISC_TRAY_NETPLAY, 2, 2, false, false},
      {"image 2 deleted", 1, 2, 0, true, PSX_DISC_TRAY_OPEN_FAILED, 1, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st::boot_machine();
    insert(2, c.mounted);
    psx_rewind_discard_history();
    capture();
    s_hooked = Hooked{};
    if (c.delete_two) fs::remove(fs::path(discs[1]).replace_extension(".bin"));
    s_netplay = c.netplay;
    void* ring = nullptr;
    const uint64_t before_total = psx_disc_tray_log(&ring);
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_disc_tray_cycle(c.disc, PSX_DISC_TRAY_MENU), c.result);
    const std::string printed = testing::internal::GetCapturedStdout();
    s_netplay = 0;
    ASSERT_EQ(psx_disc_tray_log(nullptr), before_total + 1) << "every attempt is logged";
    const DiscTrayEvent& e = last_event();
    EXPECT_EQ(e.sequence, before_total);
    EXPECT_EQ(e.origin, PSX_DISC_TRAY_MENU);
    EXPECT_EQ(e.requested, c.disc);
    EXPECT_EQ(e.before, c.before);
    EXPECT_EQ(e.after, c.after);
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.cycles, psx_cycle_count);
    EXPECT_EQ(e.dropped, c.dropped ? 3 : 0);
    EXPECT_EQ(psx_rewind_snap_count(), c.dropped ? 0 : 3);
    EXPECT_EQ(s_hooked.calls, c.hook ? 1 : 0);
    if (c.hook) {
      EXPECT_EQ(s_hooked.disc, 2);
      EXPECT_EQ(s_hooked.path, discs[1]);
    }
    EXPECT_NE(printed.find(std::string("tovrik: disc tray: menu disc ") + std::to_string(c.disc) + " -> " +
                           psx_disc_tray_result_name(c.result)),
              std::string::npos)
        << printed;
    if (c.netplay) {
      EXPECT_EQ(cdrom_has_disc(), 1) << "no reinsert under netplay";
    }
  }
}

TEST_F(DiscTray, EventLogLayoutRingAndNames) {
  EXPECT_EQ(sizeof(DiscTrayEvent), 40u);
  EXPECT_EQ(offsetof(DiscTrayEvent, sequence), 0u);
  EXPECT_EQ(offsetof(DiscTrayEvent, cycles), 8u);
  EXPECT_EQ(offsetof(DiscTrayEvent, origin), 16u);
  EXPECT_EQ(offsetof(DiscTrayEvent, requested), 20u);
  EXPECT_EQ(offsetof(DiscTrayEvent, before), 24u);
  EXPECT_EQ(offsetof(DiscTrayEvent, after), 28u);
  EXPECT_EQ(offsetof(DiscTrayEvent, result), 32u);
  EXPECT_EQ(offsetof(DiscTrayEvent, dropped), 36u);

  insert(1);
  const uint64_t start = psx_disc_tray_log(nullptr);
  const uint64_t to_slot0 = (32 - start % 32) % 32;  // events until the next write lands in slot 0
  testing::internal::CaptureStdout();
  for (uint64_t i = 0; i < to_slot0 + 33; ++i) psx_disc_tray_cycle(7, int(i % 8));
  testing::internal::GetCapturedStdout();
  void* ring = nullptr;
  const uint64_t total = psx_disc_tray_log(&ring);
  EXPECT_EQ(total, start + to_slot0 + 33);
  const DiscTrayEvent* events = static_cast<const DiscTrayEvent*>(ring);
  EXPECT_EQ(events[0].sequence, start + to_slot0 + 32) << "the 33rd event from slot 0 lands in slot 0 again";
  EXPECT_EQ(events[1].sequence, start + to_slot0 + 1);

  for (const auto& [code, name] : std::vector<std::pair<int, const char*>>{
           {0, "unknown"}, {1, "menu"}, {2, "hotkey_reinsert"}, {3, "debug_select"}, {4, "debug_reinsert"},
           {5, "debug_menu"}, {6, "auto"}, {7, "unknown"}})
    EXPECT_STREQ(psx_disc_tray_origin_name(code), name) << code;
  for (const auto& [code, name] : std::vector<std::pair<int, const char*>>{
           {-1, "unknown"}, {0, "ok"}, {1, "no_roster"}, {2, "out_of_range"}, {3, "netplay"}, {4, "open_failed"},
           {5, "unknown"}})
    EXPECT_STREQ(psx_disc_tray_result_name(code), name) << code;
}

TEST_F(DiscTray, AutomaticRequestsTryEachDiscOncePerEpisode) {
  insert(2, 1);
  fs::remove(fs::path(discs[1]).replace_extension(".bin"));  // every change to disc 2 fails
  testing::internal::CaptureStdout();
  EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), PSX_DISC_TRAY_OPEN_FAILED) << "disc 2 is tried";
  EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1) << "once per episode, also when it failed";
  EXPECT_EQ(last_event().origin, PSX_DISC_TRAY_AUTO);
  ASSERT_EQ(cdrom_disc_select(1), 1);  // disc 1 back in the drive
  EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), -1) << "the disc already selected";
  EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), PSX_DISC_TRAY_OPEN_FAILED) << "a new episode tries disc 2 again";
  EXPECT_EQ(psx_disc_tray_auto_poll(0, 1), -1);
  EXPECT_EQ(psx_disc_tray_auto_poll(2, 0), -1) << "no request this frame";
  psx_disc_tray_reset_session();
  EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), PSX_DISC_TRAY_OPEN_FAILED) << "a new game forgets the episode";
  testing::internal::GetCapturedStdout();
}

TEST_F(DiscTray, FallbackDiscMenu) {
  insert(2, 1);
  RecompRuntimeUi* ui = psx_runtime_menu_init();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui, psx_runtime_menu_model());
  EXPECT_EQ(ui->desc.items[0].max, 2) << "the range ends at the disc count";
  ASSERT_EQ(psx_runtime_menu_open(), 1);
  EXPECT_STREQ(ui->desc.subtitle, "Mounted: Disc 1");
  EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);

  // The picture is the model's own rendering over the host's fill.
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  ASSERT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 1);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  std::vector<uint32_t> own(640 * 480, 0xFF10151Cu);
  recomp_runtime_ui_render_argb8888(ui, own.data(), 640, 480, 2560);
  EXPECT_EQ(std::vector<uint32_t>(px, px + 640 * 480), own);
  const uint32_t* menu_px = nullptr;
  EXPECT_EQ(psx_host_menu_overlay_image(&menu_px, &w, &h), 1);
  EXPECT_EQ(menu_px, px) << "the host's menu picture is the runtime menu's while it is open";

  // Under netplay the media items are disabled and no disc can be chosen.
  s_netplay = 1;
  EXPECT_EQ(recomp_runtime_ui_item_enabled(ui, &ui->desc.items[1]), 0);
  EXPECT_EQ(recomp_runtime_ui_item_enabled(ui, &ui->desc.items[2]), 1) << "Resume stays";
  EXPECT_EQ(psx_runtime_menu_select_disc(2), 0);
  s_netplay = 0;

  // Disc 2 selected and inserted through the menu's own rows: closed, logged with origin "menu".
  testing::internal::CaptureStdout();
  for (int code : {RECOMP_RUNTIME_UI_INPUT_ACCEPT, RECOMP_RUNTIME_UI_INPUT_RIGHT, RECOMP_RUNTIME_UI_INPUT_DOWN})
    psx_runtime_menu_input(code, 0);
  EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
  psx_runtime_menu_input(RECOMP_RUNTIME_UI_INPUT_ACCEPT, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_runtime_menu_is_open(), 0);
  EXPECT_EQ(cdrom_disc_selected(), 2);
  EXPECT_EQ(last_event().origin, PSX_DISC_TRAY_MENU);
  EXPECT_EQ(last_event().result, PSX_DISC_TRAY_OK);
  EXPECT_EQ(s_hooked.disc, 2);
  EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 0) << "no picture while closed";
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(psx_runtime_menu_insert(), 0) << "nothing to insert while closed";

  // Resume closes.
  ASSERT_EQ(psx_runtime_menu_open(), 1);
  EXPECT_STREQ(ui->desc.subtitle, "Mounted: Disc 2");
  psx_runtime_menu_input(RECOMP_RUNTIME_UI_INPUT_DOWN, 0);
  psx_runtime_menu_input(RECOMP_RUNTIME_UI_INPUT_ACCEPT, 0);
  psx_runtime_menu_input(RECOMP_RUNTIME_UI_INPUT_ACCEPT, 0);
  EXPECT_EQ(psx_runtime_menu_is_open(), 0);
  psx_runtime_menu_input(9, 0);  // not a menu code: ignored

  // Disc 1 back by the insert call itself: 1, and the menu closed.
  ASSERT_EQ(psx_runtime_menu_open(), 1);
  ASSERT_EQ(psx_runtime_menu_select_disc(1), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(psx_runtime_menu_insert(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_runtime_menu_is_open(), 0);
  EXPECT_EQ(cdrom_disc_selected(), 1);

  // An image that cannot be opened: the menu stays open and says why.
  ASSERT_EQ(psx_runtime_menu_open(), 1);
  ASSERT_EQ(psx_runtime_menu_select_disc(2), 1);
  fs::remove(fs::path(discs[1]).replace_extension(".bin"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(psx_runtime_menu_insert(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_runtime_menu_is_open(), 1);
  EXPECT_STREQ(psx_runtime_menu_status(), "Could not open that disc. Check its image files and try again.");
  EXPECT_EQ(std::string(ui->status), std::string(psx_runtime_menu_status()).substr(0, 47))
      << "the model's status line keeps what fits";
  EXPECT_STREQ(ui->desc.subtitle, "No disc inserted");

  // A richer menu attached: the fallback closes and stays shut.
  psx_runtime_menu_set_fallback_enabled(0);
  EXPECT_EQ(psx_runtime_menu_is_open(), 0);
  EXPECT_EQ(psx_runtime_menu_open(), 0);
  psx_runtime_menu_set_fallback_enabled(1);
  EXPECT_EQ(psx_runtime_menu_open(), 1);
  s_netplay = 1;
  psx_runtime_menu_close();
  EXPECT_EQ(psx_runtime_menu_open(), 0) << "not during netplay";
}
