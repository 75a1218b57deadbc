// Save slots and the save/load queue: where slot files live and how they are named, read and written (the per-BIOS
// folder and its one-time migration, the disc and content scopes, image, thumbnail and HD residency files), and the
// requests that the guest machine core serves at its interrupt safe point, with a rollback image before every load.
// Called by the host front end (configuration, scopes, requests, status), the save-state menu, the debug server and
// the core's safe point (savestate_poll). Guest thread only: requests, polls and status all run there.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "core/machine_hooks.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SAVESTATE_QUICK_SLOT = 12, SAVESTATE_SLOT_COUNT = 13 };
enum { SAVESTATE_THUMB_W = 128, SAVESTATE_THUMB_H = 96, SAVESTATE_THUMB_BYTES = 12 + 128 * 96 * 4 };
#define SAVESTATE_THUMB_MAGIC 0x48545350u /* "PSTH" */

// ---- Folder and scopes ------------------------------------------------------------------------------------------------
// Sets the folder: `root` (null or empty: names relative to the working folder), then the BIOS token's folder under
// it ("openbios" or "scph1001"; empty: the root itself), creating it and, once per root, moving older slot files
// of the root into the folder of the BIOS they name. `openbios_wordsum` is 0 unless the built-in BIOS runs.
// Always marks the module configured.
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum);
// The disc number in slot names ("_disc%d"); 0 for a single-disc title.
void savestate_set_disc_scope(int disc);
// The mod content hash in slot names: null or empty for none, else exactly 64 of 0-9a-f (1); anything else makes
// the scope invalid (0), refusing every slot operation. A change cancels pending requests.
int savestate_set_content_scope(const char* hash);
// Stores the title's block (answers it); setting it cancels pending requests.
int savestate_set_title_blocked(int blocked);
int savestate_title_blocked(void);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);
// Creates `path` and every missing parent (at most 511 characters kept); 1 when it exists afterwards.
int ensure_dir(const char* path);

// ---- Slot files (slots 0-11 and the quick slot 12) ------------------------------------------------------------------
// Each refuses (0, or nothing) for a slot above 12, an unconfigured module or an invalid content scope.
int savestate_slot_path(int slot, char* buffer, size_t size);  // 0 and an empty buffer when refused
int savestate_slot_exists(int slot);                           // the image opens and is not empty
int savestate_slot_mtime(int slot, time_t* out);
// Writes the slot's 128 x 96 thumbnail of the displayed picture (after a save); 1 when written.
int savestate_capture_thumb(int slot);
// Reads a valid thumbnail into `pixels` (0xAARRGGBB, 128 x 96); width and height must be exactly those.
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);
// A heap copy of the image file (1 byte to 16 MiB) in *out (caller frees), its length in *length.
int savestate_read_slot(int slot, uint8_t** out, size_t* length);
// Writes `length` bytes as the slot's image file, replacing it atomically; a failure leaves the old file.
int savestate_write_slot(int slot, const uint8_t* bytes, size_t length);
// 1 when the slot's image passes the header check; else the reasons ("not_configured", "missing" or the check's).
int savestate_slot_compatible(int slot, char* reason, size_t size);
// After a save: the HD texture residency sidecar follows the HD texture subsystem's block, or goes without one.
void savestate_write_hd_residency(int slot);
// After a load: hands the sidecar (1 byte to 64 MiB) back to the HD texture subsystem.
void savestate_read_hd_residency(int slot);

// ---- Requests and the safe-point service --------------------------------------------------------------------------
typedef struct PsxSavestateStatus {
    uint32_t generation;  // raised whenever a request finishes
    int32_t pending;      // g_psx_savestate_pending
    int32_t last_ok;
    int32_t last_op;      // 1 load, 0 save
    int32_t last_slot;
} PsxSavestateStatus;

// A queued save or load sets g_psx_savestate_pending (core/machine_hooks.h): the core then polls at every interrupt
// safe point.

// Queue a save or load of `slot` (0-12); 1 when queued. Refused while netplay runs, when the title blocked save
// states, the content scope is invalid, the netplay mode has none, or before configuration (refusals are shown by
// the front end); a load also needs the high-level scheduler.
int savestate_request_save(int slot);
int savestate_request_load(int slot);
// The same without the netplay check, for the netplay protocol; the load drops a queued blob first.
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
// Queues a copy of an image (1 byte to 64 MiB) to load in place of a slot file.
int savestate_request_load_blob_protocol(const uint8_t* bytes, size_t length);
int savestate_pending(void);
void savestate_get_status(PsxSavestateStatus* out);
// JSON members without braces: "generation","pending","last_ok","last_op","last_slot","polls","wait".
void savestate_status_json(char* buffer, size_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
// The safe-point service: waits for mod code, host calls and frozen time to end and for a resumable PC, then saves
// or loads. A successful load resumes the guest at the restored PC and does not return.
void savestate_poll(CPUState* ctx, uint32_t hint_pc);
// The first acceptable resume PC of the snapshot, hint, CPU, compiled-code, last-check, sticky and return-address
// candidates, or 0.
uint32_t savestate_resolve_resume_pc(const CPUState* ctx, uint32_t hint_pc);
int savestate_resume_pc_ok(uint32_t pc);
// Monotonic milliseconds (the test clock when one is set).
double savestate_mono_ms(void);

// ---- Test seams ---------------------------------------------------------------------------------------------------------
// Each null restores the real one. The clock of deferrals and timings; the rollback restore (the loader otherwise);
// the resume after a load (psx_scheduler_resume_at otherwise, which a test cannot return from).
typedef struct SavestateSeams {
    double (*clock_ms)(void);
    int (*rollback_restore)(const uint8_t* image, size_t length, uint32_t bios, uint32_t entry, CPUState* ctx);
    void (*resume_at)(uint32_t pc);
} SavestateSeams;
void savestate_set_seams(const SavestateSeams* seams);
// Back to the unconfigured state with nothing queued and the status cleared.
void savestate_reset_for_test(void);

#ifdef __cplusplus
}
#endif
