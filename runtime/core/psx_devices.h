// The core's devices and clock services: cycle clock and device service, guest cycle scale, load timing,
// latencies and the instruction cache, root counters, the interrupt controller with vblank and SPU sample events,
// and the DMA controller with its GPU linked-list walker. Called by the bus, generated code, the interpreter,
// devices in other subsystems, savestates and diagnostics. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_helpers.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Cycle clock and device service ------------------------------------------------------------------------------
typedef struct PsxCycleSpanState {
    uint64_t cycle_count, next_service_cycle, fast_limit;
    uint32_t batch, batch_limit;
    uint32_t* local_acc;
    uint32_t local_acc_value;
    int in_device_service, bb_defer;
    uint32_t gcs_frac;
    int gcs_gate_open, gcs_ram_gate_open;
} PsxCycleSpanState;

extern int g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;
extern uint32_t psx_cycle_sample_period;
extern void (*psx_cycle_sample_hook)(uint64_t cycle, uint32_t periods);

// The device event table. Device service keeps each source's next event as the absolute cycle its distance
// function answered (sio_cycles_to_irq, cdrom_cycles_to_irq and timers_cycles_to_irq with every source,
// dma_cycles_to_internal_event, interrupts_cycles_to_vblank, psx_spu_sample_event_cycles_to_next) and takes the
// deadline as the minimum of those cycles, asking a function again only when its source is marked stale or its
// cycle has been reached. So a device marks its bit whenever its state changes other than by time running down
// towards the stored event: a register access, an advance that did work, a mode or snapshot written, a host call.
// Marking too often costs one function call; marking too seldom moves an event, which a debug build (or
// PSX_DEVICE_EVENT_CHECK=1) catches at the next service by asking every function. Never written into a savestate.
#define PSX_DEV_EV_SIO 0x01u
#define PSX_DEV_EV_CDROM 0x02u
#define PSX_DEV_EV_DMA 0x04u
#define PSX_DEV_EV_TIMERS 0x08u
#define PSX_DEV_EV_VBLANK 0x10u
#define PSX_DEV_EV_SPU 0x20u
#define PSX_DEV_EV_ALL 0x3Fu
extern uint32_t g_psx_dev_ev_stale;
static inline void psx_devices_event_stale(uint32_t bits) { g_psx_dev_ev_stale |= bits; }
// The check of every stored value against its function: on in a debug build, or from PSX_DEVICE_EVENT_CHECK
// ("1...") read at the boot reset; psx_devices_event_check_set switches it (tests; -1 leaves it to the next boot
// reset to decide again). A mismatch is printed once per source on standard error and counted; a debug build also
// stops at it.
void psx_devices_event_check_set(int on);
uint64_t psx_devices_event_check_failures(void);

uint32_t psx_devices_recompute_deadline(void);
void psx_devices_mmio_sync(void);
// psx_devices_mmio_sync for a register whose access neither reads nor changes anything the clock moves between
// device events and moves no event (the I/O decode knows which): while no device event has come due and every
// source's quiet span is a plain countdown, the devices may stay where they are, the deadline placed as a sync
// would place it. They then stand where those syncs would have brought them only logically; whatever reads them
// outside the registers and device service first calls psx_devices_settle, which catches them up to the last such
// access's cycle (never past it: the event-to-event steps are the same either way). The distance aggregates
// (cycles_to_next_event, psx_idle_cycles_to_next_observable_event), psx_devices_synced_cycle,
// psx_devices_recompute_deadline, the frame clock's and the core devices' snapshot reads and the span and replay
// begins settle by themselves.
void psx_devices_mmio_sync_deferrable(void);
void psx_devices_settle(void);
// 1 while deferred syncs are owed (tests and diagnostics).
int psx_devices_deferred(void);
// The SIO progress count the frame clock's scheduled events last saw (interrupts.cpp), and whether an SIO register
// was written since (the I/O decode sets it; a write may make progress they have not seen).
extern uint32_t g_psx_sio_seq_seen;
extern uint32_t g_psx_sio_written;
// What the I/O decode's inline deferral reads, kept by device service at every deadline it places: deferral may
// go on below `until` while `off` is 0 (nothing blocks a source, the count has no offset, no diagnostic counts
// services) and nothing is stale; the deadline it places is the smaller of `deadline_at` and the clock plus
// 0x4000, at least a cycle on; `to` is the cycle the deferred syncs stand for.
typedef struct PsxDeviceDefer {
    uint64_t until, deadline_at, to;
    uint32_t off;
    uint32_t need_exc;  // the bounds assume a delivered handler still runs (a frame it holds waits for its return)
} PsxDeviceDefer;
extern PsxDeviceDefer g_psx_defer;
// The block views under which nothing is deferred: lockstep, its replay, a DMA transfer running, conservative
// stepping, the precise slice.
#define PSX_DEFER_SLOW_VIEWS \
    (PSX_VIEW_SLOW_LOCKSTEP | PSX_VIEW_SLOW_REPLAY | PSX_VIEW_SLOW_DMA | PSX_VIEW_SLOW_STEP | PSX_VIEW_SLOW_SLICE)
