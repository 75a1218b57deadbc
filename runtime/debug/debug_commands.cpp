// The debug command table: one row per command, in the catalogue's order, looked up by exact name. A command
// whose row is absent answers "unknown command". Main (guest) thread; the table is read-only.
#include <cstring>

#include "debug/debug_internal.h"

// Phase sampler and profiling commands (phase_sampler.cpp).
void cmd_phase_profile(int32_t id, const char* line);
// Each handler takes the same two arguments and returns void, which lets commands from many
// sources share one table column. A caller therefore gets no success value back from a handler,
// and whatever the handler reports has to leave by another route. The only other include is
// cstring, so int32_t and DebugCommand both reach this code through debug_internal.h, which must
// stay included above these lines.
void cmd_starv_ring(int32_t id, const char* line);
void cmd_phase_hot(int32_t id, const char* line);
// A handler needs two entries here: a declaration in the group of its source and a row in
// s_commands. The two orders differ on purpose. This group is kept together by source, while its
// rows are spread out: phase_hot comes sixth in the table, after data_shards, vsync_query_hle and
// warm_cd_route, and vk_perf follows latency.
void cmd_vk_perf(int32_t id, const char* line);
void cmd_stack_profile(int32_t id, const char* line);
void cmd_ce_profile(int32_t id, const char* line);

// Overlay loader inspection (debug_cmd_overlay.cpp) and native overlay controls (debug_cmd_overlay_controls.cpp).
void cmd_overlay_dump(int32_t id, const char* line);
// The parameter list must agree exactly with the definition. C++ allows overloads, so a definition
// taking, say, int64_t id would be a different function. This declaration would still compile, and
// the mismatch would show only at link time, when the table row asks for an address that nobody
// defines.
void cmd_overlay_loader_status(int32_t id, const char* line);
void cmd_overlay_static_entries(int32_t id, const char* line);
void cmd_overlay_native_ring(int32_t id, const char* line);
void cmd_overlay_fp_dump(int32_t id, const char* line);
void cmd_overlay_capture_dump(int32_t id, const char* line);
void cmd_autocompile_status(int32_t id, const char* line);
// The on and off forms are two separate commands with two separate handlers, so the wanted state
// is carried by the command name. The lookup knows no common stem: "overlay_irq_suppress" without
// its suffix matches no row and yields null.
void cmd_overlay_irq_suppress_on(int32_t id, const char* line);
void cmd_overlay_irq_suppress_off(int32_t id, const char* line);
void cmd_overlay_irq_ratelimit(int32_t id, const char* line);
void cmd_overlay_native_event_granularity(int32_t id, const char* line);
// Another pair that is split by name. Renaming one half means changing its row's string as well as
// the function, since the string is typed by hand and nothing derives it from the handler's name.
void cmd_overlay_diff_on(int32_t id, const char* line);
void cmd_overlay_diff_off(int32_t id, const char* line);
void cmd_overlay_native_on(int32_t id, const char* line);
void cmd_overlay_native_off(int32_t id, const char* line);
void cmd_overlay_native_block(int32_t id, const char* line);
void cmd_overlay_cps_probe(int32_t id, const char* line);
// The rows of this handler and of the two autocompile handlers are the last three before the
// terminator, although their declarations stand among the overlay ones. New rows may be placed
// after them, but must stay above the terminator.
void cmd_overlay_rescan(int32_t id, const char* line);
void cmd_autocompile_run(int32_t id, const char* line);

// The present cadence of the video telemetry (debug_cmd_perf.cpp).
void cmd_perf(int32_t id, const char* line);

// Display captures and screenshots (debug_cmd_display.cpp), the video pipeline (debug_cmd_video.cpp).
void cmd_screenshot(int32_t id, const char* line);
// These are plain declarations at global scope with external linkage. A definition placed inside a
// namespace, or marked static, would not satisfy them, and the link would fail on the row that
// uses the handler.
void cmd_screenshot_file(int32_t id, const char* line);
void cmd_screenshot_hires(int32_t id, const char* line);
void cmd_host_osd_shot(int32_t id, const char* line);
void cmd_display_ring_get(int32_t id, const char* line);
void cmd_display_ring_aux(int32_t id, const char* line);
void cmd_display_ring_stats(int32_t id, const char* line);
void cmd_dump_buffer(int32_t id, const char* line);
void cmd_wide_full(int32_t id, const char* line);
void cmd_video_info(int32_t id, const char* line);
void cmd_video_set(int32_t id, const char* line);
void cmd_display_timing(int32_t id, const char* line);
void cmd_hd_textures(int32_t id, const char* line);
void cmd_dynres(int32_t id, const char* line);
// dynres, dynres_force and dynres_check are three independent rows. Because whole names are
// compared, a request for "dynres_force" passes over the "dynres" row just before it instead of
// stopping there. A prefix comparison would send all three to the first handler.
void cmd_dynres_force(int32_t id, const char* line);
void cmd_dynres_check(int32_t id, const char* line);
void cmd_screenshot_wide_hires(int32_t id, const char* line);
void cmd_wide_shot(int32_t id, const char* line);

// GPU timeline and capture mark (gpu_timeline.cpp), present image ring (present_image_ring.cpp).
void cmd_capture_mark(int32_t id, const char* line);
// The stats and get rows of this ring are not neighbours in the table: render_thread, frame_gen
// and present_fill lie between them. Search s_commands by string when editing a family of
// commands, as related rows need not be adjacent.
void cmd_present_image_ring_stats(int32_t id, const char* line);
void cmd_present_image_ring_get(int32_t id, const char* line);
void cmd_gpu_timeline(int32_t id, const char* line);

// Host input and window commands; disc tray, in-game menu and quit commands (debug_cmd_host.cpp).
void cmd_display_aspect(int32_t id, const char* line);
void cmd_window_size(int32_t id, const char* line);
void cmd_debug_key(int32_t id, const char* line);
void cmd_host_pause(int32_t id, const char* line);
void cmd_host_key(int32_t id, const char* line);
void cmd_host_button(int32_t id, const char* line);
void cmd_menu_host(int32_t id, const char* line);
void cmd_host_mouse(int32_t id, const char* line);
void cmd_scanline(int32_t id, const char* line);
void cmd_runtime_menu(int32_t id, const char* line);
void cmd_disc_tray_log(int32_t id, const char* line);
void cmd_disc_select(int32_t id, const char* line);
void cmd_cd_reinsert(int32_t id, const char* line);
// The quit row lies in the middle of the table, between gte_latch_dump and dispatch_stats. Its
// position has no effect on what runs, because a lookup selects one row and the search itself
// calls no handler.
void cmd_quit(int32_t id, const char* line);

// Runtime switch, lockstep and probe commands (debug_cmd_switches.cpp).
void cmd_data_shards(int32_t id, const char* line);
void cmd_vsync_query_hle(int32_t id, const char* line);
void cmd_warm_cd_route(int32_t id, const char* line);
void cmd_idle_skip(int32_t id, const char* line);
void cmd_lockstep(int32_t id, const char* line);
// lockstep_func directly follows lockstep in the table. Looking up "lockstep_func" compares
// unequal to "lockstep" at the ninth row and matches at the tenth, so the shorter name does not
// capture the longer one.
void cmd_lockstep_func(int32_t id, const char* line);
void cmd_xlate(int32_t id, const char* line);
void cmd_game_options(int32_t id, const char* line);
void cmd_xprobe(int32_t id, const char* line);
// Arming and watching have rows of their own beside plain xprobe. In the table's terms
// "xprobe_arm" is one word: a request named "xprobe" finds cmd_xprobe whatever arguments follow,
// and any choice made from those arguments belongs to the handler.
void cmd_xprobe_arm(int32_t id, const char* line);
void cmd_xprobe_watch(int32_t id, const char* line);

