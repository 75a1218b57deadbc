// What the CD-ROM controller uses of other subsystems, declared once by the names those subsystems give them.
// Included only by runtime/cdrom_spu/cdrom_* sources. Guest thread.
// The guest machine core, the disc interface and the SPU provide theirs; diagnostics and the host frame counter
// come from their own subsystems (or their defaults in runtime/core/defaults).
#pragma once
#include <stdint.h>

#include "core/machine_hook_calls.h"
#include "disc/iso_flat.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Guest machine core --------------------------------------------------------------------------------------
// The guest cycle counter, 33868800 per second; it only increases. Every due cycle of the drive is measured on it.
extern uint64_t psx_cycle_count;
void psx_irq_raise(int bit, int detail);
// 1 while an asynchronous channel-3 transfer from the drive into RAM is in flight.
int dma_cdrom_transfer_active(void);
// The guest's interrupt status word; copied into the trace, the command history and the debug record.
extern uint32_t i_stat;
// Cycles since the last vblank interrupt (for the optional logs only).
uint32_t interrupts_get_cycles_since_vblank(void);

// ---- CPU execution ------------------------------------------------------------------------------------------------
// The compiled function last entered and the PC of the last store of compiled code; copied into the records.
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;

// ---- SPU ---------------------------------------------------------------------------------------------------------
// Appends `count` 44100 Hz stereo frames (interleaved left, right) to the SPU's CD audio input, after catching the
// mixer up to now.
void spu_cd_audio_push(const int16_t* frames, int count);
// Empties the SPU's CD audio input ring (decoded CD-DA and XA that has not been mixed yet).
void spu_cd_audio_reset(void);
// The audio event ring; the XA decoder writes kind 9 (XA_ZERO) for long runs of silence.
void audio_trace_event(uint32_t kind, int32_t value, uint32_t extra);

// ---- Savestates and the netplay session -------------------------------------------------------------------------
// The disc suffix of the save-slot file names: "_disc%d" for a scope above 0, none for 0.
void savestate_set_disc_scope(int scope);
// The rollback CD bisect switch (the command log prints only while it answers non-zero), the simulation tick and
// whether rollback is re-simulating, for that log.
int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);

// ---- Host front end ------------------------------------------------------------------------------------------
// Host frames presented so far; read-burst records and the last-sector record are stamped with it.
extern uint64_t s_frame_count;

// ---- Diagnostics -----------------------------------------------------------------------------------------------
// The event ring (core/machine_hook_calls.h): (9, 17, command) when a command runs, (9, 18, first delay) when a
// read stream starts, (10, 19, response) when a response interrupt is set, (3, 2, 0) when line 2 is raised.

#ifdef __cplusplus
}
#endif
