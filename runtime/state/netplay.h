// The netplay session layer, delivered without a transport: the host front end starts a session from a
// PsxNetplayConfig, the guest machine core, devices and input ask whether netplay runs, and every session operation
// answers that it does not, so each caller takes its offline path. Real here: the start configuration with its
// environment overrides, the canonical form of a pad sample and how it reaches SIO0, the present-time digest copy
// of a CPU context and the two Start-button diagnostics. A later transport plugs in behind the same names.
// Guest (main) thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "input/pad_capture.h"
#include "state/netplay_answers.h"

#ifdef __cplusplus
extern "C" {
#endif

// The start configuration. The front end fills it from the defaults, the environment and its --net- options.
typedef struct PsxNetplayConfig {
    int32_t enabled;
    int32_t slot;            // this peer's seat
    int32_t host_spectates;
    int32_t slots;           // number of seats
    int32_t input_player;    // -1: follow the seat
    int32_t delay;           // input delay in frames
    int32_t prediction;      // frames of prediction
    int32_t force_turn;
    int32_t transport;       // 0 automatic, 1 ICE, 2 LAN
    int32_t mode;            // 0 delay (lockstep), 1 rollback
    int32_t guest_memcard;
    uint32_t session_id;
    char bind[64];           // listen address: host, ':' and port
    char peer[64];
} PsxNetplayConfig;

// ---- Configuration ------------------------------------------------------------------------------------------------
// Zeroes the record, then slots 2, input player -1, delay 2, prediction 4, session 1, bind "0.0.0.0:7777". Null is
// ignored.
void psx_netplay_config_defaults(PsxNetplayConfig* config);
// The PSX_NETPLAY and PSX_NET_* overrides, each only when set and not empty (read at every call); addresses keep
// at most 63 characters. Rollback mode stays only when the mod layer supports it. Null is ignored.
void psx_netplay_apply_env(PsxNetplayConfig* config);

// ---- Pads ------------------------------------------------------------------------------------------------------------
// Marks `pad` present; a type above 3 becomes 0; types 1 and 2 snap every axis within 105..151 to 128, type 3 only
// axis 0 (the others are analog buttons), type 0 sets all four to 0x80. Null is ignored.
void psx_netplay_normalize_pad(PsxNetPad* pad);
// (Applying a sample to a port: psx_pad_apply_to_sio, input/pad_capture.h.)
// Both session pads back to the canonical netplay state (digital, neutral sticks, no rumble, protocol idle).
void psx_netplay_release_pads(void);

// ---- Session operations ---------------------------------------------------------------------------------------------
// Every one answers as listed in netplay_answers.h, or as below.
#define PSX_NETPLAY_DECLARE_VALUE(ret, name, params, args) ret name params;
#define PSX_NETPLAY_DECLARE_NOTHING(name, params, args) void name params;
#define PSX_NETPLAY_DECLARE_TEXT(name, params, args) const char* name params;
PSX_NETPLAY_ACTIVE_ZERO(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_PLAYER_ZERO(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_PLAYER_MINUS_ONE(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_SESSION_ZERO(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_SESSION_MINUS_ONE(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_SESSION_ONE(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_SESSION_NOTHING(PSX_NETPLAY_DECLARE_NOTHING)
PSX_NETPLAY_RB_ZERO(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_RB_NOTHING(PSX_NETPLAY_DECLARE_NOTHING)
PSX_NETPLAY_SCHED_ZERO(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_SCHED_ONE(PSX_NETPLAY_DECLARE_VALUE)
PSX_NETPLAY_SCHED_EMPTY_TEXT(PSX_NETPLAY_DECLARE_TEXT)
PSX_NETPLAY_SCHED_NOTHING(PSX_NETPLAY_DECLARE_NOTHING)

// -1: no session starts in this build (the front end then shows the start-failure text, netplay_texts.h).
int psx_netplay_start(const PsxNetplayConfig* config);
int psx_netplay_input_delay(void);                        // 2
uint32_t psx_netplay_running_liveness_timeout_ms(void);  // 1500
const char* psx_netplay_transport_name(void);             // "none"
// Writes 0xFFFF (nothing pressed) to *out when given; answers 0 (no live sample).
int psx_netplay_live_pad_buttons(uint16_t* out);
// The diagnostics architecture's name, "off" without a transport.
extern const char g_np_diag_arch[];
// Writes g_np_diag_arch (cut to size - 1) and zero counters; answers 0. Each output may be null.
int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* sent, uint32_t* received);
void psx_netplay_link_diag(char* text, size_t size);  // writes "off"
// Writes "off" (cut to size - 1) as the wait description and zeros as the peer lead and stall time.
void psx_netplay_admit_wait_info(char* text, size_t size, int32_t* lead, uint32_t* stall_ms);
// Copies the whole context into *out and sets the copy's pc to 0, so that digests taken at present time ignore the
// resume PC. A null `out` answers 1 without copying; a null `ctx` answers 0.
int psx_netplay_rb_cpu_for_present_digest(CPUState* out, const CPUState* ctx);
// The tick unchanged: without a delay scheduler the wire tick is the simulation tick.
uint32_t np_sched_wire_for_sim(uint32_t tick);
// Writes "stub" to *out_tag (when given) and answers 1.
int np_sched_on_remote_miss(uint32_t tick, int slot, int local_frames, int remote_frames, int delay,
                            const char** out_tag);

// ---- Start-button diagnostics ---------------------------------------------------------------------------------------
// Each switch is read once from the environment and cached; on means exactly "1". Switching on logs one line.
int psx_start_bisect_enabled(void);                      // PSX_START_BISECT
int psx_start_bisect_no_gc_update_in_admit(void);        // PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT
int psx_start_bisect_no_tiphold_capture(void);           // PSX_START_BISECT_NO_TIPHOLD_CAPTURE
int psx_start_bisect_no_catchup(void);                   // PSX_START_BISECT_NO_CATCHUP
int psx_start_bisect_no_replay_produce(void);            // PSX_START_BISECT_NO_REPLAY_PRODUCE
int psx_start_bisect_spin_log(void);                     // PSX_START_BISECT_SPIN (no message)
// While the bisect switch is on: one numbered line of the four Start observations (host device, capture, debug,
// SIO: 0, 1, or "-" for a negative state) with the latch, tip-hold and resimulation flags. Standard error.
void psx_start_bisect_log(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
int psx_start_consumer_enabled(void);                    // PSX_START_CONSUMER
// An offline frame number that rises by one per call while the consumer switch is on (first 1); 0 when off.
uint32_t psx_start_consumer_offline_frame(void);
// While the consumer switch is on: a line for slot 0-2 when its Start state changed ("↓" pressed, "↑" released)
// or its tick did ("-"); a repeat of the same tick and state logs nothing. Standard error.
void psx_start_consumer_note(int slot, uint32_t tick, uint16_t buttons);

#ifdef __cplusplus
}
#endif
