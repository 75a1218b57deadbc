// Guest memory as plugins see it: bus reads and host stores, the two arena allocators, and the host-output scope in
// which a "host_output" plugin may watch the guest of a netplay own-view session but not change it (reads peek,
// writes and allocations are refused). Main (guest) thread.
#include <cstdint>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"

namespace TovrikV4 {

int32_t s_host_output_depth = 0;

bool mod_host_output_write_blocked() {
  const RuntimeMods& m = runtime_mods();
  if (!m.netplay_view_plan) return false;
  return s_host_output_depth > 0 || (m.current_plugin && m.current_plugin->netplay_host_output);
}

}  // namespace TovrikV4

namespace {

// The aligned word without side effects; 0 where a peek cannot read (device registers among them).
uint32_t peek_aligned(uint32_t address) {
  uint32_t word = 0;
  if (!psx_peek_word(address & ~3u, &word)) word = 0;
  return word;
}

}  // namespace

extern "C" {

// The host-output copy of the CPU context reads and writes through these.
uint32_t ho_peek_word(uint32_t address) { return peek_aligned(address); }
uint32_t ho_peek_half(uint32_t address) { return (peek_aligned(address) >> ((address & 2u) * 8u)) & 0xFFFFu; }
uint32_t ho_peek_byte(uint32_t address) { return (peek_aligned(address) >> ((address & 3u) * 8u)) & 0xFFu; }
void ho_drop_word(uint32_t, uint32_t) {}
void ho_drop_half(uint32_t, uint32_t) {}
void ho_drop_byte(uint32_t, uint32_t) {}

int psx_mod_host_output_scope(void) {
  return TovrikV4::s_host_output_depth > 0 && TovrikV4::runtime_mods().netplay_view_plan ? 1 : 0;
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
  return psx_mod_host_output_scope() ? 0 : psx_mod_memory_alloc(size, alignment);
}
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
  return psx_mod_host_output_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}

}  // extern "C"
