// The permissions the dashboard, the setup wizard and the footer ask every frame: whether the wizard's BIOS step,
// its toolchain page and its last page may proceed, whether play may start, whether the mods page may open and
// whether the disc may be offered for netplay; with the wizard's few actions that follow from them. UI thread.
#include <cstring>

#include "launcher_bios.h"
#include "launcher_jobs.h"
#include "launcher_util.h"

using namespace launcher_core;

namespace {

// A size text of "--" counts as a medium that did not open, even when the loaded flag is set.
bool medium_opens(const LauncherModel* m) { return m->rom_loaded && std::strcmp(m->rom_size_text, "--") != 0; }

// A disc the runtime's verdict has not rejected (0: never judged, 3: refused).
bool disc_not_refused(const LauncherModel* m) { return m->disc_verdict != 0 && m->disc_verdict != 3; }

// Expects a non-null model; its callers test that first.
bool regen_applies(const LauncherModel* m) {
  return m->setup_available && m->bios_selectable && m->settings.bios_path[0] && m->bios_needs_prepare;
}

}  // namespace

extern "C" {

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
  // Confirming alone is enough only when setup is not forced and one of the two generate callbacks
  // exists.
  return m && m->setup_available && !m->setup_forced && (m->prepare_generate_fn || m->prepare_disc_fn) ? 1 : 0;
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
  if (!m || !m->setup_available || !m->bios_selectable || !m->settings.bios_path[0]) return 0;
  return m->bios_needs_prepare;
}

int launcher_model_bios_prepare_available(const LauncherModel* m) { return m && m->bios_prepare_fn ? 1 : 0; }

const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
  return m && !empty(m->bios_prepare_title) ? m->bios_prepare_title : "Prepare this BIOS";
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
  if (m && !empty(m->bios_prepare_note)) return m->bios_prepare_note;
  return "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
         "machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
  return m && !empty(m->bios_prepare_button) ? m->bios_prepare_button : "Prepare BIOS";
}

// Null means either that nothing stands in the way or that no preparation applies, so
// launcher_model_can_start_bios_regen asks regen_applies as well. The order of the tests decides
// which reason is shown when several hold.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
  if (!m || !regen_applies(m)) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  if (m->bios_prepare_fn) return nullptr;  // the image is prepared on its own; no medium is needed
  if (!m->prepare_generate_fn && !m->prepare_disc_fn) return "Generate is unavailable (project/SDK not found)";
  if (!m->rom_loaded || !m->rom_path[0] || std::strcmp(m->rom_size_text, "--") == 0)
    return "Select a disc image first";
  // A single disc skips this test; a set of 3 with 2 ready is held back.
  if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count)
    return "Locate every disc of the set first";
  if (m->profile->disc_media && !disc_not_refused(m)) return "Disc image not accepted";
  return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
  return m && regen_applies(m) && !launcher_model_setup_bios_regen_blocker(m) ? 1 : 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Remembers that the wizard asked for the job, and does so before the job is started.
  if (m->wizard_open) m->bios_regen_from_wizard = 1;
  lm_bios_kick_generate(m);
}

int launcher_model_can_finish_setup(const LauncherModel* m) {
  if (!m || m->job_running || !m->rom_loaded || !m->rom_path[0]) return 0;
  if (m->bios_selectable && !m->bios_usable) return 0;
  // Every disc file of a set is opened on each call, so one that has since been moved closes the
  // gate again.
  if (m->disc_count >= 2)
    for (int i = 0; i < m->disc_count; ++i)
      if (!file_opens(launcher_model_disc_path(m, i))) return 0;
  // A forced setup cannot be finished on the media alone; a build must have completed.
  if (m->setup_forced && !m->build_completed) return 0;
  if (!m->profile->disc_media) return 1;
  if (!disc_not_refused(m)) return 0;
  // The disc's content matters only where netplay is available; otherwise an unrefused disc is
  // enough.
  return !m->netplay_available || m->disc_content_ok ? 1 : 0;
}

void launcher_model_finish_setup(LauncherModel* m) {
  if (!launcher_model_can_finish_setup(m)) return;
  // The gate above guarantees a loaded medium with a path. That matters because an empty value
  // makes the sidecar writer delete rom.cfg instead of writing it.
  lm_persist_setup_sidecars(m);
  m->wizard_open = 0;
  m->job_status[0] = m->job_detail[0] = '\0';
}

int launcher_model_can_advance_toolchain(const LauncherModel* m) {
  if (!m) return 0;
  // An unmanaged toolchain passes even while a job runs.
  if (!m->toolchain_managed) return 1;
  if (m->job_running) return 0;
  if (m->toolchain_ready && (!m->toolchain_update || m->toolchain_update_skipped)) return 1;
  // Without a ready toolchain, or with an update still undecided, the page may proceed if there is
  // a source for one: the automatic download or a chosen archive.
  return m->toolchain_auto_download || m->toolchain_zip_path[0] ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
  if (!m || !m->toolchain_managed || !m->toolchain_ready || !m->toolchain_update) return;
  m->toolchain_update_skipped = 1;
  m->wizard_page = 1;
  m->job_detail[0] = '\0';
  // The space after the escaped dash is needed: a "c" directly behind it would be read as another
  // hex digit.
  copy_text(m->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

int launcher_model_can_launch(const LauncherModel* m) {
  if (!m || !medium_opens(m)) return 0;
  // An enabled patch without a file blocks the start; switching the patch off lifts the block.
  if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
  if (m->profile->disc_media) {
    if (!disc_not_refused(m)) return 0;
  } else {
    // A cartridge must be verified only when there is something to verify it against, a build
    // fingerprint or at least one accepted dump. With neither, its status is not asked.
    const bool fingerprinted = m->has_built_from_crc32 || m->built_from_sha256_count || m->built_from_sha1_count;
    bool any_accepted = false;
    for (int i = 0; i < m->known_dump_count; ++i) any_accepted = any_accepted || m->known_dumps[i].accepted;
    if ((fingerprinted || any_accepted) && m->rom_status != LAUNCHER_ROM_VERIFIED) return 0;
  }
  if (m->bios_selectable && !m->bios_usable) return 0;
  return m->job_running ? 0 : 1;
}

int launcher_model_can_open_mods(const LauncherModel* m) {
  if (!m || m->regional_handoff || m->job_running) return 0;
  if (!m->profile->disc_media) return 1;
  // Stricter than starting play, which refuses only verdicts 0 and 3: a disc with verdict 2 can be
  // launched but does not open the mods page.
  return m->rom_loaded && m->rom_path[0] && std::strcmp(m->rom_size_text, "--") != 0 && m->disc_verdict == 1;
}

int launcher_model_netplay_disc_ok(const LauncherModel* m) {
  if (!m || !m->netplay_available) return 0;
  if (!m->profile->disc_media) return 1;
  // Besides verdict 1 and matching content, the detail text must be filled in.
  return m->rom_loaded && m->disc_verdict == 1 && m->disc_content_ok && m->disc_detail[0] ? 1 : 0;
}

}  // extern "C"
