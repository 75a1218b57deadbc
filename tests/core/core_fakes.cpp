// Recording fakes of the core's neighbours and the boot-state fixture shared by the core tests. Test thread only.
#include "core_fakes.h"

#include "exc_fixture.h"

#include "psx_bios_backend.h"
#include "psx_contract.h"

#include <cstdlib>

#include "core/code_tracking.h"
#include "core/machine_hooks.h"
#include "cpu/interp_api.h"
#include "platform/plat_crash.h"
#include "psx_safe_point_slow.h"

// One recorder serves every fake in this file. SetUp assigns a fresh CoreFakes over it, so records
// last for one test at most. That assignment copies sio_event_at as a whole object and so marks no
// event source stale, unlike storing a cycle number in it.
CoreFakes g_fake;

extern "C" {
// Lives outside CoreFakes, so replacing g_fake does not reset it; SetUp clears it separately.
int g_fake_game_started = 0;

// ---- GPU ----
uint32_t gpu_read_gpuread(void) { return g_fake.gpuread; }
uint32_t gpu_read_gpustat(void) { return g_fake.gpustat; }
void gpu_write_gp0(uint32_t w) { g_fake.gp0.push_back(w); }
void gpu_write_gp1(uint32_t w) { g_fake.gp1.push_back(w); }
void gpu_set_gp0_source(uint32_t a) { g_fake.gp0_sources.push_back(a); }
// Keeps the node's address alone; the second argument is dropped.
void gpu_set_gp0_linked_list_node(uint32_t a, uint32_t) { g_fake.ll_nodes.push_back(a); }
void gpu_vblank_tick(void) { g_fake.vblank_ticks++; }
void gpu_vblank_clear_deferred_present(void) {}
void gpu_ws_begin_linked_list(void) { g_fake.ws_begin++; }
void gpu_ws_end_linked_list(void) { g_fake.ws_end++; }
int gpu_ws_prepass_linked_list(uint32_t) { return 0; }
void gpu_ws_restore_linked_list_rank(int32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}

// ---- SIO ----
uint32_t sio_read(uint32_t a) {
    g_fake.sio_reads.push_back(a);
    return g_fake.sio_value;
}
void sio_write(uint32_t a, uint32_t v) { g_fake.sio_writes.push_back({a, v}); }
// Counts calls and ignores the argument, whereas sio_advance keeps the length of each step.
void sio_tick(int) { g_fake.sio_ticks++; }
// Every read counts here: no poll loop runs ahead of one.
uint32_t sio_reads_steady(uint32_t, uint32_t*) { return 0; }
void sio_reads_repeat(uint32_t, uint32_t) {}
void sio_advance(uint32_t k) { g_fake.sio_steps.push_back(k); }
// Turns the absolute event cycle into a distance from the clock. An event set at clock + 5000 is
// 4990 away after 10 cycles. With no event the answer is the largest uint32_t, which loses to any
// nearer event when the minimum is taken. An event at or behind the clock answers 0, since the
// unsigned subtraction would otherwise wrap to a huge distance. The source mask is ignored.
uint32_t sio_cycles_to_irq(uint32_t) {
    if (!g_fake.sio_event_at) return 0xFFFFFFFFu;
    return g_fake.sio_event_at > psx_cycle_count ? uint32_t(g_fake.sio_event_at - psx_cycle_count) : 0;
}
uint32_t sio_get_seq(void) { return g_fake.sio_seq; }
// Inverted so that a freshly zeroed CoreFakes allows deferral; a test sets sio_no_defer to refuse
// it.
int sio_defer_safe(void) { return !g_fake.sio_no_defer; }
int sio_card_protocol_active(void) { return g_fake.card_protocol_active; }
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}

