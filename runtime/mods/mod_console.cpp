// The services through which plugins act on the console: guest calls (charged, or inside a frozen span of guest
// time), RAM writes as CD-ROM DMA or the host would make them, the SPU's sample banks and private voices, sound RAM
// uploads and image uploads to VRAM in the title's graphics-library form. Every state-changing service refuses inside
// the host-output scope. Main (guest) thread.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cdrom_spu/spu.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "gpu/gpu.h"
#include "mods/psx_mod_plugin.h"
#include "psx_contract.h"

static_assert(sizeof(PsxModSpuVoiceSetup) == sizeof(SpuPrivateVoiceSetup) &&
                  offsetof(PsxModSpuVoiceSetup, repeat) == offsetof(SpuPrivateVoiceSetup, repeat) &&
                  offsetof(PsxModSpuVoiceSetup, adsr_volume) == offsetof(SpuPrivateVoiceSetup, env),
              "a plugin's voice setup is the SPU's register block");

namespace {

constexpr uint32_t kSpuTransferAddress = 0x1F801DA6u;
constexpr uint32_t kSpuControl = 0x1F801DAAu;
constexpr uint32_t kSpuRamBytes = 0x80000u;
// The timing fields of the CPU context: everything after the memory-access functions.
constexpr size_t kTimingOffset = offsetof(CPUState, muldiv_ready_cycle);
constexpr size_t kTimingBytes = sizeof(CPUState) - kTimingOffset;

bool in_scope() { return psx_mod_host_output_scope() != 0; }

// True when `length` bytes from `address` (a KUSEG, KSEG0 or KSEG1 address) lie inside main RAM.
bool ram_range_fits(uint32_t address, uint64_t length) {
  if (address > 0xBFFFFFFFu) return false;
  const uint32_t phys = address & 0x1FFFFFFFu;
  return phys < g_psx_ram_size && length <= uint64_t(g_psx_ram_size - phys);
}

// The call itself. The host-call depth goes up and down only through the core's pair, so that a callee leaving by
// a non-local exit is undone by the scheduler's landing, which resets that depth and the plugin call context.
uint32_t call_guest(CPUState* ctx, uint32_t function, uint32_t return_address, const uint32_t args[4]) {
  uint32_t gpr[32];
  std::memcpy(gpr, ctx->gpr, sizeof gpr);
  const uint32_t pc = ctx->pc, hi = ctx->hi, lo = ctx->lo;
  for (int i = 0; i < 4; ++i) ctx->gpr[4 + i] = args[i];
  ctx->gpr[31] = return_address;
  psx_snapshot_host_call_begin();
  psx_dispatch_call(ctx, function, return_address);
  const uint32_t v0 = ctx->gpr[2];
  std::memcpy(ctx->gpr, gpr, sizeof gpr);
  ctx->pc = pc;
  ctx->hi = hi;
  ctx->lo = lo;
  psx_snapshot_host_call_end();
  return v0;
}

uint32_t call_uncharged(CPUState* ctx, uint32_t function, uint32_t return_address, const uint32_t args[4],
                        uint32_t cycle_limit, int32_t* thawed_out, uint64_t* counted_out) {
  int32_t thawed = 0;
  uint64_t counted = 0;
  uint32_t v0 = 0;
  if (!in_scope() && ctx) {
    unsigned char timing[kTimingBytes];
    std::memcpy(timing, reinterpret_cast<const unsigned char*>(ctx) + kTimingOffset, kTimingBytes);
    PsxCycleSpanState span;
    const bool begun = psx_cycle_uncharged_begin(&span, cycle_limit) != 0;
    v0 = call_guest(ctx, function, return_address, args);
    if (begun) {
      counted = psx_cycle_uncharged_counted();
      if (psx_cycle_uncharged_end(&span)) {
        // The clock went back, so the ready cycles the callee left would lie in the future.
        std::memcpy(reinterpret_cast<unsigned char*>(ctx) + kTimingOffset, timing, kTimingBytes);
      } else {
        thawed = 1;
      }
    }
  }
  if (thawed_out) *thawed_out = thawed;
  if (counted_out) *counted_out = counted;
  return v0;
}

}  // namespace