// Frame, register and memory commands (debug_cmd_basic.cpp).
void cmd_ping(int32_t id, const char* line);
void cmd_frame(int32_t id, const char* line);
void cmd_frame_fingerprint(int32_t id, const char* line);
void cmd_record_frame(int32_t id, const char* line);
void cmd_record_frame_dump(int32_t id, const char* line);
void cmd_record_reads_dump(int32_t id, const char* line);
void cmd_get_registers(int32_t id, const char* line);
// Two names lead here, read_ram and dump_ram, so a change to this handler changes both commands.
// It receives only id and line, not the row that matched, so it cannot learn from the table which
// of the two names was used.
void cmd_read_ram(int32_t id, const char* line);
void cmd_write_ram(int32_t id, const char* line);
void cmd_write_bulk(int32_t id, const char* line);

// Parity and device traces (parity_trace.cpp); guest cycle profile and latency (guest_profile.cpp).
void cmd_parity_dump(int32_t id, const char* line);
// A declaration alone does not make a command reachable. If the parity_ctl row were dropped, this
// line would still compile, and a lookup of "parity_ctl" would simply return null. Check the table
// as well as this list when a command is reported as unknown.
void cmd_parity_ctl(int32_t id, const char* line);
void cmd_devtrace_dump(int32_t id, const char* line);
void cmd_devtrace_ctl(int32_t id, const char* line);
void cmd_gcp_ring(int32_t id, const char* line);
void cmd_latency(int32_t id, const char* line);

// Host spans and frame stamps (host_spans.cpp).
void cmd_host_profile(int32_t id, const char* line);
// The three host-side rows from this group stand inside the pgxp family in the table, between
// pgxp_shadow and pgxp_miss_ring. That interleaving is harmless to the lookup, since no row
// depends on its neighbours.
void cmd_host_span_ring(int32_t id, const char* line);
void cmd_frame_wall_ring(int32_t id, const char* line);

// Interrupt, timer and DMA commands (debug_cmd_irq_dma.cpp).
void cmd_irq_state(int32_t id, const char* line);
void cmd_vblank_rate(int32_t id, const char* line);
void cmd_cycles_to_next_event(int32_t id, const char* line);
void cmd_timers_state(int32_t id, const char* line);
void cmd_dma_state(int32_t id, const char* line);
void cmd_dma_trace_dump(int32_t id, const char* line);
// The clear command has its own handler here, unlike restore_trace_clear, thread_trace_clear,
// sreg_trace_clear and probe_clear, which all go to cmd_trace_clear_ok. Do not assume from a name
// ending in clear which of the two arrangements applies; read the row.
void cmd_dma_trace_clear(int32_t id, const char* line);
void cmd_dma_cdrom_history(int32_t id, const char* line);

// CD-ROM and loading commands (debug_cmd_cdrom.cpp).
void cmd_cd_audio_state(int32_t id, const char* line);
void cmd_cdrom_state(int32_t id, const char* line);
void cmd_cdrom_sector_dump(int32_t id, const char* line);
void cmd_cdrom_sector_history(int32_t id, const char* line);
void cmd_cdrom_sector_history_clear(int32_t id, const char* line);
void cmd_cdrom_command_history(int32_t id, const char* line);
void cmd_cdrom_command_history_clear(int32_t id, const char* line);
void cmd_cdrom_trace_dump(int32_t id, const char* line);
void cmd_cdrom_trace_clear(int32_t id, const char* line);
void cmd_cd_read_log(int32_t id, const char* line);
void cmd_cdrom_instant_rate(int32_t id, const char* line);
void cmd_cd_overwrite(int32_t id, const char* line);
void cmd_cdrom_bursts(int32_t id, const char* line);
// Not to be confused with cdrom_timing_dump, which is declared with the watch commands and has its
// row among the wtrace ones. The two strings share a beginning but are matched as wholes, so each
// reaches its own handler.
void cmd_cdrom_timing(int32_t id, const char* line);
void cmd_turbo_loads(int32_t id, const char* line);
void cmd_turbo_audio_sink(int32_t id, const char* line);
void cmd_load_transitions(int32_t id, const char* line);

// SPU and audio commands (debug_cmd_spu.cpp).
void cmd_spu_status(int32_t id, const char* line);
void cmd_spu_voices(int32_t id, const char* line);
void cmd_spu_ram(int32_t id, const char* line);
void cmd_spu_events(int32_t id, const char* line);
// Reset is a command of its own and not an argument of spu_events. The row for "spu_events" is
// compared first and rejected, because strcmp also takes into account the characters after the
// common part.
void cmd_spu_events_reset(int32_t id, const char* line);
void cmd_audio_stats(int32_t id, const char* line);
void cmd_audio_wav(int32_t id, const char* line);
void cmd_audio_events(int32_t id, const char* line);

// Memory-card diagnostics (card_diag.cpp).
void cmd_card_trace_dump(int32_t id, const char* line);
void cmd_card_txn_dump(int32_t id, const char* line);
void cmd_card_read_summary(int32_t id, const char* line);
void cmd_card_read_summary_reset(int32_t id, const char* line);
void cmd_card_data_writes(int32_t id, const char* line);
void cmd_card_data_writes_reset(int32_t id, const char* line);

