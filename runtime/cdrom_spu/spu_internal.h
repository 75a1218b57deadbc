// The SPU's state shared between its files (registers, sound RAM, voices, sweeps, reverb and noise state) and the
// calls its files make of one another. Included only by runtime/cdrom_spu/spu_* sources and the SPU tests.
// Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cdrom_spu/audio_trace.h"
#include "cdrom_spu/spu.h"
#include "cdrom_spu/spu_shadow.h"
#include "host/host_values.h"

// ---- Register indices (address - 0x1F801C00) / 2 ---------------------------------------------------------------
enum : uint32_t {
    SPU_REG_VOICE_END = 0xC0,  // below: 24 voices x 8 registers
    SPU_REG_MAIN_VOL_L = 0xC0, SPU_REG_MAIN_VOL_R = 0xC1,
    SPU_REG_REV_VOL_L = 0xC2, SPU_REG_REV_VOL_R = 0xC3,
    SPU_REG_KON_LO = 0xC4, SPU_REG_KON_HI = 0xC5, SPU_REG_KOFF_LO = 0xC6, SPU_REG_KOFF_HI = 0xC7,
    SPU_REG_PMON_LO = 0xC8, SPU_REG_PMON_HI = 0xC9, SPU_REG_NON_LO = 0xCA, SPU_REG_NON_HI = 0xCB,
    SPU_REG_EON_LO = 0xCC, SPU_REG_EON_HI = 0xCD, SPU_REG_ENDX_LO = 0xCE, SPU_REG_ENDX_HI = 0xCF,
    SPU_REG_MBASE = 0xD1, SPU_REG_IRQ_ADDR = 0xD2, SPU_REG_TRANSFER_ADDR = 0xD3, SPU_REG_FIFO = 0xD4,
    SPU_REG_SPUCNT = 0xD5, SPU_REG_SPUSTAT = 0xD7, SPU_REG_CD_VOL_L = 0xD8, SPU_REG_CD_VOL_R = 0xD9,
    SPU_REG_CUR_MAIN_L = 0xDC, SPU_REG_CUR_MAIN_R = 0xDD,
    // Reverb configuration, 0x1F801DC0-0x1F801DFE.
    SPU_REG_DAPF1 = 0xE0, SPU_REG_DAPF2, SPU_REG_VIIR, SPU_REG_VCOMB1, SPU_REG_VCOMB2, SPU_REG_VCOMB3, SPU_REG_VCOMB4,
    SPU_REG_VWALL, SPU_REG_VAPF1, SPU_REG_VAPF2, SPU_REG_MLSAME, SPU_REG_MRSAME, SPU_REG_MLCOMB1, SPU_REG_MRCOMB1,
    SPU_REG_MLCOMB2, SPU_REG_MRCOMB2, SPU_REG_DLSAME, SPU_REG_DRSAME, SPU_REG_MLDIFF, SPU_REG_MRDIFF, SPU_REG_MLCOMB3,
    SPU_REG_MRCOMB3, SPU_REG_MLCOMB4, SPU_REG_MRCOMB4, SPU_REG_DLDIFF, SPU_REG_DRDIFF, SPU_REG_MLAPF1, SPU_REG_MRAPF1,
    SPU_REG_MLAPF2, SPU_REG_MRAPF2, SPU_REG_VLIN, SPU_REG_VRIN,
};
// Within a voice's block of 8 registers (hardware voice or private voice setup alike).
enum : uint32_t { SPU_VR_VOL_L, SPU_VR_VOL_R, SPU_VR_PITCH, SPU_VR_START, SPU_VR_ADSR1, SPU_VR_ADSR2, SPU_VR_ENV,
                  SPU_VR_REPEAT };

// SPUCNT bits the SPU acts on.
enum : uint16_t { SPUCNT_CD_ENABLE = 0x0001, SPUCNT_CD_REVERB = 0x0004, SPUCNT_IRQ_ENABLE = 0x0040,
                  SPUCNT_REVERB = 0x0080, SPUCNT_ENABLE = 0x8000 };

