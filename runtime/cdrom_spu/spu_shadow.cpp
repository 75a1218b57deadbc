// The shadow mixer and its verifier: the per-pass tap the mixer fills, the floating-point Catmull-Rom remix, the
// verifier that compares level and shape of both mixes over 65536-frame evaluations (with a one-time gain
// calibration and a doubling re-entry requirement after each degradation), and the CD/XA bypass. Called by the mixer
// and the SPU reset; the switch and the report by the host front end. Emulation thread; a pass allocates nothing.
//
// Sections: switch - tap - verifier - process
#include "cdrom_spu/spu_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/spu_internal.h"

namespace {

int s_cfg = -1;        // -1 not yet decided, else the cached switch
bool s_requested;
bool s_cd_bypass;
// Last pass's count of CD frames taken from the queue; a change by the next pass shows that CD
// input was used in between.
uint64_t s_cd_consumed;
ShadowVerifier s_verifier;
SpuShadowInfo s_info;
SpuShadowTapFrame s_shadow_tap[SPU_PASS_FRAMES];
uint32_t s_shadow_tap_frame;
float s_shadow_l[SPU_PASS_FRAMES], s_shadow_r[SPU_PASS_FRAMES];

// An evaluation spans 1024 windows of 64 frames, 65536 in all. The lag limit of 56 windows allows
// the shadow to lead by up to 3584 frames.
constexpr uint32_t kWindows = 1024, kDecimation = 64, kMaxLag = 56;

void copy_message(char* dst, const char* src) { std::snprintf(dst, 160, "%s", src); }

// ---- Verifier ------------------------------------------------------------------------------------------------------
// Pearson correlation of canonical windows 56.. with shadow windows 56 - lag.. on one channel; false if either side
// is flat.
bool pearson(const ShadowVerifier* v, uint32_t lag, int ch, double* out) {
    // Dropping the first 56 windows leaves 968 pairs at every lag, so the results compare like
    // with like. The lag must not exceed kMaxLag, or the shadow index would fall below zero.
    const uint32_t n = kWindows - kMaxLag;
    double ma = 0, mb = 0;
    for (uint32_t k = 0; k < n; k++) {
        ma += v->canon_windows[kMaxLag + k][ch];
        mb += v->shadow_windows[kMaxLag - lag + k][ch];
    }
    ma /= n;
    mb /= n;
    double cov = 0, va = 0, vb = 0;
    for (uint32_t k = 0; k < n; k++) {
        const double a = v->canon_windows[kMaxLag + k][ch] - ma, b = v->shadow_windows[kMaxLag - lag + k][ch] - mb;
        cov += a * b;
        va += a * a;
        vb += b * b;
    }
    if (!(va > 1e-12) || !(vb > 1e-12)) return false;
    *out = cov / std::sqrt(va * vb);
    return true;
}

// Turns a full set of windows into a level ratio d and a best correlation c, then spends them
// either on gain calibration or on the active state. Returns 0 when the evaluation was too quiet
// or went to calibration.
int evaluate(ShadowVerifier* v) {
    // Cleared before any return, so every outcome starts a fresh set of windows.
    v->window_count = 0;
    double cm[2] = {0, 0}, sm[2] = {0, 0};
    for (uint32_t w = 0; w < kWindows; w++)
        for (int ch = 0; ch < 2; ch++) {
            cm[ch] += v->canon_windows[w][ch];
            sm[ch] += v->shadow_windows[w][ch];
        }
    for (int ch = 0; ch < 2; ch++) {
        cm[ch] /= kWindows;
        sm[ch] /= kWindows;
    }
    const double level = (cm[0] + cm[1]) / 2;
    // About 65 on the 16-bit scale. Leaving here also keeps the division below away from zero, and
    // the counters and last figures stay as they were.
    if (level < 0.002) return 0;  // too quiet to judge
    const double d = ((sm[0] + sm[1]) / 2) / level;

    double variance = 0;
    for (uint32_t w = 0; w < kWindows; w++)
        for (int ch = 0; ch < 2; ch++) {
            const double x = v->canon_windows[w][ch] - cm[ch];
            variance += x * x;
        }
    variance /= kWindows;
    double c = 0;
    // A canonical mix with a steady envelope has no shape to correlate, so only the level decides.
    if (variance <= 1e-10) {
        c = 1;
    } else {
        bool any = false;
        // Tries lags 0, 2, 4 up to 56 and keeps the best channel average, so a constant delay of
        // the canonical mix does not count as a mismatch.
        for (uint32_t lag = 0; lag <= kMaxLag; lag += 2) {
            double sum = 0, r;
            int valid = 0;
            for (int ch = 0; ch < 2; ch++)
                if (pearson(v, lag, ch, &r)) {
                    sum += r;
                    valid++;
                }
            if (!valid) continue;
            const double value = sum / valid;
            if (!any || value > c) c = value;
            any = true;
        }
        // The canonical mix moves but the shadow is flat at every lag: that counts as no match.
        if (!any) c = 0;
    }
    v->last_correlation = float(c);
    v->last_ratio = float(d);

    // Only a well-correlated mix with a level clearly off is measured for calibration. After six
    // measurements without agreement this branch closes and such evaluations are judged normally.
    if (!v->calibrated && v->calib_count <= 5 && c >= 0.7 && d >= 0.2 && d <= 5.0 && (d < 0.85 || d > 1.15)) {
        const uint32_t before = v->calib_count;
        // The fourth to sixth measurements overwrite slots 0 to 2 in turn, so from the third
        // onward the latest three are tested together.
        v->calib[before < 3 ? before : before - 3] = float(d);
        v->calib_count++;
        if (before >= 2) {
            const double h = (double(v->calib[0]) + v->calib[1] + v->calib[2]) / 3;
            bool close = true;
            for (float x : v->calib) close &= std::fabs(x - h) <= 0.1 * h;
            if (close) {
                // Ratios of 1.9, 2.0 and 2.1 give h = 2, so a gain of 1 becomes 0.5. All three
                // must lie within 10% of their mean.
                double g = v->gain / h;
                v->gain = float(g < 0.25 ? 0.25 : g > 4.0 ? 4.0 : g);
                v->calibrated = 1;
                v->bad_count = 0;
            }
        }
        return 0;
    }

    const bool in_level = d >= 0.55 && d <= 1.6;
    const bool good = in_level && c >= 0.5;
    v->poor_correlation = in_level && c < 0.5;
    if (v->active) {
        // While active, a good evaluation takes back one bad one, so a single outlier does not
        // switch the shadow off; the count has to reach three.
        if (good) {
            if (v->bad_count > 0) v->bad_count--;
        } else if (++v->bad_count >= 3) {
            std::snprintf(v->message, sizeof v->message,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", c, d);
            v->active = 0;
            v->good_count = 0;
            v->bad_count = 0;
            // The streak of good evaluations needed to return grows 2, 4, 8, 16 and stays at 16.
            v->required_good = v->required_good * 2 < 16 ? v->required_good * 2 : 16;
            v->degrade_count++;
        }
    } else if (good) {
        if (++v->good_count >= v->required_good) {
            v->active = 1;
            v->bad_count = 0;
        }
    } else {
        // While inactive, good evaluations must be consecutive.
        v->good_count = 0;
    }
    return good ? 1 : 2;
}

}  // namespace

extern "C" {

// ---- Switch --------------------------------------------------------------------------------------------------------
void spu_shadow_set_enabled(int on) {
    s_requested = on != 0;
    // Drops the cached decision, so the next query reads the environment again before falling back
    // on this setting.
    s_cfg = -1;
}

int spu_shadow_enabled(void) {
    if (s_cfg < 0) {
        const char* e = std::getenv("PSX_AUDIO_SHADOW");
        // The test of *e is needed because strchr also finds the terminating null, which would
        // make an empty value count as on.
        if (e) s_cfg = (*e && std::strchr("OTYoty1", *e)) ? 1 : 0;
        else s_cfg = s_requested ? 1 : 0;
    }
    return s_cfg;
}

void spu_shadow_reset(void) {
    s_cd_bypass = false;
    s_cd_consumed = 0;
    shadow_verifier_init(&s_verifier);
    std::memset(&s_info, 0, sizeof s_info);
    s_info.ran = uint32_t(spu_shadow_enabled());
    s_info.gain = 1.0f;
    s_shadow_tap_frame = 0;
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

SpuShadowTapFrame* spu_shadow_tap_buffer(void) { return s_shadow_tap; }
uint32_t spu_shadow_tap_count(void) { return s_shadow_tap_frame; }

void shadow_verifier_init(ShadowVerifier* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->required_good = 1;
}

int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r) {
    const float x[4] = {canon_l, canon_r, shadow_l, shadow_r};
    float* e[4] = {&v->canon_env[0], &v->canon_env[1], &v->shadow_env[0], &v->shadow_env[1]};
    // Follows the rectified signal with a one-pole smoother, so the verifier compares loudness
    // contours and not individual samples. The smoothers run on across windows and evaluations.
    for (int i = 0; i < 4; i++) *e[i] += (std::fabs(x[i]) - *e[i]) * 0.0075f;
    if (++v->decimation < kDecimation) return 0;
    v->decimation = 0;
    const uint32_t w = v->window_count < kWindows ? v->window_count : kWindows - 1;
    v->canon_windows[w][0] = v->canon_env[0];
    v->canon_windows[w][1] = v->canon_env[1];
    v->shadow_windows[w][0] = v->shadow_env[0];
    v->shadow_windows[w][1] = v->shadow_env[1];
    if (++v->window_count < kWindows) return 0;
    return evaluate(v);
}

// ---- Process -------------------------------------------------------------------------------------------------------
void spu_shadow_process(int16_t* frames, uint32_t count) {
    if (!spu_shadow_enabled() || !frames || count < 1) return;

    // CD or XA input: the console's mix, whole, for as long as it lasts.
    const uint64_t consumed = spu_cd_push_frames() - uint64_t(spu_cd_frame_count());
    const bool cd_on = (g_spu.spu_regs[SPU_REG_SPUCNT] & SPUCNT_CD_ENABLE) != 0;
    // The second test catches a queue that was drained since the last pass and is now empty.
    const bool cd_active = cd_on && (spu_cd_frame_count() > 0 || consumed != s_cd_consumed);
    s_cd_consumed = consumed;
    if (cd_active) {
        if (!s_cd_bypass) {
            // Discards gain, windows and active state, so after the CD input ends the shadow has
            // to qualify again from the start.
            shadow_verifier_init(&s_verifier);
            s_info.active = 0;
            s_info.last_correlation = 0;
            s_info.last_ratio = 0;
            s_info.gain = 1.0f;
            copy_message(s_info.message, "CD/XA input uses the complete canonical mix");
            std::fprintf(stderr, "[spu_shadow] CD/XA input: canonical mix immediately\n");
            s_cd_bypass = true;
        }
        return;
    }
    s_cd_bypass = false;

    const uint32_t n = count < s_shadow_tap_frame ? count : s_shadow_tap_frame;
    // Read once per pass: a calibration reached while judging this pass takes effect from the next
    // one.
    const float gain = s_verifier.gain;
    for (uint32_t f = 0; f < n; f++) {
        const SpuShadowTapFrame& tf = s_shadow_tap[f];
        float left = 0, right = 0;
        if (tf.enabled) {
            for (const SpuShadowTapVoice& s : tf.voice) {
                if (!s.valid) continue;
                const float t = s.t, s0 = s.s0, s1 = s.s1, s2 = s.s2, s3 = s.s3;
                // Passes through s1 at t = 0 and approaches s2 at t = 1. Samples 0, 0, 1000, 1000
                // at t = 0.5 give 250 + 375 - 125 = 500.
                const float k = s1 + t * (0.5f * s2 - 0.5f * s0) + t * t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3) +
                                t * t * t * (-0.5f * s0 + 1.5f * s1 - 1.5f * s2 + 0.5f * s3);
                const float v = (float(s.env) / 32768.0f) * k;
                // The tap holds volumes already halved, so 16384 stands for full scale.
                left += v * float(s.vol_l) / 16384.0f;
                right += v * float(s.vol_r) / 16384.0f;
            }
            left *= float(tf.main_l) / 16384.0f;
            right *= float(tf.main_r) / 16384.0f;
        }
        s_shadow_l[f] = gain * left / 32768.0f;
        s_shadow_r[f] = gain * right / 32768.0f;
    }

    const bool was_active = s_verifier.active != 0;
    // Judging must come before the output loop, which overwrites the canonical samples it compares
    // against.
    for (uint32_t f = 0; f < n; f++)
        shadow_verifier_judge(&s_verifier, float(frames[2 * f]) / 32768.0f, float(frames[2 * f + 1]) / 32768.0f,
                              s_shadow_l[f], s_shadow_r[f]);

    s_info.ran = 1;
    s_info.active = s_verifier.active;
    s_info.degrade_count = s_verifier.degrade_count;
    s_info.last_correlation = s_verifier.last_correlation;
    s_info.last_ratio = s_verifier.last_ratio;
    s_info.gain = s_verifier.gain;
    if (was_active && !s_verifier.active && s_verifier.message[0]) {
        copy_message(s_info.message, s_verifier.message);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_verifier.message);
        s_verifier.message[0] = 0;
    }

    // The state after the last judged frame decides for the whole pass; frames beyond the tap keep
    // the console's mix.
    if (!s_verifier.active) return;
    for (uint32_t f = 0; f < n; f++) {
        const float side[2] = {s_shadow_l[f], s_shadow_r[f]};
        for (int ch = 0; ch < 2; ch++) {
            float x = side[ch] * 32768.0f;
            // Voices are summed without a limit, so the clamp is needed before the conversion,
            // which is undefined for values outside the 16-bit range.
            x = x < -32768.0f ? -32768.0f : x > 32767.0f ? 32767.0f : x;
            frames[2 * f + ch] = int16_t(x);  // truncates towards zero
        }
    }
}

}  // extern "C"

// ---- Tap -----------------------------------------------------------------------------------------------------------
void spu_shadow_tap_begin(uint32_t count) {
    // Zeroing marks every voice invalid and every frame disabled until the mixer fills them. The
    // count must not exceed SPU_PASS_FRAMES.
    std::memset(s_shadow_tap, 0, size_t(count) * sizeof s_shadow_tap[0]);
    s_shadow_tap_frame = count;
}
