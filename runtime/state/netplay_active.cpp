// Whether netplay runs: never, in this build. Asked at every interrupt safe point, GPU packet and pad sample, by
// the core, the devices, input and the host front end. Guest thread.
#include "state/netplay_answer_defs.h"

extern "C" {
PSX_NETPLAY_ACTIVE_ZERO(PSX_NETPLAY_DEFINE_ZERO)
}