uint64_t psx_get_cycle_count(void);
// psx_get_cycle_count inline, for the emulation thread's own hot paths (other threads use the exported form).
static inline uint64_t psx_inl_get_cycle_count(void) {
    const uint32_t* acc = g_psx_cyc_local_acc;
    return psx_cycle_count + g_psx_cyc_batch + (acc ? *acc : 0u);
}
// Cycles the devices have been brought up to (the catch-up loop's progress).
uint64_t psx_devices_synced_cycle(void);
void psx_event_step_conservative_env_init(void);
int psx_cycle_replay_begin(uint64_t count);
uint64_t psx_cycle_replay_end(void);
int psx_cycle_freeze_begin(PsxCycleSpanState* st, uint64_t limit, void (*overrun)(uint64_t limit));
void psx_cycle_freeze_end(PsxCycleSpanState* st);
int psx_cycle_uncharged_begin(PsxCycleSpanState* st, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(PsxCycleSpanState* st);
void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState* ctx);
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);
// Interface-only starvation family: every member does nothing; total and get return 0.
void starvation_ring_record(uint32_t kind, uint32_t a, uint32_t b);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_dump(void);
void starvation_ring_reset(void);
void starvation_ring_pc_sample(void);
uint64_t starvation_ring_total(void);
int starvation_ring_get(uint64_t index, void* out);

// ---- Poll loops run ahead (psx_poll_skip.h) -----------------------------------------------------------------------
// On by default; off, every iteration runs for real (a run to compare with). The iterations run ahead so far.
void psx_poll_skip_set_enabled(int on);
uint64_t psx_poll_skip_iterations(void);

// ---- Guest cycle scale -----------------------------------------------------------------------------------------------
typedef struct PsxGuestCycleScaleSnapshot {
    uint32_t frac, gate_open, ram_gate_open;
} PsxGuestCycleScaleSnapshot;
void psx_guest_cycle_scale_set(uint32_t n);
void psx_guest_cycle_scale_set_gated(int on);
void psx_guest_cycle_scale_gate_open(int open);
int psx_mod_set_guest_cycle_scale_gate(int open);
void psx_guest_cycle_scale_set_ram_reader(uint32_t (*reader)(uint32_t phys_addr, uint32_t size));
int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_vblank(void);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);
void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleSnapshot* out);
uint32_t psx_guest_cycle_scale_restore(const PsxGuestCycleScaleSnapshot* snap);
// The gates as a span saves them (mod gate open, RAM gates holding), and their re-application.
void psx_guest_cycle_scale_get_gates(int* gate_open, int* ram_gate_open);
void psx_guest_cycle_scale_set_gates(int gate_open, int ram_gate_open);

// ---- Load timing -------------------------------------------------------------------------------------------------------
void psx_cyc_load_timing(CPUState* ctx, uint32_t addr, uint32_t width, uint32_t dest_reg, uint32_t clear_mask);
void psx_cyc_readmem(CPUState* ctx, uint32_t phys_addr, uint32_t width, uint32_t base_cycles, uint32_t dest_reg);
uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);
// The wait every RAM load adds after its access (PSX_POLL_PROOF cycles; 0 when off).
int64_t psx_cyc_poll_proof_wait(void);
// Where that wait is kept: -1 until the environment was read, then the cycles (a shard body reads it in place).
const int64_t* psx_cyc_poll_proof_cell(void);
void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr);
int psx_mmio_read_wait(void);
// Forgets the cached environment switches of load timing (tests and a fresh boot read them again).
void psx_load_timing_env_reset(void);

