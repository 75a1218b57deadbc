// DEFINITIONS, not declarations: fakes of the GTE/PGXP neighbours (netplay's answer, put into the machine's state
// hooks; mod memory reads and writes over a 64 KiB array, put into the machine's mod hooks), and recording doubles of the GPU widescreen engine's answers to the GTE, put into the GTE's
// seam. Include in exactly one source file of a program (the cpu tests, the GTE benchmark). Single thread.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/machine_hooks.h"
#include "cpu/gte_test_seams.h"

int g_fake_netplay_active = 0;
uint8_t g_fake_guest_ram[0x10000];
bool g_fake_precise_nclip = false;
bool g_fake_native_43 = false;
uint32_t g_fake_ws_projections = 0;  // sum of psx_ws_note_gte_project counts
uint32_t g_fake_ws_sxy_notes = 0;    // gpu_ws_note_gte_sxy calls

extern "C" {
static int fake_psx_netplay_active(void) { return g_fake_netplay_active; }
static bool fake_gpu_ws_precise_nclip_enabled(void) { return g_fake_precise_nclip; }
static bool fake_gpu_ws_present_native_43(void) { return g_fake_native_43; }
static void fake_psx_ws_note_gte_project(uint32_t count) { g_fake_ws_projections += count; }
static void fake_gpu_ws_note_gte_sxy(uint32_t, uint32_t) { ++g_fake_ws_sxy_notes; }
static uint32_t fake_psx_mod_read_word(uint32_t address) {
  uint32_t v;
  std::memcpy(&v, &g_fake_guest_ram[address & (sizeof g_fake_guest_ram - 4)], 4);
  return v;
}
static uint16_t fake_psx_mod_read_half(uint32_t address) {
  uint16_t v;
  std::memcpy(&v, &g_fake_guest_ram[address & (sizeof g_fake_guest_ram - 2)], 2);
  return v;
}
static void fake_psx_mod_write_word(uint32_t address, uint32_t value) {
  std::memcpy(&g_fake_guest_ram[address & (sizeof g_fake_guest_ram - 4)], &value, 4);
}
static void fake_psx_mod_write_half(uint32_t address, uint16_t value) {
  std::memcpy(&g_fake_guest_ram[address & (sizeof g_fake_guest_ram - 2)], &value, 2);
}
}

// The netplay switch, which the GTE reaches through the machine's state hooks, the mod runtime's guest reads and
// writes, which its motion tracking reaches through the machine's mod hooks, and the widescreen engine as the GTE
// asks it, for the whole program from before main.
[[maybe_unused]] static const bool s_fake_neighbours = [] {
  g_psx_state_hooks.psx_netplay_active = fake_psx_netplay_active;
  g_psx_mod_hooks.psx_mod_read_word = fake_psx_mod_read_word;
  g_psx_mod_hooks.psx_mod_read_half = fake_psx_mod_read_half;
  g_psx_mod_hooks.psx_mod_write_word = fake_psx_mod_write_word;
  g_psx_mod_hooks.psx_mod_write_half = fake_psx_mod_write_half;
  const GteSeams ws = {fake_gpu_ws_present_native_43, fake_gpu_ws_precise_nclip_enabled, fake_psx_ws_note_gte_project,
                       fake_gpu_ws_note_gte_sxy};
  gte_set_seams(&ws);
  return true;
}();
