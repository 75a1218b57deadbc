// The SPU voice engine: one output sample of one voice (ADPCM block fetch and decode, loop flags, Gaussian
// interpolation or noise, ADSR envelope, pitch step), the volume sweeps, the noise generator and key on / key off.
// Called by the mixer once per voice per output sample and by the register writes. Emulation thread; the per-sample
// path allocates nothing and takes no locks.
//
// Sections: tables - envelope rule - block fetch - one sample - sweeps and noise - key control
#include <cstring>

#include "cdrom_spu/spu_internal.h"

// ---- Tables --------------------------------------------------------------------------------------------------------
namespace {

constexpr int32_t kFilter0[5] = {0, 60, 115, 98, 122};
constexpr int32_t kFilter1[5] = {0, 0, -52, -55, -60};
// Shift 0, filter 0, the loop-end flag, silent samples: what a missing or exhausted bank plays, and it ends the voice.
constexpr uint8_t kSilentEndBlock[16] = {0x00, 0x01};

}  // namespace

const int16_t g_spu_gauss[512] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3,
    3, 4, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 21, 22, 24, 25, 27, 28, 30, 32, 33, 35, 37,
    39, 41, 44, 46, 48, 51, 53, 56, 58, 61, 64, 67, 70, 73, 77, 80,
    84, 87, 91, 95, 99, 103, 107, 111, 116, 120, 125, 130, 135, 140, 145, 150,
    156, 161, 167, 173, 179, 186, 192, 199, 205, 212, 219, 227, 234, 242, 250, 257,
    266, 274, 283, 291, 300, 309, 319, 328, 338, 348, 358, 369, 379, 390, 401, 412,
    424, 436, 448, 460, 473, 485, 498, 512, 525, 539, 553, 567, 582, 597, 612, 627,
    643, 659, 675, 692, 708, 726, 743, 761, 779, 797, 816, 835, 854, 874, 894, 914,
    935, 956, 977, 999, 1020, 1043, 1066, 1089, 1112, 1136, 1160, 1184, 1209, 1234, 1260, 1286,
    1312, 1339, 1366, 1394, 1422, 1450, 1479, 1508, 1537, 1567, 1598, 1628, 1660, 1691, 1723, 1756,
    1789, 1822, 1856, 1890, 1924, 1959, 1995, 2031, 2067, 2104, 2141, 2179, 2217, 2256, 2295, 2334,
    2374, 2415, 2456, 2497, 2539, 2582, 2624, 2668, 2712, 2756, 2801, 2846, 2892, 2938, 2985, 3032,
    3079, 3128, 3176, 3225, 3275, 3325, 3376, 3427, 3479, 3531, 3584, 3637, 3691, 3745, 3799, 3855,
    3910, 3967, 4023, 4081, 4138, 4197, 4255, 4315, 4374, 4435, 4495, 4557, 4619, 4681, 4744, 4807,
    4871, 4935, 5000, 5065, 5131, 5197, 5264, 5332, 5399, 5468, 5536, 5606, 5676, 5746, 5817, 5888,
    5959, 6032, 6104, 6177, 6251, 6325, 6400, 6475, 6550, 6626, 6702, 6779, 6856, 6934, 7012, 7091,
    7170, 7249, 7329, 7409, 7490, 7571, 7653, 7735, 7817, 7900, 7983, 8066, 8150, 8234, 8319, 8404,
    8489, 8575, 8661, 8748, 8834, 8922, 9009, 9097, 9185, 9273, 9362, 9451, 9541, 9630, 9720, 9811,
    9901, 9992, 10083, 10174, 10266, 10358, 10450, 10542, 10635, 10727, 10820, 10913, 11007, 11100, 11194, 11288,
    11382, 11476, 11571, 11665, 11760, 11855, 11950, 12045, 12140, 12236, 12331, 12427, 12522, 12618, 12714, 12809,
    12905, 13001, 13097, 13193, 13289, 13385, 13481, 13577, 13673, 13769, 13865, 13961, 14056, 14152, 14248, 14343,
    14439, 14534, 14630, 14725, 14820, 14915, 15010, 15104, 15199, 15293, 15387, 15481, 15575, 15669, 15762, 15855,
    15948, 16041, 16133, 16226, 16317, 16409, 16500, 16592, 16682, 16773, 16863, 16953, 17042, 17131, 17220, 17308,
    17396, 17484, 17571, 17658, 17744, 17830, 17916, 18001, 18086, 18170, 18254, 18337, 18420, 18502, 18584, 18665,
    18746, 18826, 18905, 18985, 19063, 19141, 19219, 19295, 19372, 19447, 19522, 19597, 19671, 19744, 19816, 19888,
    19959, 20030, 20100, 20169, 20238, 20306, 20373, 20439, 20505, 20570, 20634, 20698, 20760, 20822, 20884, 20944,
    21004, 21063, 21121, 21178, 21235, 21290, 21345, 21399, 21452, 21505, 21556, 21607, 21657, 21706, 21754, 21801,
    21848, 21893, 21938, 21982, 22025, 22066, 22107, 22148, 22187, 22225, 22262, 22299, 22334, 22369, 22402, 22435,
    22467, 22498, 22527, 22556, 22584, 22611, 22637, 22662, 22686, 22709, 22731, 22752, 22772, 22791, 22809, 22826,
    22842, 22857, 22872, 22885, 22897, 22908, 22918, 22927, 22935, 22942, 22948, 22953, 22957, 22960, 22962, 22963,
};