// ---- Multiply/divide and GTE latencies, instruction cache ------------------------------------------------------------------
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* ctx, uint32_t latency);
extern uint32_t g_psx_icache_tv[1024];
extern int g_psx_icache_active;
int psx_icache_enabled(void);
void psx_icache_reset(void);
void psx_icache_fetch_fn(CPUState* ctx, uint32_t addr);
void psx_icache_fetch_miss(CPUState* ctx, uint32_t addr);
void psx_icache_isc_store(uint32_t cache_control, uint32_t addr, uint32_t value);
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

// ---- Root counters ----------------------------------------------------------------------------------------------------------
void timers_init(void);
uint32_t timers_read(uint32_t addr);
void timers_write(uint32_t addr, uint32_t value);
// Device service's advance. Spans that stop short of every counter's next target and overflow may be kept owed
// and counted in one go when the counters are next read, written or asked about (the same counts either way).
void timers_advance(uint32_t cycles);
// Counts whatever is owed now (before the line clock changes length, for one).
void timers_settle(void);
// The cycles owed and how many more may be (root_counters.cpp), for device service's inline advance.
extern uint64_t g_timers_owed, g_timers_quiet;
static inline void psx_inl_timers_advance(uint32_t cycles) {
    if (g_timers_owed + cycles < g_timers_quiet) g_timers_owed += cycles;
    else timers_advance(cycles);
}
uint32_t timers_cycles_to_irq(uint32_t mask);
void timers_tick(uint32_t n);
void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3], uint32_t latches[3],
                         uint32_t remainders[3]);
void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t latches[3], const uint32_t remainders[3]);
void timers_get_debug(int i, uint32_t* counter, uint32_t* target, uint32_t* mode, uint64_t* irq_count);

// ---- Interrupt controller, vblank, SPU sample events --------------------------------------------------------------------
extern uint32_t g_psx_vblank_cycles, g_psx_hblank_cycles, g_psx_lines_per_frame;
extern uint64_t g_vblank_raise_count;
// Bumped whenever device service has run host code: a vblank's host frame or the mid-frame audio pump.
extern uint64_t g_psx_host_runs;
void psx_irq_raise(int bit, int detail);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t* cause);
void interrupts_init(void);
void interrupts_resync_after_restore(void);
void interrupts_service_scheduled_events(void);
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_cycles_to_vblank(void);
// The frame clock: cycles since the last vblank was raised (interrupts.cpp; device service advances it inline).
extern uint32_t g_psx_cycles_since_vblank;
// While a due frame is held (by a delivered handler, or by a card transfer that makes progress): the cycles until
// the hold may end by itself, UINT64_MAX for the handler's (its return ends it); 1 when nothing holds it.
uint64_t interrupts_vblank_hold_left(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t v);
uint32_t cycles_to_next_event(void);
uint32_t psx_idle_cycles_to_next_observable_event(void);
uint32_t devices_cycles_to_next_idle_event(void);
void psx_set_midframe_audio_pump(void (*fn)(void));
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
// Forgets the cached PSX_SPU_SAMPLE_EVENTS decision (read again on next use).
void psx_spu_sample_event_env_reset(void);
int psx_spu_sample_events_enabled(void);
typedef struct PsxSpuSampleEventStats {
    uint64_t deadline_queries, mode_rejects, no_pump_rejects, irq_disabled_rejects, enabled_queries;
    uint64_t service_checks, enabled_services, raw_boundaries, deferred_mismatches, pumps;
    uint32_t last_query_phase, last_query_delta, last_service_phase;
} PsxSpuSampleEventStats;
void psx_spu_sample_event_stats(PsxSpuSampleEventStats* out);
int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);
int psx_video_timing_generation(void);
uint64_t interrupts_cosim_hash(uint64_t h);
void interrupts_cosim_dump(uint32_t* since_vblank, uint32_t* in_exception);

