// The settings scenario of the views test host: the PlayStation game record as the host front end fills it for
// the settings page (display offers, a selectable BIOS checked by the runtime's own verifier, the runtime's mod
// provider over `mods_root`), with the page's other offers added by keys. Included once, by the host. Main thread.
//
// Keys: offers (psx, none or all, as for the display scenario), profile (the platform label, e.g. "SUPER
// NINTENDO"), panels (a comma-separated settings list replacing the profile's), identity=1 with identity_note,
// languages (comma-separated), devices (comma-separated audio devices), spu_hq=1, pgo=1, rom_size (the disc's size
// text; with disc=1), job_running=1, bios_label, bios_usable=1, bios_rejected=1, bios_status, no_bios=1 (no BIOS
// row), volume, player_name, players (the record's player count; above 2 offers the multitap, so the input panel
// shows), measure_file. On the second frame the host reports the launcher font's width of the video panel's widest label.
#pragma once
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher_lists.h"
#include "launcher_model.h"
#include "disc/launch/bios_choice.h"
#include "recomp_launcher.h"

namespace settings_scenario {

struct Lists {
  std::vector<std::string> languages, devices, panels;
  std::vector<const char*> language_ptrs, device_ptrs, panel_ptrs;
  std::string identity_note, bios_label, profile;
  LauncherConsoleProfile custom{};
};

inline Lists& lists() {
  static Lists l;
  return l;
}

inline std::vector<const char*> pointers(const std::vector<std::string>& v, bool terminate) {
  std::vector<const char*> out;
  for (const std::string& s : v) out.push_back(s.c_str());
  if (terminate) out.push_back(nullptr);
  return out;
}

inline int job_none(const char*, char*, size_t, char*, size_t, RecompLauncherCProgressFn, void*) { return 0; }

// Adds the settings page's offers to the record; `split` cuts a key's list, `arg` reads a key.
template <class Arg, class Split>
void fill(RecompLauncherCGameInfo& info, RecompLauncherCSettings& settings, Arg arg, Split split) {
  Lists& l = lists();
  l.profile = arg("profile", "");
  if (!l.profile.empty()) info.platform_label = l.profile.c_str();
  if (arg("no_bios", "").empty()) {
    info.bios_selectable = 1;
    info.bios_verify = ae_bios_verify;
  }
  l.bios_label = arg("bios_label", "");
  if (!l.bios_label.empty()) info.bios_kind = l.bios_label.c_str();
  if (arg("identity", "") == "1") {
    info.identity_offered = 1;
    l.identity_note = arg("identity_note", "");
    info.identity_text = l.identity_note.empty() ? nullptr : l.identity_note.c_str();
  }
  l.languages = split(arg("languages", ""), ',');
  l.language_ptrs = pointers(l.languages, false);
  info.language_labels = l.language_ptrs.data();
  info.language_count = int32_t(l.languages.size());
  l.devices = split(arg("devices", ""), ',');
  l.device_ptrs = pointers(l.devices, false);
  info.audio_device_labels = l.device_ptrs.data();
  info.audio_device_count = int32_t(l.devices.size());
  if (arg("spu_hq", "") == "1") info.spu_hq_offered = 1;
  if (!arg("players", "").empty()) info.player_count = std::atoi(arg("players", "").c_str());
  if (arg("pgo", "") == "1") {
    // The optimisation is offered with the rest of the code generation, which the first-run setup implies.
    info.setup_wizard = 1;
    info.pgo_optimize = job_none;
  }
  settings.volume = std::atoi(arg("volume", "50").c_str());
  std::snprintf(settings.player_name, sizeof settings.player_name, "%s", arg("player_name", "").c_str());
}

// The launcher font's width of the video panel's widest label, once the fonts are built.
// With `measure_file`, the same number is written there for a test that reads it while the host runs.
template <class Arg>
void report_widest_label(Arg arg) {
  const double w = double(ImGui::CalcTextSize(launcher_i18n_text("Affine background smoothing")).x);
  std::fprintf(stderr, "[host] affine_w=%.4f\n", w);
  const std::string path = arg("measure_file", "");
  if (path.empty()) return;
  const std::string part = path + ".part";
  if (FILE* f = std::fopen(part.c_str(), "w")) {
    std::fprintf(f, "%.4f\n", w);
    std::fclose(f);
    std::rename(part.c_str(), path.c_str());
  }
}

// On the first frame: the profile's settings list replaced, the model's BIOS and job state set.
template <class Arg, class Split>
void first_frame(LauncherModel* m, Arg arg, Split split) {
  Lists& l = lists();
  const std::string panels = arg("panels", "");
  if (!panels.empty() && m->profile) {
    l.custom = *m->profile;
    l.panels = split(panels, ',');
    l.panel_ptrs = pointers(l.panels, true);
    l.custom.settings_panels = l.panel_ptrs.data();
    m->profile = &l.custom;
  }
  const std::string size = arg("rom_size", "");
  if (!size.empty()) std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", size.c_str());
  if (arg("job_running", "") == "1") m->job_running = 1;
  if (!arg("bios_usable", "").empty()) m->bios_usable = uint8_t(std::atoi(arg("bios_usable", "").c_str()));
  if (arg("bios_rejected", "") == "1") m->bios_rejected = 1;
  const std::string status = arg("bios_status", "");
  if (!status.empty()) std::snprintf(m->bios_status, sizeof m->bios_status, "%s", status.c_str());
}

}  // namespace settings_scenario
