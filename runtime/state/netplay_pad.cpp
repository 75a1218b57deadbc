// The netplay pad sample on its way to SIO0: its canonical form, applying it to a port and releasing the session
// pads. Called by the pad pipeline (apply), the host front end's netplay admission (normalise) and the rollback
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

void psx_pad_apply_to_sio(int port, const PsxNetPad* pad) {
    if (port < 0 || port > 1 || !pad) return;
    if (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) sio_set_pad_config_capable(port, 0);
    sio_set_pad_state_slot(port, pad->buttons);
    if (pad->type == SIO_PAD_NEGCON) {
        sio_set_pad_sticks(port, pad->axis[0], 128, 128, 128);
        sio_set_pad_negcon(port, pad->axis[2], pad->axis[3], pad->axis[1]);
    } else {
        sio_set_pad_sticks(port, pad->axis[0], pad->axis[1], pad->axis[2], pad->axis[3]);
        sio_set_pad_negcon(port, 0, 0, 0);
    }
    sio_request_pad_type(port, pad->type > 3 ? 0 : int(pad->type));
}

void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

}  // extern "C"
