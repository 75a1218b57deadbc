// Stand-in for the SPU's CD audio input until the SPU provides it: there is no ring to empty. Delete this file when
// the SPU's spu_cd_audio_reset lands. Guest thread.
#include "cdrom_spu/cdrom_neighbours.h"
#include "core/defaults/tovrik_default.h"

extern "C" TOVRIK_DEFAULT void spu_cd_audio_reset(void) {}
