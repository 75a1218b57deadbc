// The netplay session layer's fixed answers, one table per kind of answer: every operation that a later transport
// would implement, with the answer this build gives while no transport exists. netplay_active.cpp,
// netplay_player.cpp, netplay_session.cpp and netplay_rollback.cpp define the functions from these tables, netplay.h declares them, and the tests walk the same
// tables, so a name cannot be defined with one answer and tested with another. Guest thread.
//
// Rows: X(return type, name, parameter types, arguments a caller might pass) for the valued kinds, and
// X(name, parameter types, arguments) for the operations that do nothing.
#pragma once

// ---- The questions asked on hot paths --------------------------------------------------------------------------------
// Whether netplay runs (every safe point, GPU packet and pad sample) and the local player's questions (every pad
// sample): each table in an object of its own, so that a test program may answer them itself without taking the
// rest of the layer.
#define PSX_NETPLAY_ACTIVE_ZERO(X) X(int, psx_netplay_active, (void), ())
// Each row is handed to whatever macro is passed as X. With PSX_NETPLAY_DECLARE_VALUE the second
// row becomes int psx_netplay_input_player(void); and with PSX_NETPLAY_DEFINE_ZERO it becomes the
// same signature with a body that returns 0. The parameter list carries its own parentheses, so it
// can be pasted straight after the name, and a list with commas still counts as one macro
// argument. The answer is not written in the row: it follows from the table, so moving a row to
// another table changes what its callers get without any compile error here.
#define PSX_NETPLAY_PLAYER_ZERO(X)                      \
    X(int, psx_netplay_is_resimulating, (void), ())     \
    X(int, psx_netplay_input_player, (void), ())
// Kept apart from the zero table because one table is expanded with one defining macro and so can
// give only one answer. The value matters: 0 could be taken for a real port, while -1 cannot be an
// index, so a caller must test for a negative answer before using it to select a pad or an array
// element. psx_netplay_local_slot gives the same -1 from the session tables; keep the two in step,
// or a caller would see a port without a seat. A test program that answers these questions itself
// must define every name of the object it replaces, otherwise the linker may pull that object in
// and report duplicates.
#define PSX_NETPLAY_PLAYER_MINUS_ONE(X) X(int, psx_netplay_local_port, (void), ())

// ---- Session: answer 0 -------------------------------------------------------------------------------------------
#define PSX_NETPLAY_SESSION_ZERO(X)                                    \
    X(int, psx_netplay_is_running, (void), ())                         \
    X(int, psx_netplay_is_spectator, (void), ())                       \
    X(int, psx_netplay_is_host, (void), ())                            \
    X(int, psx_netplay_host_spectates, (void), ())                     \
    X(int, psx_netplay_rollback_mode, (void), ())                      \
    X(int, psx_netplay_ice_failed, (void), ())                         \
    X(int, psx_netplay_input_desync, (void), ())                       \
    X(int, psx_netplay_peer_disconnected, (void), ())                  \
    X(int, psx_netplay_in_load_barrier, (void), ())                    \
    X(int, psx_netplay_consume_load_apply_failed, (void), ())          \
    X(int, psx_netplay_needs_local_sample, (void), ())                 \
    X(int, psx_netplay_cd_bisect_active, (void), ())                   \
    X(int, psx_netplay_ice_stash_held, (void), ())                     \
    X(int, psx_netplay_ice_stash_from_lobby, (void), ())               \
    X(int, psx_netplay_local_view_shed, (void), ())                    \
    X(int, psx_netplay_content_note, (void), ())                       \
    X(uint32_t, psx_netplay_sim_tick, (void), ())                      \
    X(int, psx_netplay_seat_count, (void), ())                         \
    X(int, psx_netplay_peer_seats, (void), ())                         \
    X(int, psx_netplay_sim_pad, (void), ())                            \
    X(int, psx_netplay_remote_lead, (void), ())                        \
    X(int, psx_netplay_catchup_budget, (void), ())                     \
    X(uint32_t, psx_netplay_resolved_through, (void), ())              \
    X(uint32_t, psx_netplay_hash_confirm_through, (void), ())          \
    X(int, psx_netplay_request_save, (int), (3))                       \
    X(int, psx_netplay_request_load, (int), (3))                       \
    X(int, psx_netplay_local_view, (int*, int*, int*, int*), (nullptr, nullptr, nullptr, nullptr))

// ---- Session: answer -1 (no seat, no port) -------------------------------------------------------------------------
#define PSX_NETPLAY_SESSION_MINUS_ONE(X) X(int, psx_netplay_local_slot, (void), ())

// ---- Session: answer 1 ----------------------------------------------------------------------------------------------
// Every frame may run: nothing holds the guest back for peers.
#define PSX_NETPLAY_SESSION_ONE(X) X(int, psx_netplay_poll_admit, (void), ())

