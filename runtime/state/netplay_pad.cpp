// The netplay pad sample on its way to SIO0: its canonical form and releasing the session pads (applying a sample to
// a port is input's, input/pad_capture.h). Called by the host front end's netplay admission and the rollback
// self-check. Main (guest) thread.
#include "input/sio.h"
#include "state/netplay.h"

extern "C" {

void psx_netplay_normalize_pad(PsxNetPad* pad) {
    if (!pad) return;
    pad->present = 1;
    if (pad->type > 3) pad->type = 0;
    // A resting stick drifts by a few counts between peers; snapping it keeps both sides' inputs equal. A NeGcon's
    // axes past the first are analog buttons, which have no resting drift to hide.
    const int axes = pad->type == SIO_PAD_NEGCON ? 1 : 4;
    for (int i = 0; i < axes; ++i)
        if (pad->type == SIO_PAD_DIGITAL || (pad->axis[i] >= 105 && pad->axis[i] <= 151)) pad->axis[i] = 0x80;
}

void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

}  // extern "C"
