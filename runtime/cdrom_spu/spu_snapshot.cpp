// The SPU snapshot: registers, voices and mixer state as one little-endian byte string (the SPU section of
// savestates and rewind, and the input of state digests), its four accepted sizes and its validation, the mixer
// clock carried across a save and load, and the three part digests. Called by savestates, netplay digests and render-pass transactions.
// Emulation thread.
#include <cstring>
#include <vector>

#include "cdrom_spu/spu_internal.h"
#include "core/psx_devices.h"
#include "disc/disc_checksum.h"

namespace {

constexpr size_t kRegsBytes = 512, kVoiceBytes = 114, kPrivateBytes = 16 + 1 + kVoiceBytes;
constexpr size_t kGlobalsAt = kRegsBytes + 24 * kVoiceBytes;  // 3248
constexpr size_t kSmall = 3312, kLarge = kSmall + 24 * kPrivateBytes;  // without the cycle remainder

// ---- Writing -------------------------------------------------------------------------------------------------------
struct Writer {
    uint8_t* p;
    void u8(uint32_t v) { *p++ = uint8_t(v); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    void sweep(const SpuSweep& s) {
        u16(uint16_t(s.level));
        u32(s.counter);
    }
    void voice(uint32_t v) {
        const SpuVoice& x = g_spu.voices[v];
        u32(uint32_t(x.active));
        u32(x.cur_addr);
        u32(x.repeat_addr);
        u32(x.bank);
        u32(x.next_bank);
        for (int16_t s : x.samples) u16(uint16_t(s));
        for (int16_t s : x.prev_tail) u16(uint16_t(s));
        u32(uint32_t(x.index));
        u32(x.pitch_counter);
        u16(uint16_t(x.hist1));
        u16(uint16_t(x.hist2));
        u8(x.block_flags);
        u16(x.env_level);
        u32(x.env_counter);
        u8(x.env_phase);
        sweep(g_spu.sweep_voice_env[v][0]);
        sweep(g_spu.sweep_voice_env[v][1]);
    }
};

// ---- Reading -------------------------------------------------------------------------------------------------------
struct Reader {
    const uint8_t* p;
    uint32_t u8() { return *p++; }
    uint32_t u16() {
        const uint32_t lo = u8();
        return lo | u8() << 8;
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | u16() << 16;
    }
    SpuSweep sweep() {
        SpuSweep s;
        s.level = int16_t(uint16_t(u16()));
        s.counter = u32();
        return s;
    }
    void voice(SpuVoice& x, SpuSweep sw[2]) {
        x.active = int32_t(u32());
        x.cur_addr = u32();
        x.repeat_addr = u32();
        x.bank = u32();
        x.next_bank = u32();
        for (int16_t& s : x.samples) s = int16_t(uint16_t(u16()));
        for (int16_t& s : x.prev_tail) s = int16_t(uint16_t(u16()));
        x.index = int32_t(u32());
        x.pitch_counter = u32();
        x.hist1 = int16_t(uint16_t(u16()));
        x.hist2 = int16_t(uint16_t(u16()));
        x.block_flags = uint8_t(u8());
        x.env_level = uint16_t(u16());
        x.env_counter = u32();
        x.env_phase = uint8_t(u8());
        sw[0] = sweep();
        sw[1] = sweep();
    }
};

// A voice record whose fields would take the voice engine outside its block or its phases, or name no bank.
bool voice_fits(const SpuVoice& x) {
    return x.index >= 0 && x.index <= 28 && x.env_phase <= 3 && x.bank <= 31 && x.next_bank <= 31;
}

// Decodes a section of an accepted size into `next` and checks every field the voice engine and the transfers
// would trust; false at the first one out of range. The short forms clear the private voices.
bool decode(const uint8_t* src, size_t size, SpuState& next, uint32_t* stored_remainder) {
    const bool large = size >= kLarge;
    const bool remainder = size == kSmall + 4 || size == kLarge + 4;
    Reader r{src};
    for (uint16_t& reg : next.spu_regs) reg = uint16_t(r.u16());
    for (uint32_t v = 0; v < SPU_HW_VOICES; v++) {
        r.voice(next.voices[v], next.sweep_voice_env[v]);
        if (!voice_fits(next.voices[v])) return false;
    }
    next.transfer_addr = r.u32();
    next.key_on_count = r.u32();
    next.endx_latch = r.u32();
    next.kon_latch = r.u32();
    next.koff_latch = r.u32();
    next.irq_flag = uint8_t(r.u8());
    next.noise_lfsr = uint16_t(r.u16());
    next.noise_timer = int32_t(r.u32());
    next.rev_cur = r.u32();
    next.rev_phase = uint8_t(r.u8());
    next.rev_in_hold_l = int32_t(r.u32());
    next.rev_in_hold_r = int32_t(r.u32());
    next.rev_out_l = int32_t(r.u32());
    next.rev_out_r = int32_t(r.u32());
    next.capture_pos = r.u32();
    next.sweep_main_env[0] = r.sweep();
    next.sweep_main_env[1] = r.sweep();
    // A transfer address past the end would make the transfers' fits test wrap.
    if (next.transfer_addr > 0x7FFFF) return false;
    if (large) {
        for (uint32_t n = 0; n < SPU_HW_VOICES; n++) {
            SpuPrivateVoiceSetup& s = next.private_regs[n];
            uint16_t regs[8];
            for (uint16_t& reg : regs) reg = uint16_t(r.u16());
            std::memcpy(&s, regs, sizeof s);
            next.private_modes[n] = uint8_t(r.u8());
            if (next.private_modes[n] > 3) return false;
            const uint32_t v = SPU_HW_VOICES + n;
            r.voice(next.voices[v], next.sweep_voice_env[v]);
            if (!voice_fits(next.voices[v])) return false;
        }
        next.private_enabled = 1;
    } else {
        for (uint32_t v = SPU_HW_VOICES; v < SPU_ALL_VOICES; v++) {
            next.voices[v] = SpuVoice{};
            next.sweep_voice_env[v][0] = next.sweep_voice_env[v][1] = SpuSweep{};
        }
        std::memset(next.private_regs, 0, sizeof next.private_regs);
        std::memset(next.private_modes, 0, sizeof next.private_modes);
        next.private_enabled = 0;
    }
    *stored_remainder = remainder ? r.u32() : 0;
    return true;
}

std::vector<uint8_t> s_digest_scratch;

}  // namespace

extern "C" {

uint32_t spu_snapshot_bytes(void) { return uint32_t((g_spu.private_enabled ? kLarge : kSmall) + 4); }

int spu_snapshot_len_ok(size_t size) {
    return size == kSmall || size == kSmall + 4 || size == kLarge || size == kLarge + 4;
}

void spu_snapshot_write(uint8_t* dst) {
    spu_catch_up();
    Writer w{dst};
    for (uint16_t r : g_spu.spu_regs) w.u16(r);
    for (uint32_t v = 0; v < SPU_HW_VOICES; v++) w.voice(v);
    w.u32(g_spu.transfer_addr);
    w.u32(g_spu.key_on_count);
    w.u32(g_spu.endx_latch);
    w.u32(g_spu.kon_latch);
    w.u32(g_spu.koff_latch);
    w.u8(g_spu.irq_flag);
    w.u16(g_spu.noise_lfsr);
    w.u32(uint32_t(g_spu.noise_timer));
    w.u32(g_spu.rev_cur);
    w.u8(g_spu.rev_phase);
    w.u32(uint32_t(g_spu.rev_in_hold_l));
    w.u32(uint32_t(g_spu.rev_in_hold_r));
    w.u32(uint32_t(g_spu.rev_out_l));
    w.u32(uint32_t(g_spu.rev_out_r));
    w.u32(g_spu.capture_pos);
    w.sweep(g_spu.sweep_main_env[0]);
    w.sweep(g_spu.sweep_main_env[1]);
    if (g_spu.private_enabled) {
        for (uint32_t n = 0; n < SPU_HW_VOICES; n++) {
            const uint16_t* r = spu_voice_regs(SPU_HW_VOICES + n);
            for (int k = 0; k < 8; k++) w.u16(r[k]);
            w.u8(g_spu.private_modes[n]);
            w.voice(SPU_HW_VOICES + n);
        }
    }
    const uint64_t now = psx_get_cycle_count();
    w.u32(uint32_t(now >= g_spu_clock ? now - g_spu_clock : 0));
}

int spu_snapshot_validate(const uint8_t* src, size_t size) {
    if (!src || !spu_snapshot_len_ok(size)) return 0;
    // A scratch record: only the decoded fields are looked at, so it needs no copy of the live state.
    static SpuState scratch;
    uint32_t stored = 0;
    return decode(src, size, scratch, &stored) ? 1 : 0;
}

int spu_snapshot_read(const uint8_t* src, size_t size) {
    if (!src || !spu_snapshot_len_ok(size)) return 0;
    const bool remainder = size == kSmall + 4 || size == kLarge + 4;

    // Everything is decoded and checked into a copy first: a refused section changes nothing.
    static SpuState next;
    next = g_spu;
    uint32_t stored = 0;
    if (!decode(src, size, next, &stored)) return 0;

    g_spu = next;  // sound RAM, a section of its own, came along unchanged
    const uint64_t now = psx_get_cycle_count();
    const uint64_t rem = remainder ? stored % SPU_CYCLES_PER_FRAME : 0;
    g_spu_clock = now < rem ? now : now - rem;
    g_spu_clock_valid = true;
    spu_output_flush();
    return 1;
}

void spu_snapshot_part_digests(uint32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    const size_t n = spu_snapshot_bytes();
    try {
        if (s_digest_scratch.size() < n) s_digest_scratch.resize(n);
    } catch (...) {
        return;
    }
    spu_snapshot_write(s_digest_scratch.data());
    const uint8_t* b = s_digest_scratch.data();
    out[0] = crc32_compute(b, kRegsBytes);
    out[1] = crc32_compute(b + kRegsBytes, kGlobalsAt - kRegsBytes);
    out[2] = crc32_compute(b + kGlobalsAt, n - kGlobalsAt);
}

}  // extern "C"
