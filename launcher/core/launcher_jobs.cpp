// The launcher's one background job: the record that carries a job to its thread, the start of each kind, the
// progress sink the runtime's callbacks report through, and the poll that applies a finished job to the model.
// Start and poll: UI thread. prep_thread_main: the job thread. prep_progress_cb: any thread.
//
// The record is written without the lock only while no thread owns it (before the start, after the join); the job
// thread publishes its result by setting done under the lock, and the poll reads the result only after seeing it.
//
// Index: the record | thread | common start | kinds | mod import | poll and result
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>

#include "launcher_bios.h"
#include "launcher_jobs.h"
#include "launcher_util.h"
#include "platform/plat_process.h"
#include "platform/plat_thread.h"

using namespace launcher_core;

namespace {

// ---- The record -------------------------------------------------------------------------------------------------

// The callbacks a job calls, copied at its start so that the job thread never reads the model.
struct PrepCallbacks {
  RecompLauncherCJobFn prepare_generate;
  RecompLauncherCPrepareDiscFn prepare_disc;
  RecompLauncherCJobFn rebuild;
  RecompLauncherCJobFn pgo;
  RecompLauncherCJobFn fmv_timing;
  RecompLauncherCEnsureToolchainFn ensure_toolchain;
  RecompLauncherCBiosPrepareFn bios_prepare;
  const RecompLauncherCModProvider* mods;
};

struct PrepJob {
  LauncherModel* model;  // the job's owner; cleared by the poll that takes the result
  char input[512];
  char output[512];
  char error[256];
  char status[256];
  char zip_path[512];
  char package_id[96];
  char feature_id[96];
  char resource_id[96];
  char resource_path[1024];
  float progress;
  int32_t kind;
  int32_t toolchain_mode;
  int32_t ok;
  int32_t import_pending;
  int32_t done;
  int32_t progress_dirty;
  PrepCallbacks fns;
};

PrepJob g_prep_job;
std::mutex g_prep_lock;
// The job thread, kept until the next start or lm_prep_join waits for it.
PlatThread* s_prep_thread;
// How long the job's outside tools may run: an hour, longer than any real conversion or build takes.
std::atomic<int64_t> s_tool_deadline_ms{60LL * 60 * 1000};

// ---- Thread -----------------------------------------------------------------------------------------------------

void run_job(PrepJob* j) {
  const PrepCallbacks& f = j->fns;
  char* out = j->output;
  char* err = j->error;
  auto job = [&](RecompLauncherCJobFn fn, const char* missing) {
    if (!fn) {
      copy_text(err, sizeof j->error, missing);
      return;
    }
    j->ok = fn(j->input, out, sizeof j->output, err, sizeof j->error, prep_progress_cb, j) ? 1 : 0;
  };
  switch (j->kind) {
    case LAUNCHER_JOB_PREPARE_DISC:
      if (f.prepare_generate)
        job(f.prepare_generate, nullptr);
      else if (f.prepare_disc)
        j->ok = f.prepare_disc(j->input, out, sizeof j->output, err, sizeof j->error) ? 1 : 0;
      else
        copy_text(err, sizeof j->error, "No prepare callback.");
      break;
    case LAUNCHER_JOB_REBUILD: job(f.rebuild, "No rebuild callback."); break;
    case LAUNCHER_JOB_PGO: job(f.pgo, "No PGO optimize callback."); break;
    case LAUNCHER_JOB_FMV_TIMING: job(f.fmv_timing, "No FMV timing optimize callback."); break;
    case LAUNCHER_JOB_TOOLCHAIN:
      if (!f.ensure_toolchain) {
        copy_text(err, sizeof j->error, "No toolchain ensure callback.");
        break;
      }
      j->ok = f.ensure_toolchain(j->toolchain_mode, j->zip_path[0] ? j->zip_path : nullptr, err, sizeof j->error,
                                 prep_progress_cb, j)
                  ? 1
                  : 0;
      if (j->ok) copy_text(out, sizeof j->output, "ok");
      break;
    case LAUNCHER_JOB_BIOS_PREPARE:
      if (!f.bios_prepare) {
        copy_text(err, sizeof j->error, "No BIOS prepare callback.");
        break;
      }
      j->ok = f.bios_prepare(j->input, err, sizeof j->error, prep_progress_cb, j) ? 1 : 0;
      if (j->ok) copy_text(out, sizeof j->output, "ok");
      break;
    case LAUNCHER_JOB_MOD_IMPORT: {
      const RecompLauncherCModProvider* p = f.mods;
      if (!p || !p->import_resource) break;
      j->ok = p->import_resource(p->user, j->package_id, j->feature_id, j->resource_id, j->resource_path) ? 1 : 0;
      // The provider keeps its reason; the import entry has no error slot of its own.
      if (!j->ok && p->error) copy_text(err, sizeof j->error, p->error(p->user));
      break;
    }
    default: break;
  }
}

void prep_thread_main(void* arg) {
  auto* j = static_cast<PrepJob*>(arg);
  j->output[0] = j->error[0] = '\0';
  j->ok = 0;
  // The progress modal has no way out, so a tool that hangs is stopped at the deadline and the job fails with why.
  plat_tool_deadline_set(s_tool_deadline_ms.load());
  run_job(j);
  const std::string stopped = plat_tool_take_stopped_message();
  plat_tool_deadline_set(0);
  if (!stopped.empty()) {
    j->ok = 0;
    copy_text(j->error, sizeof j->error, stopped.c_str());
  }
  // Callbacks write their buffers to the size given; the result is read as text.
  j->output[sizeof j->output - 1] = j->error[sizeof j->error - 1] = '\0';
  std::lock_guard<std::mutex> lock(g_prep_lock);
  j->done = 1;
}

void join_thread() {
  if (!s_prep_thread) return;
  plat_thread_join(s_prep_thread);
  s_prep_thread = nullptr;
}

// ---- Common start -------------------------------------------------------------------------------------------------

// A job of some model is in flight: its record has an owner until the poll takes the result.
bool in_flight() {
  std::lock_guard<std::mutex> lock(g_prep_lock);
  return g_prep_job.model != nullptr;
}

bool idle(const LauncherModel* m) { return m && !m->job_running && !in_flight(); }

// Fills the record for `kind` and marks the model busy; the thread is started by launch().
void set_up(LauncherModel* m, int32_t kind, const char* input, const char* title, const char* status) {
  join_thread();  // the previous job's thread has ended: its result was polled
  std::memset(&g_prep_job, 0, sizeof g_prep_job);
  g_prep_job.model = m;
  g_prep_job.kind = kind;
  g_prep_job.progress = -1.0f;
  copy_text(g_prep_job.input, input);
  g_prep_job.fns = {m->prepare_generate_fn, m->prepare_disc_fn, m->rebuild_fn,       m->pgo_offered,
                    m->fmv_timing_fn,       m->ensure_toolchain, m->bios_prepare_fn, m->mods};
  m->job_running = 1;
  m->job_pulse = 0.0f;
  m->job_progress = -1.0f;
  m->job_detail[0] = '\0';
  copy_text(m->job_title, title);
  copy_text(m->job_status, status);
}

// Starts the thread of the set-up record; false (the model idle again with the reason) when it cannot start.
bool launch(LauncherModel* m) {
  std::string why;
  s_prep_thread = plat_thread_start("tovrik-job", prep_thread_main, &g_prep_job, &why);
  if (s_prep_thread) return true;
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    g_prep_job.model = nullptr;
  }
  m->job_running = 0;
  copy_text(m->job_detail, "Failed to start prepare thread.");
  m->job_status[0] = '\0';
  // A job that never ran has failed: the BIOS it was to make usable must not stay chosen.
  if (g_prep_job.kind != LAUNCHER_JOB_TOOLCHAIN && g_prep_job.kind != LAUNCHER_JOB_MOD_IMPORT)
    lm_bios_revert_uncommitted(m);
  return false;
}