// ---- Session: nothing ---------------------------------------------------------------------------------------------
#define PSX_NETPLAY_SESSION_NOTHING(X)                                    \
    X(psx_netplay_shutdown, (void), ())                                   \
    X(psx_netplay_cold_reset, (void), ())                                 \
    X(psx_netplay_pump, (void), ())                                       \
    X(psx_netplay_finish_frame, (void), ())                               \
    X(psx_netplay_poll_snap, (CPUState*, uint32_t), (nullptr, 0x80010000u)) \
    X(psx_netplay_bind_cpu, (CPUState*), (nullptr))                       \
    X(psx_netplay_bind_guest_saves, (void), ())                           \
    X(psx_netplay_stage_local, (const PsxNetPad*), (nullptr))             \
    X(psx_netplay_pad_trace_dev, (void), ())                              \
    X(psx_netplay_wait_recv, (int), (1))                                  \
    X(psx_netplay_catchup_consume_frame, (void), ())                      \
    X(psx_netplay_touch_peer_liveness, (void), ())                        \
    X(psx_netplay_local_view_clear, (void), ())                           \
    X(psx_netplay_present_local_view, (void), ())                         \
    X(psx_netplay_on_rb_snap_loaded, (void), ())                          \
    X(psx_netplay_hc_fork_recovery_restart, (void), ())                   \
    X(psx_netplay_hc_fork_recovery_clear, (void), ())                     \
    X(psx_netplay_cd_bisect_arm, (void), ())                              \
    X(psx_netplay_ice_stash_discard, (void), ())                          \
    X(psx_netplay_diag_tick, (void), ())

// ---- Rollback layer: answer 0 ---------------------------------------------------------------------------------------
#define PSX_NETPLAY_RB_ZERO(X)                                              \
    X(int, psx_netplay_rb_top_level_resume_active, (void), ())              \
    X(int, psx_netplay_rb_recover_null_pc, (CPUState*, uint32_t*), (nullptr, nullptr)) \
    X(int, psx_netplay_rb_begin_rewind, (void), ())                         \
    X(int, psx_netplay_rb_tip_extend, (void), ())                           \
    X(int, psx_netplay_rb_rewind_suppressed, (void), ())                    \
    X(int, psx_netplay_rb_fmv_defer_rewind, (void), ())                     \
    X(int, psx_netplay_rb_fmv_media_active, (void), ())                     \
    X(int, psx_netplay_rb_lockstep_no_invent, (void), ())                   \
    X(int, psx_netplay_rb_fmv_settle_active, (void), ())                    \
    X(int, psx_netplay_rb_fmv_desync_hold, (void), ())                      \
    X(int, psx_netplay_rb_post_fmv_heal_eligible, (void), ())               \
    X(int, psx_netplay_rb_fmv_episode_unsafe, (void), ())                   \
    X(int, psx_netplay_rb_media_kf_probe_match, (void), ())                 \
    X(int, psx_netplay_rb_media_kf_on_ready, (void), ())                    \
    X(int, psx_netplay_rb_media_kf_busy, (void), ())                        \
    X(int, psx_netplay_rb_take_promote_sweep, (void), ())                   \
    X(int, psx_netplay_rb_fmv_unlock_grace_active, (void), ())              \
    X(int, psx_netplay_rb_boot_dig0_gate, (void), ())                       \
    X(uint32_t, psx_netplay_rb_boot_dig0_mismatch_since_ms, (void), ())     \
    X(int, psx_netplay_rb_active, (void), ())                               \
    X(int, psx_netplay_rb_is_resimulating, (void), ())                      \
    X(int, psx_netplay_rb_tip_holding, (void), ())                          \
    X(uint32_t, psx_netplay_rb_episode_target, (void), ())                  \
    X(int, psx_netplay_rb_tip_hold_invent_slack, (void), ())                \
    X(int, psx_netplay_rb_tip_hold_rereplay_pending, (void), ())            \
    X(uint32_t, psx_netplay_rb_tip_hold_rereplay_from, (void), ())          \
    X(int, psx_netplay_rb_tip_runway, (void), ())                           \
    X(int, psx_netplay_rb_ignore_peer_frame_commit, (void), ())             \
    X(int, psx_netplay_rb_abort_resim_core_mismatch, (void), ())            \
    X(int, psx_netplay_rb_load_pending, (void), ())                         \
    X(int, psx_netplay_rb_baseline_fork_cap, (void), ())                    \
    X(int, psx_netplay_rb_try_admit, (void), ())                            \
    X(uint32_t, psx_netplay_rb_confirmed_frontier, (void), ())              \
    X(int, psx_netplay_rb_confirmed_remaining, (void), ())                  \
    X(int, psx_netplay_rb_episode_count, (void), ())                        \
    X(uint32_t, psx_netplay_rb_take_replay_ticks, (void), ())               \
    X(uint32_t, psx_netplay_rb_replay_ticks_total, (void), ())              \
    X(int, psx_netplay_rb_phase, (void), ())                                \
    X(int, psx_netplay_rb_snap_count, (void), ())                           \
    X(uint32_t, psx_netplay_rb_sticky_bb_pc, (void), ())                    \
    X(uint32_t, psx_netplay_rb_rtt_estimate_ms, (void), ())