namespace {

// ---- Envelope rule -----------------------------------------------------------------------------------------------
// One sample of the rule shared by the ADSR phases and the volume sweeps: a 7-bit rate gives a step and a period in
// samples; the level moves by the step when the counter reaches the period. Returns whether a step was taken.
inline bool envelope_rule(int32_t& level, uint32_t& counter, uint32_t rate, bool decreasing, bool exponential) {
    const uint32_t shift = rate >> 2;
    const int32_t base = decreasing ? -8 + int32_t(rate & 3) : 7 - int32_t(rate & 3);
    int32_t step = rate < 44 ? base * (1 << (11 - shift)) : base;
    uint32_t period = rate < 48 ? 1u : 1u << (shift - 11);
    if (exponential) {
        if (!decreasing && level > 0x6000) period *= 4;
        if (decreasing) step = (step * level) >> 15;
    }
    if (++counter < period) return false;
    counter = 0;
    const int32_t next = level + step;
    level = next < 0 ? 0 : next > 0x7FFF ? 0x7FFF : next;
    return true;
}

void envelope_step(SpuVoice& x, uint16_t adsr1, uint16_t adsr2) {
    int32_t level = x.env_level;
    switch (x.env_phase) {
    case 0:
        if (level < 0x7FFF) {
            envelope_rule(level, x.env_counter, (adsr1 >> 8) & 0x7F, false, (adsr1 & 0x8000) != 0);
            break;
        }
        // A full attack hands over to decay, whose first step is this sample's.
        x.env_phase = 1;
        [[fallthrough]];
    case 1:
        if (envelope_rule(level, x.env_counter, ((adsr1 >> 4) & 0xF) * 4, true, true) &&
            level < int32_t(((adsr1 & 0xF) + 1) * 0x800))
            x.env_phase = 2;
        break;
    case 2:
        envelope_rule(level, x.env_counter, (adsr2 >> 6) & 0x7F, (adsr2 & 0x4000) != 0, (adsr2 & 0x8000) != 0);
        break;
    case 3:
        envelope_rule(level, x.env_counter, (adsr2 & 0x1F) * 4, true, (adsr2 & 0x20) != 0);
        break;
    default: return;  // a phase no key control produces leaves the envelope alone
    }
    x.env_level = uint16_t(level);
    if (x.env_phase == 3 && level == 0) x.active = 0;
}

// ---- Block fetch ---------------------------------------------------------------------------------------------------
void fetch_block(uint32_t v, SpuVoice& x) {
    if (x.block_flags & 1) {
        x.cur_addr = x.repeat_addr & 0x7FFFF;
        if (x.block_flags & 2) {
            if (x.active) spu_event_record(SPU_EVENT_END_LOOP, v, x.cur_addr);
        } else {
            if (x.active) spu_event_record(SPU_EVENT_END_STOP, v, x.cur_addr);
            x.env_phase = 3;
            x.env_counter = 0;
            x.env_level = 0;
        }
    }
    uint32_t a = x.cur_addr;
    if (a >= 0x7FFF1) a = 0;
    const uint8_t* b;
    if (x.bank == 0) {
        spu_irq_check(a, 16);
        b = &g_spu.spu_ram[a];
    } else {
        b = spu_bank_block(x.bank, a);
        if (!b) b = kSilentEndBlock;
    }
    uint32_t shift = b[0] & 0xF;
    if (shift > 12) shift = 12;
    uint32_t filter = b[0] >> 4;
    if (filter >= 5) filter = 0;
    const uint8_t flags = b[1];
    x.prev_tail[0] = x.samples[25];
    x.prev_tail[1] = x.samples[26];
    x.prev_tail[2] = x.samples[27];
    const int32_t f0 = kFilter0[filter], f1 = kFilter1[filter];
    int32_t h1 = x.hist1, h2 = x.hist2;
    for (int i = 0; i < 28; i++) {
        const uint32_t nibble = (b[2 + (i >> 1)] >> ((i & 1) * 4)) & 0xF;
        int32_t s = int32_t(int16_t(uint16_t(nibble << 12))) >> shift;
        s = spu_clamp16(s + ((f0 * h1 + f1 * h2 + 32) >> 6));
        h2 = h1;
        h1 = s;
        x.samples[i] = int16_t(s);
    }
    x.hist1 = int16_t(h1);
    x.hist2 = int16_t(h2);
    if (flags & 4) {
        x.repeat_addr = a;
        if (v < SPU_HW_VOICES) g_spu.spu_regs[v * 8 + SPU_VR_REPEAT] = uint16_t(a / 8);
    }
    x.block_flags = flags;
    x.index = 0;
    x.cur_addr = (a + 16) & 0x7FFFF;
    if (v < SPU_HW_VOICES && (flags & 1)) g_spu.endx_latch |= 1u << v;
}

inline int32_t gaussian(const SpuVoice& x) {
    const uint32_t i = (x.pitch_counter >> 4) & 0xFF;
    const uint32_t n = uint32_t(x.index);  // 0..27: a block was fetched when it reached 28
    int32_t s3, s2, s1;
    if (n >= 3) {
        s3 = x.samples[n - 3];
        s2 = x.samples[n - 2];
        s1 = x.samples[n - 1];
    } else {
        // The first three positions reach back into the previous block's last samples.
        const int16_t w[6] = {x.prev_tail[0], x.prev_tail[1], x.prev_tail[2], x.samples[0], x.samples[1], x.samples[2]};
        s3 = w[n];
        s2 = w[n + 1];
        s1 = w[n + 2];
    }
    const int32_t sum = g_spu_gauss[0xFF - i] * s3 + g_spu_gauss[0x1FF - i] * s2 + g_spu_gauss[0x100 + i] * s1 +
                        g_spu_gauss[i] * x.samples[n];
    return int16_t(uint16_t(uint32_t(sum >> 15)));  // wraps: the console does not clamp here
}

}  // namespace