void start(LauncherModel* m, int32_t kind, const char* input, const char* title, const char* status) {
  set_up(m, kind, input, title, status);
  launch(m);
}

const char* or_default(const char* text, const char* fallback) { return empty(text) ? fallback : text; }

// The loaded medium for a job, or null after putting `missing` into the job error.
const char* loaded_medium(LauncherModel* m, const char* missing) {
  if (m->rom_loaded && m->rom_path[0]) return m->rom_path;
  copy_text(m->job_detail, missing);
  return nullptr;
}

// ---- Poll and result ----------------------------------------------------------------------------------------------

struct Finished {
  int32_t kind;
  bool ok;
  char output[512];
  char error[256];
};

// Makes the uncommitted BIOS the committed one: the job it waited for has succeeded.
void commit_bios(LauncherModel* m) {
  if (!m->bios_prev_saved) return;
  m->bios_prev_saved = 0;
  m->bios_prev_path[0] = m->bios_switch_path[0] = '\0';
  lm_persist_setup_sidecars(m);
}

void reopen_wizard_if_asked(LauncherModel* m) {
  if (m->bios_regen_from_wizard || m->setup_forced) {
    m->wizard_open = 1;
    m->wizard_page = 1;
  }
  m->bios_regen_from_wizard = 0;
}

