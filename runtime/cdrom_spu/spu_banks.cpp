// Sample banks and private voices for mods. Until they are built no bank ever holds data, so a banked voice plays
// the silent end block, and no private voice ever starts. Called by the voice engine and the reset. Emulation thread.
#include "cdrom_spu/spu_internal.h"

const uint8_t* spu_bank_block(uint32_t, uint32_t) { return nullptr; }
void spu_banks_reset(void) {}
