// State digests: CRC-32 fingerprints of parts of the machine, computed from the same device snapshot bytes that
// boot-state images store, so two machines that would save the same image give the same digests and a difference
// names the part that diverged. Called by the rollback self-check and the netplay layer. Guest thread only; the
// scratch buffers are shared statics that only grow.
#pragma once
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NetplayCoreDigestParts {
    uint32_t cpu, clock, timers, ram, dirty, mod, combined;
} NetplayCoreDigestParts;

// One CRC per SIO snapshot section: registers, pads, memory cards, transfer pacing, the rest.
typedef struct NetplaySioDigestParts {
    uint32_t regs, pads, cards, pacing, tail;
} NetplaySioDigestParts;

// Zeroes `out` (when given), then fills it from `ctx` and the core (nothing more for a null context).
void netplay_core_digest_parts(const CPUState* ctx, NetplayCoreDigestParts* out);
// The combined core part: CPU, clock, timers, RAM and dirty bitmap (and the netplay profile's state digest).
uint32_t netplay_core_digest(const CPUState* ctx);
// The GPU register snapshot with its last 12 bytes (24-bit display presentation state) as zero, then VRAM.
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);     // 0 when the CD-ROM snapshot is empty
uint32_t netplay_spu_regs_digest(void);
// The SPU snapshot's CRC and SPU RAM; SPU RAM is left out while PSX_RB_SPU_DIG_REGS_ONLY is exactly "1".
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);       // SPU digest and MDEC snapshot CRC
uint32_t netplay_spad_digest(void);      // 0 when there is no scratchpad
uint32_t netplay_dma_digest(void);
// The SIO snapshot up to the end of its pacing section (the whole snapshot when the section ends do not fit).
uint32_t netplay_sio_digest(void);
// Fills the five section CRCs (all zero when the section ends do not fit) and returns the last one.
uint32_t netplay_sio_digest_parts(NetplaySioDigestParts* out);
// Aux, CD-ROM, scratchpad, DMA and SIO digests together.
uint32_t netplay_baseline_ext_digest(void);
// The combined core digest with the CD-ROM snapshot's CRC; 0 for a null context.
uint32_t netplay_master_digest(const CPUState* ctx);
// Forgets the cached PSX_RB_SPU_DIG_REGS_ONLY decision (read again on next use).
void netplay_digest_env_reset(void);

#ifdef __cplusplus
}
#endif
