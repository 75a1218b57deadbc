// The two Start-button diagnostics: the start-bisect switches and line, which follow one Start press through every
// stage of the input path, and the start-consumer notes, which show when the game could see it. Each switch is read
// once from the environment. Called by the pad pipeline and the host frame. Guest thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/host_time.h"
#include "state/netplay.h"

namespace {

struct Switch {
    const char* variable;
    const char* message;  // logged once when the switch is on; null for none
    int state;            // -1 until read
};

Switch s_bisect = {"PSX_START_BISECT",
                   "tovrik: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; "
                   "hold Start 1s offline + online; compare streams)\n",
                   -1};
Switch s_no_gc_update = {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                         "tovrik: start-bisect NO GameControllerUpdate in admit spin\n", -1};
Switch s_no_tiphold = {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "tovrik: start-bisect NO TipHold capture refresh\n", -1};
Switch s_no_catchup = {"PSX_START_BISECT_NO_CATCHUP", "tovrik: start-bisect NO catch-up budget\n", -1};
Switch s_no_replay = {"PSX_START_BISECT_NO_REPLAY_PRODUCE", "tovrik: start-bisect NO Replay tip produce\n", -1};
Switch s_spin = {"PSX_START_BISECT_SPIN", nullptr, -1};
Switch s_consumer = {"PSX_START_CONSUMER",
                     "tovrik: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; "
                     "hold Start offline + online; compare game-visible timelines)\n",
                     -1};

int read_switch(Switch& s) {
    if (s.state < 0) {
        const char* v = std::getenv(s.variable);
        s.state = v && !std::strcmp(v, "1");
        if (s.state && s.message) std::fputs(s.message, stderr);
    }
    return s.state;
}

uint32_t s_bisect_lines = 0;
uint32_t s_consumer_lines = 0;
uint32_t s_offline_frame = 0;

// The last note of each consumer slot: whether Start was down and at which tick.
struct ConsumerSlot {
    bool seen, start;
    uint32_t tick;
};
ConsumerSlot s_slots[3] = {};

const char* sample(int state) { return state < 0 ? "-" : state ? "1" : "0"; }

uint32_t wall_ms() { return uint32_t(psx_host_mono_ms()); }

}  // namespace

extern "C" {

int psx_start_bisect_enabled(void) { return read_switch(s_bisect); }
int psx_start_bisect_no_gc_update_in_admit(void) { return read_switch(s_no_gc_update); }
int psx_start_bisect_no_tiphold_capture(void) { return read_switch(s_no_tiphold); }
int psx_start_bisect_no_catchup(void) { return read_switch(s_no_catchup); }
int psx_start_bisect_no_replay_produce(void) { return read_switch(s_no_replay); }
int psx_start_bisect_spin_log(void) { return read_switch(s_spin); }
int psx_start_consumer_enabled(void) { return read_switch(s_consumer); }

void psx_start_bisect_log(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim) {
    if (!psx_start_bisect_enabled()) return;
    std::fprintf(stderr,
                 "tovrik: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 ++s_bisect_lines, "offline", path ? path : "?", wall_ms(), tick, sample(sdl), sample(cap),
                 sample(deb), sample(sio), latch, tip_hold, resim);
}

uint32_t psx_start_consumer_offline_frame(void) { return psx_start_consumer_enabled() ? ++s_offline_frame : 0; }

void psx_start_consumer_note(int slot, uint32_t tick, uint16_t buttons) {
    if (slot < 0 || slot > 2 || !psx_start_consumer_enabled()) return;
    ConsumerSlot& s = s_slots[slot];
    const bool start = (buttons & 0x0008u) == 0;  // active low
    const bool changed = s.seen ? start != s.start : start;
    if (s.seen && !changed && tick == s.tick) return;
    const char* edge = !changed ? "-" : start ? "\xE2\x86\x93" : "\xE2\x86\x91";
    s = ConsumerSlot{true, start, tick};
    std::fprintf(stderr,
                 "tovrik: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 ++s_consumer_lines, "offline", tick, slot, start ? 1 : 0, edge, buttons, wall_ms(),
                 psx_netplay_is_resimulating());
}

}  // extern "C"