void fail(LauncherModel* m, const Finished& r, const char* fallback) {
  lm_bios_revert_uncommitted(m);
  m->job_status[0] = '\0';
  copy_text(m->job_detail, r.error[0] ? r.error : fallback);
  reopen_wizard_if_asked(m);
}

void apply_build(LauncherModel* m, const Finished& r) {
  static const struct {
    int32_t kind;
    const char* done;
    const char* restarting;
    const char* failed;
  } kTexts[] = {
      {LAUNCHER_JOB_REBUILD, "Build complete.", "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6", "Rebuild failed."},
      {LAUNCHER_JOB_PGO, "FMV optimize complete.", "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6",
       "FMV optimize failed."},
      {LAUNCHER_JOB_FMV_TIMING, "FMV timing applied.", "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6",
       "FMV timing apply failed."},
  };
  const auto& t = r.kind == LAUNCHER_JOB_REBUILD ? kTexts[0] : r.kind == LAUNCHER_JOB_PGO ? kTexts[1] : kTexts[2];
  if (!r.ok || !r.output[0]) {
    fail(m, r, t.failed);
    return;
  }
  const char* done = r.kind == LAUNCHER_JOB_REBUILD ? m->rebuild_done_text
                     : r.kind == LAUNCHER_JOB_PGO   ? m->pgo_done_text
                                                    : m->fmv_timing_done_text;
  copy_text(m->build_output, r.output);
  commit_bios(m);
  m->bios_regen_from_wizard = 0;
  lm_persist_setup_sidecars(m);  // now also beside the new executable
  m->build_completed = 1;
  copy_text(m->job_status, or_default(done, t.done));
  m->job_detail[0] = '\0';
  if (m->restart_after_build) {
    copy_text(m->job_status, t.restarting);
    m->launch_action = 3;
  }
}

void apply_result(LauncherModel* m, const Finished& r) {
  switch (r.kind) {
    case LAUNCHER_JOB_TOOLCHAIN:
      m->job_title[0] = '\0';
      if (r.ok) {
        m->toolchain_ready = 1;
        m->toolchain_update = m->toolchain_update_skipped = 0;
        m->wizard_page = 1;
        m->job_detail[0] = '\0';
        copy_text(m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
      } else {
        m->job_status[0] = '\0';
        copy_text(m->job_detail, r.error[0] ? r.error : "Toolchain install failed.");
      }
      return;
    case LAUNCHER_JOB_BIOS_PREPARE:
      m->job_title[0] = '\0';
      if (r.ok) {
        commit_bios(m);
        launcher_model_refresh_bios_status(m);
        m->job_detail[0] = '\0';
        copy_text(m->job_status, or_default(m->bios_prepare_done_text, "BIOS ready."));
      } else {
        lm_bios_revert_uncommitted(m);
        m->job_status[0] = '\0';
        copy_text(m->job_detail, r.error[0] ? r.error : "BIOS prepare failed.");
      }
      reopen_wizard_if_asked(m);
      return;
    case LAUNCHER_JOB_MOD_IMPORT:
      m->job_title[0] = m->job_status[0] = '\0';
      copy_text(m->mod_import_message,
                r.ok ? "Content imported. Changes apply on PLAY."
                     : (r.error[0] ? r.error : "Content import failed; previous selection retained."));
      return;
    case LAUNCHER_JOB_PREPARE_DISC:
      if (!r.ok || !r.output[0]) {
        fail(m, r, "Disc prepare failed.");
        return;
      }
      launcher_model_set_rom(m, r.output);
      m->job_detail[0] = '\0';
      if (m->build_after_generate && m->rebuild_fn) {
        launcher_model_begin_rebuild_locked(m);
        return;
      }
      commit_bios(m);
      m->bios_regen_from_wizard = 0;
      m->build_completed = 1;
      copy_text(m->job_status, or_default(m->generate_done_text, "Disc ready."));
      return;
    default: apply_build(m, r);
  }
}

}  // namespace

