/* A plugin as a plugin author writes one: C, nothing but the plugin header, registering from a static constructor
 * before main. It checks the interface from its own side and records what differed from the interface's contract;
 * the tests read the record and run its "api_check" command, which repeats the checks at run time. Registration runs
 * before main; the command on the thread that runs it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mods/psx_mod_plugin.h"

/* What the tests read: the constructor's verdict ("" when every check held, else one line per difference), how
 * many checks it ran, and how often each callback ran. */
char api_plugin_report[4096];
int api_plugin_checks;
int api_plugin_activations, api_plugin_second_activations, api_plugin_vblanks, api_plugin_resets,
    api_plugin_restores;
uint32_t api_plugin_pcm_samples;

static void on_activation(void) { ++api_plugin_activations; }
static void on_second_activation(void) { ++api_plugin_second_activations; }
static void on_vblank(void) { ++api_plugin_vblanks; }
static void on_reset(void) { ++api_plugin_resets; }
static void on_restore(void) { ++api_plugin_restores; }
static void on_pcm(int16_t* samples, uint32_t count) {
  (void)samples;
  api_plugin_pcm_samples += count;
}

/* Appends "what: got G, want W" to `report` (of `size` bytes) when they differ. */
static void expect(char* report, size_t size, int* checks, const char* what, long got, long want) {
  ++*checks;
  if (got == want) return;
  size_t used = strlen(report);
  if (used + 1 < size) snprintf(report + used, size - used, "%s: got %ld, want %ld\n", what, got, want);
}

static int32_t echo_command(const char* arguments, char* reply, uint32_t reply_size) {
  snprintf(reply, reply_size, "echo:%s", arguments);
  return (int32_t)strlen(arguments);
}

/* The replacement "api_replace ADDRESS" installs: v0 = a0 + 1000, counted under "api.bonus_calls". */
static int bonus_replacement(CPUState* ctx, uint32_t address) {
  (void)address;
  ctx->gpr[2] = ctx->gpr[4] + 1000u;
  psx_mod_counter_add("api.bonus_calls", 1);
  return 1;
}

/* "api_replace ADDRESS" (hexadecimal) replaces the guest function there; "api_replace -ADDRESS" removes it. The
 * reply is the interface's answer. */
static int32_t api_replace(const char* arguments, char* reply, uint32_t reply_size) {
  const int remove = arguments[0] == '-';
  char* end = NULL;
  const unsigned long address = strtoul(arguments + remove, &end, 16);
  int r;
  if (end == arguments + remove || *end) {
    snprintf(reply, reply_size, "usage: api_replace [-]ADDRESS");
    return -1;
  }
  r = psx_mod_set_function_replacement((uint32_t)address, remove ? NULL : bonus_replacement);
  snprintf(reply, reply_size, "%d", r);
  return r;
}

static char s_id96[97], s_id97[98];

static void make_ids(void) {
  memset(s_id96, 'a', 96);
  s_id96[96] = '\0';
  memcpy(s_id96, "test.", 5);
  memset(s_id97, 'a', 97);
  s_id97[97] = '\0';
}

/* Refusals hold whenever they run, so both the constructor and the command check them. */
static void check_refusals(char* report, size_t size, int* checks) {
  expect(report, size, checks, "97-byte id", psx_mod_register_vblank_plugin(s_id97, on_vblank), 0);
  expect(report, size, checks, "empty id", psx_mod_register_vblank_plugin("", on_vblank), 0);
  expect(report, size, checks, "null id", psx_mod_register_vblank_plugin(NULL, on_vblank), 0);
  expect(report, size, checks, "upper-case id", psx_mod_register_vblank_plugin("Test.api", on_vblank), 0);
  expect(report, size, checks, "id with a slash", psx_mod_register_vblank_plugin("test/api", on_vblank), 0);
  expect(report, size, checks, "leading dot", psx_mod_register_vblank_plugin(".test", on_vblank), 0);
  expect(report, size, checks, "trailing dot", psx_mod_register_vblank_plugin("test.", on_vblank), 0);
  expect(report, size, checks, "null callback", psx_mod_register_savestate_plugin("test.refused", NULL), 0);
  expect(report, size, checks, "second activation",
         psx_mod_register_activation_plugin("test.api", on_second_activation), 0);
  expect(report, size, checks, "second pcm", psx_mod_register_pcm_plugin("test.api", on_pcm), 0);
  {
    char name64[65];
    memset(name64, 'c', 64);
    name64[64] = '\0';
    expect(report, size, checks, "64-byte command name", psx_mod_register_command(name64, echo_command), 0);
  }
}

