/* A plugin of the demo title as its mod author writes one, linked into a copy of the program (tovrik-game-plugins)
 * with the same registration the built-in plugins use, for the end-to-end runs of tests/mods/program. Main (guest)
 * thread.
 *
 * Activation prepares a resident pack of the demo disc's DATA/TEX.BIN and hooks the load of a small guest routine,
 * above the title's data, that polls the CD-ROM's interrupt flag. An entry hook on the demo's per-frame draw and a
 * vblank callback count what they see. At the 120th draw, long after the title's own loading, the plugin writes the
 * routine and reads TEX.BIN again: Setloc, Setmode and ReadN to the drive, the routine letting guest time pass until
 * each answer, and the read completed from the pack's bytes through psx_mod_resident_cd_read into guest RAM. Then it
 * registers a sample bank of one looped sine period and plays it on a private voice at half the demo's pitch.
 * Counters (the debug server's "mod_counters") and the "test.program" command ("mod_cmd") report the outcome;
 * "test.program.enable <package> <feature>" and "test.program.disable <package> <feature>" switch a feature on and
 * off as the in-game menu would. */
#include <stdio.h>
#include <string.h>

#include "demo_symbols.h"
#include "disc/launch/resident_pack.h"
#include "mods/psx_mod_plugin.h"

#define PLUGIN "test.program"
#define TRIGGER_DRAW 120u

#define CD_INDEX 0x1F801800u
#define CD_REG1 0x1F801801u
#define CD_REG2 0x1F801802u
#define CD_REG3 0x1F801803u
#define I_STAT 0x1F801070u

/* One 28-sample sine period in an ADPCM block that loops on itself (shift 0, filter 0, flags 0x07). */
static const uint8_t k_tone[16] = {0x00, 0x07, 0x20, 0x43, 0x65, 0x77, 0x67, 0x45,
                                   0x23, 0xE0, 0xCD, 0xAB, 0x99, 0xA9, 0xCB, 0xED};

/* lui t1,0x1F80; loop: lbu t0,0x1803(t1); nop; andi t0,t0,7; beq t0,zero,loop; nop; jr ra; nop */
static const uint32_t k_wait[8] = {0x3C091F80u, 0x91281803u, 0x00000000u, 0x31080007u,
                                   0x1100FFFCu, 0x00000000u, 0x03E00008u, 0x00000000u};

static const PSXResidentPack* s_pack;
static uint32_t s_routine, s_dest, s_draws, s_lba, s_sectors;
static int s_resident = -1, s_match = -1, s_bank = -1, s_voice = -1;

static uint32_t count_load(const CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address) {
  (void)ctx;
  (void)pc;
  (void)word;
  psx_mod_counter_add("test.program.memory", 1);
  return address;
}

/* Guest time runs in the routine until the drive raises an interrupt; the response is then read and acknowledged.
 * The interrupt's number, 0 when the routine did not run. */
static uint32_t cd_answer(CPUState* ctx) {
  psx_mod_write_byte(CD_INDEX, 1);
  psx_mod_call_guest(ctx, s_routine, s_routine + sizeof k_wait, 0, 0, 0, 0);
  const uint32_t flag = psx_mod_read_byte(CD_REG3) & 7u;
  for (int n = 0; n < 16 && (psx_mod_read_byte(CD_INDEX) & 0x20u); ++n) psx_mod_read_byte(CD_REG1);
  psx_mod_write_byte(CD_INDEX, 1);
  psx_mod_write_byte(CD_REG3, 0x5F);
  psx_mod_write_word(I_STAT, ~4u);
  return flag;
}

static uint32_t cd_command(CPUState* ctx, uint8_t command, const uint8_t* params, int count) {
  psx_mod_write_byte(CD_INDEX, 0);
  for (int i = 0; i < count; ++i) psx_mod_write_byte(CD_REG2, params[i]);
  psx_mod_write_byte(CD_INDEX, 0);
  psx_mod_write_byte(CD_REG1, command);
  return cd_answer(ctx);
}

static uint8_t bcd(uint32_t v) { return (uint8_t)(v / 10 * 16 + v % 10); }

