// DEFINITIONS, not declarations: recording fakes of the GTE/PGXP neighbours that are not built yet (guest clock
// latencies, netplay, host frame counter, overlay loader, last-store PC, RAM mask, mod memory, render pass).
// Include in exactly one source file of a program (the cpu tests, the GTE benchmark). Single thread.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/gte_neighbours.h"

std::vector<uint32_t> g_fake_gte_charges;  // latency of every psx_gte_set, in order
int g_fake_netplay_active = 0;
int g_fake_shadow_diff_active = 0;
uint8_t g_fake_guest_ram[0x10000];

extern "C" {
uint64_t s_frame_count = 0;
uint32_t g_debug_last_store_pc = 0;
// The latency a command would be charged: distinct per operation so a test can tell which one was charged.
uint32_t psx_gte_cmd_latency(uint32_t command) { return 100 + (command & 0x3F); }
void psx_gte_set(CPUState*, uint32_t latency) { g_fake_gte_charges.push_back(latency); }
int psx_netplay_active(void) { return g_fake_netplay_active; }
int psx_overlay_shadow_diff_active(void) { return g_fake_shadow_diff_active; }

uint32_t g_psx_ram_mask = 0x1FFFFF;
int g_psx_render_pass_active = 0;
// The fake GPU arena: 0x00800000-0x0080FFFF under any segment.
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
  const uint32_t a = address & 0x1FFFFFFF;
  return length != 0 && a >= 0x800000 && a + length <= 0x810000;
}
uint32_t psx_mod_read_word(uint32_t address) {
  uint32_t v;
  std::memcpy(&v, &g_fake_guest_ram[address & (sizeof g_fake_guest_ram - 4)], 4);
  return v;
}
uint16_t psx_mod_read_half(uint32_t address) {
  uint16_t v;
  std::memcpy(&v, &g_fake_guest_ram[address & (sizeof g_fake_guest_ram - 2)], 2);
  return v;
}
void psx_mod_write_word(uint32_t address, uint32_t value) {
  std::memcpy(&g_fake_guest_ram[address & (sizeof g_fake_guest_ram - 4)], &value, 4);
}
void psx_mod_write_half(uint32_t address, uint16_t value) {
  std::memcpy(&g_fake_guest_ram[address & (sizeof g_fake_guest_ram - 2)], &value, 2);
}
}

