/* The launcher records as a C compiler lays them out: the verdict sizes the runtime and the launcher share, and
 * the model header compiling as plain C. Checked at compile time; the function only gives the file a symbol. */
#include <stddef.h>

#include "launcher_model.h"
#include "recomp_launcher.h"
#include "recompui_digest.h"

_Static_assert(sizeof(RecompLauncherCDiscVerify) == 276, "disc verdict: 276 bytes");
_Static_assert(sizeof(RecompLauncherCBiosVerify) == 176, "BIOS verdict: 176 bytes");
_Static_assert(offsetof(RecompLauncherCDiscVerify, verdict_detail) == 32 &&
                   offsetof(RecompLauncherCDiscVerify, image_valid) == 36 &&
                   offsetof(RecompLauncherCDiscVerify, detail_text) == 40 &&
                   offsetof(RecompLauncherCDiscVerify, message) == 105 &&
                   offsetof(RecompLauncherCDiscVerify, regional_handoff) == 272,
               "disc verdict field order");
_Static_assert(offsetof(RecompLauncherCBiosVerify, not_required) == 172, "BIOS verdict: not_required last");

size_t launcher_records_c_size(void) { return sizeof(LauncherModel) + sizeof(RecompLauncherCGameInfo); }