// ---- Rollback layer: nothing ----------------------------------------------------------------------------------------
#define PSX_NETPLAY_RB_NOTHING(X)                        \
    X(psx_netplay_rb_bind, (void), ())                   \
    X(psx_netplay_rb_start, (void), ())                  \
    X(psx_netplay_rb_shutdown, (void), ())               \
    X(psx_netplay_rb_cold_reset, (void), ())             \
    X(psx_netplay_rb_poll, (void), ())                   \
    X(psx_netplay_rb_flush_resume, (void), ())           \
    X(psx_netplay_rb_request_snap, (void), ())           \
    X(psx_netplay_rb_clear_fmv_desync_hold, (void), ())  \
    X(psx_netplay_rb_request_post_fmv_heal_kf, (void), ()) \
    X(psx_netplay_rb_poll_replay_stall, (void), ())      \
    X(psx_netplay_rb_pump, (void), ())                   \
    X(psx_netplay_rb_boot_dig0_note_local, (void), ())   \
    X(psx_netplay_rb_boot_dig0_note_peer, (void), ())    \
    X(psx_netplay_rb_tip_hold_block_quiet, (void), ())   \
    X(psx_netplay_rb_finish_frame, (void), ())           \
    X(psx_netplay_rb_ownership_step, (void), ())

// ---- Delay scheduler: answer 0, answer 1, empty text, nothing -------------------------------------------------------
#define PSX_NETPLAY_SCHED_ZERO(X) X(int, np_sched_pre_admit, (void), ())
// The answer 1 does not mean that ticks are shifted: np_sched_wire_for_sim returns its argument,
// so simulation tick 100 is still wire tick 100, and psx_netplay_input_delay reports its fixed 2
// independently of this row. Code that needs the wire tick must ask for it and not add the delay
// on the strength of this answer. np_sched_on_remote_miss also answers 1 but cannot be a row here,
// since it has to write its tag through a pointer as well; netplay.h declares it by hand. The
// declaring macro is the same for 0, -1 and 1, so the header's expansion alone does not show which
// answer a name gives.
#define PSX_NETPLAY_SCHED_ONE(X) X(int, np_sched_real_delay_enabled, (void), ())
// Rows here have three parts, not four: the return type is const char* for all texts and is
// supplied by the expanding macro, so a macro written for the valued tables does not fit. The
// answer is an empty string and not null, which lets a caller print it or look at its first
// character without a null test. It is a string literal: it lives as long as the program, must not
// be written to and is not to be freed. The tag stays empty even after np_sched_set_admit_stall,
// which stores nothing. Do not confuse it with the "off" of psx_netplay_admit_wait_info or the
// "stub" of np_sched_on_remote_miss.
#define PSX_NETPLAY_SCHED_EMPTY_TEXT(X) X(np_sched_admit_stall_tag, (void), ())
// Each row becomes a function with an empty body, so no call leaves state behind and the order of
// calls, such as set and clear of the admit stall, has no effect. Rows are grouped by answer and
// not by prefix, which is why a psx_netplay_ name stands among the np_sched_ ones. If an operation
// gains a parameter, change its types and its sample arguments together, because the arguments are
// what a walker of the table pastes after the name to make a call: np_sched_bind with () gives
// np_sched_bind(). Every row but the last needs its closing backslash; without it the following
// rows fall outside the macro and are compiled as stray code. A line comment between rows would
// swallow the rest of the table, as lines are joined before comments are removed.
#define PSX_NETPLAY_SCHED_NOTHING(X)                              \
    X(np_sched_bind, (void), ())                                  \
    X(np_sched_reset_session, (void), ())                         \
    X(np_sched_sync_delay_from_session, (void), ())               \
    X(np_sched_note_remote_hit, (void), ())                       \
    X(np_sched_post_admit, (void), ())                            \
    X(np_sched_set_admit_stall, (void), ())                       \
    X(np_sched_clear_admit_stall, (void), ())                     \
    X(np_sched_note_mispredict, (void), ())                       \
    X(np_sched_note_episode_boundary, (void), ())                 \
    X(psx_netplay_timesync_on_episode_boundary, (void), ())       \
    X(np_sched_arm_absurd_invent_catchup, (void), ())