constexpr uint32_t SPU_RAM_BYTES = 0x80000;
constexpr uint32_t SPU_HW_VOICES = 24, SPU_ALL_VOICES = 48;
constexpr uint32_t SPU_CYCLES_PER_FRAME = 768;  // 33868800 Hz / 44100 Hz
constexpr uint32_t SPU_PASS_FRAMES = 2048;
constexpr uint32_t SPU_OUT_FRAMES = 16384;
constexpr uint32_t SPU_CD_FRAMES = 352800;  // 8 seconds
constexpr uint32_t SPU_EVENT_SLOTS = 1048576;

// ---- State -------------------------------------------------------------------------------------------------------
struct SpuSweep {
    int16_t level;     // current volume
    uint32_t counter;  // samples counted towards the next sweep step
};

struct SpuVoice {
    int32_t active;         // from key on until the release envelope reaches 0
    uint32_t cur_addr;      // next block to decode
    uint32_t repeat_addr;   // where a loop-end block jumps
    uint32_t bank;          // 0 sound RAM, 1-31 a sample bank
    uint32_t next_bank;     // bank from the next key on
    int16_t samples[28];    // the current block, decoded
    int16_t prev_tail[3];   // samples 25-27 of the block before it
    int32_t index;          // position in samples; 28: decode the next block first
    uint32_t pitch_counter; // 12 fraction bits
    int16_t hist1, hist2;   // ADPCM filter history
    uint8_t block_flags;    // bit 0 loop end, bit 1 loop repeat, bit 2 loop start
    uint16_t env_level;     // 0..0x7FFF
    uint32_t env_counter;
    uint8_t env_phase;      // 0 attack, 1 decay, 2 sustain, 3 release
};

struct SpuState {
    uint16_t spu_regs[256];
    uint8_t spu_ram[SPU_RAM_BYTES];
    SpuVoice voices[SPU_ALL_VOICES];               // 0-23 hardware, 24-47 private
    SpuSweep sweep_voice_env[SPU_ALL_VOICES][2];   // left, right
    SpuSweep sweep_main_env[2];
    uint32_t endx_latch, kon_latch, koff_latch;
    uint8_t irq_flag;
    uint32_t capture_pos;    // 0..0x3FE
    uint32_t transfer_addr;  // 0..0x7FFFF
    uint32_t key_on_count;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
    SpuPrivateVoiceSetup private_regs[SPU_HW_VOICES];
    uint8_t private_modes[SPU_HW_VOICES];  // bit 0 noise, bit 1 reverb send
    int32_t private_enabled;               // the mixer visits 48 voices once set
};
extern SpuState g_spu;

static_assert(sizeof(SpuPrivateVoiceSetup) == 16, "a private voice setup is a voice's 8 registers");

// The register block of voice v (hardware or private).
inline uint16_t* spu_voice_regs(uint32_t v) {
    return v < SPU_HW_VOICES ? &g_spu.spu_regs[v * 8]
                             : reinterpret_cast<uint16_t*>(&g_spu.private_regs[v - SPU_HW_VOICES]);
}

inline int32_t spu_clamp16(int32_t v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }

// ---- Interrupt and events (spu_regs.cpp) ---------------------------------------------------------------------------
void spu_irq_check_slow(uint32_t addr, uint32_t bytes);
// The address-hit check before an access of `bytes` bytes at `addr`: raises interrupt 9 once when the IRQ address
// lies in the 8-byte units the access covers, the interrupt is enabled and not yet latched.
inline void spu_irq_check(uint32_t addr, uint32_t bytes) {
    if ((g_spu.spu_regs[SPU_REG_SPUCNT] & SPUCNT_IRQ_ENABLE) && !g_spu.irq_flag) spu_irq_check_slow(addr, bytes);
}
// Records an event of `kind` for voice v (its registers as written) at sound RAM address `addr`.
void spu_event_record(uint8_t kind, uint32_t v, uint32_t addr);
void spu_regs_reset(void);

