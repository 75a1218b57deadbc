// The SPU register file: what every read returns and every write does, key on and key off, the address-hit
// interrupt (line 9) and the ring of SPU events. Called by the bus (spu_read, spu_write), the guest core's sample
// event (spu_ctrl_read), mods and the debug server. Emulation thread.
//
// Sections: state - reads - writes - key control - interrupt - events
#include <cstring>

#include "cdrom_spu/spu_internal.h"
#include "core/psx_devices.h"

SpuState g_spu;

namespace {

constexpr uint32_t kRegBase = 0x1F801C00u, kRegEnd = 0x1F801E00u;  // the stored registers
constexpr uint32_t kCurVolEnd = 0x1F801E60u;                       // current voice volumes, read only
constexpr uint32_t kAuditRegWrite = 1;                              // audio trace kind REG

SpuEvent s_events[SPU_EVENT_SLOTS];
uint32_t s_event_idx;
uint64_t s_event_seq;

uint16_t& reg(uint32_t i) { return g_spu.spu_regs[i]; }

// A volume register's current value: the sweep level in sweep mode, else the register x 2 (16-bit).
uint16_t current_volume(uint16_t r, const SpuSweep& s) { return uint16_t(spu_volume_of(r, s)); }

// Writing a volume register restarts its sweep; a fixed volume takes effect at once.
void volume_written(SpuSweep& s, uint16_t value) {
    if (!(value & 0x8000)) s.level = int16_t(value << 1);
    s.counter = 0;
}

uint16_t spustat() {
    const uint16_t cnt = reg(SPU_REG_SPUCNT);
    return uint16_t((cnt & 0x3F) | (g_spu.irq_flag ? 0x40 : 0) | ((cnt & 0x20) << 2) |
                    ((g_spu.capture_pos & 0x200) << 2));
}

void key_on(uint32_t value, uint32_t first) {
    for (uint32_t b = 0; b < 16 && first + b < SPU_HW_VOICES; b++)
        if (value & (1u << b)) spu_voice_key_on(first + b);
}

void key_off(uint32_t value, uint32_t first) {
    for (uint32_t b = 0; b < 16 && first + b < SPU_HW_VOICES; b++)
        if (value & (1u << b)) spu_voice_key_off(first + b);
}

}  // namespace

extern "C" {

// ---- Reads -------------------------------------------------------------------------------------------------------
uint32_t spu_read(uint32_t addr) {
    spu_catch_up();
    if (addr >= kRegEnd && addr < kCurVolEnd) {
        const uint32_t v = (addr - kRegEnd) >> 2, side = (addr >> 1) & 1;
        return current_volume(reg(v * 8 + side), g_spu.sweep_voice_env[v][side]);
    }
    if (addr < kRegBase || addr >= kRegEnd) return 0;
    const uint32_t i = (addr - kRegBase) >> 1;
    if (i < SPU_REG_VOICE_END) {
        const uint32_t v = i >> 3, r = i & 7;
        if (r <= SPU_VR_VOL_R) {
            const uint16_t value = reg(i);
            return (value & 0x8000) ? uint16_t(g_spu.sweep_voice_env[v][r].level) : value;
        }
        if (r == SPU_VR_ENV) return g_spu.voices[v].env_level;
        return reg(i);
    }
    switch (i) {
    case SPU_REG_MAIN_VOL_L:
    case SPU_REG_MAIN_VOL_R: {
        const uint16_t value = reg(i);
        return (value & 0x8000) ? uint16_t(g_spu.sweep_main_env[i - SPU_REG_MAIN_VOL_L].level) : value;
    }
    case SPU_REG_ENDX_LO: return g_spu.endx_latch & 0xFFFF;
    case SPU_REG_ENDX_HI: return (g_spu.endx_latch >> 16) & 0xFF;
    case SPU_REG_SPUSTAT: return spustat();
    case SPU_REG_CUR_MAIN_L:
    case SPU_REG_CUR_MAIN_R: {
        const uint32_t side = i - SPU_REG_CUR_MAIN_L;
        return current_volume(reg(SPU_REG_MAIN_VOL_L + side), g_spu.sweep_main_env[side]);
    }
    default: return reg(i);
    }
}

uint32_t spu_ctrl_read(void) { return reg(SPU_REG_SPUCNT); }

// ---- Writes ------------------------------------------------------------------------------------------------------
void spu_write(uint32_t addr, uint32_t value32) {
    spu_catch_up();
    if (addr < kRegBase || addr >= kRegEnd) return;
    const uint16_t value = uint16_t(value32);
    audio_trace_event(kAuditRegWrite, int32_t(addr), value);
    const uint32_t i = (addr - kRegBase) >> 1;
    reg(i) = value;
    if (i < SPU_REG_VOICE_END) {
        const uint32_t v = i >> 3, r = i & 7;
        if (r <= SPU_VR_VOL_R) volume_written(g_spu.sweep_voice_env[v][r], value);
        else if (r == SPU_VR_REPEAT) g_spu.voices[v].repeat_addr = (uint32_t(value) * 8) & 0x7FFF0;
        return;
    }
    switch (i) {
    case SPU_REG_MAIN_VOL_L:
    case SPU_REG_MAIN_VOL_R: volume_written(g_spu.sweep_main_env[i - SPU_REG_MAIN_VOL_L], value); break;
    case SPU_REG_KON_LO:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | value;
        key_on(value, 0);
        break;
    case SPU_REG_KON_HI:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | (uint32_t(value) << 16);
        key_on(value, 16);
        break;
    case SPU_REG_KOFF_LO:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | value;
        key_off(value, 0);
        break;
    case SPU_REG_KOFF_HI:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | (uint32_t(value) << 16);
        key_off(value, 16);
        break;
    case SPU_REG_MBASE: g_spu.rev_cur = uint32_t(value) * 8; break;
    case SPU_REG_IRQ_ADDR: spu_irq_check(g_spu.transfer_addr, 2); break;
    case SPU_REG_TRANSFER_ADDR: spu_transfer_set_address(value); break;
    case SPU_REG_FIFO: spu_transfer_fifo_write(value); break;
    case SPU_REG_SPUCNT:
        if (!(value & SPUCNT_IRQ_ENABLE)) g_spu.irq_flag = 0;
        else spu_irq_check(g_spu.transfer_addr, 2);
        break;
    default: break;
    }
}

}  // extern "C"

