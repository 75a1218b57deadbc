// The SPU's shadow mixer: an optional floating-point remix of the voices with Catmull-Rom interpolation that
// replaces the console's output only while its verifier keeps confirming that it tracks the console's mix in level
// and shape; CD or XA input always returns the output to the console's mix. Called by the mixer after each pass, the
// host front end (switch, report) and the SPU reset. Emulation thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One voice in one frame of a pass, taken after its block fetch (filled only while the voice is active): the four
// samples around its position within the block, the fraction, the envelope and its current volumes >> 1.
typedef struct SpuShadowTapVoice {
    int16_t s0, s1, s2, s3;
    float t;
    uint16_t env;
    int16_t vol_l, vol_r;
    uint8_t valid;
} SpuShadowTapVoice;

typedef struct SpuShadowTapFrame {
    SpuShadowTapVoice voice[48];
    int16_t main_l, main_r;  // current main volumes >> 1
    uint32_t enabled;        // SPUCNT bit 15
} SpuShadowTapFrame;

typedef struct ShadowVerifier {
    float canon_env[2], shadow_env[2];
    float canon_windows[1024][2], shadow_windows[1024][2];
    uint32_t window_count, decimation;
    int32_t bad_count;
    float gain;
    uint8_t calibrated;
    float calib[3];
    uint32_t calib_count;
    uint8_t active;
    uint32_t required_good, good_count;
    uint64_t degrade_count;
    char message[160];
    float last_correlation, last_ratio;
    uint8_t poor_correlation;
} ShadowVerifier;

typedef struct SpuShadowInfo {
    uint32_t ran;  // the switch at reset, then 1 once a pass was processed
    uint32_t active;
    uint64_t degrade_count;
    float last_correlation, last_ratio, gain;
    char message[160];
} SpuShadowInfo;

// The host front end's audio setting (before spu_init); the environment variable PSX_AUDIO_SHADOW overrides it.
void spu_shadow_set_enabled(int on);
// The switch, decided once (again after spu_shadow_set_enabled): PSX_AUDIO_SHADOW beginning with O, T, Y, o, t, y or
// 1 turns it on, any other value off; unset, the setting decides.
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
// Judges and perhaps replaces the pass's `count` interleaved stereo frames (the console's mix) in place.
void spu_shadow_process(int16_t* frames, uint32_t count);
void spu_shadow_get_info(SpuShadowInfo* out);
SpuShadowTapFrame* spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);

void shadow_verifier_init(ShadowVerifier* v);
// One frame of both mixes, scaled to -1..1: 0 no decision yet, 1 a good evaluation, 2 a bad one (one evaluation per
// 65536 frames).
int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r);

#ifdef __cplusplus
}
#endif