// ---- One sample ------------------------------------------------------------------------------------------------------
int32_t spu_voice_sample(uint32_t v, bool noise, SpuShadowTapVoice* tap) {
    SpuVoice& x = g_spu.voices[v];
    const uint16_t* r = spu_voice_regs(v);
    if (x.index >= 28) fetch_block(v, x);
    if (tap && x.active) {
        // Taken here, where index is 0..27: four samples around it, none from another block.
        const int32_t n = x.index;
        tap->s0 = x.samples[(n > 1 ? n : 1) - 1];
        tap->s1 = x.samples[n];
        tap->s2 = x.samples[(n < 26 ? n : 26) + 1];
        tap->s3 = x.samples[(n < 25 ? n : 25) + 2];
        tap->t = float(x.pitch_counter) / 4096.0f;
        tap->env = x.env_level;
        tap->valid = 1;
    }
    int32_t out = 0;
    if (x.active) {
        const int32_t raw = noise ? int32_t(int16_t(g_spu.noise_lfsr)) : gaussian(x);
        out = spu_clamp16((raw * int32_t(x.env_level)) >> 15);
        envelope_step(x, r[SPU_VR_ADSR1], r[SPU_VR_ADSR2]);
    }
    // Whole steps beyond the block's end stay in the counter for the next block.
    x.pitch_counter += r[SPU_VR_PITCH] & 0x3FFF;
    uint32_t steps = x.pitch_counter >> 12;
    const uint32_t room = x.index < 28 ? uint32_t(28 - x.index) : 0;
    if (steps > room) steps = room;
    x.pitch_counter -= steps << 12;
    x.index += int32_t(steps);
    return out;
}

