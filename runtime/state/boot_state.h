// The boot-state image: the whole guest machine in one "BXSP" container (a 36-byte header, then numbered sections
// with 16-byte headers), written to a file or to memory, checked against the running program and loaded back.
// Save slots, rollback images, rewind and self-check snapshots all use it. Called by the savestate service, rewind,
// the self-check and tools, only at an interrupt safe point. Guest thread only; nothing here locks.
//
// Every image is checked and every section validated by its owner before anything is applied, so a refused image
// leaves the machine exactly as it was. Buffers handed out are malloc'ed and freed by the caller with free().
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/machine_hooks.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_STATE_MAGIC 0x50535842u           /* "BXSP" */
#define BOOT_STATE_VERSION 9u                   /* 10 when the mod snapshot blob (section 22) is stored */
#define BOOT_STATE_ABI_TAG 0x00020023u
#define BOOT_STATE_CODEGEN_VERSION 18u
#define BOOT_STATE_COOKIE_BASE 0x34B261B6u      /* the layout cookie's own term */
#define BOOT_STATE_COOKIE_RAM8 0x384D4252u      /* the cookie's term while the 8 MiB RAM mode is active */
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_SECTION_HEADER_BYTES 16u
#define BOOT_STATE_MAX_BYTES 0x4000000u         /* 64 MiB: an image, one payload, all one load inflates */

// A load that restores the CPU timing section sets g_boot_state_cpu_timing_restored (core/machine_hooks.h); the
// clock's resync after a restore then keeps the timing fields and clears it.

// ---- Writers: 1 on success, 0 on failure -------------------------------------------------------------------------
// Each brings the devices up to now first, so the image is the machine at this instant. `bios_identity` and
// `entry_pc` are the caller's (the BIOS checksum and the title's entry PC); a load must name the same ones.

// Writes a compressed image to `path` through a temporary file beside it that is synced and renamed over the
// target: a failed or interrupted save leaves the previous file as it was. A save that finishes removes the
// temporaries that killed savers of the same path left behind.
int boot_state_save(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, const char* path);
// A compressed image in a new heap buffer (*out, *out_length) that the caller frees.
int boot_state_save_buffer(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, uint8_t** out,
                           size_t* out_length);
// An uncompressed image in a new heap buffer reserved at its exact size; on failure *out is null.
int boot_state_save_buffer_raw(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, uint8_t** out,
                               size_t* out_length);
// An uncompressed image into the caller's reusable heap buffer: *buffer and *capacity are both null/0 or both set
// (else 0); the buffer may be moved and grown, and the new buffer and capacity are handed back even on failure.
// *out_length is written only on success.
int boot_state_capture_raw(CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc, uint8_t** buffer,
                           size_t* capacity, size_t* out_length);

// ---- Check and loaders -------------------------------------------------------------------------------------------
// Judges whether `pc`, the restored resume PC, is acceptable; non-zero accepts.
typedef int (*BootStateResumePredicate)(uint32_t pc);

// 1 when the header fits the running program (size, magic, layout cookie, version 7-10, BIOS identity, entry PC,
// code generator and ABI). Otherwise 0, and when `reason` is given (of `reason_size` bytes) it receives the
// reasons joined by "," (cut to fit); the verdict is the same without a buffer.
int boot_state_check_buffer(const uint8_t* image, size_t length, uint32_t bios_identity, uint32_t entry_pc,
                            char* reason, size_t reason_size);
// The one loader: checks the header, parses and validates every section (inflating at most 64 MiB in all), asks
// `predicate` (may be null) about the stored resume PC, then applies the sections into the machine and `ctx`.
// `notify` tells the mod runtime's observers. 1 on success; 0 with a "boot_state: reject" line on standard error,
// the machine unchanged, for any refusal before the apply pass.
int boot_state_load_buffer_impl(const uint8_t* image, size_t length, uint32_t bios_identity, uint32_t entry_pc,
                                CPUState* ctx, BootStateResumePredicate predicate, int notify);
int boot_state_load_buffer(const uint8_t* image, size_t length, uint32_t bios_identity, uint32_t entry_pc,
                           CPUState* ctx);
int boot_state_load_buffer_checked(const uint8_t* image, size_t length, uint32_t bios_identity, uint32_t entry_pc,
                                   CPUState* ctx, BootStateResumePredicate predicate);
// Restoring a rollback image: no predicate, observers not told.
int boot_state_load_buffer_quiet(const uint8_t* image, size_t length, uint32_t bios_identity, uint32_t entry_pc,
                                 CPUState* ctx);
// Reads the whole file (36 bytes to 64 MiB) and loads it with notify.
int boot_state_load_checked(const char* path, uint32_t bios_identity, uint32_t entry_pc, CPUState* ctx,
                            BootStateResumePredicate predicate);
int boot_state_load(const char* path, uint32_t bios_identity, uint32_t entry_pc, CPUState* ctx);
// Bytes the last load inflated in all (compressed sections it took); 0 when it inflated none.
uint64_t boot_state_last_load_inflated_bytes(void);

// ---- One-shot boot capture ---------------------------------------------------------------------------------------
// Arms a capture to `path` (up to 511 characters kept; null or empty disarms) with the identity it will store.
void boot_state_set_capture(const char* path, uint32_t bios_identity, uint32_t entry_pc);
// Called when the game is first marked as started: writes the armed capture through the file sink when mod
// snapshots are ready, then disarms in every case.
void boot_state_trigger_capture(CPUState* ctx);

// ---- VRAM mirror and time ------------------------------------------------------------------------------------------
// Raw images taken with VRAM dirty tracking on copy VRAM through a mirror that follows only the changed rows.
// Rows the last image copied (512 = all) and whether that copy was incremental.
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
// Makes the mirror invalid (the next raw image copies all of VRAM): rows 512, not incremental.
void boot_state_vram_mirror_reset(void);
// Monotonic host milliseconds from the performance counter.
double boot_state_mono_ms(void);

#ifdef __cplusplus
}
#endif
