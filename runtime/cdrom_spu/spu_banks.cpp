// Sample banks and private voices for mods: up to 31 blocks of ADPCM data outside sound RAM that a hardware voice
// can read from its next key on, and 24 private voices mixed beside the hardware ones, invisible to the guest.
// Called by the mod runtime's psx_mod_spu_ functions, the voice engine (bank blocks) and the reset. Emulation thread.
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/spu_internal.h"

namespace {

struct Bank {
    uint8_t* data;
    uint32_t length;
};

Bank s_banks[32];  // entry 0 stands for sound RAM and is never filled
uint32_t s_epoch;

bool bank_has_data(uint32_t bank) { return bank >= 1 && bank <= 31 && s_banks[bank].data; }

void volume_written(SpuSweep& s, uint16_t value) {
    if (!(value & 0x8000)) s.level = int16_t(value << 1);
    s.counter = 0;
}

}  // namespace

const uint8_t* spu_bank_block(uint32_t bank, uint32_t addr) {
    if (!bank_has_data(bank)) return nullptr;
    const Bank& b = s_banks[bank];
    if (b.length < 16 || addr > b.length - 16) return nullptr;
    return b.data + addr;
}

void spu_banks_reset(void) {
    for (Bank& b : s_banks) {
        std::free(b.data);
        b = Bank{};
    }
    if (++s_epoch == 0) s_epoch = 1;
}

extern "C" {

int spu_register_sample_bank(uint32_t index, const void* data, uint32_t length) {
    if (length == 0 || length > SPU_RAM_BYTES || (length % 16) != 0 || index < 1 || index > 31 || !data) return 0;
    Bank& b = s_banks[index];
    if (b.data) return b.length == length && std::memcmp(b.data, data, length) == 0;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(length));
    if (!copy) return 0;
    std::memcpy(copy, data, length);
    b.data = copy;
    b.length = length;
    return 1;
}

uint32_t spu_sample_bank_epoch(void) { return s_epoch; }

int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank) {
    if (voice > 23 || bank > 31 || (bank != 0 && !s_banks[bank].data)) return 0;
    g_spu.voices[voice].next_bank = bank;
    return 1;
}

int spu_private_voice_play(uint32_t voice, uint32_t bank, const SpuPrivateVoiceSetup* setup, uint32_t mode) {
    if (voice > 23 || !bank_has_data(bank) || mode > 3 || !setup) return 0;
    g_spu.private_enabled = 1;
    g_spu.private_modes[voice] = uint8_t(mode);
    g_spu.private_regs[voice] = *setup;
    const uint32_t v = SPU_HW_VOICES + voice;
    SpuVoice& x = g_spu.voices[v];
    x = SpuVoice{};
    x.bank = bank;
    x.active = 1;
    x.cur_addr = uint32_t(setup->start & 0xFFFE) * 8;
    x.repeat_addr = uint32_t(setup->repeat & 0xFFFE) * 8;
    x.index = 28;
    volume_written(g_spu.sweep_voice_env[v][0], uint16_t(setup->vol_l));
    volume_written(g_spu.sweep_voice_env[v][1], uint16_t(setup->vol_r));
    g_spu.key_on_count++;
    spu_event_record(SPU_EVENT_KEYON, v, x.cur_addr);
    return 1;
}

void spu_private_voice_stop(uint32_t mask) {
    for (uint32_t n = 0; n < SPU_HW_VOICES; n++)
        if (mask & (1u << n)) spu_voice_key_off(SPU_HW_VOICES + n);
}

int spu_private_voice_volume(uint32_t voice, int16_t left, int16_t right) {
    if (voice > 23) return 0;
    SpuPrivateVoiceSetup& r = g_spu.private_regs[voice];
    r.vol_l = left;
    r.vol_r = right;
    volume_written(g_spu.sweep_voice_env[SPU_HW_VOICES + voice][0], uint16_t(left));
    volume_written(g_spu.sweep_voice_env[SPU_HW_VOICES + voice][1], uint16_t(right));
    return 1;
}

uint32_t spu_private_voice_active(void) {
    uint32_t mask = 0;
    for (uint32_t n = 0; n < SPU_HW_VOICES; n++)
        if (g_spu.voices[SPU_HW_VOICES + n].active) mask |= 1u << n;
    return mask;
}

}  // extern "C"
