// XA-ADPCM decoding and CD-DA playback of the CD-ROM controller, as far as they are built: the decoder takes no
// sector (it neither decodes nor refuses one, so every sector is delivered by the data rules) and the CD-DA step
// plays nothing, though Play still starts and stops the playing state. Called by the sector stream, the commands
// and the device service. Guest thread only.
#include "cdrom_spu/cdrom_internal.h"

int cdrom_xa_offer_sector(const uint8_t*, int32_t) { return CDROM_XA_NOT_AUDIO; }

void cdrom_xa_reset(void) {}

extern "C" int cdrom_xa_stream_active(void) { return 0; }

void cdrom_cdda_step(uint32_t) {}
