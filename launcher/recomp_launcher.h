/* The launcher's records exchanged with the runtime, as far as the runtime fills them today: the game record's
 * code-generation group (setup wizard, generate, rebuild, optimise, toolchain and setup-file callbacks), the disc
 * set entry, and the relaunch path the launcher hands over when it ends asking for a new process. Plain C with
 * fixed layouts so either side can zero a record with one memset. Every pointer in the game record is borrowed
 * from the runtime and must stay valid until the launcher returns. Flags are 32-bit, nonzero meaning yes. */
#ifndef TOVRIK_RECOMP_LAUNCHER_H
#define TOVRIK_RECOMP_LAUNCHER_H

#include <stddef.h>
#include <stdint.h>

#include "disc/launch/launcher_verify.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One disc of a set: number 0 or less means index + 1; a null or empty label gives "Disc %d". */
typedef struct RecompLauncherCDisc {
    int32_t number;
    const char* label;
    const char* path;
} RecompLauncherCDisc;

/* A background job (generate, rebuild, optimise): the chosen medium, an output path buffer (512), an error buffer
 * (256), the progress sink and its user pointer; nonzero on success. */
typedef int (*RecompLauncherCJobFn)(const char* source, char* out, size_t out_size, char* err, size_t err_size,
                                    RecompLauncherCProgressFn progress, void* user);
/* mode 0 install from the zip, 1 download and install, 2 download an update. */
typedef int (*RecompLauncherCEnsureToolchainFn)(int32_t mode, const char* zip, char* err, size_t err_size,
                                                RecompLauncherCProgressFn progress, void* user);
typedef void (*RecompLauncherCPersistSetupFn)(void* user, const char* media, const char* bios);
typedef void (*RecompLauncherCPersistSetupDiscsFn)(void* user, const char* const* paths, uint32_t count,
                                                   const char* bios);

/* The game record. Only the members the runtime writes so far are here, in their relative order; the launcher
 * core adds the rest of the record around them. */
typedef struct RecompLauncherCGameInfo {
    int32_t needs_setup; /* open the setup wizard at start */
    RecompLauncherCPrepareDiscFn prepare_disc;
    const char* prepare_disc_label;
    const char* prepare_disc_description;
    RecompLauncherCPersistSetupFn persist_setup;
    void* persist_user;
    int32_t generate_available;
    const char* generate_label;
    const char* generate_progress_text;
    const char* generate_done_text;
    RecompLauncherCJobFn prepare_generate; /* job 0 */
    RecompLauncherCJobFn rebuild;          /* job 1 */
    int32_t build_after_generate;
    int32_t restart_after_build;
    const char* rebuild_progress_text;
    const char* rebuild_done_text;
    RecompLauncherCJobFn pgo_optimize; /* job 3 */
    const char* pgo_progress_text;
    const char* pgo_done_text;
    RecompLauncherCJobFn fmv_timing; /* job 4; this runtime leaves it null */
    const char* fmv_timing_progress_text;
    const char* fmv_timing_done_text;
    int32_t setup_forced;
    int32_t toolchain_managed; /* zero: the three toolchain callbacks are ignored */
    int (*toolchain_is_ready)(void);
    RecompLauncherCEnsureToolchainFn ensure_toolchain; /* job 2 */
    int32_t setup_wizard; /* a code-generation project was found; zero: every member above is ignored */
    int (*toolchain_update_available)(char* installed, size_t installed_size, char* latest, size_t latest_size);
    const char* (*toolchain_repair_note)(void);
    const RecompLauncherCDisc* discs;
    int32_t disc_count;
    RecompLauncherCPersistSetupDiscsFn persist_setup_discs; /* used instead of persist_setup for two discs or more */
} RecompLauncherCGameInfo;

/* The executable (or, after a scheduled rebuild, the helper job) to start after the launcher ended with its
 * relaunch result: copied into `buffer` (cut to `size`) with result 1; 0, leaving the buffer alone, when the buffer
 * is null, the size 0 or nothing was recorded. */
int recomp_launcher_relaunch_exe(char* buffer, size_t size);
/* What the launcher records as it ends with its relaunch result (at most 511 characters are kept); null or ""
 * forgets the path, as every start of the launcher window does. */
void recomp_launcher_set_relaunch_exe(const char* path);

#ifdef __cplusplus
}
#endif

#endif
