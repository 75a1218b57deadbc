// The BIOS row: the verdict on the chosen image through the runtime's verifier, the player's change of BIOS with
// its confirmation, the uncommitted state a job commits or rolls back, and the play prompt. The side files only
// ever name a committed image. UI thread.
//
// Index: helpers | status | requests | uncommitted changes | play prompt
#include <cstring>
#include <string>

#include "launcher_bios.h"
#include "launcher_jobs.h"
#include "launcher_util.h"

using namespace launcher_core;

namespace {

constexpr char kStagedMessage[] =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
constexpr char kVerifyFailed[] = "BIOS verification failed.";

// ---- Helpers ----------------------------------------------------------------------------------------------------

// The text of a verdict, read no further than its field even when the verifier left it unterminated.
std::string verdict_message(const RecompLauncherCBiosVerify& v) {
  return std::string(v.message, strnlen(v.message, sizeof v.message));
}

// The stored form of a requested path into `out`: the full path when it fits the field, else the path as given;
// false, with the reason in the BIOS status, when even that is too long to keep (the BIOS in use stays).
bool resolve_path(LauncherModel* m, const char* path, std::string* out) {
  out->clear();
  if (empty(path)) return true;
  constexpr size_t kKeep = sizeof m->settings.bios_path - 1;
  std::string full = full_path(path);
  if (full.empty() || full.size() > kKeep) full = path;
  if (refuse_long_path(full.c_str(), kKeep, "BIOS", m->bios_status, sizeof m->bios_status)) return false;
  *out = std::move(full);
  return true;
}

bool has_verifier(const LauncherModel* m) { return m->bios_check || m->bios_verify; }

// Asks the verifier about `path` with a zeroed record; its answer.
int ask_verifier(const LauncherModel* m, const char* path, RecompLauncherCBiosVerify* out) {
  std::memset(out, 0, sizeof *out);
  if (m->bios_check) return m->bios_check(m->bios_check_user, path, m->rom_loaded ? m->rom_path : "", out);
  return m->bios_verify(path, out);
}

void clear_change(LauncherModel* m) {
  m->bios_prev_saved = 0;
  m->bios_prev_path[0] = '\0';
  m->bios_switch_path[0] = '\0';
}

void accept(LauncherModel* m, const std::string& path) {
  copy_text(m->settings.bios_path, path.c_str());
  clear_change(m);
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

void stage(LauncherModel* m, const std::string& path, const std::string& message) {
  copy_text(m->bios_switch_path, path.c_str());
  const char* staged = message.empty() ? kStagedMessage : message.c_str();
  copy_text(m->bios_status, staged);
  if (!m->wizard_open) {
    m->confirm_bios_switch = 1;
    return;
  }
  // The wizard shows the staged image at once; the last committed one is kept to return to.
  if (!m->bios_prev_saved) copy_text(m->bios_prev_path, m->settings.bios_path);
  copy_text(m->settings.bios_path, path.c_str());
  m->bios_prev_saved = 1;
  launcher_model_refresh_bios_status(m);
  if (!m->bios_status[0]) copy_text(m->bios_status, staged);
}

}  // namespace

extern "C" {

// ---- Status -----------------------------------------------------------------------------------------------------

void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  m->bios_usable = m->bios_identified = m->bios_needs_prepare = m->bios_not_required = m->bios_rejected = 0;
  m->bios_unrecognized = m->bios_not_built = 0;
  m->bios_status[0] = '\0';
  if (!m->bios_selectable) {
    m->bios_usable = 1;
    return;
  }
  const char* path = m->settings.bios_path;
  if (!has_verifier(m)) {
    if (!path[0]) {
      m->bios_usable = 1;
      copy_text(m->bios_status, "Using OpenBIOS.");
    } else if (file_opens(path)) {
      m->bios_usable = 1;
    } else {
      copy_text(m->bios_status, "BIOS file not found.");
    }
    return;
  }
  RecompLauncherCBiosVerify v;
  if (!ask_verifier(m, path, &v)) {
    copy_text(m->bios_status, kVerifyFailed);
    return;
  }
  m->bios_not_required = v.not_required ? 1 : 0;
  m->bios_usable = v.usable || v.not_required ? 1 : 0;
  m->bios_identified = v.identified ? 1 : 0;
  m->bios_needs_prepare = path[0] && v.needs_prepare ? 1 : 0;
  copy_text(m->bios_status, verdict_message(v).c_str());
  if (!path[0] && !m->bios_status[0] && m->bios_usable && empty(m->bios_label))
    copy_text(m->bios_status, "Using OpenBIOS.");
}

int launcher_model_bios_applies(const LauncherModel* m) { return m && m->bios_selectable && !m->bios_not_required; }

int launcher_model_bios_missing(const LauncherModel* m) {
  return launcher_model_bios_applies(m) && !m->bios_usable ? 1 : 0;
}

// ---- Requests ---------------------------------------------------------------------------------------------------

void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  m->confirm_bios_switch = 0;
  std::string resolved;
  if (resolve_path(m, path, &resolved)) accept(m, resolved);
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  std::string candidate;
  if (!resolve_path(m, path, &candidate)) return;
  const char* current = m->settings.bios_path;
  if ((candidate.empty() && !current[0]) || lps_streq_ci(candidate.c_str(), current)) return;
  // OpenBIOS is always there to fall back on, whatever the verifier makes of it.
  if (!has_verifier(m) || candidate.empty()) {
    accept(m, candidate);
    return;
  }
  RecompLauncherCBiosVerify v;
  if (!ask_verifier(m, candidate.c_str(), &v)) {
    std::memset(&v, 0, sizeof v);
    v.needs_prepare = 1;
    std::snprintf(v.message, sizeof v.message, "%s", kVerifyFailed);
  }
  const bool usable = v.usable || v.not_required;
  if (!usable && !v.needs_prepare) {
    const std::string message = verdict_message(v);
    copy_text(m->bios_status, message.empty() ? "That file is not a usable BIOS." : message.c_str());
    m->bios_rejected = 1;
    return;
  }
  if (!v.needs_prepare)
    accept(m, candidate);
  else
    stage(m, candidate, verdict_message(v));
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->confirm_bios_switch = 0;
  if (!m->bios_prev_saved) copy_text(m->bios_prev_path, m->settings.bios_path);
  copy_text(m->settings.bios_path, m->bios_switch_path);
  m->bios_prev_saved = 1;
  launcher_model_refresh_bios_status(m);
  lm_bios_kick_generate(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
  if (!m) return;
  m->confirm_bios_switch = 0;
  m->bios_switch_path[0] = '\0';
  if (m->bios_regen_from_wizard) {
    m->bios_regen_from_wizard = 0;
    m->wizard_open = 1;
  }
  launcher_model_refresh_bios_status(m);
}

// ---- Uncommitted changes ----------------------------------------------------------------------------------------

void lm_bios_revert_uncommitted(LauncherModel* m) {
  if (!m || !m->bios_prev_saved) return;
  copy_text(m->settings.bios_path, m->bios_prev_path);
  clear_change(m);
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

void lm_bios_kick_generate(LauncherModel* m) {
  if (!m || m->job_running) return;
  const bool prepare = m->bios_prepare_fn && m->settings.bios_path[0];
  // Preparing a BIOS needs no code-generation project, so a build without one still prepares the image it knows.
  if (!m->setup_available && !prepare) {
    lm_bios_revert_uncommitted(m);
    m->bios_regen_from_wizard = 0;
    return;
  }
  m->wizard_open = m->confirm_bios_switch = m->bios_play_prompt = 0;
  if (prepare) {
    launcher_model_begin_bios_prepare(m);
    return;
  }
  if (m->toolchain_managed) {
    if (m->toolchain_is_ready && m->toolchain_is_ready()) m->toolchain_ready = 1;
    if (!m->toolchain_ready) {
      if (m->bios_regen_from_wizard || m->setup_forced) {
        m->wizard_open = 1;
        m->wizard_page = 0;
        m->bios_regen_from_wizard = 0;
      } else {
        m->bios_regen_from_wizard = 0;
        lm_bios_revert_uncommitted(m);
      }
      return;
    }
  }
  if (m->rom_loaded && m->rom_path[0] && (m->prepare_generate_fn || m->prepare_disc_fn)) {
    lm_persist_setup_sidecars(m);
    launcher_model_start_prepare_disc(m, m->rom_path);
    return;
  }
  lm_bios_revert_uncommitted(m);
  m->bios_regen_from_wizard = 0;
  m->wizard_open = 1;
  m->wizard_page = 1;
}

// ---- Play prompt --------------------------------------------------------------------------------------------------

int launcher_model_bios_blocks_play(const LauncherModel* m) {
  if (!m || !m->bios_selectable || m->job_running) return 0;
  if (!m->rom_loaded || std::strcmp(m->rom_size_text, "--") == 0) return 0;
  if (m->profile->disc_media && (m->disc_verdict == 0 || m->disc_verdict == 3)) return 0;
  if (!m->settings.bios_path[0]) return 0;
  return m->bios_needs_prepare || (empty(m->bios_label) && !m->bios_usable) ? 1 : 0;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
  if (m) m->bios_play_prompt = 1;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_play_prompt = 0;
  launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_play_prompt = 0;
  lm_bios_kick_generate(m);
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
  if (m) m->bios_play_prompt = 0;
}

}  // extern "C"
