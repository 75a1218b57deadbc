// The SPU mixer: turns guest time into 44100 Hz stereo frames on demand (one frame per 768 guest cycles), running
// the voices, CD input, capture buffers, noise and reverb and applying the main volume, then hands each pass through
// the output gate and the PCM overlay into the 16384-frame output ring. Also the SPU's reset. Called first by every
// SPU register access, DMA word, CD push, snapshot and host audio pump. Emulation thread; mixing allocates nothing.
//
// Sections: state - one pass - catch-up - output ring - reset
#include <cstring>

#include "cdrom_spu/spu_internal.h"
#include "core/psx_devices.h"

// Guest time drives everything: spu_catch_up turns the cycles since g_spu_clock into whole frames
// and runs render_pass over them in pieces of at most 2048. A pass mixes into s_block, lets the
// shadow mixer and then the overlay have the block, and queues it in s_out unless the gate said
// no. The host side empties that ring with spu_output_pop or spu_output_drop. Voice, reverb,
// capture and CD state carry over from pass to pass, so the split into passes needs no care from
// callers.
uint64_t g_spu_clock;
bool g_spu_clock_valid;
SpuMixStats g_spu_mix;
int16_t g_spu_voice_sum[SPU_PASS_FRAMES][2];

namespace {

// Set while passes run, so that a callback reaching spu_catch_up again returns at once and does
// not mix into the s_block in use.
bool s_catching_up;
int16_t s_block[SPU_PASS_FRAMES][2];
// One frame per word, left in the low half and right in the high half. The size is a power of two,
// which the index masks rely on.
uint32_t s_out[SPU_OUT_FRAMES];
uint32_t s_out_head, s_out_count;
uint64_t s_out_drops;
SpuOutputGateFn s_output_suppressed;
SpuPcmOverlayFn s_pcm_overlay;

// ---- One pass ------------------------------------------------------------------------------------------------------
inline uint32_t pair(uint32_t lo_reg) {
    return uint32_t(g_spu.spu_regs[lo_reg]) | uint32_t(g_spu.spu_regs[lo_reg + 1]) << 16;
}

// Stores v low byte first, with the address wrapped to the 512 KB of sound RAM. The interrupt
// check covers these writes too, so an IRQ address inside a capture buffer can fire.
inline void capture_write(uint32_t a, int32_t v) {
    a &= 0x7FFFF;
    spu_irq_check(a, 2);
    g_spu.spu_ram[a] = uint8_t(v);
    g_spu.spu_ram[(a + 1) & 0x7FFFF] = uint8_t(uint32_t(v) >> 8);
}

// Mixes c frames, at most SPU_PASS_FRAMES. With queue false, all state still advances and only the
// output ring is left alone.
void render_pass(uint32_t c, bool queue) {
    const uint16_t cnt = g_spu.spu_regs[SPU_REG_SPUCNT];
    const uint32_t visited = g_spu.private_enabled ? SPU_ALL_VOICES : SPU_HW_VOICES;
    const bool enabled = (cnt & SPUCNT_ENABLE) != 0;
    bool any_voice = false;
    if (enabled)
        for (uint32_t v = 0; v < visited && !any_voice; v++) any_voice = spu_voice_runs(v);
    const bool shadow = spu_shadow_enabled() != 0;
    // A null tap also serves as the "shadow off" flag for the rest of the pass.
    SpuShadowTapFrame* const tap = shadow ? spu_shadow_tap_buffer() : nullptr;
    if (shadow) spu_shadow_tap_begin(c);

    // The voice routing registers do not change within a pass: every register write catches up first.
    const uint32_t noise_mask = pair(SPU_REG_NON_LO), reverb_mask = pair(SPU_REG_EON_LO);
    const bool cd_on = (cnt & SPUCNT_CD_ENABLE) != 0;
    const bool cd_reverb = cd_on && (cnt & SPUCNT_CD_REVERB);
    const bool reverb_on = (cnt & SPUCNT_REVERB) != 0;
    const int32_t cd_vol_l = int16_t(g_spu.spu_regs[SPU_REG_CD_VOL_L]);
    const int32_t cd_vol_r = int16_t(g_spu.spu_regs[SPU_REG_CD_VOL_R]);
    int32_t pass_peak = 0;

    for (uint32_t f = 0; f < c; f++) {
        // With the SPU off nothing below runs: sweeps, noise, reverb and capture position hold
        // still and the CD ring is not drained. The silent frame still counts and still reaches
        // the overlay.
        if (!enabled) {
            s_block[f][0] = s_block[f][1] = 0;  // its tap stays cleared: SPU off
            continue;
        }
        const int32_t main_l = spu_main_volume_step(0);
        const int32_t main_r = spu_main_volume_step(1);
        int32_t dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0, cap1 = 0, cap3 = 0;
        if (any_voice) {
            for (uint32_t v = 0; v < visited; v++) {
                const bool hw = v < SPU_HW_VOICES;
                const uint8_t mode = hw ? 0 : g_spu.private_modes[v - SPU_HW_VOICES];
                const bool noise = hw ? ((noise_mask >> v) & 1) != 0 : (mode & 1) != 0;
                int32_t vol[2];
                const int32_t s = spu_voice_frame(v, noise, vol, tap ? &tap[f].voice[v] : nullptr);
                // The capture buffers take voices 1 and 3 after the envelope but before their
                // volumes.
                if (v == 1) cap1 = s;
                else if (v == 3) cap3 = s;
                // The voice has already advanced inside spu_voice_frame; only the mixing is
                // skipped.
                if (s == 0) continue;
                // Volumes are fractions of 0x8000: volume 0x7FFE on sample 16384 gives 16383.
                const int32_t l = (vol[0] * s) >> 15, r = (vol[1] * s) >> 15;
                dry_l += l;
                dry_r += r;
                if (hw ? ((reverb_mask >> v) & 1) != 0 : (mode & 2) != 0) {
                    wet_l += l;
                    wet_r += r;
                }
            }
            // Only the traced copy is clamped. The running sum stays wide, so CD and reverb can
            // still bring it back into range.
            g_spu_voice_sum[f][0] = int16_t(spu_clamp16(dry_l));
            g_spu_voice_sum[f][1] = int16_t(spu_clamp16(dry_r));
        }

        int32_t cd_l, cd_r;
        // Taken even with CD audio disabled, so the ring keeps draining at the output rate and the
        // capture buffers still get the input.
        spu_cd_take(&cd_l, &cd_r, cd_on);
        if (cd_on) {
            const int32_t l = (cd_l * cd_vol_l) >> 15, r = (cd_r * cd_vol_r) >> 15;
            dry_l += l;
            dry_r += r;
            if (cd_reverb) {
                wet_l += l;
                wet_r += r;
            }
        }

        // Four 1 KB buffers, in order CD left, CD right, voice 1 and voice 3; the CD samples go in
        // before the CD volume. The shared offset moves by 2 and wraps from 0x3FE to 0, once every
        // 512 frames.
        const uint32_t cp = g_spu.capture_pos;
        capture_write(cp, cd_l);
        capture_write(cp + 0x400, cd_r);
        capture_write(cp + 0x800, cap1);
        capture_write(cp + 0xC00, cap3);
        g_spu.capture_pos = (cp + 2) & 0x3FF;

        spu_noise_step();

        int32_t rev_l, rev_r;
        // Reverb runs every second frame. Phase 0 holds this frame's input and plays the last
        // result; phase 1 feeds in the average of both frames.
        if (g_spu.rev_phase == 0) {
            g_spu.rev_in_hold_l = wet_l;
            g_spu.rev_in_hold_r = wet_r;
            rev_l = g_spu.rev_out_l;
            rev_r = g_spu.rev_out_r;
            g_spu.rev_phase = 1;
        } else {
            // Saved before the step replaces them. Playing the midpoint smooths the half-rate
            // output: with 100 before and 200 after, this frame gets 150 and the next 200.
            const int32_t prev_l = g_spu.rev_out_l, prev_r = g_spu.rev_out_r;
            spu_reverb_step(spu_clamp16((wet_l + g_spu.rev_in_hold_l) >> 1),
                            spu_clamp16((wet_r + g_spu.rev_in_hold_r) >> 1), reverb_on);
            rev_l = (prev_l + g_spu.rev_out_l) >> 1;
            rev_r = (prev_r + g_spu.rev_out_r) >> 1;
            g_spu.rev_phase = 0;
        }

        int32_t out_l = (main_l * spu_clamp16(dry_l + rev_l)) >> 15;
        int32_t out_r = (main_r * spu_clamp16(dry_r + rev_r)) >> 15;
        if (out_l > 0x7FFF) out_l = 0x7FFF;  // only -0x8000 x -0x8000 overflows, and only upwards
        if (out_r > 0x7FFF) out_r = 0x7FFF;
        s_block[f][0] = int16_t(out_l);
        s_block[f][1] = int16_t(out_r);

        // Kept in 32 bits, so a sample of -0x8000 counts as a peak of 0x8000.
        const int32_t ml = out_l < 0 ? -out_l : out_l, mr = out_r < 0 ? -out_r : out_r;
        const int32_t m = ml > mr ? ml : mr;
        if (m) g_spu_mix.nonzero_frames++;
        if (m > pass_peak) pass_peak = m;
        if (tap) {
            tap[f].main_l = int16_t(int16_t(main_l) >> 1);
            tap[f].main_r = int16_t(int16_t(main_r) >> 1);
            tap[f].enabled = 1;
        }
    }

    if (any_voice) audio_trace_pcm(3, &g_spu_voice_sum[0][0], int32_t(c));
    else if (enabled) {
        // No voice filled the sums in this pass, so values from an earlier one must be cleared
        // before tracing.
        std::memset(g_spu_voice_sum, 0, size_t(c) * sizeof g_spu_voice_sum[0]);
        audio_trace_pcm(3, &g_spu_voice_sum[0][0], int32_t(c));
    }
    g_spu_mix.render_frames += c;
    g_spu_mix.last_peak = pass_peak;
    if (pass_peak > g_spu_mix.peak) g_spu_mix.peak = pass_peak;

    // The shadow mixer gets the block before the overlay can touch it, while trace 0 and the ring
    // get it afterwards. The peaks above were measured before both.
    spu_shadow_process(&s_block[0][0], c);
    if (s_pcm_overlay) s_pcm_overlay(&s_block[0][0], c);
    audio_trace_pcm(0, &s_block[0][0], int32_t(c));

    if (!queue) return;
    for (uint32_t f = 0; f < c; f++) {
        // A full ring gives up its oldest frame, so the newest 16384 remain.
        if (s_out_count == SPU_OUT_FRAMES) {
            s_out_head = (s_out_head + 1) & (SPU_OUT_FRAMES - 1);
            s_out_count--;
            s_out_drops++;
        }
        // The cast to uint16_t stops sign extension: a left sample of -1 must give 0x0000FFFF, or
        // it would overwrite the right half.
        s_out[(s_out_head + s_out_count) & (SPU_OUT_FRAMES - 1)] =
            uint32_t(uint16_t(s_block[f][0])) | uint32_t(uint16_t(s_block[f][1])) << 16;
        s_out_count++;
    }
}

}  // namespace

