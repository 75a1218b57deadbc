// The SPU reverb unit: one step at 22050 Hz over the work area from mBASE to the end of sound RAM (same-side and
// different-side reflections, four comb taps, two all-pass stages, output volume). Called by the mixer on every
// second output frame. Every buffer access takes part in the interrupt's address-hit check, in stage order.
// Emulation thread; allocates nothing.
#include "cdrom_spu/spu_internal.h"

namespace {

struct Area {
    int64_t base, size;
};

inline int32_t regs(uint32_t i) { return g_spu.spu_regs[i]; }
inline int32_t vol(uint32_t i) { return int16_t(g_spu.spu_regs[i]); }

// The byte address of register value m (8-byte units) plus d bytes, relative to the current position and wrapped
// within the work area.
inline uint32_t address(const Area& w, uint32_t m_reg, int32_t d) {
    int64_t x = (int64_t(g_spu.rev_cur) - w.base + int64_t(regs(m_reg)) * 8 + d) % w.size;
    if (x < 0) x += w.size;
    return uint32_t(w.base + x) & 0x7FFFE;
}

inline int32_t load(uint32_t a) {
    spu_irq_check(a, 2);
    return int16_t(uint16_t(g_spu.spu_ram[a] | (g_spu.spu_ram[a + 1] << 8)));
}

inline void store(uint32_t a, int32_t v) {
    spu_irq_check(a, 2);
    g_spu.spu_ram[a] = uint8_t(v);
    g_spu.spu_ram[a + 1] = uint8_t(uint32_t(v) >> 8);
}

inline int32_t mul(int32_t a, int32_t b) { return (a * b) >> 15; }

// A reflection: [m] = [m - 2] + vIIR x (input + vWALL x [d] - [m - 2]), or only the accesses' hit checks with the
// reverb off.
void reflection(const Area& w, uint32_t m_reg, uint32_t d_reg, int32_t input, bool enabled) {
    const uint32_t m = address(w, m_reg, 0);
    const int32_t prev = load(address(w, m_reg, -2));
    const uint32_t d = address(w, d_reg, 0);
    if (!enabled) {
        spu_irq_check(d, 2);
        return;
    }
    const int32_t delayed = load(d);
    // The difference spans up to three full-scale values: its product with vIIR needs 64 bits.
    const int64_t diff = int64_t(input) + mul(vol(SPU_REG_VWALL), delayed) - prev;
    store(m, spu_clamp16(prev + int32_t((int64_t(vol(SPU_REG_VIIR)) * diff) >> 15)));
}

int32_t comb(const Area& w, uint32_t m1, uint32_t m2, uint32_t m3, uint32_t m4) {
    int32_t sum = mul(vol(SPU_REG_VCOMB1), load(address(w, m1, 0)));
    sum += mul(vol(SPU_REG_VCOMB2), load(address(w, m2, 0)));
    sum += mul(vol(SPU_REG_VCOMB3), load(address(w, m3, 0)));
    sum += mul(vol(SPU_REG_VCOMB4), load(address(w, m4, 0)));
    return sum;
}

// One all-pass stage on value x: returns the stage's new value, and in `after` the delayed tap read after the write.
int32_t all_pass(const Area& w, uint32_t m_reg, uint32_t d_reg, uint32_t v_reg, int32_t x, bool enabled,
                 int32_t* after) {
    const int32_t d = -int32_t(regs(d_reg)) * 8;
    const uint32_t tap = address(w, m_reg, d);
    const int32_t y = spu_clamp16(x - mul(vol(v_reg), load(tap)));
    if (enabled) store(address(w, m_reg, 0), y);
    *after = load(tap);
    return y;
}

}  // namespace

void spu_reverb_step(int32_t in_l, int32_t in_r, bool enabled) {
    Area w;
    w.base = int64_t(g_spu.spu_regs[SPU_REG_MBASE]) * 8;
    w.size = SPU_RAM_BYTES - w.base;

    const int32_t lin = mul(vol(SPU_REG_VLIN), in_l), rin = mul(vol(SPU_REG_VRIN), in_r);
    reflection(w, SPU_REG_MLSAME, SPU_REG_DLSAME, lin, enabled);
    reflection(w, SPU_REG_MRSAME, SPU_REG_DRSAME, rin, enabled);
    reflection(w, SPU_REG_MLDIFF, SPU_REG_DRDIFF, lin, enabled);
    reflection(w, SPU_REG_MRDIFF, SPU_REG_DLDIFF, rin, enabled);

    int32_t l = comb(w, SPU_REG_MLCOMB1, SPU_REG_MLCOMB2, SPU_REG_MLCOMB3, SPU_REG_MLCOMB4);
    int32_t r = comb(w, SPU_REG_MRCOMB1, SPU_REG_MRCOMB2, SPU_REG_MRCOMB3, SPU_REG_MRCOMB4);

    int32_t a1l, a1r, a2l, a2r;
    l = all_pass(w, SPU_REG_MLAPF1, SPU_REG_DAPF1, SPU_REG_VAPF1, l, enabled, &a1l);
    r = all_pass(w, SPU_REG_MRAPF1, SPU_REG_DAPF1, SPU_REG_VAPF1, r, enabled, &a1r);
    l = all_pass(w, SPU_REG_MLAPF2, SPU_REG_DAPF2, SPU_REG_VAPF2, mul(vol(SPU_REG_VAPF1), l) + a1l, enabled, &a2l);
    r = all_pass(w, SPU_REG_MRAPF2, SPU_REG_DAPF2, SPU_REG_VAPF2, mul(vol(SPU_REG_VAPF1), r) + a1r, enabled, &a2r);

    g_spu.rev_out_l = mul(vol(SPU_REG_REV_VOL_L), spu_clamp16(a2l + mul(vol(SPU_REG_VAPF2), l)));
    g_spu.rev_out_r = mul(vol(SPU_REG_REV_VOL_R), spu_clamp16(a2r + mul(vol(SPU_REG_VAPF2), r)));

    const uint32_t next = (g_spu.rev_cur + 2) & 0x7FFFE;
    g_spu.rev_cur = int64_t(next) > w.base ? next : uint32_t(w.base);
}