// The OpenGL coherence ring and the render thread's report (debug_cmd_gl_rings.cpp) and the present-shot commands (debug_cmd_present_shot.cpp).
void cmd_gl_coh_ring(int32_t id, const char* line);
// This handler and the two that follow keep their declaration order in the table, but their rows
// come between present_image_ring_stats and present_image_ring_get, far from the gl_coh_ring row.
void cmd_render_thread(int32_t id, const char* line);
void cmd_frame_gen(int32_t id, const char* line);
void cmd_present_fill(int32_t id, const char* line);
void cmd_present_shot(int32_t id, const char* line);
void cmd_present_shot_seq(int32_t id, const char* line);
// The render-pass and stereo-pair dumps (debug_cmd_render_dumps.cpp).
void cmd_stereo_dump(int32_t id, const char* line);
void cmd_render_pass_dump(int32_t id, const char* line);
void cmd_render_pass_stats(int32_t id, const char* line);
// The renderer's other rings and reports (debug_cmd_gl_rings.cpp).
void cmd_hd_uploads(int32_t id, const char* line);
// Handlers of debug_cmd_gl_rings.cpp are declared in two blocks, this one and the earlier one that
// starts with cmd_gl_coh_ring. Look in both before adding a declaration. A repeated identical
// declaration is legal C++, so the compiler would accept the duplicate silently.
void cmd_fmv_hd(int32_t id, const char* line);
void cmd_gl_present_ring(int32_t id, const char* line);
// present_ring and gl_present_ring are distinct commands with distinct handlers. Their rows are
// adjacent, which makes it easy to pair a string with the wrong function. Both functions have the
// same type, so the compiler cannot detect such a swap.
void cmd_present_ring(int32_t id, const char* line);
void cmd_frame_perf(int32_t id, const char* line);
void cmd_batch_sites(int32_t id, const char* line);
// The frame trace and the stereo pairs' report (debug_cmd_frame_trace.cpp).
void cmd_frame_trace(int32_t id, const char* line);
void cmd_stereo_stats(int32_t id, const char* line);
// The renderer's switches, the render-pass refusal and the VRAM read-backs (debug_cmd_renderer.cpp).
void cmd_post_aa(int32_t id, const char* line);
void cmd_post_shader(int32_t id, const char* line);
void cmd_fmv_chroma(int32_t id, const char* line);
void cmd_texture_lod(int32_t id, const char* line);
void cmd_accurate_blending(int32_t id, const char* line);
void cmd_texture_filter(int32_t id, const char* line);
void cmd_bloom(int32_t id, const char* line);
void cmd_dithering(int32_t id, const char* line);
void cmd_gl_ws_ablate(int32_t id, const char* line);
void cmd_gl_interp(int32_t id, const char* line);
// The render-pass commands are split over two sources, and their rows are split as well:
// render_pass_stats comes before the openxr rows, while render_pass_dump and render_pass_refuse
// come after stereo_dump.
void cmd_render_pass_refuse(int32_t id, const char* line);
void cmd_gl_wide_fast(int32_t id, const char* line);
void cmd_gl_texwin_batch(int32_t id, const char* line);
void cmd_synth_recurse(int32_t id, const char* line);
void cmd_gl_fbo_peek(int32_t id, const char* line);
void cmd_gl_vram_diff(int32_t id, const char* line);
// The OpenXR layer (debug_cmd_openxr.cpp).
void cmd_openxr_stats(int32_t id, const char* line);
void cmd_openxr_views(int32_t id, const char* line);
void cmd_openxr_control(int32_t id, const char* line);
void cmd_openxr_input(int32_t id, const char* line);
void cmd_openxr_hands(int32_t id, const char* line);

// Core rings and the traces without a recorder (debug_cmd_rings.cpp).
void cmd_d44_ring(int32_t id, const char* line);
void cmd_disp_ring(int32_t id, const char* line);
void cmd_dma_hold_ring(int32_t id, const char* line);
void cmd_dma_hold_stats(int32_t id, const char* line);
void cmd_irq_exc_stats(int32_t id, const char* line);
void cmd_irqctx_ring(int32_t id, const char* line);
void cmd_probe_trace(int32_t id, const char* line);
void cmd_restore_trace(int32_t id, const char* line);
void cmd_restore_trace_window(int32_t id, const char* line);
void cmd_sp_ring(int32_t id, const char* line);
void cmd_sreg_trace_dump(int32_t id, const char* line);
void cmd_sreg_trace_find(int32_t id, const char* line);
void cmd_sreg_trace_stats(int32_t id, const char* line);
void cmd_thread_ctx_ring(int32_t id, const char* line);
void cmd_thread_trace(int32_t id, const char* line);
// One handler stands behind four rows: restore_trace_clear, thread_trace_clear, sreg_trace_clear
// and probe_clear. It is not told which row led to it, so anything added here takes effect for all
// four commands. To give one of them behaviour of its own, declare a new handler and point only
// that row at it.
void cmd_trace_clear_ok(int32_t id, const char* line);

// Serial port, card and pad commands (debug_cmd_sio.cpp, debug_cmd_input.cpp).
void cmd_sio_state(int32_t id, const char* line);
void cmd_mc_status(int32_t id, const char* line);
void cmd_card_buffer_dump(int32_t id, const char* line);
void cmd_sio_arm_audit(int32_t id, const char* line);
void cmd_sio_burst_stats(int32_t id, const char* line);
void cmd_pace_state(int32_t id, const char* line);
void cmd_chain_trace(int32_t id, const char* line);
void cmd_sio_trace(int32_t id, const char* line);
// A trace and its window are separate commands throughout this group: sio_trace, sio_pc_trace,
// sio_ctrl_reg_trace and sio_irq_dump each have a window row directly after them. The pc and irq
// pairs drop a word, so the names are sio_pc_window and sio_irq_window.
void cmd_sio_trace_window(int32_t id, const char* line);
void cmd_sio_pc_trace(int32_t id, const char* line);
void cmd_sio_pc_window(int32_t id, const char* line);
void cmd_sio_ctrl_reg_trace(int32_t id, const char* line);
void cmd_sio_ctrl_reg_window(int32_t id, const char* line);
void cmd_sio_ctrl_reg_clear(int32_t id, const char* line);
void cmd_sio_irq_dump(int32_t id, const char* line);
void cmd_sio_irq_window(int32_t id, const char* line);
void cmd_imask_trace(int32_t id, const char* line);
void cmd_card_handoff(int32_t id, const char* line);
void cmd_evcb_snapshot(int32_t id, const char* line);
void cmd_evcb_walk_dump(int32_t id, const char* line);
void cmd_evcb_walk_stats(int32_t id, const char* line);
void cmd_set_input(int32_t id, const char* line);
void cmd_press(int32_t id, const char* line);
void cmd_pad_status(int32_t id, const char* line);
// The input commands do not form one run in the table. The rewind_status, overlay_status and
// overlay_image rows, whose handlers are declared with the savestate group, stand between
// pad_status and clear_input.
void cmd_clear_input(int32_t id, const char* line);
void cmd_input_route_clear(int32_t id, const char* line);
void cmd_input_route_append(int32_t id, const char* line);
void cmd_input_route_start(int32_t id, const char* line);
void cmd_input_route_stop(int32_t id, const char* line);
void cmd_input_route_status(int32_t id, const char* line);

// Freeze watchdog (freeze_watchdog.cpp).
void cmd_freeze_check(int32_t id, const char* line);
// The two watchdog rows are far apart: freeze_check precedes the core ring rows, while
// capture_freeze stands between mmio_clear and rtrace_dump. The insn_freeze commands belong to
// another group and share no handler with these.
void cmd_capture_freeze(int32_t id, const char* line);

// MDEC and movie commands (debug_cmd_mdec.cpp).
void cmd_mdec_state(int32_t id, const char* line);
void cmd_mdec_trace(int32_t id, const char* line);
void cmd_fmv_state(int32_t id, const char* line);
void cmd_mdec_trace_clear(int32_t id, const char* line);

// Event ring (event_ring.cpp).
void cmd_event_ring_dump(int32_t id, const char* line);
void cmd_event_ring_tail(int32_t id, const char* line);
void cmd_event_ring_clear(int32_t id, const char* line);

