// The savestate tests' machine, shared with the image fuzzer and the benchmarks: every device real and set up as
// the program does (core, GPU on the software renderer, SPU, CD-ROM without a disc, SIO0 with card images in a
// folder when given, MDEC), a CPU context, a "busy" state with something in every device and a scramble that
// changes every device. No test framework here. Test or benchmark thread only.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/spu.h"
#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_vram_dirty.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "state/boot_state.h"
#include "support/guest_machine.h"

namespace st {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBios = 0x37157331u, kEntry = 0x80010000u;
constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;
constexpr uint32_t kCdIndex = 0x1F801800u, kCdReg1 = 0x1F801801u, kCdReg2 = 0x1F801802u, kCdReg3 = 0x1F801803u;
constexpr uint32_t kSioData = 0x1F801040u, kSioCtrl = 0x1F80104Au;
constexpr uint32_t kMdecCmd = 0x1F801820u;

inline CPUState g_ctx;

inline uint32_t get32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }

// Moves the guest clock `n` cycles on with device service, as running code would.
inline void run(uint64_t n) {
    while (n) {
        const uint32_t k = n > 100000 ? 100000u : uint32_t(n);
        psx_advance_cycles(k);
        psx_devices_service_to_now();
        n -= k;
    }
}

// The guest machine from power-on, as the program brings it up, with cards in `card_dir` when given.
inline void boot_machine(const fs::path& card_dir = {}) {
    tovrik_boot_guest_machine();
    gpu_init();
    gr_set_backend(0);
    psx_icache_reset();
    spu_set_output_gate(nullptr);
    spu_set_pcm_overlay(nullptr);
    spu_init();
    spu_catch_up();
    cdrom_init(nullptr);
    sio_init();
    if (!card_dir.empty()) memcard_init(card_dir.c_str());
    mdec_init();
    fntrace_restore_game_started(0);
    psx_guest_cycle_scale_set(1);
    gpu_vram_dirty_set_tracking(0);
    boot_state_vram_mirror_reset();
    psx_cpu_state_init(&g_ctx);
    memory_set_sr_ptr(&g_ctx.cop0[12]);
    i_stat = 0;
    i_mask = 0;
}

// The clock's and the exception bookkeeping's resync, as the safe-point service runs it after a load.
inline void resync_after_load() {
    psx_cycles_resync_after_restore(&g_ctx);
    interrupts_resync_after_restore();
}

// ---- Busy state and scramble -----------------------------------------------------------------------------------
inline void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) psx_write_word(kGp0, w);
}
inline void cd_command(uint8_t cmd) {
    psx_write_byte(kCdIndex, 0);
    psx_write_byte(kCdReg1, cmd);
}

// Something in every device: registers, RAM and VRAM patterns, a CD-ROM command in flight, a pad exchange, MDEC
// parameters pending, a GTE result and a product still on their way, the game marked as started.
inline void make_busy(uint32_t seed = 1) {
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < memory_get_ram_bytes(); i += 4093) ram[i] = uint8_t(i * 7 + seed);
    for (uint32_t i = 0; i < 1024; ++i) memory_get_scratchpad_ptr()[i] = uint8_t(i ^ seed);
    for (uint32_t r = 1; r < 32; ++r) g_ctx.gpr[r] = r * 0x01010101u + seed;
    g_ctx.pc = 0x80012340u;
    g_ctx.hi = 0x1234 + seed;
    g_ctx.lo = 0x5678;
    g_ctx.cop0[12] = 0x40000401u;
    g_ctx.cop0[14] = 0x80010000u + seed * 4;
    g_ctx.cop2_data[0] = 0x00100010u + seed;
    g_ctx.cop2_data[30] = 0x00F00000u;
    g_ctx.cop2_data[31] = 8;
    g_ctx.cop2_ctrl[0] = 0x00001000u;
    g_ctx.cop2_ctrl[31] = 0;
    g_ctx.load_delay_countdown[5] = 2;
    g_ctx.load_delay_last_latency = 3;
    i_mask = 0x0000000Du;
    i_stat = 0x00000001u;
    psx_write_half(0x1F801104u, 0x0058);  // root counter 0: target reset, target IRQ
    psx_write_half(0x1F801108u, 0x0400);
    gp0({0xE3000000u | (10u << 10) | 10u, 0xE4000000u | (300u << 10) | 300u, 0xE5000000u | 5u});
    gp0({0x02102030u, (20u << 16) | 32u, (8u << 16) | 16u});  // fill 16 x 8 at (32, 20)
    psx_write_word(kGp1, 0x08000001u);
    spu_write(0x1F801DAAu, 0xC000);          // SPU on, unmuted
    spu_write(0x1F801C00u, 0x3FFF);          // voice 0 volume
    spu_write(0x1F801C04u, 0x1000);          // voice 0 pitch
    spu_write(0x1F801DA6u, 0x0200);          // transfer address
    for (int i = 0; i < 8; ++i) spu_dma_write(0x11223344u + uint32_t(i) + seed);
    spu_get_ram_ptr()[0x4000] = uint8_t(seed);
    psx_write_word(0x1F8010F0u, 0x07654321u | 0x800u);  // DPCR with channel 2 enabled
    psx_write_word(0x1F8010A0u, 0x00100000u + seed * 16);
    mdec_write(kMdecCmd, 0x40000001u);       // set the quantisation tables: 32 parameter words follow
    for (int i = 0; i < 5; ++i) mdec_write(kMdecCmd, 0x01020304u * uint32_t(i + 1));
    run(5000 + seed);
    cd_command(0x01);                        // GetStat: its response is in flight
    run(200);
    int16_t frames[8] = {1, -1, 2, -2, 3, -3, int16_t(seed), 4};
    spu_cd_audio_push(frames, 4);
    g_ctx.gte_ready_cycle = psx_cycle_count + 10;
    g_ctx.muldiv_ready_cycle = psx_cycle_count + 7;
    fntrace_restore_game_started(1);
}

// Changes every device from what make_busy left.
inline void scramble() {
    make_busy(77);
    for (uint32_t r = 0; r < 32; ++r) g_ctx.cop2_ctrl[r] ^= 0x5A5A0000u;
    g_ctx.pc = 0x80099990u;
    g_ctx.load_delay_index = 9;
    i_stat = 0x7FF;
    for (uint32_t& e : g_psx_icache_tv) e ^= 0x00FF0000u;
    dirty_ram_mark_executable_range(0x10000, 0x3000);
    gp0({0x02FFFFFFu, (100u << 16) | 100u, (50u << 16) | 64u});
    psx_write_word(kGp1, 0x03000001u);
    spu_write(0x1F801C02u, 0x2222);
    cd_command(0x0A);                        // Init
    psx_write_word(0x1F8010F0u, 0x01234567u);
    mdec_write(0x1F801824u, 0x80000000u);
    psx_write_byte(kSioCtrl, 0x40);
    fntrace_restore_game_started(0);
    psx_guest_cycle_scale_set(1);
    run(300000);
    g_ctx.gte_ready_cycle = 0;
    g_ctx.muldiv_ready_cycle = psx_cycle_count + 1000;
}

}  // namespace st