// ---- Voice engine (spu_voice.cpp) ----------------------------------------------------------------------------------
extern const int16_t g_spu_gauss[512];
// Whether voice v runs this sample: active, or a hardware voice whose pitch is non-zero or that must fetch a block.
inline bool spu_voice_runs(uint32_t v) {
    const SpuVoice& x = g_spu.voices[v];
    if (x.active) return true;
    if (v >= SPU_HW_VOICES) return false;
    return (g_spu.spu_regs[v * 8 + SPU_VR_PITCH] & 0x3FFF) != 0 || x.index >= 28;
}
// One output sample of a running voice: block fetch, raw sample, envelope, pitch step. Returns the enveloped sample.
// With a `tap`, an active voice's shadow record is filled after the fetch (its volumes are the caller's to set).
int32_t spu_voice_sample(uint32_t v, bool noise, SpuShadowTapVoice* tap);
// One frame of voice v as the mixer visits it: both volume sweeps step and `vol` receives the volumes to mix with
// (left, right); then the voice's sample if it runs, else 0. `tap` as for spu_voice_sample.
int32_t spu_voice_frame(uint32_t v, bool noise, int32_t vol[2], SpuShadowTapVoice* tap);
// The main volume on `side` as it stands, then its sweep steps.
int32_t spu_main_volume_step(int side);
// The volume a register and its sweep give: the sweep level in sweep mode, else register x 2 as a signed value.
inline int32_t spu_volume_of(uint16_t reg, const SpuSweep& s) { return (reg & 0x8000) ? s.level : int16_t(reg << 1); }
// Steps the noise generator once.
void spu_noise_step(void);
// Starts voice v (key on of a hardware voice; private voices start through the sample banks).
void spu_voice_key_on(uint32_t v);
void spu_voice_key_off(uint32_t v);

// ---- Reverb (spu_reverb.cpp) -----------------------------------------------------------------------------------------
// One reverb step at 22050 Hz on signed 16-bit inputs; writes the buffer only when `enabled`.
void spu_reverb_step(int32_t in_l, int32_t in_r, bool enabled);

// ---- Transfers (spu_transfer.cpp) ------------------------------------------------------------------------------------
void spu_transfer_fifo_write(uint16_t value);
void spu_transfer_set_address(uint16_t value);

// ---- CD input (spu_cd_input.cpp) --------------------------------------------------------------------------------------
// Takes the oldest CD frame into l and r and returns true; false (and 0, 0) for an empty ring. With `cd_on` (CD audio
// enabled) an empty ring counts an underflow once anything was ever pushed.
bool spu_cd_take(int32_t* l, int32_t* r, bool cd_on);
// Frames held and frames accepted by pushes since the CD input's reset.
int32_t spu_cd_frame_count(void);
uint64_t spu_cd_push_frames(void);
uint64_t spu_cd_overflow_frames(void);
uint64_t spu_cd_underflow_frames(void);

// ---- Mixer (spu_mixer.cpp) --------------------------------------------------------------------------------------------
// The mixer clock and its validity, for the snapshot.
extern uint64_t g_spu_clock;
extern bool g_spu_clock_valid;
struct SpuMixStats {
    uint64_t render_frames, nonzero_frames;
    int32_t last_peak, peak;
};
extern SpuMixStats g_spu_mix;
// The dry voice sum of each frame of the pass running now (for the trace's tap 3).
extern int16_t g_spu_voice_sum[SPU_PASS_FRAMES][2];

// ---- Sample banks, shadow tap (their own files) -------------------------------------------------------------------
// The 16 bytes of a bank's block at `addr`, or null when the bank is empty or too short.
const uint8_t* spu_bank_block(uint32_t bank, uint32_t addr);
// Frees the banks and moves the epoch on (part of spu_init).
void spu_banks_reset(void);
// Clears the shadow tap for a pass of `count` frames; the mixer then fills each frame's record.
void spu_shadow_tap_begin(uint32_t count);

extern "C" {
}
