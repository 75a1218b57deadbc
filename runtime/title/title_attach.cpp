// The title's side of the machine's title hooks (core/machine_hooks.h): the dispatcher and the GPU reach in-game
// text translation through them. Main thread, before the guest runs.
#include "core/machine_hooks.h"
#include "title/text_xlate.h"

extern "C" void title_attach(void) {
  g_psx_title_hooks = PsxTitleHooks{text_xlate_on_dispatch, text_xlate_vram_upload};
}
