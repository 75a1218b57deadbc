/* The BIOS row and the setup gates: the verdict on the chosen BIOS image, a change of BIOS with its confirmation,
 * its uncommitted state and roll-back, and every permission the dashboard, the setup wizard and the footer ask each
 * frame (may the game start, may the wizard finish, may the mods page open, is the disc good for netplay). The
 * predicates are pure functions of the model; a null model answers 0 (or the named text). Everything is inert for
 * a game that does not let the player choose a BIOS. UI thread. */
#ifndef TOVRIK_LAUNCHER_BIOS_H
#define TOVRIK_LAUNCHER_BIOS_H

#include "launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- BIOS status and changes ------------------------------------------------------------------------------------ */

/* 1 when the game lets the player choose a BIOS and the chosen one is not marked not required. */
int launcher_model_bios_applies(const LauncherModel* m);
/* bios_applies and the BIOS is not usable. */
int launcher_model_bios_missing(const LauncherModel* m);
/* Stores `path` (null or "": OpenBIOS) as a full path without asking the verifier, forgets any pending or
 * uncommitted change, refreshes the status and rewrites the side files. In this call and the next, a path whose
 * full and given forms are both longer than 511 bytes is refused: the BIOS stays, the status says why. */
void launcher_model_set_bios_path(LauncherModel* m, const char* path);
/* The player's choice of a BIOS file (null or "": OpenBIOS): the same path again (ignoring case) changes nothing;
 * a usable image is taken at once, one that needs preparing is staged (with the wizard open it becomes the
 * uncommitted BIOS; with it closed the confirm prompt opens), anything else is refused with the verifier's message
 * and the rejected mark, the path kept. OpenBIOS is always taken. */
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
/* The confirm prompt's answers. Accept (ignored while a job runs) makes the staged image the uncommitted BIOS and
 * starts what makes it usable; cancel drops it and reopens the wizard when the wizard asked for it. */
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
/* Starts what makes the uncommitted BIOS usable: its preparation (job 5), else the regenerate (job 0) on the loaded
 * medium; with neither (or without the build tools) the change is rolled back and the wizard shows what is missing.
 * Ignored while a job runs. */
void lm_bios_kick_generate(LauncherModel* m);
/* With an uncommitted change: back to the last committed path, the side files rewritten. Otherwise nothing. */
void lm_bios_revert_uncommitted(LauncherModel* m);

/* ---- Play prompt ------------------------------------------------------------------------------------------------ */

/* 1 when pressing play must ask about the BIOS first (an image that needs preparing, or an unusable one where the
 * game names no required BIOS) instead of starting. */
int launcher_model_bios_blocks_play(const LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
/* Closes the prompt and requests OpenBIOS. */
void launcher_model_bios_play_use_openbios(LauncherModel* m);
/* Closes the prompt and starts what makes the BIOS usable; ignored while a job runs. */
void launcher_model_bios_play_generate(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);

/* ---- Setup wizard --------------------------------------------------------------------------------------------- */

/* The wizard's media page only confirms the media: a project not forced into setup that can generate. */
int launcher_model_setup_media_confirm_only(const LauncherModel* m);
/* The chosen retail image needs this build regenerated or prepared (wizard, BIOS choice and a path). */
int launcher_model_setup_needs_bios_regen(const LauncherModel* m);
/* 1 when the runtime can compile a backend for the chosen BIOS on its own (job 5). */
int launcher_model_bios_prepare_available(const LauncherModel* m);
const char* launcher_model_bios_prepare_title(const LauncherModel* m);  /* "Prepare this BIOS" */
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m); /* "Prepare BIOS" */
/* Why the wizard's regenerate step for this BIOS cannot start; null when it can or does not apply. */
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
int launcher_model_can_start_bios_regen(const LauncherModel* m);
/* Starts the regenerate step when it can start, reopening the wizard at its end when it was started there. */
void launcher_model_setup_start_bios_regen(LauncherModel* m);
/* 1 when the wizard's last page may close: no job, a medium, a usable BIOS, every disc of a set found, a build done
 * when the setup is forced, and a disc that is not rejected. */
int launcher_model_can_finish_setup(const LauncherModel* m);
/* When it can finish: rewrites the side files, closes the wizard and clears the job texts. */
void launcher_model_finish_setup(LauncherModel* m);
/* Wizard page 0 may proceed: tools not managed, or ready and up to date (or the update skipped), or a way to
 * install them (automatic download or a zip). 0 while a job runs. */
int launcher_model_can_advance_toolchain(const LauncherModel* m);
/* Keeps the ready toolchain instead of the update offered and moves to page 1. */
void launcher_model_skip_toolchain_update(LauncherModel* m);

/* ---- Launch, mods and netplay ----------------------------------------------------------------------------------- */

/* 1 when play may start: a medium that opens, its patch when one is chosen, a disc (or ROM) verdict that accepts
 * it, a usable BIOS, and no job running. */
int launcher_model_can_launch(const LauncherModel* m);
/* 1 when the mods page may open: no hand-off or job, and for a disc an accepted one. */
int launcher_model_can_open_mods(const LauncherModel* m);
/* 1 when the disc can be offered for netplay (accepted, a valid image with an identity detail). */
int launcher_model_netplay_disc_ok(const LauncherModel* m);

#ifdef __cplusplus
}
#endif

#endif