// ---- Sweeps and noise ------------------------------------------------------------------------------------------------
namespace {

void sweep_step(uint16_t r, SpuSweep& s) {
    if (!(r & 0x8000)) return;
    const bool negative = (r & 0x1000) != 0;
    int32_t level = negative ? -int32_t(s.level) : int32_t(s.level);
    level = level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level;
    if (envelope_rule(level, s.counter, r & 0x7F, (r & 0x2000) != 0, (r & 0x4000) != 0))
        s.level = int16_t(negative ? -level : level);
}

}  // namespace

int32_t spu_voice_frame(uint32_t v, bool noise, int32_t vol[2], SpuShadowTapVoice* tap) {
    const uint16_t* r = spu_voice_regs(v);
    for (int side = 0; side < 2; side++) {
        SpuSweep& s = g_spu.sweep_voice_env[v][side];
        sweep_step(r[side], s);
        vol[side] = spu_volume_of(r[side], s);
    }
    if (!spu_voice_runs(v)) return 0;
    if (tap) {
        tap->vol_l = int16_t(int16_t(vol[0]) >> 1);
        tap->vol_r = int16_t(int16_t(vol[1]) >> 1);
    }
    return spu_voice_sample(v, noise, tap);
}

int32_t spu_main_volume_step(int side) {
    const uint16_t r = g_spu.spu_regs[SPU_REG_MAIN_VOL_L + side];
    SpuSweep& s = g_spu.sweep_main_env[side];
    const int32_t now = spu_volume_of(r, s);
    sweep_step(r, s);
    return now;
}

void spu_noise_step(void) {
    const uint16_t cnt = g_spu.spu_regs[SPU_REG_SPUCNT];
    g_spu.noise_timer -= int32_t((cnt >> 8) & 3) + 4;
    if (g_spu.noise_timer >= 0) return;
    const uint32_t l = g_spu.noise_lfsr;
    const uint32_t bit = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1) & 1;
    g_spu.noise_lfsr = uint16_t((l << 1) | bit);
    const int32_t period = 0x20000 >> ((cnt >> 10) & 0xF);
    g_spu.noise_timer += period;
    if (g_spu.noise_timer < 0) g_spu.noise_timer += period;
}

// ---- Key control -----------------------------------------------------------------------------------------------------
void spu_voice_key_on(uint32_t v) {
    SpuVoice& x = g_spu.voices[v];
    const uint16_t* r = spu_voice_regs(v);
    const uint32_t bank = x.next_bank;  // one binding serves one key on
    x = SpuVoice{};
    x.bank = bank;
    x.active = 1;
    x.cur_addr = uint32_t(r[SPU_VR_START] & 0xFFFE) * 8;
    x.repeat_addr = uint32_t(r[SPU_VR_REPEAT] & 0xFFFE) * 8;
    x.index = 28;
    g_spu.key_on_count++;
    if (v < SPU_HW_VOICES) g_spu.endx_latch &= ~(1u << v);
    spu_event_record(SPU_EVENT_KEYON, v, x.cur_addr);
}

void spu_voice_key_off(uint32_t v) {
    SpuVoice& x = g_spu.voices[v];
    if (!x.active) return;
    spu_event_record(SPU_EVENT_KEYOFF, v, x.cur_addr);
    x.env_phase = 3;
    x.env_counter = 0;
}
