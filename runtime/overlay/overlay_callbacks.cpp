// The runtime's one overlay service table: filled once, under a one-time initialisation, by whichever of its users
// comes first (BIOS module loading, loader start-up), then only read for the life of the process.
// Any thread may ask for it; shards and modules read their copies on the guest thread.
#include <mutex>

#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "cpu/gte_api.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_engine.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_api.h"
#include "psx_game_dispatch.h"
#include "psx_safe_point.h"
#include "psx_view_slow.h"
#include "psx_contract.h"
#include "psx_exceptions.h"

namespace {

PsxOverlayCallbacks s_callbacks;
std::once_flag s_callbacks_once;

void init_callbacks() {
    // Slot 43's five hooks and, after them, the view shard bodies read the runtime's switches through; a shard
    // keeps the address, so this lives as long as the table and never changes.
    static const PsxOverlayPgxpHooksView pgxp_hooks_table = {
        {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv, psx_pgxp_cop2},
        {PSX_OVERLAY_VIEW_TAG, uint32_t(sizeof(PsxOverlayShardView)), PSX_VIEW_SLOW_LOADS_SHUT, PSX_VIEW_SLOW_CHARGE,
         0, &g_pgxp_active, &g_psx_precise_slice, g_psx_icache_tv, &ovl::g_gate_slow, &ovl::s_ci_skip_none, &i_stat,
         &i_mask, &psx_cycle_count, &psx_next_service_cycle, &g_psx_view_slow, &g_psx_cyc_batch,
         &g_psx_cyc_local_acc, &g_psx_ram, &g_psx_ram_mask, &g_psx_load_delay, psx_cyc_poll_proof_cell()}};
    PsxOverlayCallbacks& t = s_callbacks;
    t.psx_dispatch_call = overlay_dispatch_call_probed;
    t.psx_check_interrupts = overlay_ci_wrapper;
    t.psx_check_interrupts_at = overlay_ci_at_wrapper;
    t.cpu_charge = overlay_cpu_charge;
    t.gte_execute = gte_execute;
    t.psx_syscall = psx_syscall;
    t.psx_unknown_dispatch = psx_unknown_dispatch;
    t.debug_server_log_call_entry = nullptr;  // the runtime offers shards no call-entry log
    t.psx_restore_state_escape = psx_restore_state_escape;
    t.call_bail = &g_psx_call_bail;
    t.bail_first = &g_psx_bail_first;
    t.bail_resolved = &g_psx_bail_resolved;
    t.psx_ws_backdrop_x = psx_ws_backdrop_x;
    t.psx_ws_x_margin = psx_ws_x_margin;
    t.psx_ws_sprite_tag = psx_ws_sprite_tag;
    t.psx_ws_backdrop_value = psx_ws_backdrop_value;
    t.psx_native_bad_entry = psx_native_bad_entry;
    t.psx_cyc_load_word = psx_cyc_load_word_slow;
    t.psx_cyc_load_half = psx_cyc_load_half_slow;
    t.psx_cyc_load_byte = psx_cyc_load_byte;
    t.psx_cyc_lwc2_read = psx_cyc_lwc2_read;
    t.psx_icache_fetch = psx_icache_fetch_fn;
    t.psx_muldiv_set = psx_muldiv_set;
    t.psx_muldiv_stall = psx_muldiv_stall;
    t.psx_mult_latency_s = psx_mult_latency_s;
    t.psx_mult_latency_u = psx_mult_latency_u;
    t.psx_gte_stall = psx_gte_stall;
    t.psx_gte_read = psx_gte_read;
    t.psx_slice_block = psx_slice_block_impl;
    t.gte_read_data = gte_read_data;
    t.gte_read_ctrl = gte_read_ctrl;
    t.gte_write_data = gte_write_data;
    t.gte_write_ctrl = gte_write_ctrl;
    t.psx_rfe_mark_escape = psx_rfe_mark_escape;
    t.psx_ws_player_x_bound = psx_ws_player_x_bound;
    t.gte_precision_store_word = gte_precision_store_word;
    t.psx_ws_depth_bound = psx_ws_depth_bound;
    t.psx_ws_plane_nx = psx_ws_plane_nx;
    t.psx_ws_xclip_bound = psx_ws_xclip_bound;
    t.psx_ws_cull_keep_result = psx_ws_cull_keep_result;
    t.psx_ws_aspect_cone_result = psx_ws_aspect_cone_result;
    t.psx_ws_angle_widen = psx_ws_angle_widen;
    t.psx_game_text_native_ok = psx_game_text_native_ok;
    t.pgxp_hooks = &pgxp_hooks_table.hooks;
    t.psx_ws_screen_x_bound = psx_ws_screen_x_bound;
    t.psx_mod_function_entry = psx_mod_function_entry;
    t.last_store_pc = &g_debug_last_store_pc;
    t.psx_ws_masked_reject = psx_ws_masked_reject;
    t.psx_ws_nclip_branch = psx_ws_nclip_branch;
    t.psx_ws_cull_scale = psx_ws_cull_scale;
    t.gte_nclip_exact_sign = gte_nclip_exact_sign;
    t.psx_mod_instruction = psx_mod_instruction;
    t.psx_mod_memory_address = psx_mod_memory_address;
    t.psx_mod_immediate_select = psx_mod_immediate_select;
    t.psx_mod_try_function_replacement = psx_mod_try_function_replacement;
}

}  // namespace

extern "C" const PsxOverlayCallbacks* overlay_loader_callbacks(void) {
    std::call_once(s_callbacks_once, init_callbacks);
    return &s_callbacks;
}