// ---- DMA controller -----------------------------------------------------------------------------------------------------------
extern uint32_t g_dma_initiator_pc;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr, g_dma_cur_bcr;
void dma_init(void);
uint32_t dma_read(uint32_t addr);
// For a poll loop: what a read of a controller word gives while nothing the clock moves reaches the controller,
// without its count (0 for words that read open bus); then n such reads counted at once.
int dma_poll_peek(uint32_t addr, uint32_t* value);
void dma_poll_repeat(uint32_t addr, uint32_t n);
void dma_write(uint32_t addr, uint32_t value);
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask);
void try_execute(uint32_t ch);
void dma_advance(uint32_t cycles);
void complete_transfer(uint32_t ch);
void cancel_async_transfer(uint32_t ch);
uint32_t dma_cycles_to_irq(uint32_t mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);
uint32_t dma_cycles_to_internal_event(void);
// 1 while an advance over a span that meets no DMA event only runs credits and countdowns down whatever the span's
// split (no channel 3 transfer open: its pace is the drive's, whose readiness the distance itself asks).
int dma_defer_safe(void);
// 0 while asking dma_cycles_to_internal_event could move CD-ROM data (a channel 3 transfer is open): the device
// event check leaves it alone then.
int dma_event_check_safe(void);
int dma_cdrom_transfer_active(void);
int dma_gpu_linked_list_active(void);
uint32_t dma_get_dicr(void);
uint32_t dma_get_dpcr(void);
int dma_host_cdrom_write(uint32_t addr, const uint8_t* data, uint32_t length, int lba);
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t* buf);
// 1 when dma_snapshot_read would accept the stream; applies nothing.
int dma_snapshot_validate(const uint8_t* buf, size_t size);
int dma_snapshot_read(const uint8_t* buf, size_t size);
typedef struct DmaDebugChannel {
    uint32_t madr, bcr, chcr, busy, remaining, cycles;
} DmaDebugChannel;
typedef struct DmaDebugState {
    uint32_t dpcr, dicr;  // DICR in read form
    DmaDebugChannel ch[7];
} DmaDebugState;
void dma_debug_get_state(DmaDebugState* out);
// The 16384-entry trace ring through `out`; returns the sequence (entries ever written).
uint64_t dma_debug_get_trace(const void** out);
void dma_debug_clear_trace(void);
// One CD-ROM DMA transfer (channel 3 to RAM), opened when the transfer starts and closed when its last word moves
// or the channel is cancelled. The drive's FIFO read position is not visible here: both positions are -1.
typedef struct DmaCdromHistoryRecord {
    uint64_t seq;
    uint32_t frame_start, frame_end, start_addr, final_addr, requested_words, moved_words;
    uint32_t bcr, chcr, dpcr, dicr_start, dicr_end, i_stat_start, i_stat_end, func, pc;
    int32_t lba, sector_size, sector_read_pos_start, sector_read_pos_end;
    uint8_t mode, completed;
    uint32_t sector_available_start, sector_available_end;
    uint32_t first_count, last_count;
    uint32_t first_words[16], last_words[16];
} DmaCdromHistoryRecord;
// The 8192-record history through `out` (record s at s mod 8192); returns the sequence (records ever opened).
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryRecord** out);
void dma_debug_clear_cdrom_history(void);
uint32_t cd_dma_log_get_total(void);
int32_t cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* addr, uint32_t* length);

// ---- GPU linked-list walker -------------------------------------------------------------------------------------------------------
typedef struct GpuLinkedListWalk {
    uint8_t active, phase, emit, aborted;
    uint32_t start, current, next, count, emitted, countdown, nodes, node_limit, words, rank;
    uint32_t loop_mark, loop_power, loop_steps;
} GpuLinkedListWalk;
typedef struct GpuLinkedListOps {
    uint32_t (*resolve)(void* c, uint32_t addr);
    uint32_t (*read_word)(void* c, uint32_t addr);
    void (*observe_header)(void* c, uint32_t addr, uint32_t header);
    int (*begin_node)(void* c, uint32_t addr, uint32_t count);
    void (*emit_word)(void* c, uint32_t addr, uint32_t word);
    void (*complete)(void* c, int aborted);
} GpuLinkedListOps;
extern GpuLinkedListWalk gpu_linked_list;
extern const GpuLinkedListOps gpu_ll_ops;
void dma_gpu_ll_start(GpuLinkedListWalk* w, uint32_t addr, uint32_t node_limit);
void dma_gpu_ll_cancel(GpuLinkedListWalk* w);
uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalk* w);
void dma_gpu_ll_advance(GpuLinkedListWalk* w, uint32_t budget, const GpuLinkedListOps* ops, void* context);
// Starts channel 2's walk from the DMA controller and holds the CPU while it runs.
void dma_gpu_ll_start_from_dma(void);
typedef struct GpuHoldStats {
    uint64_t holds, cycles, host_us, words, iterations, exc_holds, exc_cycles, exc_us;
} GpuHoldStats;
void dma_debug_host_draw(uint64_t* nodes, uint64_t* words);
// Copies the hold totals; `ring` receives the 4096-entry hold ring (records of GpuHoldRecord layout).
void dma_debug_get_gpu_hold(GpuHoldStats* out, const void** ring);

#ifdef __cplusplus
}
#endif