extern "C" {

// ---- Catch-up ------------------------------------------------------------------------------------------------------
void spu_catch_up(void) {
    const uint64_t now = psx_get_cycle_count();
    // The first call after a reset only sets the starting point, so no frames are due yet.
    if (!g_spu_clock_valid) {
        g_spu_clock = now;
        g_spu_clock_valid = true;
    }
    if (now < g_spu_clock) {  // guest time went back (a state restored elsewhere): start again from here
        g_spu_clock = now;
        return;
    }
    const uint64_t elapsed = now - g_spu_clock;
    if (elapsed < SPU_CYCLES_PER_FRAME || s_catching_up) return;
    s_catching_up = true;
    const uint64_t n = elapsed / SPU_CYCLES_PER_FRAME;
    const uint64_t before = g_spu_clock;
    // Only whole frames are paid for: 2000 cycles give 2 frames and advance the clock by 1536,
    // leaving 464 for the next call.
    g_spu_clock += n * SPU_CYCLES_PER_FRAME;
    // The gate is asked once for the whole catch-up; any non-zero answer keeps its frames out of
    // the ring.
    const bool queue = !s_output_suppressed || s_output_suppressed(elapsed, n, before) == 0;
    for (uint64_t done = 0; done < n;) {
        const uint32_t c = uint32_t(n - done < SPU_PASS_FRAMES ? n - done : SPU_PASS_FRAMES);
        render_pass(c, queue);
        done += c;
    }
    s_catching_up = false;
}

// ---- Output ring ---------------------------------------------------------------------------------------------------
uint32_t spu_output_available(void) { return s_out_count; }

// Returns the number of frames copied, which may be less than n; the rest of dst is not written.
uint32_t spu_output_pop(uint32_t* dst, uint32_t n) {
    const uint32_t m = n < s_out_count ? n : s_out_count;
    for (uint32_t k = 0; k < m; k++) dst[k] = s_out[(s_out_head + k) & (SPU_OUT_FRAMES - 1)];
    s_out_head = (s_out_head + m) & (SPU_OUT_FRAMES - 1);
    s_out_count -= m;
    return m;
}

void spu_output_drop(uint32_t n) {
    const uint32_t m = n < s_out_count ? n : s_out_count;
    s_out_head = (s_out_head + m) & (SPU_OUT_FRAMES - 1);
    s_out_count -= m;
}

void spu_output_flush(void) { s_out_head = s_out_count = 0; }
// Counts frames pushed out by a full ring, not those discarded by spu_output_drop or
// spu_output_flush.
uint64_t spu_output_overflow_drops(void) { return s_out_drops; }
void spu_set_output_gate(SpuOutputGateFn fn) { s_output_suppressed = fn; }
void spu_set_pcm_overlay(SpuPcmOverlayFn fn) { s_pcm_overlay = fn; }

// ---- Reset ---------------------------------------------------------------------------------------------------------
void spu_init(void) {
    spu_banks_reset();
    std::memset(&g_spu, 0, sizeof g_spu);
    // Must follow the memset, which would wipe any register state set here.
    spu_regs_reset();
    g_spu_mix = SpuMixStats{};
    spu_cd_audio_reset();
    spu_shadow_reset();
    // Makes the next catch-up start from the current cycle count; a valid clock of 0 would make it
    // mix all guest time so far.
    g_spu_clock_valid = false;
    g_spu_clock = 0;
    s_out_head = s_out_count = 0;
}

}  // extern "C"