// ---- Key control -------------------------------------------------------------------------------------------------
// Key on and key off of one voice live in the voice engine (they clear and set its record); the register writes
// above only walk the bits in ascending voice order.

// ---- Interrupt ---------------------------------------------------------------------------------------------------
void spu_irq_check_slow(uint32_t addr, uint32_t bytes) {
    const uint32_t a = addr & 0x7FFFF;
    const uint32_t first = a >> 3, last = (a + bytes - 1) >> 3;
    const uint32_t target = reg(SPU_REG_IRQ_ADDR);
    if (target < first || target > last) return;
    g_spu.irq_flag = 1;
    psx_irq_raise(9, int(target * 8));
    spu_event_record(SPU_EVENT_IRQ, 0xFF, target * 8);
}

// ---- Events ------------------------------------------------------------------------------------------------------
void spu_event_record(uint8_t kind, uint32_t v, uint32_t addr) {
    SpuEvent& e = s_events[s_event_idx & (SPU_EVENT_SLOTS - 1)];
    e = SpuEvent{};
    e.seq = s_event_seq;
    e.frame = uint32_t(s_frame_count);
    e.kind = kind;
    e.voice = uint8_t(v);
    e.addr = addr;
    if (v < SPU_ALL_VOICES) {
        const uint16_t* r = spu_voice_regs(v);
        e.pitch = r[SPU_VR_PITCH];
        e.adsr1 = r[SPU_VR_ADSR1];
        e.adsr2 = r[SPU_VR_ADSR2];
        e.vol_l = r[SPU_VR_VOL_L];
        e.vol_r = r[SPU_VR_VOL_R];
    }
    s_event_idx++;
    s_event_seq++;
}

void spu_regs_reset(void) { spu_event_reset(); }

extern "C" {

uint64_t spu_event_total(void) { return s_event_seq; }

uint32_t spu_event_get(SpuEvent* out, uint32_t n) {
    if (!out || n == 0) return 0;
    uint64_t k = n;
    if (k > s_event_seq) k = s_event_seq;
    if (k > SPU_EVENT_SLOTS) k = SPU_EVENT_SLOTS;
    const uint32_t start = uint32_t(s_event_idx - k);
    for (uint32_t j = 0; j < k; j++) out[j] = s_events[(start + j) & (SPU_EVENT_SLOTS - 1)];
    return uint32_t(k);
}

void spu_event_reset(void) {
    // Only slots written since the last reset can hold anything: clearing those is clearing the ring.
    const uint64_t used = s_event_seq < SPU_EVENT_SLOTS ? s_event_seq : SPU_EVENT_SLOTS;
    std::memset(s_events, 0, size_t(used) * sizeof(SpuEvent));
    s_event_idx = 0;
    s_event_seq = 0;
}

}  // extern "C"
