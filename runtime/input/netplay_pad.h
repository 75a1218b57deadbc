// The netplay layer's two pad functions, kept with host input until the netplay session layer owns them: applying
// a PsxNetPad to SIO0 and normalising one. Called by the pad pipeline (apply) and the host front end's netplay
// admission (normalise). Main (guest) thread.
#pragma once
#include "input/pad_capture.h"

extern "C" {

// Applies `pad` to SIO port 0 or 1 (anything else, or null, does nothing): a port on a multitap without analog
// pads loses its configuration capability; the buttons; for a NeGcon (type 3) the sticks (twist, 128, 128, 128)
// and the analog values I, II, L from axes 2, 3, 1, otherwise the four stick bytes and NeGcon values 0; then the
// pad type is requested (above 3 as digital).
void psx_pad_apply_to_sio(int port, const PsxNetPad* pad);

// Marks `pad` present; a type above 3 becomes 0; types 1 and 2 snap every axis in 105..151 to 128, type 3 only
// axis 0, type 0 all axes. Null is ignored.
void psx_netplay_normalize_pad(PsxNetPad* pad);

}  // extern "C"
