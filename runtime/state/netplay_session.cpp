// The netplay session operations of this build, which has no transport: every one reports that netplay is not
// running, so savestates, rewind, the self-check, input and the devices take their offline paths. Called by the
// host front end, the guest machine core at its safe points and vblanks, input and the devices. Guest thread.
#include <cstring>

#include "state/netplay_answer_defs.h"

namespace {

// Copies `text` into the caller's buffer, cut to size - 1; nothing without a buffer.
void put_text(char* out, size_t size, const char* text) {
    if (!out || !size) return;
    const size_t n = std::strlen(text) < size - 1 ? std::strlen(text) : size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

extern "C" {

PSX_NETPLAY_SESSION_ZERO(PSX_NETPLAY_DEFINE_ZERO)
PSX_NETPLAY_SESSION_MINUS_ONE(PSX_NETPLAY_DEFINE_MINUS_ONE)
PSX_NETPLAY_SESSION_ONE(PSX_NETPLAY_DEFINE_ONE)
PSX_NETPLAY_SESSION_NOTHING(PSX_NETPLAY_DEFINE_NOTHING)

const char g_np_diag_arch[] = "off";

int psx_netplay_start(const PsxNetplayConfig*) { return -1; }
// The lockstep default the front end shows and a transport would start from.
int psx_netplay_input_delay(void) { return 2; }
uint32_t psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
const char* psx_netplay_transport_name(void) { return "none"; }

int psx_netplay_live_pad_buttons(uint16_t* out) {
    if (out) *out = 0xFFFF;
    return 0;
}

int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* sent, uint32_t* received) {
    put_text(text, size, g_np_diag_arch);
    if (sent) *sent = 0;
    if (received) *received = 0;
    return 0;
}

void psx_netplay_link_diag(char* text, size_t size) { put_text(text, size, "off"); }

void psx_netplay_admit_wait_info(char* text, size_t size, int32_t* lead, uint32_t* stall_ms) {
    put_text(text, size, "off");
    if (lead) *lead = 0;
    if (stall_ms) *stall_ms = 0;
}

}  // extern "C"