// ---- CD-ROM, MDEC, SPU ----
uint32_t cdrom_read(uint32_t) { return g_fake.cdrom_value; }
void cdrom_write(uint32_t a, uint32_t v) { g_fake.cdrom_writes.push_back({a, v}); }
uint32_t cdrom_reads_steady(uint32_t, uint32_t*) { return 0; }
int cdrom_index_write_steady(uint32_t) { return 0; }
void cdrom_advance(uint32_t) {}
// The largest distance, so the fake drive never determines the device deadline.
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
int cdrom_defer_safe(void) { return 1; }
uint32_t cdrom_dma_read(void) {
    // Calling front or pop_front on an empty deque is undefined, so a read past the queued words
    // yields 0 and changes nothing.
    if (g_fake.cd_words.empty()) return 0;
    uint32_t w = g_fake.cd_words.front();
    g_fake.cd_words.pop_front();
    return w;
}
// Readiness follows the queue: with two words queued it holds until the second cdrom_dma_read has
// taken the last one.
int cdrom_dma_ready(void) { return !g_fake.cd_words.empty(); }
int cdrom_load_in_progress(void) { return g_fake.cd_loading; }
uint32_t cdrom_dma_sector_word_count(void) { return 512; }
int32_t cdrom_get_setloc_lba(void) { return 16; }
uint32_t mdec_read(uint32_t a) {
    g_fake.mdec_reads.push_back(a);
    return g_fake.mdec_value;
}
void mdec_write(uint32_t a, uint32_t v) { g_fake.mdec_writes.push_back({a, v}); }
int mdec_dma_write_ready(void) { return g_fake.mdec_in_ready; }
int mdec_dma_read_ready(void) { return g_fake.mdec_out_ready; }
void mdec_dma_write_word(uint32_t w) { g_fake.mdec_in_words.push_back(w); }
// Accepts the whole block whatever mdec_in_ready says, and appends to the same vector as the
// single-word write, so a test sees one sequence in arrival order whichever form was used.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    g_fake.mdec_in_words.insert(g_fake.mdec_in_words.end(), words, words + count);
    return count;
}
// Yields 0, 1, 2 and so on from a fresh CoreFakes, so a skipped, repeated or reordered word shows
// in the values.
uint32_t mdec_dma_read_word(void) { return g_fake.mdec_out_next++; }
void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
uint32_t spu_read(uint32_t) { return g_fake.spu_value; }
void spu_write(uint32_t a, uint32_t v) { g_fake.spu_writes.push_back({a, v}); }
uint32_t spu_ctrl_read(void) { return g_fake.spu_ctrl; }
void spu_dma_write(uint32_t w) { g_fake.spu_dma_words.push_back(w); }
uint32_t spu_dma_read(void) { return 0x5A5A0000u; }
void audio_trace_event(uint32_t, int32_t, uint32_t) {}

// ---- CPU execution ----
int g_ls_mode = 0, g_ls_replay_active = 0, g_ls_suppress_record = 0;
// Must hand the value back unchanged, because the result stands in for what was read.
uint32_t ls_read_hook(uint32_t, int, uint32_t value) {
    g_fake.ls_reads++;
    return value;
}
void ls_write_hook(uint32_t, int, uint32_t) { g_fake.ls_writes++; }
void ls_shadow_record_unreplayable(void) {}
uint32_t g_debug_last_store_pc = 0, g_debug_current_func_addr = 0;
int fntrace_is_game_started(void) { return g_fake_game_started; }
void pgxp_invalidate_word(uint32_t) {}
void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
int g_precise_mode = 0;

// ---- Overlay: the contract's switches (the CPU's) ----
int g_ds_recording = 0;
void (*g_overlay_flush_pending_cycles)(void) = nullptr;

// ---- Host ----
uint64_t s_frame_count = 0;

}  // extern "C"

// ---- Overlay: datashard recording counted, through the machine's overlay hooks (the rest answer as without the
// pipeline) ----
static void fake_ds_note_read(uint32_t, int) { g_fake.ds_reads++; }
static void fake_ds_note_write(uint32_t, int) { g_fake.ds_writes++; }

// ---- Diagnostics: the reports the core makes through its table, recorded ----
static void fake_device_trace_note(int source, int detail) { g_fake.irqs.push_back({source, detail}); }
// Records the reason and returns, so the code that reported the halt keeps running in a test. The
// text is copied into a std::string and need not outlive the call.
static void fake_fatal_halt(const char* reason) { g_fake.fatal.push_back(reason); }
static void fake_unknown_dispatch_record(uint32_t target, uint32_t, uint32_t, uint32_t, uint32_t) {
    g_fake.unknown_records.push_back(target);
}
// A null label is stored as an empty string, because building a std::string from null is
// undefined.
static void fake_crash_trace_dump(const char* label, const PlatFaultRecord*) {
    g_fake.crash_dumps.push_back(label ? label : "");
}
// ---- Presentation: a render pass's guards, through the renderer hooks ----
static int fake_render_pass_mmio_read_allowed(uint32_t, int) { return 1; }
static int fake_render_pass_store_to(const RenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) {
    g_fake.render_pass_stores++;
    return -1;
}


// Runs on both sides of a test, so a variable set inside one does not reach the next. In SetUp it
// comes before the env_reset calls, so a fresh look at the environment there finds none of these
// names.
static void clear_env() {
    for (const char* v : {"PSX_LOAD_DELAY", "PSX_MMIO_WAIT", "PSX_POLL_PROOF", "PSX_ICACHE", "PSX_SPU_SAMPLE_EVENTS",
                          "PSX_EVENT_STEP_CONSERVATIVE", "PSX_FORCE_INTERP", "PSX_SHELLWIN_INTERP", "PSX_KERNEL_BLESS",
                          "PSX_KERNEL_PATCH_RANGES", "PSX_VARN_CARD_EVCB_PROTECT"})
        unsetenv(v);
}

