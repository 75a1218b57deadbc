// The local player's netplay questions, asked by input at every pad sample and by the CD-ROM and SPU: nothing
// re-simulates, the input player is the first and no session port is local. Guest thread.
#include "state/netplay_answer_defs.h"

extern "C" {
PSX_NETPLAY_PLAYER_ZERO(PSX_NETPLAY_DEFINE_ZERO)
PSX_NETPLAY_PLAYER_MINUS_ONE(PSX_NETPLAY_DEFINE_MINUS_ONE)
}
