// Read-only views of the SPU for the debug server and the host front end's reports: the mixer's counters, the global
// register state and one hardware voice. None of them catches the mixer up. Emulation thread.
#include <cstring>

#include "cdrom_spu/spu_internal.h"

namespace {

// Each call clears the caller's record and fills it from g_spu, the mixer's statistics and the CD
// ring's counters without changing them. The values stand as of the last mixed frame, so they can
// lag guest time. Registers are reported as the guest wrote them, while levels, addresses and
// phases come from the running voice and sweep state.
uint32_t pair(uint32_t lo) { return uint32_t(g_spu.spu_regs[lo]) | uint32_t(g_spu.spu_regs[lo + 1]) << 16; }

// Bit v stands for hardware voice v. Private voices, 24 to 47 in the voices array, are left out.
uint32_t active_hw_mask() {
    uint32_t m = 0;
    for (uint32_t v = 0; v < SPU_HW_VOICES; v++)
        if (g_spu.voices[v].active) m |= 1u << v;
    return m;
}

// Gives the volume at the mixer's scale, twice the register's: register 0x3FFF gives 0x7FFE. In
// sweep mode the sweep's current level is used.
int32_t main_volume(int side) {
    return spu_volume_of(g_spu.spu_regs[SPU_REG_MAIN_VOL_L + side], g_spu.sweep_main_env[side]);
}

}  // namespace

extern "C" {

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->spucnt = g_spu.spu_regs[SPU_REG_SPUCNT];
    out->active_mask = active_hw_mask();
    // Halving returns the mixer's scale to the register's, so 0x7FFE is reported as 0x3FFF.
    out->main_l = int16_t(int16_t(main_volume(0)) >> 1);
    out->main_r = int16_t(int16_t(main_volume(1)) >> 1);
    out->cd_vol_l = g_spu.spu_regs[SPU_REG_CD_VOL_L];
    out->cd_vol_r = g_spu.spu_regs[SPU_REG_CD_VOL_R];
    out->key_on_count = g_spu.key_on_count;
    out->render_frames = g_spu_mix.render_frames;
    out->nonzero_frames = g_spu_mix.nonzero_frames;
    out->last_peak = g_spu_mix.last_peak;
    out->peak = g_spu_mix.peak;
    out->cd_frame_count = spu_cd_frame_count();
    out->cd_push_frames = spu_cd_push_frames();
    out->cd_overflow_frames = spu_cd_overflow_frames();
    out->cd_underflow_frames = spu_cd_underflow_frames();
}

void spu_get_global_state(SpuGlobalState* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    const uint16_t cnt = g_spu.spu_regs[SPU_REG_SPUCNT];
    out->spucnt = cnt;
    out->main_vol_l = g_spu.spu_regs[SPU_REG_MAIN_VOL_L];
    out->main_vol_r = g_spu.spu_regs[SPU_REG_MAIN_VOL_R];
    // One bit per hardware voice, so the top 8 bits of the latch are cut off.
    out->kon = g_spu.kon_latch & 0xFFFFFF;
    out->koff = g_spu.koff_latch & 0xFFFFFF;
    out->pitch_mod = pair(SPU_REG_PMON_LO);
    out->noise_mode = pair(SPU_REG_NON_LO);
    out->reverb_send = pair(SPU_REG_EON_LO);
    out->endx = g_spu.endx_latch & 0xFFFFFF;
    out->active_mask = active_hw_mask();
    out->irq_flag = g_spu.irq_flag;
    out->reverb_on = (cnt & SPUCNT_REVERB) ? 1 : 0;
    // The register counts 8-byte units and the report is in bytes: 0x0200 becomes 0x1000.
    out->irq_addr = uint32_t(g_spu.spu_regs[SPU_REG_IRQ_ADDR]) * 8;
    out->reverb_base = uint32_t(g_spu.spu_regs[SPU_REG_MBASE]) * 8;
    out->rev_cur = g_spu.rev_cur;
    out->capture_pos = g_spu.capture_pos;
    out->noise_lfsr = g_spu.noise_lfsr;
    for (uint32_t v = 0; v < SPU_HW_VOICES; v++) {
        // Bit 15 of a volume register selects sweep mode; the other bits are then not a plain
        // volume.
        if (g_spu.spu_regs[v * 8 + SPU_VR_VOL_L] & 0x8000) out->sweep_l_mask |= 1u << v;
        if (g_spu.spu_regs[v * 8 + SPU_VR_VOL_R] & 0x8000) out->sweep_r_mask |= 1u << v;
    }
    // Bit 0 is the left side, bit 1 the right.
    out->main_sweep_bits = ((g_spu.spu_regs[SPU_REG_MAIN_VOL_L] >> 15) & 1) | (((g_spu.spu_regs[SPU_REG_MAIN_VOL_R] >> 15) & 1) << 1);
}

void spu_get_voice_state(uint32_t voice, SpuVoiceState* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    // The record is already cleared, so a voice number of 24 or more reads as all zeros.
    if (voice >= SPU_HW_VOICES) return;
    const uint16_t* r = spu_voice_regs(voice);
    const SpuVoice& x = g_spu.voices[voice];
    out->active = x.active;
    out->vol_l = r[SPU_VR_VOL_L];
    out->vol_r = r[SPU_VR_VOL_R];
    out->pitch = r[SPU_VR_PITCH];
    out->start = r[SPU_VR_START];
    out->adsr1 = r[SPU_VR_ADSR1];
    out->adsr2 = r[SPU_VR_ADSR2];
    out->repeat = r[SPU_VR_REPEAT];
    out->cur_addr = x.cur_addr;
    out->repeat_addr = x.repeat_addr;
    out->block_flags = x.block_flags;
    out->index = uint8_t(x.index);
    out->pitch_counter = uint16_t(x.pitch_counter);
    out->env_level = x.env_level;
    out->env_phase = x.env_phase;
    // Left at the mixer's scale, unlike main_l in spu_debug_info: register 0x3FFF shows here as
    // 0x7FFE.
    out->cur_vol_l = int16_t(spu_volume_of(r[SPU_VR_VOL_L], g_spu.sweep_voice_env[voice][0]));
    out->cur_vol_r = int16_t(spu_volume_of(r[SPU_VR_VOL_R], g_spu.sweep_voice_env[voice][1]));
}

}  // extern "C"
