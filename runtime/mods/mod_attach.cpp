// The mod runtime's side of the hooks the floors below it own: the machine's (core/machine_hooks.h; the dispatchers,
// the interpreter, the GPU and savestates reach the plugins through them) and presentation's (present/present_hooks.h).
// Main thread, before the guest runs.
#include "core/machine_hooks.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_texture_banks.h"
#include "mods/psx_mod_plugin.h"
#include "present/present_hooks.h"
#include "psx_contract.h"

// Fills the two function tables, g_psx_mod_hooks and g_present_mod_hooks, with the addresses of
// the mod runtime's functions, so that their users call through a pointer and need not name the
// runtime. Each line is a plain store: no hook runs here, and a second call leaves the same
// tables. A slot that gets no line here keeps whatever it held before, so a new hook needs both
// its table member and its assignment.
extern "C" void mod_runtime_attach(void) {
  PsxModHooks& h = g_psx_mod_hooks;
  h.mod_runtime_function_entry_context_save = mod_runtime_function_entry_context_save;
  h.mod_runtime_function_entry_context_restore = mod_runtime_function_entry_context_restore;
  h.psx_mod_function_entry_active = psx_mod_function_entry_active;
  h.psx_mod_host_output_scope = psx_mod_host_output_scope;
  h.mod_runtime_on_dispatch = mod_runtime_on_dispatch;
  h.psx_mod_function_entry = psx_mod_function_entry;
  h.psx_mod_try_function_replacement = psx_mod_try_function_replacement;
  // This slot and the next take a function whose name begins with mod_runtime_ where the slot's
  // begins with psx_mod_; the others pair equal names, so a search for the slot's name does not
  // lead to these two functions.
  h.psx_mod_dispatch_guest_function = mod_runtime_dispatch_guest_function;
  h.psx_mod_instruction = mod_runtime_instruction;
  h.psx_mod_immediate_patch = psx_mod_immediate_patch;
  h.psx_mod_immediate_select = psx_mod_immediate_select;
  h.psx_mod_memory_address = psx_mod_memory_address;
  h.psx_draw_distance_clamp_find = psx_draw_distance_clamp_find;
  h.psx_mod_read_word = psx_mod_read_word;
  h.psx_mod_read_half = psx_mod_read_half;
  h.psx_mod_write_word = psx_mod_write_word;
  h.psx_mod_write_half = psx_mod_write_half;
  h.mod_runtime_on_vblank = mod_runtime_on_vblank;
  h.mod_texture_packet_bank = mod_texture_packet_bank;
  h.mod_texture_packet_precision = mod_texture_packet_precision;
  h.psx_mod_counter_add = psx_mod_counter_add;
  h.psx_mod_snapshot_ready = psx_mod_snapshot_ready;
  h.psx_mod_snapshot_layout_cookie = psx_mod_snapshot_layout_cookie;
  h.psx_mod_snapshot_layout_cookie_matches = psx_mod_snapshot_layout_cookie_matches;
  h.psx_mod_snapshot_capture = psx_mod_snapshot_capture;
  h.psx_mod_snapshot_validate = psx_mod_snapshot_validate;
  h.psx_mod_snapshot_read = psx_mod_snapshot_read;
  h.psx_mod_snapshot_notify_loaded = psx_mod_snapshot_notify_loaded;
  h.psx_mod_netplay_has_state_digest = psx_mod_netplay_has_state_digest;
  h.psx_mod_netplay_state_digest = psx_mod_netplay_state_digest;
  h.psx_mod_netplay_rollback_supported = psx_mod_netplay_rollback_supported;
  h.psx_mod_netplay_savestates_supported = psx_mod_netplay_savestates_supported;
  h.func_override_active = func_override_active;

  // Presentation reads a table of its own, so a hook wanted on both sides must be stored in each.
  PresentModHooks& p = g_present_mod_hooks;
  p.psx_mod_option_value = psx_mod_option_value;
  p.mod_texture_bank_batchable = mod_texture_bank_batchable;
  p.mod_texture_bank_pixels = mod_texture_bank_pixels;
  p.psx_mod_netplay_is_active = psx_mod_netplay_is_active;
  p.psx_mod_netplay_requires_texture_banks = psx_mod_netplay_requires_texture_banks;
}