// Guest code traces: the function-entry trace and dispatch commands (debug_cmd_calltrace.cpp), the guest call and
// console logs (debug_cmd_guestlog.cpp) and the interpreter watches (debug_cmd_interp_watch.cpp).
void cmd_fntrace_arm(int32_t id, const char* line);
// Three near-identical names need care here. fntrace_arm_clear and fntrace_clear are different
// rows with different handlers, and fntrace_armed differs from fntrace_arm by two letters. Each
// must be given in full, since there is no fallback to the closest name.
void cmd_fntrace_arm_clear(int32_t id, const char* line);
void cmd_fntrace_armed(int32_t id, const char* line);
void cmd_fntrace_clear(int32_t id, const char* line);
void cmd_fntrace_dump(int32_t id, const char* line);
void cmd_unknown_dispatch_log(int32_t id, const char* line);
void cmd_bioscall_dump(int32_t id, const char* line);
void cmd_guest_tty_dump(int32_t id, const char* line);
void cmd_bios_info(int32_t id, const char* line);
void cmd_hle_dump(int32_t id, const char* line);
void cmd_dispatch_stats(int32_t id, const char* line);
void cmd_segment_misses(int32_t id, const char* line);
void cmd_dispatch_check(int32_t id, const char* line);
void cmd_dispatch_tail(int32_t id, const char* line);
void cmd_card_mgr_trace(int32_t id, const char* line);
void cmd_card_mgr_clear(int32_t id, const char* line);
void cmd_fn_filter(int32_t id, const char* line);
void cmd_fn_disable(int32_t id, const char* line);
void cmd_fn_clear(int32_t id, const char* line);
void cmd_fn_stats(int32_t id, const char* line);
void cmd_fn_entry_dump(int32_t id, const char* line);
void cmd_fn_entry_tail(int32_t id, const char* line);
void cmd_fn_exit_dump(int32_t id, const char* line);
void cmd_dirty_insn_gate(int32_t id, const char* line);
// insn_freeze has status, target and snapshot commands beside it, but the snapshot row is
// separated from the others by s3_smear_watch and callret_watch, in the same order as these
// declarations.
void cmd_insn_freeze(int32_t id, const char* line);
void cmd_insn_freeze_status(int32_t id, const char* line);
void cmd_insn_freeze_target(int32_t id, const char* line);
void cmd_s3_smear_watch(int32_t id, const char* line);
void cmd_callret_watch(int32_t id, const char* line);
void cmd_insn_freeze_snapshot(int32_t id, const char* line);
void cmd_ra_load_watch(int32_t id, const char* line);

// Watchpoints, write-trace ranges and rings, CD-ROM timing (debug_cmd_watch.cpp); cycle watch, probes and register traces
// (debug_cmd_probe.cpp); the dirty-RAM interpreter's statistics and logs (debug_cmd_dirty.cpp). wtrace_add, wtrace_del
// and wtrace_clear share the handlers of wtrace_arm, wtrace_disarm and wtrace_reset.
void cmd_watch(int32_t id, const char* line);
void cmd_unwatch(int32_t id, const char* line);
// This handler answers both wtrace_arm and wtrace_add. The alias rows stand at the end of the
// write-trace family, well after the original ones, so removing or replacing this function means
// editing two distant rows.
void cmd_wtrace_arm(int32_t id, const char* line);
void cmd_wtrace_disarm(int32_t id, const char* line);
// wtrace_disarm_all has no alias, unlike wtrace_disarm, which is also reached as wtrace_del. A
// lookup of "wtrace_del_all" therefore returns null.
void cmd_wtrace_disarm_all(int32_t id, const char* line);
// wtrace_clear arrives here too. The boot, all and trans variants have reset handlers of their own
// and no clear spelling, so "wtrace_boot_clear" is not a valid name although "wtrace_clear" is.
void cmd_wtrace_reset(int32_t id, const char* line);
void cmd_wtrace_ranges(int32_t id, const char* line);
void cmd_wtrace_dump(int32_t id, const char* line);
void cmd_cdrom_timing_dump(int32_t id, const char* line);
void cmd_wtrace_stats(int32_t id, const char* line);
void cmd_wtrace_boot_dump(int32_t id, const char* line);
void cmd_wtrace_boot_summary(int32_t id, const char* line);
void cmd_wtrace_boot_stats(int32_t id, const char* line);
void cmd_wtrace_boot_reset(int32_t id, const char* line);
void cmd_wtrace_all_dump(int32_t id, const char* line);
void cmd_wtrace_all_stats(int32_t id, const char* line);
void cmd_wtrace_all_reset(int32_t id, const char* line);
void cmd_wtrace_trans_dump(int32_t id, const char* line);
void cmd_wtrace_trans_stats(int32_t id, const char* line);
void cmd_wtrace_trans_reset(int32_t id, const char* line);
void cmd_call_focus_dump(int32_t id, const char* line);
void cmd_call_focus_stats(int32_t id, const char* line);
void cmd_call_focus_reset(int32_t id, const char* line);
// Only one letter separates wtrace_range from wtrace_ranges, and both are real commands with
// different handlers. A slip in the request selects the other command and does not end in a null
// lookup, so keep the two strings apart when editing the rows.
void cmd_wtrace_range(int32_t id, const char* line);
void cmd_cyc_watch(int32_t id, const char* line);
void cmd_cyc_watch_dump(int32_t id, const char* line);
void cmd_cyc_watch_clear(int32_t id, const char* line);
void cmd_pc_probe_arm(int32_t id, const char* line);
void cmd_pc_probe_dump(int32_t id, const char* line);
void cmd_pc_probe_clear(int32_t id, const char* line);
void cmd_mmio_dump(int32_t id, const char* line);
void cmd_mmio_clear(int32_t id, const char* line);
void cmd_rtrace_dump(int32_t id, const char* line);
void cmd_rtrace_clear(int32_t id, const char* line);
void cmd_rtrace_arm(int32_t id, const char* line);
// The rtrace family also has a ranges command, but no singular rtrace_range row. The same slip
// that silently picks another command in the wtrace family gives null here.
void cmd_rtrace_ranges(int32_t id, const char* line);
void cmd_rtrace_stats(int32_t id, const char* line);
void cmd_gp1_dump(int32_t id, const char* line);
void cmd_dirty_ram_stats(int32_t id, const char* line);
void cmd_dirty_ram_unsupported(int32_t id, const char* line);
void cmd_dirty_block_log(int32_t id, const char* line);
void cmd_dirty_flow_log(int32_t id, const char* line);
void cmd_dirty_insn_log(int32_t id, const char* line);
// The dump_file commands are rows separate from the corresponding logs. In the table the
// instruction dump comes before the block dump, whereas the logs run block, flow, instruction.
void cmd_dirty_insn_dump_file(int32_t id, const char* line);
void cmd_dirty_block_dump_file(int32_t id, const char* line);

// GPU and GTE views, guest memory words, VRAM and function overrides (debug_cmd_gpu_views.cpp).
void cmd_gpu_opcodes(int32_t id, const char* line);
void cmd_gpu_ring_stats(int32_t id, const char* line);
void cmd_gpu_frame_dump(int32_t id, const char* line);
void cmd_a0_history(int32_t id, const char* line);
void cmd_c0_history(int32_t id, const char* line);
void cmd_capture_quads(int32_t id, const char* line);
void cmd_get_quads(int32_t id, const char* line);
void cmd_gte_state(int32_t id, const char* line);
void cmd_gte_ring_dump(int32_t id, const char* line);
void cmd_gte_intpl_dump(int32_t id, const char* line);
void cmd_gte_frame_stats(int32_t id, const char* line);
void cmd_gte_latch_dump(int32_t id, const char* line);
void cmd_mem_words(int32_t id, const char* line);
void cmd_vram_peek(int32_t id, const char* line);
// The rows for mem_words, vram_peek and func_override come much earlier in the table than the
// other rows of this group, right after trelm_freshfix. The gpu_opcodes to gte_latch_dump rows
// appear only after the screenshot and display ones.
void cmd_func_override(int32_t id, const char* line);