static void read_again(CPUState* ctx) {
  uint32_t bytes = 0;
  const uint8_t* data = psx_resident_file(s_pack, 0, &bytes, NULL);
  if (!data || !s_routine || !s_dest) return;
  for (uint32_t i = 0; i < sizeof k_wait / 4; ++i) psx_mod_write_code_word(s_routine + 4 * i, k_wait[i]);
  s_lba = psx_resident_file_lba(s_pack, 0);
  s_sectors = (bytes + 2047) / 2048;
  const uint32_t at = s_lba + 150;
  const uint8_t loc[3] = {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)};
  const uint8_t mode = 0x80; /* double speed, 2048-byte sectors */
  if (cd_command(ctx, 0x02, loc, 3) != 3 || cd_command(ctx, 0x0E, &mode, 1) != 3 || cd_command(ctx, 0x06, NULL, 0) != 3)
    return;
  s_resident = psx_mod_resident_cd_read(s_dest, data, s_lba, s_sectors);
  s_match = 1;
  for (uint32_t i = 0; i < bytes; ++i)
    if (psx_mod_read_byte(s_dest + i) != data[i]) s_match = 0;
  psx_mod_counter_add(s_resident == 1 && s_match ? "test.program.resident_read" : "test.program.resident_refused",
                      1);
}

static void play_tone(void) {
  s_bank = psx_mod_spu_sample_bank(1, k_tone, sizeof k_tone);
  const PsxModSpuVoiceSetup setup = {0x3FFF, 0x3FFF, 0x0800, 0, 0x000F, 0, 0, 0};
  s_voice = s_bank == 1 ? psx_mod_spu_private_voice_play(0, 1, &setup, 0) : 0;
  if (s_voice == 1) psx_mod_counter_add("test.program.voice", 1);
}

static void on_draw(CPUState* ctx, uint32_t address) {
  (void)address;
  psx_mod_counter_add("test.program.entry", 1);
  if (++s_draws != TRIGGER_DRAW) return;
  read_again(ctx);
  play_tone();
  printf("test-plugin: resident=%d match=%d dest=0x%08X lba=%u sectors=%u bank=%d voice=%d\n", s_resident, s_match,
         s_dest, s_lba, s_sectors, s_bank, s_voice);
  fflush(stdout);
}

static void on_vblank(void) { psx_mod_counter_add("test.program.vblank", 1); }

static void on_activation(void) {
  psx_mod_counter_add("test.program.activation", 1);
  static const PSXResidentFileSpec files[1] = {{"DATA/TEX.BIN", 8192, NULL}};
  PSXResidentSpec spec;
  memset(&spec, 0, sizeof spec);
  spec.struct_size = sizeof spec;
  spec.title = "tovrik-demo";
  spec.format = "test-program";
  spec.files = files;
  spec.file_count = 1;
  s_pack = psx_resident_prepare(&spec);
  /* Free RAM above the title's data, at a page boundary; the routine is written there when it is needed, since
   * the boot clears RAM after activation, and the hook fires only while its load is in place. */
  s_routine = (DEMO___BSS_END_ADDR + 0xFFFu) & ~0xFFFu;
  s_dest = s_routine + 0x1000u;
  const int hooked = psx_mod_register_memory_address_plugin(PLUGIN, s_routine + 4, k_wait[1], count_load);
  printf("test-plugin: activated, pack %s, memory hook %s at 0x%08X\n", s_pack ? "prepared" : "missing",
         hooked ? "registered" : "refused", s_routine + 4);
  fflush(stdout);
}

static int32_t status(const char* arguments, char* reply, uint32_t size) {
  (void)arguments;
  snprintf(reply, size, "draws=%u resident=%d match=%d dest=0x%08X lba=%u sectors=%u bank=%d voice=%d active=%u",
           s_draws, s_resident, s_match, s_dest, s_lba, s_sectors, s_bank, s_voice,
           psx_mod_spu_private_voice_active());
  return 0;
}

static int32_t switch_feature(const char* arguments, char* reply, uint32_t size, int on) {
  char package[128], feature[128];
  if (sscanf(arguments, "%127s %127s", package, feature) != 2) {
    snprintf(reply, size, "usage: test.program.%s PACKAGE FEATURE", on ? "enable" : "disable");
    return 0;
  }
  const int r = psx_mod_feature_enable(package, feature, on);
  snprintf(reply, size, "%s", r ? (on ? "enabled" : "disabled") : "refused");
  return r;
}
static int32_t enable(const char* arguments, char* reply, uint32_t size) {
  return switch_feature(arguments, reply, size, 1);
}
static int32_t disable(const char* arguments, char* reply, uint32_t size) {
  return switch_feature(arguments, reply, size, 0);
}

__attribute__((constructor)) static void register_program_plugin(void) {
  if (!psx_mod_register_activation_plugin(PLUGIN, on_activation) ||
      !psx_mod_register_vblank_plugin(PLUGIN, on_vblank) ||
      !psx_mod_register_function_entry_plugin(PLUGIN, DEMO_DEMO_GPU_DRAW_ADDR, on_draw) ||
      !psx_mod_register_command("test.program", status) ||
      !psx_mod_register_command("test.program.enable", enable) ||
      !psx_mod_register_command("test.program.disable", disable)) {
    fprintf(stderr, "test-plugin: registration refused\n");
  }
}
