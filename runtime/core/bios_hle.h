// BIOS high-level emulation: the kernel's B0 event functions run natively and the boot shell can be skipped, as a
// pre-hook of the BIOS dispatcher; every A0/B0/C0 call is recorded in a ring for the debug server. Configured by
// the front end after a BIOS backend is activated. Emulation thread only.
#pragma once
#include <stdint.h>

#include "cpu_state.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosHleRequest {
    uint32_t event_hle_requested, keep_intro, boot_skip_requested, has_deliver_event_anchor, has_shell_anchor,
        boot_skip_permitted;
} PsxBiosHleRequest;

typedef struct PsxBiosHlePlan {
    uint32_t event_hle_on, boot_skip_on, event_hle_unavailable, boot_skip_unavailable;
} PsxBiosHlePlan;

// Outcome of a recorded call.
enum { PSX_HLE_LEFT_TO_BIOS = 0, PSX_HLE_EMULATED = 1, PSX_HLE_BOOT_SKIP = 2 };

typedef struct PsxHleCallRecord {
    uint64_t sequence, first_cycle, last_cycle;
    uint32_t vector;  // 0xA0, 0xB0, 0xC0, or the shell entry for a boot skip
    uint32_t function, a0, a1, a2, a3, ra, result, repeat_count, thread_tcb;
    uint8_t outcome, in_exception;
} PsxHleCallRecord;

#define PSX_HLE_RING_RECORDS 16384u

void psx_bios_hle_plan(PsxBiosHlePlan* plan, const PsxBiosHleRequest* request);
int bios_hle_dispatch(CPUState* ctx, uint32_t physical_target);
// Whether the dispatcher's pre-hook, as configured now, may take a dispatch of phys (a vector, the boot shell's
// entry while boot skip is on, anything at all for a hook of another kind): elsewhere it leaves the dispatch
// untouched, so a path standing in for the dispatcher there need not call it. Changes only where
// psx_bios_hle_configure runs (which moves the title path's generation).
int psx_bios_hle_may_take(uint32_t phys);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);
uint64_t psx_hle_ring_seq(void);
// The record of `sequence` while the ring still holds it: 1 and *out; else 0.
int psx_hle_ring_entry(uint64_t sequence, PsxHleCallRecord* out);
// Empties the ring (a new session).
void psx_hle_ring_reset(void);

#ifdef __cplusplus
}
#endif