// GPU state and the precise-geometry switches, statistics and rings (debug_cmd_pgxp.cpp).
void cmd_gpu_state(int32_t id, const char* line);
void cmd_geom_correction(int32_t id, const char* line);
void cmd_pgxp(int32_t id, const char* line);
void cmd_pgxp_tri_ring(int32_t id, const char* line);
void cmd_pgxp_store_ring(int32_t id, const char* line);
void cmd_pgxp_shadow(int32_t id, const char* line);
// The tri, store and shadow rows follow pgxp directly, but the miss ring comes after the three
// host-side rows. nclip_stats, declared with them, stands still further on, between gpu_timeline
// and frame_perf.
void cmd_pgxp_miss_ring(int32_t id, const char* line);
void cmd_nclip_stats(int32_t id, const char* line);

// Widescreen knobs, census and the column refill fix (debug_cmd_ws.cpp).
void cmd_ws_aspect_cone_site(int32_t id, const char* line);
void cmd_ws_margin(int32_t id, const char* line);
void cmd_ws_hud_mode(int32_t id, const char* line);
void cmd_ws_tag_stats(int32_t id, const char* line);
// ws_aspect and display_aspect are neighbouring rows but separate commands, the second being
// declared with the host window handlers. ws_aspect_cone_site is a third name, and its row comes
// before both without intercepting either.
void cmd_ws_aspect(int32_t id, const char* line);
void cmd_ws_nw(int32_t id, const char* line);
void cmd_ws_backdrop_ring(int32_t id, const char* line);
void cmd_ws_ui_groups(int32_t id, const char* line);
void cmd_ws_backdrop_margin(int32_t id, const char* line);
void cmd_ws_far_threshold(int32_t id, const char* line);
void cmd_ws_dome(int32_t id, const char* line);
void cmd_ws_dome_probe(int32_t id, const char* line);
void cmd_ws_census(int32_t id, const char* line);
// The prefix differs from the rest of this group, yet the row stays with the ws ones, directly
// after ws_census. The table attaches no meaning to prefixes; they only help the reader.
void cmd_trelm_freshfix(int32_t id, const char* line);

// Mod counters and plugin commands, launch timings, the resident pack, netplay and kernel bless (debug_cmd_mods.cpp).
void cmd_mod_counters(int32_t id, const char* line);
void cmd_mod_cmd(int32_t id, const char* line);
void cmd_host_launch_timings(int32_t id, const char* line);
void cmd_resident_status(int32_t id, const char* line);
void cmd_netplay_status(int32_t id, const char* line);
void cmd_resident_events(int32_t id, const char* line);
void cmd_kernel_bless(int32_t id, const char* line);

// Savestate, rewind, turbo, run-control and dirty-break commands (debug_cmd_state.cpp).
void cmd_rewind_status(int32_t id, const char* line);
// overlay_status and overlay_image are declared with the state commands, not with the overlay
// loader ones. overlay_loader_status is a different row with a different handler, so take care to
// edit the intended one.
void cmd_overlay_status(int32_t id, const char* line);
void cmd_overlay_image(int32_t id, const char* line);
void cmd_savestate(int32_t id, const char* line);
void cmd_savestate_status(int32_t id, const char* line);
void cmd_snapshot_status(int32_t id, const char* line);
void cmd_turbo(int32_t id, const char* line);
void cmd_turbo_state(int32_t id, const char* line);
void cmd_pause(int32_t id, const char* line);
// The cmd_ prefix is needed here, not just customary: continue is a C++ keyword and could not name
// a function. The table string has no such limit, so the command can still be called "continue".
void cmd_continue(int32_t id, const char* line);
void cmd_step(int32_t id, const char* line);
void cmd_run_to_frame(int32_t id, const char* line);
void cmd_dirty_break_range(int32_t id, const char* line);
void cmd_dirty_break_clear(int32_t id, const char* line);
void cmd_dirty_break_state(int32_t id, const char* line);

// Frame history and snapshot windows (debug_cmd_history.cpp).
void cmd_history(int32_t id, const char* line);
void cmd_get_frame(int32_t id, const char* line);
void cmd_frame_range(int32_t id, const char* line);
void cmd_frame_timeseries(int32_t id, const char* line);
void cmd_first_failure(int32_t id, const char* line);
void cmd_read_frame_ram(int32_t id, const char* line);
void cmd_set_snapshot(int32_t id, const char* line);
// The plural matters: set_snapshot and get_snapshots are the only two spellings in this family.
// Neither "get_snapshot" nor "set_snapshots" has a row, and snapshot_status belongs to the state
// commands.
void cmd_get_snapshots(int32_t id, const char* line);
// Backdrop stretch and its debug match (debug_cmd_ws.cpp).
void cmd_ws_backdrop_stretch(int32_t id, const char* line);
// These two stand apart from the other handlers of debug_cmd_ws.cpp, but their rows are inside the
// ws family, between ws_backdrop_margin and ws_far_threshold. Row position follows the catalogue,
// not the place of the declaration.
void cmd_ws_dbg_stretch(int32_t id, const char* line);

// Overlay loader inspection (debug_cmd_overlay.cpp).
void cmd_overlay_candidates(int32_t id, const char* line);
// This is the second block for debug_cmd_overlay.cpp. In the table the rows rejoin their family:
// overlay_candidates follows overlay_loader_status, and the two shadow rows stand between
// overlay_diff_off and overlay_fp_dump.
void cmd_overlay_shadow_dump(int32_t id, const char* line);
void cmd_overlay_shadow_detail(int32_t id, const char* line);

