// The first-run setup wizard: the modal "First-run setup" in front of the dashboard, its toolchain step (the
// portable build tools) and media step (BIOS, disc images, generate), or the job's progress while a launcher-core
// job runs. It keeps no state: each frame the step and every button follow the model, and every choice goes
// through the launcher core's operations. Main thread, inside the frame loop.
//
// Sections: family and links; shared rows; toolchain step; media step; the frame.
#include "setup_wizard.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "builtin_picker.h"
#include "game_panel.h"
#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_jobs.h"
#include "launcher_widgets.h"
#include "pick_request.h"

// ---- Family and links ---------------------------------------------------------------------------------------------

// No address is published for these pages yet: the labels show as plain text until one is set here.
const SetupLinks kSetupLinks = {"ondrel-toolchains", "", "", ""};

// Uppercases the label and looks for known words anywhere in it, so "Sony PlayStation" and "psx"
// both give playstation. The tests run in order and the first hit wins. A null, empty or unknown
// label gives generic, which selects the neutral texts of the media step.
SetupFamily setup_family(const char* label) {
  std::string up;
  // The cast matters: std::toupper is undefined for negative values, which a plain char holding a
  // UTF-8 byte can be.
  for (const char* c = label ? label : ""; *c; ++c) up += char(std::toupper(static_cast<unsigned char>(*c)));
  auto has = [&](const char* w) { return up.find(w) != std::string::npos; };
  if (has("PLAYSTATION") || has("PSX") || has("PS1")) return SetupFamily::playstation;
  if (has("GAME BOY ADVANCE") || has("GBA")) return SetupFamily::gba;
  if (has("SUPER NINTENDO") || has("SNES")) return SetupFamily::snes;
  return SetupFamily::generic;
}

