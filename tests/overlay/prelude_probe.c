/* The probe of the prelude tests, compiled into a test shard beside the prelude (see prelude_probe.h). Its entry
 * points are exported the way func_ bodies are; everything it calls is the shard's own. */
#include "prelude_probe.h"

#include "overlay_prelude.h"

/* Lets a test drive a loaded shard and look inside it. A call number and raw 32-bit words go in,
   one prelude routine runs, and its result comes back as a 32-bit word. The setter and the data
   snapshot share the shard's held cycle count, so a test can plant cycles, make a call and read
   what is left. The body probe works from the runtime's view instead and reports what a shard body
   would decide there. The table tests bind the shard to a callback table before they call in. */
PSX_SHARD_EXPORT uint32_t probe_call(int which, CPUState* ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
PSX_SHARD_EXPORT void probe_data(ProbeData* out);
PSX_SHARD_EXPORT void probe_set_pending(uint32_t cycles);
PSX_SHARD_EXPORT void probe_body(uint32_t acc, ProbeBody* out);

/* Routines without a result return 0 here, so a 0 does not show whether the service did anything.
   The case labels must stay in step with ProbeCall, which the tests use to pick the routine. */
uint32_t probe_call(int which, CPUState* ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  /* The same bits read as signed, for helpers that take signed values: 0xFFFFFFFF becomes -1. The
     argument c has no such copy and is cast where it is needed. */
  const int32_t sa = (int32_t)a, sb = (int32_t)b, sd = (int32_t)d;
  switch (which) {
    case PROBE_DISPATCH_CALL: psx_dispatch_call(ctx, a); return 0;
    case PROBE_CHECK_INTERRUPTS: psx_check_interrupts(ctx); return 0;
    case PROBE_CHECK_INTERRUPTS_AT: psx_check_interrupts_at(ctx, a); return 0;
    case PROBE_GTE_EXECUTE: gte_execute(ctx, a); return 0;
    case PROBE_SYSCALL: return (uint32_t)psx_syscall(ctx, a);
    case PROBE_UNKNOWN_DISPATCH: psx_unknown_dispatch(ctx, a, b); return 0;
    case PROBE_LOG_CALL_ENTRY: debug_server_log_call_entry(ctx, a, b, c); return 0;
    case PROBE_RESTORE_STATE_ESCAPE: psx_restore_state_escape(); return 0;
    case PROBE_NATIVE_BAD_ENTRY: psx_native_bad_entry(ctx, a, b); return 0;
    case PROBE_CYC_LOAD_WORD: return psx_cyc_load_word(ctx, a, b, c);
    case PROBE_CYC_LOAD_HALF: return psx_cyc_load_half(ctx, a, b, c);
    case PROBE_CYC_LOAD_BYTE: return psx_cyc_load_byte(ctx, a, b, c);
    case PROBE_CYC_LWC2_READ: return psx_cyc_lwc2_read(ctx, a);
    case PROBE_ICACHE_FETCH: psx_icache_fetch(ctx, a); return 0;
    case PROBE_MULDIV_SET: psx_muldiv_set(ctx, a); return 0;
    case PROBE_MULDIV_STALL: psx_muldiv_stall(ctx); return 0;
    case PROBE_MULT_LATENCY_S: return psx_mult_latency_s(a);
    case PROBE_MULT_LATENCY_U: return psx_mult_latency_u(a);
    case PROBE_GTE_STALL: psx_gte_stall(ctx); return 0;
    case PROBE_GTE_READ: psx_gte_read(ctx, a); return 0;
    case PROBE_SLICE_BLOCK: return (uint32_t)psx_slice_block(ctx, a, b, (int)c);
    case PROBE_GTE_READ_DATA: return gte_read_data(ctx, a);
    case PROBE_GTE_READ_CTRL: return gte_read_ctrl(ctx, a);
    case PROBE_GTE_WRITE_DATA: gte_write_data(ctx, a, b); return 0;
    case PROBE_GTE_WRITE_CTRL: gte_write_ctrl(ctx, a, b); return 0;
    case PROBE_RFE_MARK_ESCAPE: psx_rfe_mark_escape(); return 0;
    /* Signed results travel back as their bit pattern, so a -1 arrives as 0xFFFFFFFF and the test
       has to cast it back. */
    case PROBE_WS_BACKDROP_X: return (uint32_t)psx_ws_backdrop_x(sa);
    case PROBE_WS_X_MARGIN: return (uint32_t)psx_ws_x_margin();
    case PROBE_WS_SPRITE_TAG: psx_ws_sprite_tag(ctx); return 0;
    case PROBE_WS_BACKDROP_VALUE: return (uint32_t)psx_ws_backdrop_value(sa, (int)b, (int32_t)c);
    case PROBE_WS_PLAYER_X_BOUND: return (uint32_t)psx_ws_player_x_bound(sa);
    case PROBE_GTE_PRECISION_STORE_WORD: gte_precision_store_word(a, b); return 0;
    case PROBE_WS_DEPTH_BOUND: return (uint32_t)psx_ws_depth_bound(sa);
    case PROBE_WS_PLANE_NX: return (uint32_t)psx_ws_plane_nx(sa);
    case PROBE_WS_XCLIP_BOUND: return (uint32_t)psx_ws_xclip_bound(sa);
    case PROBE_WS_CULL_KEEP_RESULT: return (uint32_t)psx_ws_cull_keep_result(sa, sb);
    /* Four words feed six parameters, so the last three are consecutive: d = 10 passes 10, 11 and
       12. Keep d at or below 0x7FFFFFFD when it is positive, or the signed additions overflow. */
    case PROBE_WS_ASPECT_CONE_RESULT: return (uint32_t)psx_ws_aspect_cone_result(a, sb, c, sd, sd + 1, sd + 2);
    case PROBE_WS_ANGLE_WIDEN: return (uint32_t)psx_ws_angle_widen(sa);
    case PROBE_GAME_TEXT_NATIVE_OK: return (uint32_t)psx_game_text_native_ok(a);
    case PROBE_WS_SCREEN_X_BOUND: return (uint32_t)psx_ws_screen_x_bound(sa);
    case PROBE_MOD_FUNCTION_ENTRY: return (uint32_t)psx_mod_function_entry(ctx, a);
    case PROBE_WS_MASKED_REJECT: return (uint32_t)psx_ws_masked_reject(a, b);
    case PROBE_WS_NCLIP_BRANCH: return (uint32_t)psx_ws_nclip_branch(a, b, (int32_t)c, d != 0);
    case PROBE_WS_CULL_SCALE: return (uint32_t)psx_ws_cull_scale(sa, sb);
    case PROBE_NCLIP_EXACT_SIGN: return (uint32_t)gte_nclip_exact_sign(sa, b);
    case PROBE_MOD_INSTRUCTION: psx_mod_instruction(ctx, a, b); return 0;
    case PROBE_MOD_MEMORY_ADDRESS: return psx_mod_memory_address(ctx, a, b, c);
    case PROBE_MOD_IMMEDIATE_SELECT: return psx_mod_immediate_select(a);
    case PROBE_MOD_TRY_FUNCTION_REPLACEMENT: return (uint32_t)psx_mod_try_function_replacement(ctx, a);
    case PROBE_PGXP_LOAD: psx_pgxp_load(ctx, a, b, c); return 0;
    case PROBE_PGXP_STORE: psx_pgxp_store(ctx, a, b, c); return 0;
    /* The table test passes an ADDU word with 30, 10 and 20, and expects 30 as the shadow value of
       r3 once PGXP is on. */
    case PROBE_PGXP_ALU: psx_pgxp_alu(ctx, a, b, c, d); return 0;
    /* The sixth argument is derived from d in unsigned arithmetic, so 0xFFFFFFFF wraps to 0. */
    case PROBE_PGXP_MULDIV: psx_pgxp_muldiv(ctx, a, b, c, d, d + 1); return 0;
    case PROBE_PGXP_COP2: psx_pgxp_cop2(ctx, a, b, c); return 0;
    case PROBE_CPU_CHARGE: psx_cpu_charge(a); return 0;
    case PROBE_ADVANCE_CYCLES: psx_advance_cycles(a); return 0;
    case PROBE_WS_CULL_SLTIU: return (uint32_t)psx_ws_cull_sltiu(sa, sb);
    case PROBE_WS_CULL_SLTU_BAND: return (uint32_t)psx_ws_cull_sltu_band(sa, sb);
    case PROBE_WS_CULL_SLTI: return (uint32_t)psx_ws_cull_slti(sa, sb);
    case PROBE_WS_CULL_SLTI_LOWER: return (uint32_t)psx_ws_cull_slti_lower(sa, b);
    case PROBE_WS_CULL_BLTZ: return (uint32_t)psx_ws_cull_bltz(sa);
    case PROBE_WS_CULL_BGEZ: return (uint32_t)psx_ws_cull_bgez(sa);
    case PROBE_WS_CULL_BLTZ_HI: return (uint32_t)psx_ws_cull_bltz_hi(sa);
    case PROBE_WS_CULL_VXRANGE: return (uint32_t)psx_ws_cull_vxrange(sa, b);
    case PROBE_WS_CLIP_EDGE_X: return (uint32_t)psx_ws_clip_edge_x(sa, sb);
    case PROBE_WS_CULL_LUI_HI: return (uint32_t)psx_ws_cull_lui_hi(a);
    case PROBE_WS_CULL_SXY_AND: return (uint32_t)psx_ws_cull_sxy_and(sa, sb);
    /* Marks a number without a case, PROBE_COUNT included. */
    default: return 0xDEADBEEFu;
  }
}

void probe_data(ProbeData* out) {
  out->pending_cycles = s_pending_cycles;
  out->call_bail_p = g_psx_call_bail_p;
  out->bail_first_p = g_psx_bail_first_p;
  out->bail_resolved_p = g_psx_bail_resolved_p;
  out->last_store_pc_p = g_psx_last_store_pc_p;
  /* The address of the shard's own g_cbs object, not a value read from it. */
  out->cbs = &g_cbs;
}

/* Replaces the held count rather than adding to it: 5 and then 7 leaves 7. */
void probe_set_pending(uint32_t cycles) { s_pending_cycles = cycles; }

/* The macros take no arguments, so acc reaches the quiet check only by its name; keep that name. */
void probe_body(uint32_t acc, ProbeBody* out) {
  /* Has to come first, since it sets the budgets read below. With the cycle count at 5000 and the
     deadline at 5100, the budget is 100. */
  PSX_SHARD_OPEN();
  out->budget = g_shard_budget;
  out->lbudget = g_shard_lbudget;
  out->bbudget = g_shard_bbudget;
  /* Evaluate this once per call: the tests expect a quiet safe point to raise the gate's counter
     by exactly one. With a budget of 100, 99 held cycles are quiet and 100 are not. */
  out->quiet = PSX_SHARD_QUIET() ? 1u : 0u;
  out->runtime_view = g_shard_view->tag == PSX_OVERLAY_VIEW_TAG;
}