// Rows join as their commands are built, each at its place in the catalogue. read_ram and dump_ram share a handler.
const DebugCommand s_commands[] = {
    {"phase_profile", cmd_phase_profile},
    {"starv_ring", cmd_starv_ring},
    {"data_shards", cmd_data_shards},
    {"vsync_query_hle", cmd_vsync_query_hle},
    {"warm_cd_route", cmd_warm_cd_route},
    {"phase_hot", cmd_phase_hot},
    {"gcp_ring", cmd_gcp_ring},
    {"idle_skip", cmd_idle_skip},
    {"lockstep", cmd_lockstep},
    {"lockstep_func", cmd_lockstep_func},
    {"ping", cmd_ping},
    {"xlate", cmd_xlate},
    {"parity_dump", cmd_parity_dump},
    {"parity_ctl", cmd_parity_ctl},
    {"devtrace_dump", cmd_devtrace_dump},
    {"devtrace_ctl", cmd_devtrace_ctl},
    {"latency", cmd_latency},
    {"vk_perf", cmd_vk_perf},
    {"game_options", cmd_game_options},
    {"stack_profile", cmd_stack_profile},
    {"xprobe", cmd_xprobe},
    {"xprobe_arm", cmd_xprobe_arm},
    {"xprobe_watch", cmd_xprobe_watch},
    {"ce_profile", cmd_ce_profile},
    {"frame", cmd_frame},
    {"frame_fingerprint", cmd_frame_fingerprint},
    {"record_frame", cmd_record_frame},
    {"record_frame_dump", cmd_record_frame_dump},
    {"record_reads_dump", cmd_record_reads_dump},
    {"get_registers", cmd_get_registers},
    {"read_ram", cmd_read_ram},
    {"dump_ram", cmd_read_ram},
    {"write_ram", cmd_write_ram},
    {"write_bulk", cmd_write_bulk},
    {"gpu_state", cmd_gpu_state},
    {"geom_correction", cmd_geom_correction},
    {"pgxp", cmd_pgxp},
    {"pgxp_tri_ring", cmd_pgxp_tri_ring},
    {"pgxp_store_ring", cmd_pgxp_store_ring},
    {"pgxp_shadow", cmd_pgxp_shadow},
    {"host_profile", cmd_host_profile},
    {"host_span_ring", cmd_host_span_ring},
    {"frame_wall_ring", cmd_frame_wall_ring},
    {"pgxp_miss_ring", cmd_pgxp_miss_ring},
    {"ws_aspect_cone_site", cmd_ws_aspect_cone_site},
    {"ws_margin", cmd_ws_margin},
    {"ws_hud_mode", cmd_ws_hud_mode},
    {"ws_tag_stats", cmd_ws_tag_stats},
    {"mod_counters", cmd_mod_counters},
    {"mod_cmd", cmd_mod_cmd},
    {"host_launch_timings", cmd_host_launch_timings},
    {"resident_status", cmd_resident_status},
    {"netplay_status", cmd_netplay_status},
    {"resident_events", cmd_resident_events},
    {"capture_mark", cmd_capture_mark},
    {"present_image_ring_stats", cmd_present_image_ring_stats},
    {"render_thread", cmd_render_thread},
    {"frame_gen", cmd_frame_gen},
    {"present_fill", cmd_present_fill},
    {"present_image_ring_get", cmd_present_image_ring_get},
    {"kernel_bless", cmd_kernel_bless},
    {"ws_aspect", cmd_ws_aspect},
    {"display_aspect", cmd_display_aspect},
    {"perf", cmd_perf},
    {"hd_uploads", cmd_hd_uploads},
    {"fmv_hd", cmd_fmv_hd},
    {"window_size", cmd_window_size},
    {"ws_nw", cmd_ws_nw},
    {"debug_key", cmd_debug_key},
    {"host_pause", cmd_host_pause},
    {"host_key", cmd_host_key},
    {"host_button", cmd_host_button},
    {"menu_host", cmd_menu_host},
    {"host_mouse", cmd_host_mouse},
    {"scanline", cmd_scanline},
    {"ws_backdrop_ring", cmd_ws_backdrop_ring},
    {"ws_ui_groups", cmd_ws_ui_groups},
    {"ws_backdrop_margin", cmd_ws_backdrop_margin},
    {"ws_backdrop_stretch", cmd_ws_backdrop_stretch},
    {"ws_dbg_stretch", cmd_ws_dbg_stretch},
    {"ws_far_threshold", cmd_ws_far_threshold},
    {"ws_dome", cmd_ws_dome},
    {"ws_dome_probe", cmd_ws_dome_probe},
    {"ws_census", cmd_ws_census},
    {"trelm_freshfix", cmd_trelm_freshfix},
    {"mem_words", cmd_mem_words},
    {"vram_peek", cmd_vram_peek},
    {"func_override", cmd_func_override},
    {"gl_coh_ring", cmd_gl_coh_ring},
    {"gl_present_ring", cmd_gl_present_ring},
    {"present_ring", cmd_present_ring},
    {"gpu_timeline", cmd_gpu_timeline},
    {"nclip_stats", cmd_nclip_stats},
    {"frame_perf", cmd_frame_perf},
    {"batch_sites", cmd_batch_sites},
    {"post_aa", cmd_post_aa},
    {"post_shader", cmd_post_shader},
    {"fmv_chroma", cmd_fmv_chroma},
    {"texture_lod", cmd_texture_lod},
    {"accurate_blending", cmd_accurate_blending},
    {"texture_filter", cmd_texture_filter},
    {"bloom", cmd_bloom},
    {"dithering", cmd_dithering},
    {"gl_ws_ablate", cmd_gl_ws_ablate},
    {"gl_interp", cmd_gl_interp},
    {"render_pass_stats", cmd_render_pass_stats},
    {"openxr_stats", cmd_openxr_stats},
    {"openxr_views", cmd_openxr_views},
    {"openxr_control", cmd_openxr_control},
    {"openxr_input", cmd_openxr_input},
    {"openxr_hands", cmd_openxr_hands},
    {"stereo_stats", cmd_stereo_stats},
    {"frame_trace", cmd_frame_trace},
    {"stereo_dump", cmd_stereo_dump},
    {"render_pass_dump", cmd_render_pass_dump},
    {"render_pass_refuse", cmd_render_pass_refuse},
    {"gl_wide_fast", cmd_gl_wide_fast},
    {"gl_texwin_batch", cmd_gl_texwin_batch},
    {"synth_recurse", cmd_synth_recurse},
    {"gl_fbo_peek", cmd_gl_fbo_peek},
    {"gl_vram_diff", cmd_gl_vram_diff},
    {"irq_state", cmd_irq_state},
    {"vblank_rate", cmd_vblank_rate},
    {"cycles_to_next_event", cmd_cycles_to_next_event},
    {"timers_state", cmd_timers_state},
    {"cd_audio_state", cmd_cd_audio_state},
    {"cdrom_state", cmd_cdrom_state},
    {"cdrom_sector_dump", cmd_cdrom_sector_dump},
    {"cdrom_sector_history", cmd_cdrom_sector_history},
    {"cdrom_sector_history_clear", cmd_cdrom_sector_history_clear},
    {"cdrom_command_history", cmd_cdrom_command_history},
    {"cdrom_command_history_clear", cmd_cdrom_command_history_clear},
    {"cdrom_trace_dump", cmd_cdrom_trace_dump},
    {"cdrom_trace_clear", cmd_cdrom_trace_clear},
    {"dma_state", cmd_dma_state},
    {"dma_trace_dump", cmd_dma_trace_dump},
    {"dma_trace_clear", cmd_dma_trace_clear},
    {"dma_cdrom_history", cmd_dma_cdrom_history},
    {"sio_state", cmd_sio_state},
    {"mc_status", cmd_mc_status},
    {"spu_status", cmd_spu_status},
    {"spu_voices", cmd_spu_voices},
    {"spu_ram", cmd_spu_ram},
    {"spu_events", cmd_spu_events},
    {"spu_events_reset", cmd_spu_events_reset},
    {"audio_stats", cmd_audio_stats},
    {"audio_wav", cmd_audio_wav},
    {"audio_events", cmd_audio_events},
    {"card_buffer_dump", cmd_card_buffer_dump},
    {"sio_arm_audit", cmd_sio_arm_audit},
    {"sio_burst_stats", cmd_sio_burst_stats},
    {"pace_state", cmd_pace_state},
    {"chain_trace", cmd_chain_trace},
    {"sio_trace", cmd_sio_trace},
    {"sio_trace_window", cmd_sio_trace_window},
    {"sio_pc_trace", cmd_sio_pc_trace},
    {"sio_pc_window", cmd_sio_pc_window},
    {"sio_ctrl_reg_trace", cmd_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", cmd_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", cmd_sio_ctrl_reg_clear},
    {"restore_trace", cmd_restore_trace},
    {"restore_trace_window", cmd_restore_trace_window},
    {"restore_trace_clear", cmd_trace_clear_ok},
    {"thread_trace", cmd_thread_trace},
    {"thread_trace_clear", cmd_trace_clear_ok},
    {"thread_ctx_ring", cmd_thread_ctx_ring},
    {"sreg_trace_dump", cmd_sreg_trace_dump},
    {"sreg_trace_find", cmd_sreg_trace_find},
    {"sreg_trace_stats", cmd_sreg_trace_stats},
    {"sreg_trace_clear", cmd_trace_clear_ok},
    {"probe_trace", cmd_probe_trace},
    {"probe_clear", cmd_trace_clear_ok},
    {"dirty_ram_stats", cmd_dirty_ram_stats},
    {"dirty_ram_unsupported", cmd_dirty_ram_unsupported},
    {"dirty_block_log", cmd_dirty_block_log},
    {"dirty_flow_log", cmd_dirty_flow_log},
    {"dirty_insn_log", cmd_dirty_insn_log},
    {"dirty_insn_dump_file", cmd_dirty_insn_dump_file},
    {"dirty_block_dump_file", cmd_dirty_block_dump_file},
    {"fntrace_arm", cmd_fntrace_arm},
    {"fntrace_arm_clear", cmd_fntrace_arm_clear},
    {"fntrace_armed", cmd_fntrace_armed},
    {"fntrace_clear", cmd_fntrace_clear},
    {"fntrace_dump", cmd_fntrace_dump},
    {"unknown_dispatch_log", cmd_unknown_dispatch_log},
    {"bioscall_dump", cmd_bioscall_dump},
    {"guest_tty_dump", cmd_guest_tty_dump},
    {"bios_info", cmd_bios_info},
    {"hle_dump", cmd_hle_dump},
    {"card_trace_dump", cmd_card_trace_dump},
    {"card_txn_dump", cmd_card_txn_dump},
    {"card_read_summary", cmd_card_read_summary},
    {"card_read_summary_reset", cmd_card_read_summary_reset},
    {"card_data_writes", cmd_card_data_writes},
    {"card_data_writes_reset", cmd_card_data_writes_reset},
    {"sio_irq_dump", cmd_sio_irq_dump},
    {"sio_irq_window", cmd_sio_irq_window},
    {"evcb_snapshot", cmd_evcb_snapshot},
    {"evcb_walk_dump", cmd_evcb_walk_dump},
    {"evcb_walk_stats", cmd_evcb_walk_stats},
    {"imask_trace", cmd_imask_trace},
    {"card_handoff", cmd_card_handoff},
    {"watch", cmd_watch},
    {"unwatch", cmd_unwatch},
    {"wtrace_arm", cmd_wtrace_arm},
    {"wtrace_disarm", cmd_wtrace_disarm},
    {"wtrace_disarm_all", cmd_wtrace_disarm_all},
    {"wtrace_reset", cmd_wtrace_reset},
    {"wtrace_ranges", cmd_wtrace_ranges},
    {"wtrace_dump", cmd_wtrace_dump},
    {"cdrom_timing_dump", cmd_cdrom_timing_dump},
    {"wtrace_stats", cmd_wtrace_stats},
    {"wtrace_boot_dump", cmd_wtrace_boot_dump},
    {"wtrace_boot_summary", cmd_wtrace_boot_summary},
    {"wtrace_boot_stats", cmd_wtrace_boot_stats},
    {"wtrace_boot_reset", cmd_wtrace_boot_reset},
    {"wtrace_all_dump", cmd_wtrace_all_dump},
    {"wtrace_all_stats", cmd_wtrace_all_stats},
    {"wtrace_all_reset", cmd_wtrace_all_reset},
    {"wtrace_trans_dump", cmd_wtrace_trans_dump},
    {"wtrace_trans_stats", cmd_wtrace_trans_stats},
    {"wtrace_trans_reset", cmd_wtrace_trans_reset},
    {"call_focus_dump", cmd_call_focus_dump},
    {"call_focus_stats", cmd_call_focus_stats},
    {"call_focus_reset", cmd_call_focus_reset},
    {"wtrace_range", cmd_wtrace_range},
    {"wtrace_add", cmd_wtrace_arm},
    {"wtrace_del", cmd_wtrace_disarm},
    {"wtrace_clear", cmd_wtrace_reset},
    {"freeze_check", cmd_freeze_check},
    {"d44_ring", cmd_d44_ring},
    {"irqctx_ring", cmd_irqctx_ring},
    {"irq_exc_stats", cmd_irq_exc_stats},
    {"dma_hold_stats", cmd_dma_hold_stats},
    {"dma_hold_ring", cmd_dma_hold_ring},
    {"sp_ring", cmd_sp_ring},
    {"disp_ring", cmd_disp_ring},
    {"cyc_watch", cmd_cyc_watch},
    {"cyc_watch_dump", cmd_cyc_watch_dump},
    {"cyc_watch_clear", cmd_cyc_watch_clear},
    {"pc_probe_arm", cmd_pc_probe_arm},
    {"pc_probe_dump", cmd_pc_probe_dump},
    {"pc_probe_clear", cmd_pc_probe_clear},
    {"mmio_dump", cmd_mmio_dump},
    {"mmio_clear", cmd_mmio_clear},
    {"capture_freeze", cmd_capture_freeze},
    {"rtrace_dump", cmd_rtrace_dump},
    {"rtrace_clear", cmd_rtrace_clear},
    {"rtrace_arm", cmd_rtrace_arm},
    {"rtrace_ranges", cmd_rtrace_ranges},
    {"rtrace_stats", cmd_rtrace_stats},
    {"gp1_dump", cmd_gp1_dump},
    {"mdec_state", cmd_mdec_state},
    {"mdec_trace", cmd_mdec_trace},
    {"fmv_state", cmd_fmv_state},
    {"mdec_trace_clear", cmd_mdec_trace_clear},
    {"set_input", cmd_set_input},
    {"press", cmd_press},
    {"pad_status", cmd_pad_status},
    {"rewind_status", cmd_rewind_status},
    {"overlay_status", cmd_overlay_status},
    {"overlay_image", cmd_overlay_image},
    {"clear_input", cmd_clear_input},
    {"input_route_clear", cmd_input_route_clear},
    {"input_route_append", cmd_input_route_append},
    {"input_route_start", cmd_input_route_start},
    {"input_route_stop", cmd_input_route_stop},
    {"input_route_status", cmd_input_route_status},
    {"savestate", cmd_savestate},
    {"savestate_status", cmd_savestate_status},
    {"snapshot_status", cmd_snapshot_status},
    {"turbo", cmd_turbo},
    {"turbo_state", cmd_turbo_state},
    {"pause", cmd_pause},
    {"continue", cmd_continue},
    {"step", cmd_step},
    {"run_to_frame", cmd_run_to_frame},
    {"dirty_break_range", cmd_dirty_break_range},
    {"dirty_break_clear", cmd_dirty_break_clear},
    {"dirty_break_state", cmd_dirty_break_state},
    {"history", cmd_history},
    {"get_frame", cmd_get_frame},
    {"frame_range", cmd_frame_range},
    {"frame_timeseries", cmd_frame_timeseries},
    {"first_failure", cmd_first_failure},
    {"read_frame_ram", cmd_read_frame_ram},
    {"set_snapshot", cmd_set_snapshot},
    {"get_snapshots", cmd_get_snapshots},
    {"screenshot", cmd_screenshot},
    {"screenshot_file", cmd_screenshot_file},
    {"screenshot_hires", cmd_screenshot_hires},
    {"present_shot", cmd_present_shot},
    {"present_shot_seq", cmd_present_shot_seq},
    {"host_osd_shot", cmd_host_osd_shot},
    {"display_ring_get", cmd_display_ring_get},
    {"display_ring_aux", cmd_display_ring_aux},
    {"display_ring_stats", cmd_display_ring_stats},
    {"dump_buffer", cmd_dump_buffer},
    {"wide_full", cmd_wide_full},
    {"video_info", cmd_video_info},
    {"video_set", cmd_video_set},
    {"display_timing", cmd_display_timing},
    {"hd_textures", cmd_hd_textures},
    {"dynres", cmd_dynres},
    {"dynres_force", cmd_dynres_force},
    {"dynres_check", cmd_dynres_check},
    {"screenshot_wide_hires", cmd_screenshot_wide_hires},
    {"wide_shot", cmd_wide_shot},
    {"gpu_opcodes", cmd_gpu_opcodes},
    {"gpu_ring_stats", cmd_gpu_ring_stats},
    {"gpu_frame_dump", cmd_gpu_frame_dump},
    {"a0_history", cmd_a0_history},
    {"c0_history", cmd_c0_history},
    {"capture_quads", cmd_capture_quads},
    {"get_quads", cmd_get_quads},
    {"gte_state", cmd_gte_state},
    {"gte_ring_dump", cmd_gte_ring_dump},
    {"gte_intpl_dump", cmd_gte_intpl_dump},
    {"gte_frame_stats", cmd_gte_frame_stats},
    {"gte_latch_dump", cmd_gte_latch_dump},
    {"quit", cmd_quit},
    {"dispatch_stats", cmd_dispatch_stats},
    {"segment_misses", cmd_segment_misses},
    {"dispatch_check", cmd_dispatch_check},
    {"dispatch_tail", cmd_dispatch_tail},
    {"card_mgr_trace", cmd_card_mgr_trace},
    {"card_mgr_clear", cmd_card_mgr_clear},
    {"fn_filter", cmd_fn_filter},
    {"fn_disable", cmd_fn_disable},
    {"fn_clear", cmd_fn_clear},
    {"fn_stats", cmd_fn_stats},
    {"fn_entry_dump", cmd_fn_entry_dump},
    {"fn_entry_tail", cmd_fn_entry_tail},
    {"fn_exit_dump", cmd_fn_exit_dump},
    {"overlay_dump", cmd_overlay_dump},
    {"cd_read_log", cmd_cd_read_log},
    {"runtime_menu", cmd_runtime_menu},
    {"disc_tray_log", cmd_disc_tray_log},
    {"disc_select", cmd_disc_select},
    {"cd_reinsert", cmd_cd_reinsert},
    {"overlay_loader_status", cmd_overlay_loader_status},
    {"overlay_candidates", cmd_overlay_candidates},
    {"overlay_static_entries", cmd_overlay_static_entries},
    {"overlay_native_ring", cmd_overlay_native_ring},
    {"overlay_irq_suppress_on", cmd_overlay_irq_suppress_on},
    {"overlay_irq_suppress_off", cmd_overlay_irq_suppress_off},
    {"overlay_irq_ratelimit", cmd_overlay_irq_ratelimit},
    {"overlay_native_event_granularity", cmd_overlay_native_event_granularity},
    {"event_ring_dump", cmd_event_ring_dump},
    {"event_ring_tail", cmd_event_ring_tail},
    {"event_ring_clear", cmd_event_ring_clear},
    {"overlay_diff_on", cmd_overlay_diff_on},
    {"overlay_diff_off", cmd_overlay_diff_off},
    {"overlay_shadow_dump", cmd_overlay_shadow_dump},
    {"overlay_shadow_detail", cmd_overlay_shadow_detail},
    {"overlay_fp_dump", cmd_overlay_fp_dump},
    {"dirty_insn_gate", cmd_dirty_insn_gate},
    {"insn_freeze", cmd_insn_freeze},
    {"insn_freeze_status", cmd_insn_freeze_status},
    {"insn_freeze_target", cmd_insn_freeze_target},
    {"s3_smear_watch", cmd_s3_smear_watch},
    {"callret_watch", cmd_callret_watch},
    {"insn_freeze_snapshot", cmd_insn_freeze_snapshot},
    {"ra_load_watch", cmd_ra_load_watch},
    {"overlay_native_on", cmd_overlay_native_on},
    {"overlay_native_off", cmd_overlay_native_off},
    {"overlay_native_block", cmd_overlay_native_block},
    {"overlay_cps_probe", cmd_overlay_cps_probe},
    {"overlay_capture_dump", cmd_overlay_capture_dump},
    {"cdrom_instant_rate", cmd_cdrom_instant_rate},
    {"cd_overwrite", cmd_cd_overwrite},
    {"cdrom_bursts", cmd_cdrom_bursts},
    {"cdrom_timing", cmd_cdrom_timing},
    {"turbo_loads", cmd_turbo_loads},
    {"turbo_audio_sink", cmd_turbo_audio_sink},
    {"load_transitions", cmd_load_transitions},
    {"autocompile_status", cmd_autocompile_status},
    {"autocompile_run", cmd_autocompile_run},
    {"overlay_rescan", cmd_overlay_rescan},
    {nullptr, nullptr},
};

