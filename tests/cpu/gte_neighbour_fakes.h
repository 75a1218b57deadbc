// DEFINITIONS, not declarations: fakes of the GTE/PGXP neighbours that neither a subsystem nor the device
// defaults provide yet (netplay, mod memory reads and writes over a 64 KiB array), and
// recording overrides of the weak GPU widescreen defaults.
// Include in exactly one source file of a program (the cpu tests, the GTE benchmark). Single thread.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/gte_neighbours.h"

int g_fake_netplay_active = 0;
uint8_t g_fake_guest_ram[0x10000];
bool g_fake_precise_nclip = false;
bool g_fake_native_43 = false;
uint32_t g_fake_ws_projections = 0;  // sum of psx_ws_note_gte_project counts
uint32_t g_fake_ws_sxy_notes = 0;    // gpu_ws_note_gte_sxy calls

extern "C" {
int psx_netplay_active(void) { return g_fake_netplay_active; }
bool gpu_ws_precise_nclip_enabled(void) { return g_fake_precise_nclip; }
bool gpu_ws_present_native_43(void) { return g_fake_native_43; }
void psx_ws_note_gte_project(uint32_t count) { g_fake_ws_projections += count; }
void gpu_ws_note_gte_sxy(uint32_t, uint32_t) { ++g_fake_ws_sxy_notes; }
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

