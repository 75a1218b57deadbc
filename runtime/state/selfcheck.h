// The rollback self-check (PSX_RB_SELFCHECK): every so many frames it snapshots the machine at a basic-block edge,
// records a span of frames (pads and a row of state digests per frame), restores the snapshot and replays the span
// with the recorded input three times, and reports per window whether the replays agree with the recording and
// with each other. It proves what rollback netplay relies on, and catches device snapshots that miss state.
// Called by the host front end (boot, vblank, present, pad sampling), the guest machine core's safe point, the
// audio output gate and mod pad reads. Guest thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "input/pad_capture.h"
#include "state/state_digest.h"

#ifdef __cplusplus
extern "C" {
#endif

// One frame of a window: the pads staged that frame (slots 0-7) and the digests at its vblank.
typedef struct SelfcheckRow {
    PsxNetPad pads[8];
    NetplayCoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    NetplaySioDigestParts sio;
} SelfcheckRow;

// ---- The front end's and the core's calls ------------------------------------------------------------------------
// Reads the settings and arms the first window; nothing without PSX_RB_SELFCHECK. Keeps `ctx` for loads.
void psx_selfcheck_init(CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc);
int psx_selfcheck_enabled(void);         // any phase but off (idle skip stays off)
int psx_selfcheck_defer_present(void);   // a window is open
int psx_selfcheck_resim_active(void);    // recording or replaying: no live audio, CD speed-up or mod pad reads
int psx_selfcheck_replay_input(void);    // replaying: the recorded input replaces live input
int psx_selfcheck_input_locked(void);    // recording or replaying
// Stages one pad sample of this frame while a window snapshots or records (slots 0-7; others ignored).
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t type);
// With the mash on and no replay running: 1 and this frame's mashed button word (active low).
int psx_selfcheck_mash_override(uint16_t* buttons);
// Once per vblank, after the pads were sampled: advances the state machine. A set flag opens no new window.
void psx_selfcheck_finish_frame(int no_new_window);
// At present time: performs a wanted replay load (resumes the guest, does not return then).
void psx_selfcheck_flush_load(void);
// At the core's interrupt safe point: takes a wanted snapshot, or performs a wanted load (does not return then).
void psx_selfcheck_poll(CPUState* ctx, uint32_t hint_pc);

// The first acceptable snapshot PC among the candidates in this order, or 0: hint, last interrupt-check PC,
// compiled interrupt resume PC, return address, context PC.
uint32_t psx_selfcheck_choose_pc(uint32_t hint, uint32_t last_check, uint32_t compiled, uint32_t ra, uint32_t pc);

// ---- Diagnostics and tests ---------------------------------------------------------------------------------------
typedef struct SelfcheckStatus {
    int32_t phase;          // 0 off, 1 waiting, 2 snapshot wanted, 3 recording, 4 load wanted, 5 replaying
    int32_t pass;           // replay 1-3 (0 while warming or before the first)
    int32_t warming;
    uint32_t interval, span, prime, mash_rate, mash_seed;
    int32_t fault, mash;
    uint32_t window, next_window, boundary;
    uint32_t drift, cold_mismatches, mismatches;
    uint32_t windows_pass, windows_fail;
    uint32_t mash_edges;
    int32_t load_after_present;
} SelfcheckStatus;
void psx_selfcheck_get_status(SelfcheckStatus* out);

// Each null restores the real one: the digest row capture (pads untouched), the raw snapshot writer, the snapshot
// loader, the resume after a load (psx_scheduler_resume_at otherwise, which a test cannot return from), and the
// title-started, 24-bit-display and netplay-active questions.
typedef struct SelfcheckSeams {
    void (*capture)(const CPUState* ctx, SelfcheckRow* row);
    int (*save)(CPUState* ctx, uint32_t bios, uint32_t entry, uint8_t** out, size_t* length);
    int (*load)(const uint8_t* image, size_t length, uint32_t bios, uint32_t entry, CPUState* ctx);
    void (*resume_at)(uint32_t pc);
    int (*title_started)(void);
    int (*depth24)(void);
    int (*netplay_active)(void);
} SelfcheckSeams;
void psx_selfcheck_set_seams(const SelfcheckSeams* seams);
// Back to off with every counter, snapshot and the mash cleared (the seams stay).
void psx_selfcheck_reset_for_test(void);
// The real digest row capture (from a copy of `ctx` whose pc is 0).
void psx_selfcheck_capture_digests(const CPUState* ctx, SelfcheckRow* row);

#ifdef __cplusplus
}
#endif