// Returns the whole row and does not call its handler, which is left to the caller. The pointer
// refers to an element of s_commands, so it stays valid for the life of the program and must not
// be freed. For an alias the row keeps the name that was asked for: "dump_ram" returns the row
// named dump_ram, whose handler is cmd_read_ram.
const DebugCommand* debug_command_find(const char* name) {
  // strcmp has undefined behaviour on a null pointer, so this test must come before the loop. A
  // missing name then gives the same result as an unknown one, and the caller needs to check for
  // only one kind of failure.
  if (!name) return nullptr;
  // The walk has no row count and stops at the first row with a null name, so the closing
  // {nullptr, nullptr} row must stay last. Without it the loop would read past the array, and any
  // row put below it would never be found. The comparison is case-sensitive and covers the whole
  // string: "ping" matches at the eleventh row, while "Ping" or "ping 1" runs to the end. The
  // caller must therefore pass the bare command name, NUL-terminated and without arguments. If two
  // rows had the same name, the earlier would win.
  for (const DebugCommand* c = s_commands; c->name; ++c)
    if (std::strcmp(c->name, name) == 0) return c;
  // Reached only when the terminator was met without a match. The terminator row itself is not
  // returned, so a non-null result has a usable name. The handler column is not tested in this
  // function, which means every named row must be given a handler in the table.
  return nullptr;
}