extern "C" {

// ---- Kinds -------------------------------------------------------------------------------------------------------

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
  if (!idle(m) || empty(path) || !(m->prepare_generate_fn || m->prepare_disc_fn)) return;
  const std::string source = path;  // `path` may be the model's own medium, which set_rom rewrites
  if (!m->rom_loaded || std::strcmp(m->rom_path, source.c_str()) != 0) launcher_model_set_rom(m, source.c_str());
  lm_persist_setup_sidecars(m);
  start(m, LAUNCHER_JOB_PREPARE_DISC, source.c_str(), "", or_default(m->generate_progress_text, "Preparing disc image\xE2\x80\xA6"));
}

void launcher_model_begin_rebuild_locked(LauncherModel* m) {
  // Also called by the poll for the job it has just ended, so only a job still in flight stops it.
  if (!m || in_flight()) return;
  start(m, LAUNCHER_JOB_REBUILD, m->rom_path, "", or_default(m->rebuild_progress_text, "Building game\xE2\x80\xA6"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
  if (!idle(m) || !m->rebuild_fn) return;
  if (!loaded_medium(m, "Select a ROM before rebuilding.")) return;
  m->job_title[0] = '\0';
  launcher_model_begin_rebuild_locked(m);
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->pgo_offered) m->confirm_pgo = 1;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
  if (!idle(m) || !m->pgo_offered) return;
  m->confirm_pgo = 0;
  const char* medium = loaded_medium(m, "Select a disc image before optimizing FMV.");
  if (medium)
    start(m, LAUNCHER_JOB_PGO, medium, "Optimize FMV Playback",
          or_default(m->pgo_progress_text,
                     "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"));
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
  if (m) m->confirm_pgo = 0;
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->fmv_timing_fn) m->confirm_fmv_timing = 1;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
  if (!idle(m) || !m->fmv_timing_fn) return;
  m->confirm_fmv_timing = 0;
  const char* medium = loaded_medium(m, "Select a disc image before applying FMV timing.");
  if (medium)
    start(m, LAUNCHER_JOB_FMV_TIMING, medium, "Apply FMV Timing Opt",
          or_default(m->fmv_timing_progress_text, "Regenerating sources and rebuilding\xE2\x80\xA6"));
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
  if (m) m->confirm_fmv_timing = 0;
}

