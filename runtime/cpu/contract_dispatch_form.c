/* Compile check of the BIOS dispatcher and the title glue as a generated module's dispatch file builds them: C,
 * with the helper family in the dispatch file's form. Instantiates both over an empty module; nothing calls it. */
#define PSX_HELPERS_DISPATCH_FILE
#include "psx_bios_dispatch.h"
#include "psx_game_glue.h"

void psx_contract_dispatch_form_check(CPUState* ctx);
void psx_contract_dispatch_form_check(CPUState* ctx) {
    static const PsxBiosImage image = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0, 0, "", "", 0};
    static const PsxBiosDispatchModule bios = {NULL, 0, &image, 0x30000, 0x13D44, 0x1FC0A500};
    static const PsxGameModule title = {0x19150, 0, NULL, NULL, 0, NULL, 0};
    psx_bios_dispatch_frame(&bios, ctx, 0, 0);
    (void)psx_game_glue_dispatch(&title, ctx, 0);
    psx_cpu_charge();
}
