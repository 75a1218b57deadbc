/* The launcher's background jobs: converting or regenerating the disc (kind 0), rebuilding the game (1), installing
 * the build tools (2), FMV optimisation (3) and timing (4), preparing the player's BIOS (5) and importing mod content
 * (6). The runtime's callback for a kind runs on one job thread while the window draws; the poll, once per frame,
 * takes its progress and, when it ends, applies the result to the model: the new medium, a committed or rolled-back
 * BIOS, status texts, a reopened setup wizard, or the request to relaunch into the new build.
 *
 * At most one job exists in the process. Start operations and the poll run on the UI thread; prep_progress_cb on
 * any thread. Every start refuses while the model (or any model) has a job. */
#ifndef TOVRIK_LAUNCHER_JOBS_H
#define TOVRIK_LAUNCHER_JOBS_H

#include "launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LAUNCHER_JOB_PREPARE_DISC = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_PGO = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS_PREPARE = 5,
    LAUNCHER_JOB_MOD_IMPORT = 6,
};

/* Kind 0 on `path` (loaded first when it is not the medium), with the side files rewritten. Needs prepare_generate
 * or prepare_disc. */
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
/* Kind 1 on the loaded medium; without one the job error says to choose one. Needs rebuild. */
void launcher_model_start_rebuild(LauncherModel* m);
/* Kind 1 on the loaded medium without the checks of launcher_model_start_rebuild (the poll chains it). */
void launcher_model_begin_rebuild_locked(LauncherModel* m);
/* The FMV optimisation prompt (kind 3) and the FMV timing prompt (kind 4): request opens, accept starts on the
 * loaded medium, cancel closes. */
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
/* Kind 5 on bios_path. Needs bios_prepare and a non-empty path. */
void launcher_model_begin_bios_prepare(LauncherModel* m);
/* Wizard page 0's install action: keeps a ready toolchain (the update skipped or none), else starts kind 2 from the
 * download or the chosen zip, or says why it cannot. */
void launcher_model_start_ensure_toolchain(LauncherModel* m);
/* Sets up kind 6 (the provider's import_resource for the resource of a package's feature, from `source_path`) so
 * that the next frame shows its progress before it starts; the thread starts in
 * launcher_model_start_pending_mod_import. Refusals go to mod_import_message. */
void launcher_model_import_mod_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                                        const char* resource_id, const char* source_path);
/* Starts the thread of a kind 6 job set up by this model; the views call it once per frame after presenting. */
void launcher_model_start_pending_mod_import(LauncherModel* m);
/* Once per frame while a job runs: the progress animation, the job's fraction and status, and its result when the
 * thread has ended. A poll by another model than the job's changes nothing but its animation. */
void launcher_model_poll_prepare_disc(LauncherModel* m);
/* The progress sink handed to every callback: `job` is the job record (null is ignored), `fraction` 0..1 (negative:
 * unchanged), `status` a new status line (null or "": unchanged). Any thread. */
void prep_progress_cb(void* job, float fraction, const char* status);
/* Waits for the job thread to end and releases it; a result `m` has not polled yet is dropped and its job marked
 * ended. The launcher entry calls it before it returns, so no job or child process outlives the launcher. */
void lm_prep_join(LauncherModel* m);
/* How long a job's outside tools may run before they are stopped and the job fails with "<tool> did not finish
 * within <n> minutes and was stopped."; 60 minutes unless set (<= 0 restores it). Read at each job's start. */
void launcher_jobs_set_tool_deadline_ms(int64_t length_ms);

#ifdef __cplusplus
}
#endif

#endif