namespace {

// Both the popup's id and its visible title. IsPopupOpen, OpenPopup and BeginPopupModal have to
// receive this same string, or the wizard is opened under one id and drawn under another.
const char kWizard[] = "First-run setup";
// request_disc_slot_picker passes the number of these patterns as a literal 6, so a pattern added
// or removed here needs that number changed as well.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
const char kDiscPatternLabel[] = "Disc image (.cue .bin .img .iso .car .chd)";

// A null or empty address falls back to plain text, so a row keeps its wording when there is
// nothing to open.
void link_or_text(const char* label, const char* url) {
  if (url && url[0])
    setup_url_link(label, url);
  else
    ImGui::TextUnformatted(label);
}

// The fallbacks here and in noun_of let messages be built without null checks: with neither field
// set, the first-time text reads "this game needs a playable ROM before you can launch".
const char* game_title(const LauncherModel* m) { return (m->title && m->title[0]) ? m->title : "this game"; }
const char* noun_of(const LauncherModel* m) { return (m->media_noun && m->media_noun[0]) ? m->media_noun : "ROM"; }
bool disc_platform(const LauncherModel* m) { return m->profile && m->profile->disc_media; }

// A wrap position of 0 wraps at the window's right edge. The text goes through "%s", so a percent
// sign in a status or path is printed and not read as a format.
void wrapped(const ImVec4& col, const char* text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(col, "%s", text);
  ImGui::PopTextWrapPos();
}

// A tooltip that shows while the previous item is disabled too.
void hover_text(const char* text) {
  // Refers to the last submitted item, so the call must directly follow the widget it explains.
  // EndDisabled may stand in between because it submits no item. A null text shows nothing, which
  // callers use for "no reason to give".
  if (text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Shows whatever the two buffers hold, whether or not a job is running; a message therefore stays
// until something clears or overwrites it. Status is green and detail amber.
void status_lines(LauncherModel* m, const LauncherTheme& th) {
  if (m->job_status[0]) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    wrapped(th_color(th.green), m->job_status);
  }
  if (m->job_detail[0]) {
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    wrapped(th_color(th.amber), m->job_detail);
  }
}

void quit_button(LauncherModel* m) {
  // Only records the request in the model. The wizard neither closes nor stops anything here, and
  // the rest of the frame is still drawn.
  if (ImGui::Button(tr("Quit"), ImVec2(100.0f, 34.0f))) m->launch_action = 2;
}

// ---- Toolchain step ---------------------------------------------------------------------------------------------

// True when a job started: the caller shows the progress modal in place of the wizard this very frame.
bool draw_toolchain_step(LauncherModel* m, const LauncherTheme& th) {
  // An update is offered only on top of a usable toolchain. If none is ready, the step shows the
  // install texts even when toolchain_update is set, and skipping the update also drops this flag.
  // The one flag drives the title, text, colours and buttons below.
  const bool update = m->toolchain_ready && m->toolchain_update && !m->toolchain_update_skipped;
  char buf[512];
  ImGui::TextColored(th_color(th.accent_alt), "%s", tr(update ? "Toolchain update" : "Build tools"));
  // Either text is the format string here, so a translation must keep exactly one %s for the game
  // title. Longer results are cut to the buffer.
  std::snprintf(buf, sizeof buf,
                tr(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                            "install for this session, or install from an offline zip."
                          : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                            "(cmake-clang-v1), or provide a matching zip for offline setup."),
                game_title(m));
  wrapped(th_color(th.text_dim), buf);
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  ImGui::TextUnformatted(tr("1. Portable toolchain"));
  wrapped(th_color(th.text_dim),
          tr("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
             "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
             "asset from the repo below)."));
  // Shown as soon as one of the versions is known. The unknown one appears as a dash, so a first
  // install can read "Installed: —" beside the latest version.
  if (update || m->toolchain_installed_version[0] || m->toolchain_latest_version[0]) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    const char* dash = "\xE2\x80\x94";
    std::snprintf(buf, sizeof buf, "Installed: %s   Latest: %s",
                  m->toolchain_installed_version[0] ? m->toolchain_installed_version : dash,
                  m->toolchain_latest_version[0] ? m->toolchain_latest_version : dash);
    ImGui::TextColored(th_color(update ? th.amber : th.green), "%s", buf);
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Source / manual download:"));
  ImGui::SameLine();
  link_or_text(kSetupLinks.toolchain_repo_name, kSetupLinks.toolchain_repo);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // ImGui edits a bool while the model stores an int, so the value is copied out and written back
  // only on a click.
  bool download = m->toolchain_auto_download != 0;
  if (ImGui::Checkbox(update ? "Download toolchain update##tc_auto" : "Download latest portable toolchain##tc_auto",
                      &download)) {
    m->toolchain_auto_download = download ? 1 : 0;
    // Ticking the box clears the amber detail line; unticking leaves it in place.
    if (download) m->job_detail[0] = '\0';
  }
  // Reads the model after the checkbox has written it, so the zip rows appear or vanish in the
  // same frame as the click.
  if (!m->toolchain_auto_download) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::TextUnformatted(tr("Toolchain zip"));
    wrapped(th_color(th.text_dim),
            tr("Select a cmake-clang-v1-*.zip downloaded from the toolchain repository's releases."));
    link_or_text(tr("Open ondrel-toolchains releases"), kSetupLinks.toolchain_releases);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    const bool have = m->toolchain_zip_path[0] != '\0';
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th_color(have ? th.green : th.amber), "%s", tr(have ? "OK" : "Needed"));
    ImGui::SameLine();
    char shown[512];
    elide_left(have ? m->toolchain_zip_path : tr("(none selected)"), 320.0f, shown, sizeof shown);
    ImGui::TextColored(th_color(have ? th.text : th.text_dim), "%s", shown);
    ImGui::SameLine();
    // Pushed after the text of the row and popped after the button, so the larger padding applies
    // to the button alone.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
    if (ImGui::Button("Browse zip\xE2\x80\xA6##tc_zip", ImVec2(128.0f, 32.0f))) {
      PickRequest r;
      r.kind = 0;
      r.title = "Select cmake-clang-v1 toolchain zip";
      r.patterns = {"*.zip"};
      r.filter_label = "Toolchain zip archives";
      r.start_path = m->toolchain_zip_path;
      // An embedded pick is drawn inside the wizard's own popup: draw_setup_wizard_modal replaces
      // the step with the picker while one is open.
      r.embedded = true;
      // The callback can run in a later frame, so it captures the model pointer by value and none
      // of this function's locals; the model has to outlive the request. A null path leaves the
      // earlier zip selected.
      r.on_done = [m](const char* path) {
        if (!path) return;
        std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", path);
        // A new zip makes the previous detail message stale, so it is cleared together with the
        // choice.
        m->job_detail[0] = '\0';
      };
      ui_pick(m, std::move(r));
    }
    ImGui::PopStyleVar();
  }
  status_lines(m, th);
  ImGui::Dummy(ImVec2(0.0f, 14.0f));
  // The model decides whether the step may go on; the button and its tooltip both follow this one
  // answer.
  const bool can = launcher_model_can_advance_toolchain(m) != 0;
  bool started = false;
  ImGui::BeginDisabled(!can);
  if (ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140.0f, 34.0f))) {
    launcher_model_start_ensure_toolchain(m);
    // Asking for a job does not prove that one runs, so the model is read back. If nothing
    // started, false is returned and the wizard stays, with any message in the status lines.
    started = m->job_running != 0;
  }
  ImGui::EndDisabled();
  // Explains the disabled button. It has to come before the next button is submitted, or it would
  // describe that one.
  if (!can) hover_text(tr("Enable automatic download or select a toolchain zip"));
  if (update) {
    ImGui::SameLine();
    // The model is changed in the middle of the frame, but update was computed at the top, so the
    // remaining widgets still match the ones already drawn.
    if (ImGui::Button("Skip for now##tc_skip", ImVec2(140.0f, 34.0f))) launcher_model_skip_toolchain_update(m);
    hover_text(tr("Keep the installed toolchain for this session."));
  }
  ImGui::SameLine();
  quit_button(m);
  return started;
}