void launcher_model_begin_bios_prepare(LauncherModel* m) {
  if (!idle(m) || !m->bios_prepare_fn || !m->settings.bios_path[0]) return;
  start(m, LAUNCHER_JOB_BIOS_PREPARE, m->settings.bios_path, launcher_model_bios_prepare_title(m),
        or_default(m->bios_prepare_progress_text, "Compiling your BIOS for this build\xE2\x80\xA6"));
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
  if (!idle(m)) return;
  if (!m->toolchain_managed) {
    m->toolchain_ready = 1;
    m->wizard_page = 1;
    return;
  }
  const auto ready_now = [m] { return m->toolchain_is_ready && m->toolchain_is_ready(); };
  bool install = false, update = false;
  if (m->toolchain_update && !m->toolchain_update_skipped)
    install = update = true;
  else
    install = !m->toolchain_ready && !ready_now();
  if (!install) {
    m->toolchain_ready = 1;
    m->wizard_page = 1;
    m->job_detail[0] = '\0';
    copy_text(m->job_status, "Using existing portable toolchain.");
    return;
  }
  if (!m->ensure_toolchain) {
    copy_text(m->job_detail, "Toolchain install is not available in this build.");
    return;
  }
  const bool download = m->toolchain_auto_download;
  if (!download && !m->toolchain_zip_path[0]) {
    copy_text(m->job_detail, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  }
  const char* status = download ? (update ? "Downloading toolchain update\xE2\x80\xA6"
                                          : "Downloading portable cmake/clang\xE2\x80\xA6")
                                 : "Installing toolchain from zip\xE2\x80\xA6";
  set_up(m, LAUNCHER_JOB_TOOLCHAIN, "",
         update ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6", status);
  g_prep_job.toolchain_mode = download ? (update ? 2 : 1) : 0;
  if (!download) copy_text(g_prep_job.zip_path, m->toolchain_zip_path);
  launch(m);
}

// ---- Mod import ----------------------------------------------------------------------------------------------------

void launcher_model_import_mod_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                                        const char* resource_id, const char* source_path) {
  if (!idle(m) || !m->mods || !m->mods->import_resource) return;
  const char* image = m->patched_rom_path[0] ? m->patched_rom_path : (m->rom_loaded ? m->rom_path : "");
  if (!image[0]) {
    copy_text(m->mod_import_message, "Select your game image before importing content.");
    return;
  }
  const bool fits = package_id && feature_id && resource_id && source_path && source_path[0] &&
                    std::strlen(package_id) < 96 && std::strlen(feature_id) < 96 && std::strlen(resource_id) < 96 &&
                    std::strlen(source_path) < 1024 && std::strlen(image) < 512;
  if (!fits) {
    copy_text(m->mod_import_message, "The selected resource path is too long or invalid.");
    return;
  }
  set_up(m, LAUNCHER_JOB_MOD_IMPORT, image, "Importing game content", "Checking your files and preparing content...");
  copy_text(g_prep_job.package_id, package_id);
  copy_text(g_prep_job.feature_id, feature_id);
  copy_text(g_prep_job.resource_id, resource_id);
  copy_text(g_prep_job.resource_path, source_path);
  g_prep_job.import_pending = 1;
}

void launcher_model_start_pending_mod_import(LauncherModel* m) {
  if (!m || !m->job_running) return;
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    if (g_prep_job.model != m || !g_prep_job.import_pending) return;
    g_prep_job.import_pending = 0;
  }
  if (!launch(m)) copy_text(m->mod_import_message, m->job_detail);
}

// ---- Poll ------------------------------------------------------------------------------------------------------------

void prep_progress_cb(void* job, float fraction, const char* status) {
  auto* j = static_cast<PrepJob*>(job);
  if (!j) return;
  std::lock_guard<std::mutex> lock(g_prep_lock);
  if (fraction >= 0.0f) j->progress = fraction;
  if (status && status[0]) copy_text(j->status, status);
  j->progress_dirty = 1;
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
  if (!m || !m->job_running) return;
  m->job_pulse += 0.02f;
  if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
  Finished r;
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    PrepJob& j = g_prep_job;
    if (j.model != m) return;
    if (j.progress_dirty) {
      if (j.progress >= 0.0f) m->job_progress = j.progress;
      if (j.status[0]) copy_text(m->job_status, j.status);
      j.progress_dirty = 0;
    }
    if (!j.done) return;
    r.kind = j.kind;
    r.ok = j.ok != 0;
    copy_text(r.output, j.output);
    copy_text(r.error, j.error);
    j.model = nullptr;
  }
  m->job_running = 0;
  m->job_progress = -1.0f;
  apply_result(m, r);
}

void launcher_jobs_set_tool_deadline_ms(int64_t length_ms) {
  s_tool_deadline_ms.store(length_ms > 0 ? length_ms : 60LL * 60 * 1000);
}

void lm_prep_join(LauncherModel* m) {
  join_thread();
  std::lock_guard<std::mutex> lock(g_prep_lock);
  if (m && g_prep_job.model == m) {
    g_prep_job.model = nullptr;
    m->job_running = 0;
  }
}

}  // extern "C"
