/* A plugin that hooks the guest program mods_calls from its static constructor, as a plugin author writes one: an
 * entry hook that finishes bonus() with v0 = 7, an instruction hook that adds 1 to the source register of tuned()'s
 * addiu site, and a memory-address hook that redirects the load at the address the "hook_load ADDR WORD DELTA"
 * command names (interpreted code asks it). Each counts its calls for the tests. Main thread. */
#include <stdio.h>
#include <stdlib.h>

#include "mods/psx_mod_plugin.h"
#include "mods_calls_site.h"
#include "mods_calls_symbols.h"

int hook_plugin_bonus_calls, hook_plugin_site_calls, hook_plugin_load_calls;
static uint32_t s_load_delta;

static void finish_bonus(CPUState* ctx, uint32_t address) {
  (void)address;
  ++hook_plugin_bonus_calls;
  ctx->gpr[2] = 7;
  psx_mod_finish_function(ctx);
}

static void bump_site_source(CPUState* ctx, uint32_t pc) {
  (void)pc;
  ++hook_plugin_site_calls;
  ctx->gpr[(MODS_SITE_WORD >> 21) & 31u] += 1;
}

static uint32_t redirect_load(const CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address) {
  (void)ctx;
  (void)pc;
  (void)word;
  ++hook_plugin_load_calls;
  return address + s_load_delta;
}

static int32_t hook_load(const char* arguments, char* reply, uint32_t reply_size) {
  unsigned long address = 0, word = 0, delta = 0;
  if (sscanf(arguments, "%lx %lx %lx", &address, &word, &delta) != 3) {
    snprintf(reply, reply_size, "usage: hook_load ADDR WORD DELTA");
    return -1;
  }
  s_load_delta = (uint32_t)delta;
  const int r = psx_mod_register_memory_address_plugin("test.hooks", (uint32_t)address, (uint32_t)word, redirect_load);
  snprintf(reply, reply_size, "%d", r);
  return r;
}

__attribute__((constructor)) static void register_hook_plugin(void) {
  if (!psx_mod_register_function_entry_plugin("test.hooks", MODS_CALLS_BONUS_ADDR, finish_bonus) ||
      !psx_mod_register_instruction_plugin("test.hooks", MODS_SITE_ADDR, MODS_SITE_WORD, bump_site_source) ||
      !psx_mod_register_command("hook_load", hook_load)) {
    fprintf(stderr, "hook_plugin: registration refused\n");
    abort();
  }
}
