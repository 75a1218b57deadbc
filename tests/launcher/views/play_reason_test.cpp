// Why a disabled PLAY is disabled: one table of models, each with the reason the footer's hover text names first.
// The earlier reasons win, so each row also holds what the later ones would have said.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher_model.h"
#include "launcher_shell.h"

namespace {

// A disc chosen and verified, a usable BIOS, nothing running: PLAY would be enabled.
LauncherModel ready() {
  LauncherModel m{};
  m.profile = &kSystemProfilePsx;
  m.media_noun = "Disc";
  m.rom_loaded = 1;
  std::strcpy(m.rom_path, "/games/disc.cue");
  std::strcpy(m.rom_size_text, "1.2 MB");
  m.disc_verdict = 1;
  m.bios_selectable = 1;
  m.bios_usable = 1;
  return m;
}

TEST(PlayReason, TheFirstReasonThatAppliesIsShown) {
  struct Case {
    const char* name;
    void (*make)(LauncherModel&);
    int reason;
    const char* text;
  } cases[] = {
      {"named BIOS missing, with no disc too",
       [](LauncherModel& m) { m.bios_label = "SCPH-1001", m.bios_usable = 0, m.rom_loaded = 0; }, 1,
       "Select the SCPH-1001 first"},
      {"no usable BIOS and no BIOS name, with no disc too",
       [](LauncherModel& m) { m.bios_usable = 0, m.rom_loaded = 0; }, 2,
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
      {"no disc", [](LauncherModel& m) { m.rom_loaded = 0; }, 3, "Select a valid Disc first"},
      {"unreadable disc", [](LauncherModel& m) { std::strcpy(m.rom_size_text, "--"); }, 3,
       "Select a valid Disc first"},
      {"no noun reads ROM", [](LauncherModel& m) { m.rom_loaded = 0, m.media_noun = ""; }, 3,
       "Select a valid ROM first"},
      {"refused disc", [](LauncherModel& m) { m.disc_verdict = 3; }, 4, "Select a verified Disc first"},
      {"unjudged disc", [](LauncherModel& m) { m.disc_verdict = 0; }, 4, "Select a verified Disc first"},
      {"a job runs", [](LauncherModel& m) { m.job_running = 1, std::strcpy(m.rom_note, "note"); }, 5,
       "Wait for the current setup job to finish"},
      {"the disc's note under its headline",
       [](LauncherModel& m) { m.rom_status = 2, std::strcpy(m.rom_note, "Track 2 is short."); }, 6,
       "Disc not verified"},
      {"nothing else", [](LauncherModel&) {}, 7, "Select a valid Disc first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherModel m = ready();
    c.make(m);
    char text[256];
    EXPECT_EQ(footer_play_reason(&m, text, sizeof text), c.reason);
    EXPECT_EQ(std::string(text), c.text);
  }
}

}  // namespace