extern "C" {

uint32_t psx_mod_call_guest(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
  if (in_scope() || !ctx) return 0;
  const uint32_t args[4] = {a0, a1, a2, a3};
  return call_guest(ctx, function, return_address, args);
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                              int32_t* thawed, uint64_t* counted_cycles) {
  const uint32_t args[4] = {a0, a1, a2, a3};
  return call_uncharged(ctx, function, return_address, args, cycle_limit, thawed, counted_cycles);
}

uint32_t psx_mod_call_guest_uncharged(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int32_t* thawed) {
  const uint32_t args[4] = {a0, a1, a2, a3};
  return call_uncharged(ctx, function, return_address, args, cycle_limit, thawed, nullptr);
}

int psx_mod_dma_write_ram(uint32_t address, const void* bytes, uint32_t length, int32_t tag) {
  if (in_scope()) return 0;
  return dma_host_cdrom_write(address, static_cast<const uint8_t*>(bytes), length, tag) ? 1 : 0;
}

int psx_mod_host_write_ram(uint32_t address, const void* bytes, uint32_t length) {
  if (in_scope() || (!bytes && length) || !ram_range_fits(address, length)) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t a = address, left = length;
  for (; left && (a & 3u); --left) psx_host_write_byte(a++, *p++);
  for (; left >= 4; left -= 4, a += 4, p += 4) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    psx_host_write_word(a, word);
  }
  for (; left; --left) psx_host_write_byte(a++, *p++);
  return 1;
}

int psx_mod_spu_sample_bank(uint32_t bank, const void* bytes, uint32_t length) {
  if (in_scope()) return 0;
  return spu_register_sample_bank(bank, bytes, length) ? 1 : 0;
}

uint32_t psx_mod_spu_sample_bank_epoch(void) { return spu_sample_bank_epoch(); }

int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank) {
  if (in_scope()) return 0;
  return spu_bind_next_voice_bank(voice, bank) ? 1 : 0;
}

int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const PsxModSpuVoiceSetup* setup, uint32_t mode) {
  if (in_scope()) return 0;
  return spu_private_voice_play(voice, bank, reinterpret_cast<const SpuPrivateVoiceSetup*>(setup), mode) ? 1 : 0;
}

void psx_mod_spu_private_voice_stop(uint32_t mask) {
  if (!in_scope()) spu_private_voice_stop(mask);
}

int psx_mod_spu_private_voice_volume(uint32_t voice, int32_t left, int32_t right) {
  if (in_scope() || voice > 23) return 0;
  return spu_private_voice_volume(voice, int16_t(left), int16_t(right)) ? 1 : 0;
}

uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }

int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t count, int32_t stop) {
  if (in_scope() || (guest_address & 3u) || (spu_address & 7u) || count > kSpuRamBytes || (count & 3u) ||
      spu_address >= kSpuRamBytes || !ram_range_fits(guest_address, count))
    return 0;
  spu_write(kSpuTransferAddress, spu_address / 8u);
  const uint32_t control = spu_ctrl_read() & 0xFFCFu;
  spu_write(kSpuControl, control | 0x20u);  // transfer mode 2: DMA write
  for (uint32_t off = 0; off < count; off += 4) spu_dma_write(psx_mod_read_word(guest_address + off));
  if (stop) spu_write(kSpuControl, control);
  return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t address) {
  if (in_scope() || (address & 3u) || x >= 1024u || width - 1u >= 1024u || y >= 512u || height - 1u >= 512u)
    return 0;
  const uint32_t words = (width * height + 1u) / 2u;
  if (!ram_range_fits(address, uint64_t(words) * 4u)) return 0;
  gpu_set_gp0_source(address);
  gpu_write_gp1(0x04000000u);  // DMA off
  gpu_write_gp0(0x01000000u);  // clear the texture cache
  gpu_write_gp0(0xA0000000u);  // copy a rectangle from the CPU to VRAM
  gpu_write_gp0(y << 16 | x);
  gpu_write_gp0(height << 16 | width);
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t at = address + i * 4u;
    gpu_set_gp0_source(at);
    gpu_write_gp0(psx_mod_read_word(at));
  }
  // The library leaves DMA pointed at GP0 after a transfer large enough for it to have used DMA.
  if (width * height > 30u) gpu_write_gp1(0x04000002u);
  return 1;
}

}  // extern "C"