// Some tests call this again in the middle of a loop over cases, so it must work on a machine
// already in use as well as on a new one.
void CoreTest::SetUp() {
    clear_env();
    g_fake = CoreFakes{};
    // The table is replaced whole before its entries are filled, which drops hooks a previous test
    // put in. The two tables below follow the same order.
    g_psx_reports = PsxReports{};
    // Interrupt records arrive through this entry: without it g_fake.irqs stays empty and irqs_of
    // counts 0.
    g_psx_reports.device_trace_note = fake_device_trace_note;
    g_psx_reports.psx_fatal_halt = fake_fatal_halt;
    g_psx_reports.psx_unknown_dispatch_record = fake_unknown_dispatch_record;
    g_psx_reports.psx_crash_trace_dump = fake_crash_trace_dump;
    g_psx_renderer_hooks = PsxRendererHooks{};
    g_psx_renderer_hooks.render_pass_mmio_read_allowed = fake_render_pass_mmio_read_allowed;
    g_psx_renderer_hooks.render_pass_store_to = fake_render_pass_store_to;
    g_psx_overlay_hooks = PsxOverlayHooks{};
    g_psx_overlay_hooks.ds_note_read = fake_ds_note_read;
    g_psx_overlay_hooks.ds_note_write = fake_ds_note_write;
    exc_install_machine_hooks();
    g_fake_game_started = 0;
    g_ls_mode = g_ls_replay_active = g_ls_suppress_record = 0;
    g_ds_recording = 0;
    g_psx_render_pass_active = 0;
    // g_psx_store_slow is a stored summary of separate switches, and plain assignments like those
    // above do not update it, so the refold has to follow them. The safe point and block view
    // summaries work alike.
    psx_store_slow_refold();
    g_ram_read_watch_active = 0;
    g_debug_last_store_pc = 0;
    // ctx is a member of the fixture, and GoogleTest builds a new fixture object for each test. A
    // pointer into an earlier test's ctx would dangle, hence the null here and for the status and
    // cause register pointers.
    debug_cpu_ptr = nullptr;
    g_psx_in_exception = 0;
    psx_safe_point_slow_refold();
    g_precise_mode = g_psx_call_bail = g_exec_phase = 0;
    g_exc.netplay = g_exc.selfcheck = 0;
    g_event_step_conservative = 0;
    psx_view_slow_refold();
    psx_bios_image = {};
    psx_ram_reset_size_request();
    memory_set_sr_ptr(nullptr);
    cache_ctrl = 0;
    psx_load_timing_env_reset();
    psx_spu_sample_event_env_reset();
    dirty_ram_env_reset();
    // Boots with the fakes already in the hook tables. The settings below come afterwards, so they
    // override whatever the boot leaves in them.
    tovrik_boot_guest_machine();
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_gated(0);
    // At scale 1 a charge of 100 cycles moves the clock by 100. The event tests count on this: a
    // counter target of 400 is 300 cycles away after such a charge.
    psx_guest_cycle_scale_set(1);
    g_psx_gcs_batch = 0;
    psx_icache_reset();
    psx_video_timing_set_pal(0);
    psx_set_midframe_audio_pump(nullptr);
    psx_mod_memory_reset_session();
    g_text_image_lo = 0;
    g_overlay_region_floor = 0x98000;
    // Must follow the two assignments above, since the dirty test works from the values taken
    // here. With the floor at 0x98000, address 0x80097FFC is clean and 0x80098000 is dirty. A test
    // that changes either variable takes the words again.
    code_check_words_take();
    psx_cpu_state_init(&ctx);
    psx_irq_set_cause_ptr(nullptr);
}

// Compares each stored summary with one computed afresh, so a test that flips a switch without
// updating its summary fails here instead of disturbing a later one. EXPECT does not return on
// failure, so the remaining checks and the environment cleanup still run.
void CoreTest::TearDown() {
    EXPECT_EQ(g_psx_safe_point_slow, psx_safe_point_slow_fold()) << "a switch changed without its safe point fold bit";
    clear_env();
    EXPECT_EQ(g_psx_store_slow, psx_store_slow_fold()) << "a switch changed without its store fold bit";
    EXPECT_EQ(g_psx_view_slow, psx_view_slow_fold()) << "a switch changed without its block view fold bit";
}
