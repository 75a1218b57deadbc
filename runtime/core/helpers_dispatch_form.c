/* Compile check of the helper family in the BIOS dispatch file's form (psx_cpu_charge without argument), as C.
 * No code, no thread. */
#define PSX_HELPERS_DISPATCH_FILE
#include "psx_helpers.h"

void psx_helpers_dispatch_form_check(CPUState* ctx);
void psx_helpers_dispatch_form_check(CPUState* ctx) {
    psx_cpu_charge();
    psx_cyc_step(ctx, 0);
    psx_advance_cycles(0);
}