static int api_override_body(CPUState* ctx) {
  (void)ctx;
  return 1;
}

static int32_t api_check(const char* arguments, char* reply, uint32_t reply_size) {
  char report[2048] = "";
  int checks = 0;
  char inner[16];
  (void)arguments;
  check_refusals(report, sizeof report, &checks);
  /* Function replacements: address 0 and unaligned addresses are refused; removing an absent one succeeds. */
  expect(report, sizeof report, &checks, "replacement at 0", psx_mod_set_function_replacement(0, bonus_replacement),
         0);
  expect(report, sizeof report, &checks, "unaligned replacement",
         psx_mod_set_function_replacement(0x80010002u, bonus_replacement), 0);
  expect(report, sizeof report, &checks, "removing an absent replacement",
         psx_mod_set_function_replacement(0x80FFFFF0u, NULL), 1);
  /* Overrides: a null body and a charge below -1 are bad arguments, checked first. */
  expect(report, sizeof report, &checks, "override without a body", func_override_add("api", 0x80010000u, NULL, 0),
         2);
  {
    uint32_t guard[1] = {0};
    expect(report, sizeof report, &checks, "override with 5 guards",
           func_override_add_guarded("api", 0x80010000u, api_override_body, guard, 5, 0), 2);
  }
  /* Immediate selectors: refused outside activation; an out-of-range slot reads 0. */
  expect(report, sizeof report, &checks, "selector outside activation", psx_mod_set_immediate_selector(0, 1), 0);
  expect(report, sizeof report, &checks, "selector of slot 64", (long)psx_mod_immediate_selector(64), 0);
  /* The command table's lock is not held while a handler runs: registering and running commands from here
   * returns. */
  expect(report, sizeof report, &checks, "re-register from a handler", psx_mod_register_command("api_echo", echo_command),
         1);
  expect(report, sizeof report, &checks, "nested command result",
         psx_mod_run_command("api_echo", "abcdefghijklmnop", inner, (int32_t)sizeof inner), 16);
  expect(report, sizeof report, &checks, "nested reply ends in NUL", (long)strlen(inner), (long)sizeof inner - 1);
  expect(report, sizeof report, &checks, "unknown command", psx_mod_run_command("api_missing", "", inner, 16), -1);
  expect(report, sizeof report, &checks, "unknown command leaves an empty reply", inner[0], 0);
  {
    const char* names[128];
    uint64_t totals[128], vblanks[128], overflow = 0;
    int32_t n, i, found = 0;
    psx_mod_counter_add("api.checks", 1);
    n = psx_mod_counters_snapshot(names, totals, vblanks, 128, &overflow);
    for (i = 0; i < n && i < 128; ++i)
      if (strcmp(names[i], "api.checks") == 0) found = 1;
    expect(report, sizeof report, &checks, "counter listed", found, 1);
  }
  snprintf(reply, reply_size, "%s", report[0] ? report : "ok");
  return report[0] ? 1 : 0;
}

__attribute__((constructor)) static void api_plugin_register(void) {
  char* r = api_plugin_report;
  const size_t n = sizeof api_plugin_report;
  int* c = &api_plugin_checks;
  make_ids();
  expect(r, n, c, "activation", psx_mod_register_activation_plugin("test.api", on_activation), 1);
  expect(r, n, c, "vblank", psx_mod_register_vblank_plugin("test.api", on_vblank), 1);
  expect(r, n, c, "session reset", psx_mod_register_session_reset_plugin("test.api", on_reset), 1);
  expect(r, n, c, "pcm", psx_mod_register_pcm_plugin("test.api", on_pcm), 1);
  expect(r, n, c, "savestate", psx_mod_register_savestate_plugin("test.api", on_restore), 1);
  expect(r, n, c, "96-byte id", psx_mod_register_vblank_plugin(s_id96, on_vblank), 1);
  expect(r, n, c, "id with an underscore", psx_mod_register_session_reset_plugin("a_b", on_reset), 1);
  check_refusals(r, n, c);
  expect(r, n, c, "api_check command", psx_mod_register_command("api_check", api_check), 1);
  expect(r, n, c, "api_echo command", psx_mod_register_command("api_echo", echo_command), 1);
  expect(r, n, c, "api_replace command", psx_mod_register_command("api_replace", api_replace), 1);
  psx_mod_counter_add("api.checks", 1);
}