// ---- Media step ---------------------------------------------------------------------------------------------------

void request_disc_slot_picker(LauncherModel* m, int index, const char* title) {
  // Takes the general ROM request and replaces its completion, so the chosen file lands in one
  // numbered slot. The index is captured by value because the caller's loop has moved on by the
  // time a pick completes.
  PickRequest r = rom_pick_request(m, title, kDiscPatterns, 6, kDiscPatternLabel, true);
  r.on_done = [m, index](const char* path) {
    if (path) launcher_model_set_disc_path(m, index, path);
  };
  ui_pick(m, std::move(r));
}

// Chooses one title and body from three situations, tested in this order: a BIOS that needs a
// rebuild, a finished build whose files only need confirming, and a first setup. Rebuild wins when
// it and confirm_only are both set, which matches the button row at the end of draw_media_step.
void media_header(LauncherModel* m, const LauncherTheme& th, SetupFamily fam, bool confirm_only, bool rebuild) {
  char title[256], body[768];
  const bool bios = m->bios_selectable != 0;
  if (rebuild) {
    // Where the model can prepare the BIOS, it also supplies the title and note, and those are
    // shown as they come, without tr.
    if (launcher_model_bios_prepare_available(m)) {
      std::snprintf(title, sizeof title, "%s", launcher_model_bios_prepare_title(m));
      std::snprintf(body, sizeof body, "%s", launcher_model_bios_prepare_note(m));
    } else {
      std::snprintf(title, sizeof title, "%s", tr("Rebuild required for this BIOS"));
      std::snprintf(body, sizeof body,
                    tr("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                       "rebuild to compile this one in (you need a disc image for that), or switch back to OpenBIOS "
                       "to play now."),
                    game_title(m));
    }
  } else if (confirm_only) {
    // The noun fills the only placeholder in both variants: with a BIOS and no noun set, the title
    // reads "Confirm BIOS and ROM".
    std::snprintf(title, sizeof title, tr(bios ? "Confirm BIOS and %s" : "Confirm %s"), noun_of(m));
    if (bios && fam == SetupFamily::playstation)
      std::snprintf(body, sizeof body,
                    tr("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                       "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                       "were cleared from settings."),
                    game_title(m));
    else if (bios)
      std::snprintf(body, sizeof body,
                    tr("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                       "previous picks were cleared from settings."),
                    noun_of(m));
    else
      std::snprintf(body, sizeof body,
                    tr("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                       "cleared from settings."),
                    noun_of(m));
  } else {
    std::snprintf(title, sizeof title, "%s", tr("Setup required"));
    // The order of the tests matters. Super Nintendo comes first, so its text never mentions a
    // BIOS even if one is selectable; next comes every platform without a BIOS, so the PlayStation
    // and Game Boy Advance texts below are reached only when there is one.
    const char* fmt =
        fam == SetupFamily::snes
            ? "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
              "own this dump)."
        : !bios ? "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                  "dump)."
        : fam == SetupFamily::playstation ? "%s needs a %s to launch. You must legally own the dumps."
        : fam == SetupFamily::gba
            ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
              "must legally own these dumps)."
            : "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
              "these dumps).";
    // Each variant takes the game title first and the noun second, and a translation must keep
    // that order.
    std::snprintf(body, sizeof body, tr(fmt), game_title(m), noun_of(m));
  }
  ImGui::TextColored(th_color(th.accent_alt), "%s", title);
  wrapped(th_color(th.text_dim), body);
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
}

// Draws the first numbered block of the media step, called only when the model lets a BIOS be
// chosen. The family changes the wording, and PlayStation alone gets the second button that
// returns to OpenBIOS.
void bios_section(LauncherModel* m, const LauncherTheme& th, SetupFamily fam) {
  const bool ps = fam == SetupFamily::playstation;
  ImGui::TextUnformatted(tr(fam == SetupFamily::gba ? "1. GBA BIOS (required)"
                            : ps                     ? "1. PlayStation BIOS (optional)"
                                                     : "1. BIOS"));
  wrapped(th_color(th.text_dim),
          tr(fam == SetupFamily::gba
                 ? "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a "
                   "Game Boy Advance). Setup packages do not ship a redistributable GBA BIOS."
             : ps ? "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
                  : "Browse for a BIOS image required by this console."));
  const char* path = m->settings.bios_path;
  ImGui::AlignTextToFramePadding();
  // The mark follows bios_usable and not the path, so a chosen file can still read "Needed", and
  // PlayStation can read "OK" with no file chosen.
  ImGui::TextColored(th_color(m->bios_usable ? th.green : th.amber), "%s", tr(m->bios_usable ? "OK" : "Needed"));
  ImGui::SameLine();
  if (path[0]) {
    char shown[512];
    elide_left(path, 300.0f, shown, sizeof shown);
    ImGui::TextColored(th_color(th.text), "%s", shown);
  } else {
    ImGui::TextColored(th_color(th.text_dim), "%s", ps ? "OpenBIOS" : tr("(none selected)"));
  }
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
  if (ImGui::Button("Browse BIOS##setup_bios", ImVec2(120.0f, 32.0f)))
    request_bios_picker(m, fam == SetupFamily::gba ? "Select GBA BIOS (gba_bios.bin)"
                           : ps                     ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                                    : "Select BIOS file",
                        true);
  if (ps) {
    ImGui::SameLine();
    // Without a path of its own the button has nothing to undo, so it is disabled. The tooltip
    // still shows then and says why.
    const bool custom = path[0] != '\0';
    ImGui::BeginDisabled(!custom);
    if (ImGui::Button("Use OpenBIOS##setup_openbios", ImVec2(128.0f, 32.0f)))
      launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    hover_text(tr(custom ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
  }
  ImGui::PopStyleVar();
  // Amber marks a BIOS that was not recognised or is not part of the current build; other messages
  // stay muted.
  if (m->bios_status[0])
    wrapped(th_color(m->bios_unrecognized || m->bios_not_built ? th.amber : th.text_dim), m->bios_status);
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

// Shared by the "(?)" tooltip of the disc set and the single-disc section. It is passed to tr
// whole, so a changed wording here also changes the text that is looked up.
const char kDumpHelp[] =
    "This game accepts a .cue sheet with its .bin tracks, a .chd image, or the .car image of the official "
    "re-release. A single-track .bin or .iso cannot be turned into a multitrack disc. Redump-style dumps are the "
    "usual source; you can dump a disc of your own with a disc-dumping tool. Always point Generate at the .cue.";

// Used when the game has two or more discs: one row for each slot with its own Browse button, and
// below them a search for the discs still to be located. step is only the number printed in the
// heading.
void disc_set_section(LauncherModel* m, const LauncherTheme& th, int step, int count) {
  char buf[256];
  // The step goes in as text because the format expects %s before the %d of the count. The
  // temporary string lives until the call ends, which is long enough for its c_str.
  std::snprintf(buf, sizeof buf, tr("%s. Disc images (%d)"), std::to_string(step).c_str(), count);
  ImGui::TextUnformatted(buf);
  // Counted once, before the rows. The counter, its colour and the search button below therefore
  // agree with each other within a frame.
  const int ready = launcher_model_discs_ready_count(m);
  std::snprintf(buf, sizeof buf, tr("%d of %d located"), ready, count);
  ImGui::TextColored(th_color(ready == count ? th.green : th.amber), "%s", buf);
  ImGui::SameLine();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("- all discs are required."));
  ImGui::SameLine();
  ImGui::TextColored(th_color(th.text_dim), "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
    ImGui::TextUnformatted(tr(kDumpHelp));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  // The list has no scrollbar, so its height must cover every row: four rows of 27 plus padding of
  // 8 above and below make 124. The Browse buttons use height 0, the normal frame height, and
  // taller ones would break this sum.
  const float h = float(count) * ImGui::GetFrameHeightWithSpacing() + 2.0f * ImGui::GetStyle().WindowPadding.y;
  ImGui::BeginChild("##setup_discs", ImVec2(0.0f, h), true, ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < count; ++i) {
    // The Browse buttons all have the same text, so the slot index is what tells them apart.
    ImGui::PushID(i);
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    const char* label = launcher_model_disc_label(m, i);
    ImGui::TextColored(th_color(th.text), "%s", label ? label : "");
    ImGui::SameLine(x0 + 72.0f);
    // Keeps 100 pixels free for the 88-pixel button and a gap of 12. The floor of 10 keeps the
    // width passed to elide_left positive in a narrow window.
    const float avail = std::max(ImGui::GetContentRegionAvail().x - 100.0f, 10.0f);
    char shown[512];
    // A located disc shows its path, a missing one the file name to look for if the model suggests
    // one, and otherwise a plain "(not selected)". As both texts may be shortened, the tooltips
    // carry them in full.
    if (launcher_model_disc_ready(m, i)) {
      const char* path = launcher_model_disc_path(m, i);
      elide_left(path ? path : "", avail, shown, sizeof shown);
      ImGui::TextColored(th_color(th.text), "%s", shown);
      if (ImGui::IsItemHovered() && path) ImGui::SetTooltip("%s", path);
    } else if (const char* s = launcher_model_disc_suggested_name(m, i); s && s[0]) {
      elide_left(s, avail, shown, sizeof shown);
      ImGui::TextColored(th_color(th.text_dim), "%s", shown);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Look for a file named:\n%s"), s);
    } else {
      ImGui::TextColored(th_color(th.text_dim), "%s", tr("(not selected)"));
    }
    // The offset equals the button's width, so the buttons end at the right edge of the list.
    // Change both numbers together.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88.0f);
    if (ImGui::Button(tr("Browse"), ImVec2(88.0f, 0.0f))) {
      char title[128];
      std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", label ? label : "");
      request_disc_slot_picker(m, i, title);
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  // The search starts from a disc already located and is pointless once all are: with four discs
  // it is enabled for one, two or three.
  const bool can_find = ready >= 1 && ready < count;
  ImGui::BeginDisabled(!can_find);
  if (ImGui::Button(tr("Find other discs"), ImVec2(150.0f, 28.0f))) {
    // Either result is written to job_status, which draw_media_step prints further down in the
    // same frame.
    const int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0)
      std::snprintf(m->job_status, sizeof m->job_status, tr("Located %d more disc image(s)."), found);
    else
      std::snprintf(m->job_status, sizeof m->job_status, "%s",
                    tr("No sibling disc images found next to the one you picked -- browse for them."));
  }
  ImGui::EndDisabled();
  // Only the empty set gets an explanation; when all discs are located the button is disabled
  // without a tooltip.
  if (ready == 0) hover_text(tr("Pick one disc first, then this looks for the rest."));
}

// Three conditions together: a file is loaded, it has a path, and its size text is not the "--"
// placeholder. Both the OK mark of the single-disc row and the generate button rely on this.
bool disc_readable(const LauncherModel* m) {
  return m->rom_loaded && m->rom_path[0] && std::strcmp(m->rom_size_text, "--") != 0;
}

// The counterpart of disc_set_section for games with fewer than two discs, and also the ROM row of
// cartridge platforms. The texts depend on the family, while the verdict depends on whether the
// profile uses disc media.
void single_disc_section(LauncherModel* m, const LauncherTheme& th, SetupFamily fam, int step) {
  const bool ps = fam == SetupFamily::playstation;
  char buf[256];
  std::snprintf(buf, sizeof buf, tr("%s. %s image"), std::to_string(step).c_str(), noun_of(m));
  ImGui::TextUnformatted(buf);
  if (ps) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th_color(th.text_dim), "%s %s", tr(kDumpHelp),
                       tr("Note how many tracks the game needs: every track file must sit beside the .cue."));
    ImGui::PopTextWrapPos();
    link_or_text(tr("Open redumper"), kSetupLinks.disc_dumper);
  } else {
    wrapped(th_color(th.text_dim), tr(fam == SetupFamily::gba    ? "Select your verified Game Boy Advance ROM (.gba)."
                                      : fam == SetupFamily::snes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                                 : "Select your game ROM file."));
  }
  bool ok = disc_readable(m);
  // Disc platforms also need a verdict of 1 or 2 to show OK. The generate button asks
  // disc_readable alone, so it can be enabled while this row still reads "Needed".
  if (ok && disc_platform(m)) ok = m->disc_verdict == 1 || m->disc_verdict == 2;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(ok ? th.green : th.amber), "%s", tr(ok ? "OK" : "Needed"));
  ImGui::SameLine();
  char shown[512];
  elide_left(m->rom_loaded && m->rom_path[0] ? m->rom_path : tr("(none selected)"), 360.0f, shown, sizeof shown);
  ImGui::TextColored(th_color(th.text), "%s", shown);
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
  char label[96];
  // The part after "##" is not displayed, but it keeps this button's id distinct from other Browse
  // buttons in the wizard.
  std::snprintf(label, sizeof label, "%s %s##setup_rom", tr("Browse"), noun_of(m));
  if (ImGui::Button(label, ImVec2(128.0f, 32.0f))) {
    char title[128];
    std::snprintf(title, sizeof title, ps ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", noun_of(m));
    // File filters come from the model if it has any, else from the platform profile, else the
    // picker is opened with no filter.
    if (m->rom_filter_patterns && m->rom_filter_count > 0)
      request_rom_picker(m, title, m->rom_filter_patterns, m->rom_filter_count, m->rom_filter_label, true);
    else if (m->profile)
      request_rom_picker(m, title, m->profile->media_patterns, m->profile->media_pattern_count,
                         m->profile->media_filter_text, true);
    else
      request_rom_picker(m, title, nullptr, 0, nullptr, true);
  }
  ImGui::PopStyleVar();
  if (disc_platform(m)) draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
  if (ps && m->rom_loaded && m->rom_path[0]) {
    const char* dot = std::strrchr(m->rom_path, '.');
    const char* slash = std::strrchr(m->rom_path, '/');
    // The dot must come after the last slash, or a folder name would pass for an extension:
    // "/dumps/v1.bin/disc" has its last dot before the last slash and is ignored. The comparison
    // ignores case, so ".BIN" counts too.
    if (dot && (!slash || dot > slash) && (strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0)) {
      std::snprintf(buf, sizeof buf,
                    tr("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                       "discs are handled correctly."),
                    dot);
      wrapped(th_color(th.amber), buf);
    }
  }
}

// True when a job started.
bool generate_section(LauncherModel* m, const LauncherTheme& th, SetupFamily fam, int step) {
  // Offers the job that turns the chosen disc into what the game needs. The heading, description
  // and button each take the model's own text when it is set and a family default otherwise.
  const bool ps = fam == SetupFamily::playstation;
  char buf[256];
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  if (m->generate_label && m->generate_label[0])
    std::snprintf(buf, sizeof buf, "%d. %s", step, m->generate_label);
  else
    std::snprintf(buf, sizeof buf, "%d. %s", step, tr(ps ? "Generate from disc" : "Convert raw dump (optional)"));
  ImGui::TextUnformatted(buf);
  wrapped(th_color(th.text_dim),
          (m->prepare_disc_description && m->prepare_disc_description[0])
              ? m->prepare_disc_description
              : tr(ps ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the "
                        "local SDK, then verifies digests against the game identity. Always point Generate at the "
                        ".cue when one exists."
                      : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                        "Output is written next to the game."));
  // A label from the model comes first, then the rebuild wording if generating is followed by a
  // build and a rebuild function exists, then the default of the family.
  const char* label = (m->prepare_disc_label && m->prepare_disc_label[0]) ? m->prepare_disc_label
                      : (m->build_after_generate && m->rebuild_fn)       ? "Generate & rebuild\xE2\x80\xA6"
                      : ps                                               ? "Prepare disc\xE2\x80\xA6"
                                                                         : "Convert raw dump\xE2\x80\xA6";
  bool started = false;
  // With generation available the job runs on the disc already chosen above, so that disc must be
  // readable. Otherwise the button stays enabled and asks for a file of its own, and the job
  // starts from the picker's callback.
  if (m->generate_available) {
    const bool can = disc_readable(m);
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(tr(label), ImVec2(240.0f, 32.0f))) {
      launcher_model_start_prepare_disc(m, m->rom_path);
      started = m->job_running != 0;
    }
    ImGui::EndDisabled();
    if (!can) {
      // The heading in buf has already been drawn, so the buffer can be reused for the tooltip.
      std::snprintf(buf, sizeof buf, tr("Select a verified %s first"), noun_of(m));
      hover_text(buf);
    }
  } else if (ImGui::Button(tr(label), ImVec2(240.0f, 32.0f))) {
    PickRequest r;
    r.embedded = true;
    if (ps) {
      r.title = "Select disc (.cue/.bin/.car)";
      r.patterns = {"*.cue", "*.bin", "*.car"};
      r.filter_label = "PlayStation disc (.cue/.bin/.car)";
    } else {
      r.title = "Select raw disc dump to convert";
      r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
      r.filter_label = "Disc dump";
    }
    r.on_done = [m](const char* path) {
      // A cancelled pick passes null and starts nothing.
      if (path) launcher_model_start_prepare_disc(m, path);
    };
    ui_pick(m, std::move(r));
    // Covers a callback that ran before ui_pick returned. If the pick is answered later, this
    // stays false, and the next call of draw_setup_wizard_modal sees the running job and switches
    // to the progress modal.
    started = m->job_running != 0;
  }
  return started;
}

// True when a job started or the wizard finished (its popup is to close).
bool draw_media_step(LauncherModel* m, const LauncherTheme& th, bool* close) {
  // The return value reports a started job only; a finished wizard is reported through close. The
  // caller closes the popup for either one.
  const SetupFamily fam = setup_family(m->platform_label);
  const bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
  const bool rebuild = launcher_model_setup_needs_bios_regen(m) != 0;
  media_header(m, th, fam, confirm_only, rebuild);
  // Counts only the blocks that are drawn: with a BIOS the disc is step 2 and generating step 3,
  // without one they are 1 and 2.
  int step = 1;
  if (m->bios_selectable) {
    bios_section(m, th, fam);
    ++step;
  }
  const int count = launcher_model_disc_count(m);
  if (count >= 2)
    disc_set_section(m, th, step, count);
  else
    single_disc_section(m, th, fam, step);
  ++step;
  bool started = false;
  // A build that only needs confirming has nothing left to generate, and without a prepare or
  // generate function the button would have no job to run.
  if (!confirm_only && (m->prepare_disc_fn || m->prepare_generate_fn)) started = generate_section(m, th, fam, step);
  status_lines(m, th);
  ImGui::Dummy(ImVec2(0.0f, 14.0f));

  if (m->toolchain_managed) {
    if (ImGui::Button(tr("Back"), ImVec2(100.0f, 34.0f))) {
      m->wizard_page = 0;
      // Undoing the skip lets the toolchain step offer the update again after going back. The
      // messages are cleared as well, since both steps print the same two buffers.
      m->toolchain_update_skipped = 0;
      m->job_detail[0] = m->job_status[0] = '\0';
    }
    ImGui::SameLine();
  }
  if (rebuild) {
    const bool prep = launcher_model_bios_prepare_available(m) != 0;
    // Null means that the rebuild may start; otherwise the text is both the reason for the
    // disabled button and its tooltip.
    const char* blocker = launcher_model_setup_bios_regen_blocker(m);
    ImGui::BeginDisabled(blocker != nullptr);
    if (ImGui::Button(prep ? launcher_model_bios_prepare_button(m) : tr("Generate & rebuild"), ImVec2(220.0f, 34.0f))) {
      launcher_model_setup_start_bios_regen(m);
      // Keeps an earlier true from generate_section, as both sections can start a job in the same
      // frame.
      started = started || m->job_running != 0;
    }
    ImGui::EndDisabled();
    hover_text(blocker ? tr(blocker) : nullptr);
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS##setup_rebuild_openbios", ImVec2(130.0f, 34.0f)))
      launcher_model_request_bios_path(m, "");
    hover_text(tr("Play now with the bundled OpenBIOS (no rebuild)."));
    ImGui::SameLine();
  } else if (m->setup_forced) {
    // A forced setup has no button to continue: the wizard finishes by itself in the first frame
    // in which the model allows it, unless launch_action is 3. Until then only Quit and, with a
    // managed toolchain, Back are drawn here.
    if (launcher_model_can_finish_setup(m) && m->launch_action != 3) {
      launcher_model_finish_setup(m);
      *close = true;
    }
  } else {
    char label[128];
    if (confirm_only)
      std::snprintf(label, sizeof label, tr(m->bios_selectable ? "Confirm BIOS and %s" : "Confirm %s"), noun_of(m));
    else
      std::snprintf(label, sizeof label, "%s", tr("Continue to launcher"));
    // The model alone decides whether the button is enabled; setup_continue_blocker merely words
    // the reason. When it finds none it returns null, and hover_text then shows nothing.
    const bool can = launcher_model_can_finish_setup(m) != 0;
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(label, ImVec2(220.0f, 34.0f))) {
      launcher_model_finish_setup(m);
      *close = true;
    }
    ImGui::EndDisabled();
    if (!can) hover_text(setup_continue_blocker(m));
    ImGui::SameLine();
  }
  quit_button(m);
  return started;
}

}  // namespace

// Names the first obstacle in a fixed order: media, running job, BIOS that needs a rebuild,
// unusable BIOS, disc layout. A user with several problems thus sees one at a time, and null means
// that none of these applies.
const char* setup_continue_blocker(const LauncherModel* m) {
  // Static because the pointer is returned. The text lasts until the next call that reports
  // missing media, so a caller that keeps it longer has to copy it.
  static char buf[128];
  if (!m->rom_loaded || !m->rom_path[0]) {
    std::snprintf(buf, sizeof buf, tr("Select a %s first"), noun_of(m));
    return buf;
  }
  if (m->job_running) return tr("Wait for the current job to finish");
  if (m->bios_selectable && launcher_model_setup_needs_bios_regen(m))
    return tr(launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                       : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
  if (m->bios_selectable && !m->bios_usable) return tr("BIOS check required");
  // The disc content counts only where the game is on disc and netplay is available; otherwise a
  // rejected layout is not reported here.
  if (disc_platform(m) && m->netplay_available && !m->disc_content_ok) return tr("Disc mount / track layout not accepted");
  return nullptr;
}

// ---- The frame ----------------------------------------------------------------------------------------------------

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& th) {
  // Runs before the tests below, so the state it leaves in the model decides what this same frame
  // draws.
  launcher_model_poll_prepare_disc(m);
  // A running job takes precedence over the wizard, and its progress is shown even when the wizard
  // is closed. With neither, nothing is drawn.
  if (!m->wizard_open || m->job_running) {
    if (m->job_running) {
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      draw_crt_background(vp->Pos, vp->Size);
      draw_setup_progress_modal(m, th);
    }
    return;
  }
  if (!ImGui::IsPopupOpen(kWizard)) ImGui::OpenPopup(kWizard);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // While an embedded pick is open, the picker takes the place of the step inside the same popup,
  // which is widened from 640 to 720 for it.
  const bool embedded = g_picker.open && g_picker.embedded;
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(embedded ? 720.0f : 640.0f, 0.0f), ImGuiCond_Always);
  // The height follows the content, up to 92% of the work area: at most 920 pixels on one that is
  // 1000 high.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, vp->WorkSize.y * 0.92f));
  // EndPopup may be called only after a successful begin, hence the direct return.
  if (!ImGui::BeginPopupModal(kWizard, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
  bool close = false, started = false;
  if (embedded) {
    draw_builtin_rom_picker_contents(m, th, false);
  } else if (m->toolchain_managed && m->wizard_page == 0) {
    started = draw_toolchain_step(m, th);
  } else {
    started = draw_media_step(m, th, &close);
  }
  // Must stand between begin and end, because it closes the popup being drawn. The last test
  // catches a step that cleared wizard_open itself.
  if (started || close || !m->wizard_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  // A started job shows its progress in this frame, with no frame of the wizard in between.
  if (started && m->job_running) draw_setup_progress_modal(m, th);
}
