// The GPU linked-list DMA walker of channel 2: the step machine (a step per guest cycle), its callbacks into the GPU
// front end, loop and length limits, the CPU hold while a list is walked, the host draw fast path and statistics.
// Called by the DMA controller (start, advance, cancel) and diagnostics. Emulation thread.
#include <cstring>

#include "core/dma_internal.h"
#include "core/host_time.h"
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/lockstep_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "host/host_values.h"
#include "psx_contract.h"
#include "psx_helpers.h"

// Feeds the GPU from a chain of nodes in guest memory. dma_gpu_ll_start_from_dma arms the one
// shared walk, gpu_linked_list, then runs it to its end, holds the CPU on it, or leaves it to
// later dma_gpu_ll_advance calls. The advance pays cycles and calls walk_step, which reaches
// memory and the GPU only through a GpuLinkedListOps table, here gpu_ll_ops. The end of a walk
// goes through walk_finish to ll_complete, which measures it from gpu_ot_start_cycle, so that must
// be set before the first step.
uint64_t gpu_ot_start_cycle = 0;
uint32_t gpu_ot_polls_this_walk = 0;

// One CPU hold, stored at its number modulo 4096, so hold 4096 replaces hold 0. It is filled by
// position in dma_gpu_ll_start_from_dma and handed out as raw memory: a new field order must be
// followed there and by readers.
struct GpuHoldRecord {
    uint64_t hold, start_cycle;
    uint32_t cycles, words, iterations, host_us, frame, store_pc, madr2;
    uint8_t in_exception, still_active;
};
static GpuHoldStats s_hold_stats;
static GpuHoldRecord s_hold_ring[4096];

// Link value that ends a list. It is compared before the address is resolved, and is also left in
// MADR after a normal end.
static constexpr uint32_t kEndMarker = 0xFFFFFF;
static constexpr uint32_t kNoLoopMark = 0xFFFFFFFFu;  // resolved node addresses never reach it

// ---- Step machine --------------------------------------------------------------------------------------------------
static void walk_finish(GpuLinkedListWalk* w, const GpuLinkedListOps* ops, void* c, int aborted) {
    if (aborted) w->aborted = 1;
    // Inactive before the callback runs, so complete sees a finished walk; nodes, words and
    // current stay for it to read.
    w->active = 0;
    w->phase = 0;
    w->countdown = 0;
    if (ops->complete) ops->complete(c, aborted);
}

static inline uint32_t resolve(const GpuLinkedListOps* ops, void* c, uint32_t a) {
    return ops->resolve ? ops->resolve(c, a) : a;
}

// One step; returns its cost in cycles (0 for a header that opens a non-empty node).
static uint32_t walk_step(GpuLinkedListWalk* w, const GpuLinkedListOps* ops, void* c) {
    switch (w->phase) {
        case 1: {
            if (w->nodes >= w->node_limit) {
                walk_finish(w, ops, c, 1);
                return 0;
            }
            // A link was already resolved when it was stored in current, so resolving a resolved
            // address must give it back unchanged.
            w->current = resolve(ops, c, w->current);
            if (w->current == w->loop_mark) {
                walk_finish(w, ops, c, 1);
                return 0;
            }
            // Loop detection with a single saved address: the mark moves to the current node after
            // 1, 2, 4, 8 and so on further nodes. For A, B, A: A becomes the mark, B is step 1 of
            // 2, and the second A matches the mark and aborts the walk.
            if (++w->loop_steps == w->loop_power) {
                w->loop_mark = w->current;
                w->loop_power *= 2;
                w->loop_steps = 0;
            }
            uint32_t header = ops->read_word(c, w->current);
            if (ops->observe_header) ops->observe_header(c, w->current, header);
            // A header of 0x04001000 means 4 words follow and the next node is at 0x001000. The
            // header itself counts in words.
            w->count = header >> 24;
            w->emitted = 0;
            w->next = header & 0xFFFFFF;
            w->nodes++;
            w->words++;
            if (w->count > 0) {
                // The cost of 0 makes dma_gpu_ll_advance take phase 2 in the same cycle, so a node
                // of n words costs 1 + n cycles and no advance stops in phase 2.
                w->phase = 2;
                w->emit = 1;
                return 0;
            }
            // Counts empty nodes only; it starts at 0xFFFFFFFF, so the first one wraps it to 0.
            w->rank++;
            w->emit = ops->begin_node ? ops->begin_node(c, w->current, 0) != 0 : 1;
            if (w->next == kEndMarker) walk_finish(w, ops, c, 0);
            else w->current = resolve(ops, c, w->next);
            return 1;
        }
        case 2:
            w->emit = ops->begin_node ? ops->begin_node(c, w->current, w->count) != 0 : 1;
            w->phase = 3;
            return 1;
        case 3: {
            uint32_t a = resolve(ops, c, w->current + 4 * w->emitted + 4);
            // A node refused by begin_node still costs its cycles and counts its words; only the
            // read and the emission are skipped.
            if (w->emit) {
                uint32_t word = ops->read_word(c, a);
                if (ops->emit_word) ops->emit_word(c, a, word);
            }
            w->emitted++;
            w->words++;
            if (w->emitted == w->count) {
                if (w->next == kEndMarker) {
                    walk_finish(w, ops, c, 0);
                } else {
                    w->phase = 1;
                    w->current = resolve(ops, c, w->next);
                }
            }
            return 1;
        }
        default:
            walk_finish(w, ops, c, 1);
            return 0;
    }
}

extern "C" {

void dma_gpu_ll_start(GpuLinkedListWalk* w, uint32_t addr, uint32_t node_limit) {
    psx_devices_event_stale(PSX_DEV_EV_DMA);
    std::memset(w, 0, sizeof *w);
    w->active = 1;
    w->phase = 1;
    w->start = w->current = addr;
    w->countdown = 1;
    w->node_limit = node_limit;
    w->rank = 0xFFFFFFFFu;
    w->loop_power = 1;
    // Must follow the clearing: a mark of 0 would make a node at address 0 look like a loop.
    w->loop_mark = kNoLoopMark;
}

// Drops a walk without calling complete and wipes its counts, so dma_gpu_ll_record_cancel has to
// run first to record them.
void dma_gpu_ll_cancel(GpuLinkedListWalk* w) {
    psx_devices_event_stale(PSX_DEV_EV_DMA);
    std::memset(w, 0, sizeof *w);
}

uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalk* w) {
    if (!w->active) return 0xFFFFFFFFu;
    // At least 1, so a caller that advances by this amount moves time forward.
    return w->countdown ? w->countdown : 1;
}

// countdown is what is still owed before the next step; a smaller budget is just taken off it. For
// a fresh walk over one last node of 2 words with a budget of 3, cycle 1 pays for the header and
// begin_node, and cycles 2 and 3 for a word each, the second ending the walk.
void dma_gpu_ll_advance(GpuLinkedListWalk* w, uint32_t budget, const GpuLinkedListOps* ops, void* c) {
    if (!ops || !ops->read_word || budget == 0 || !w->active) return;
    uint32_t owed = w->countdown;
    if (budget < owed) {
        w->countdown = owed - budget;
        return;
    }
    for (;;) {
        w->countdown = 0;
        uint32_t cost = walk_step(w, ops, c);
        budget -= owed;
        if (!w->active) return;
        w->countdown = cost;
        if (budget == 0 && cost != 0) return;
        owed = cost;
        if (budget < owed) return;
    }
}

// ---- Callbacks into the GPU front end --------------------------------------------------------------------------------------
static uint32_t ll_resolve(void*, uint32_t a) { return psx_mod_gpu_dma_resolve_address(a); }

// A word inside a registered host draw range comes from the plugin's memory.
static bool host_draw_word(uint32_t a, uint32_t* out) {
    for (int i = 0; i < 2; i++) {
        const PsxHostDrawRange& r = s_host_draw[i];
        // The sums are 64-bit so that an address near 0xFFFFFFFF cannot wrap into a range; the
        // word must lie in it whole.
        if (!s_host_draw_view[i] || a < r.addr || uint64_t(a) + 4 > uint64_t(r.addr) + r.length) continue;
        std::memcpy(out, s_host_draw_view[i] + (a - r.addr), 4);
        return true;
    }
    return false;
}

static uint32_t ll_read_word(void*, uint32_t a) {
    uint32_t w;
    return host_draw_word(a, &w) ? w : psx_read_word(a);
}

static void ll_observe_header(void*, uint32_t a, uint32_t header) { gpu_ws_validate_linked_list_header(a, header); }

static int ll_begin_node(void*, uint32_t a, uint32_t count) {
    gpu_ws_validate_linked_list_node(a, count);
    gpu_set_gp0_linked_list_node(a, count);
    return 1;
}

static void ll_emit_word(void*, uint32_t a, uint32_t w) {
    // The source address goes first, so it is in place when gpu_write_gp0 takes the word.
    gpu_set_gp0_source(a);
    gpu_write_gp0(w);
}

static void ll_complete(void*, int aborted) {
    GpuLinkedListWalk& w = gpu_linked_list;
    GpuOtStats& s = gpu_ot_stats;
    s.walks_completed++;
    s.last_nodes = w.nodes;
    s.last_words = w.words;
    s.last_cycles = psx_cycle_count - gpu_ot_start_cycle;
    if (w.nodes > s.max_nodes) s.max_nodes = w.nodes;
    if (w.words > s.max_words) s.max_words = w.words;
    if (s.last_cycles > s.max_cycles) s.max_cycles = s.last_cycles;
    gpu_timeline_note(5, int(w.nodes), int(w.words));
    // An aborted walk leaves the node it stopped at, a normal one the end marker. This comes
    // before complete_transfer, so the channel completes with its final address.
    g_dma_ch[2].madr = aborted ? w.current : kEndMarker;
    gpu_ws_end_linked_list();
    complete_transfer(2);
}

const GpuLinkedListOps gpu_ll_ops = {ll_resolve, ll_read_word, ll_observe_header, ll_begin_node, ll_emit_word,
                                     ll_complete};

}  // extern "C"

void dma_gpu_ll_record_cancel() {
    GpuOtStats& s = gpu_ot_stats;
    const GpuLinkedListWalk& w = gpu_linked_list;
    uint64_t cycles = psx_cycle_count - gpu_ot_start_cycle;
    s.walks_cancelled++;
    s.cancels[s.cancel_idx % 8] = {g_debug_last_store_pc, g_dma_ch[2].chcr, w.nodes, w.words,
                                   cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(cycles), gpu_ot_polls_this_walk};
    s.cancel_idx = (s.cancel_idx + 1) % 8;
}

void dma_debug_get_gpu_ot_stats(GpuOtStats* out) {
    *out = gpu_ot_stats;
    out->active = gpu_linked_list.active;
    out->initiator_pc = dma_channel_initiator_pc(2);
}

// ---- Host draw fast path ------------------------------------------------------------------------------------------------------
// Words of the GP0 packet starting with `cmd` that the fast path understands, or 0.
static uint32_t fast_packet_words(uint32_t cmd) {
    uint32_t top = cmd >> 24;
    if (top >= 0xE1 && top <= 0xE6) return 1;
    if ((top >> 5) == 1) {
        // A polygon: command word, one word per vertex, one more per vertex if textured, and a
        // colour for each vertex after the first if shaded, whose colour is in the command.
        // Command 0x3C gives 1 + 4 + 4 + 3 = 12, command 0x20 gives 1 + 3 = 4.
        uint32_t v = (cmd & (1u << 27)) ? 4 : 3;
        return 1 + v + ((cmd & (1u << 26)) ? v : 0) + ((cmd & (1u << 28)) ? v - 1 : 0);
    }
    return 0;
}

static int host_draw_range_of(uint32_t a) {
    for (int i = 0; i < 2; i++) {
        const PsxHostDrawRange& r = s_host_draw[i];
        if (s_host_draw_view[i] && a >= r.addr && uint64_t(a) + 4 <= uint64_t(r.addr) + r.length) return i;
    }
    return -1;
}

// Sends the current node from a host draw range without guest time; false when the fast path does not apply.
static bool host_draw_fast_step(GpuLinkedListWalk& w) {
    // Nothing changes before the advance below, so each false return leaves the walk ready for a
    // timed step.
    if (!s_host_draw_view[0] && !s_host_draw_view[1]) return false;
    if (w.phase < 1 || w.phase > 3) return false;
    uint32_t node = psx_mod_gpu_dma_resolve_address(w.current);
    int ri = host_draw_range_of(node);
    if (ri < 0) return false;
    const PsxHostDrawRange& r = s_host_draw[ri];
    uint32_t header;
    std::memcpy(&header, s_host_draw_view[ri] + (node - r.addr), 4);
    uint32_t n = header >> 24;
    if (uint64_t(node) + 4 + 4ull * n > uint64_t(r.addr) + r.length) return false;
    // The whole node must split into known packets, none running past its end, even when part of
    // it was already sent.
    for (uint32_t i = 0; i < n;) {
        uint32_t cmd;
        std::memcpy(&cmd, s_host_draw_view[ri] + (node - r.addr) + 4 + 4 * i, 4);
        uint32_t k = fast_packet_words(cmd);
        if (k == 0 || k > n - i) return false;
        i += k;
    }
    // With no word left the budget below would be 0 or wrap; a budget of 0 moves nothing, and
    // answering true would keep the hold loop spinning.
    if (w.phase != 1 && w.count <= w.emitted) return false;
    // Exactly the rest of the node: from its header 1 + n cycles (5 for 4 words), otherwise one
    // for each unsent word. They go to the walk alone; the guest clock stays put.
    uint32_t cycles = w.phase == 1 ? n + 1 : w.count - w.emitted;
    uint32_t before = w.words;
    dma_gpu_ll_advance(&w, cycles, &gpu_ll_ops, nullptr);
    s_host_draw_nodes++;
    s_host_draw_words += w.words - before;
    return true;
}

// ---- Start from the DMA controller and the CPU hold ---------------------------------------------------------------------------------
extern "C" void dma_gpu_ll_start_from_dma(void) {
    GpuLinkedListWalk& w = gpu_linked_list;
    // Bit 0 is the direction, from memory to the device, and bits 9 and 10 the sync mode, where 2
    // is linked list.
    if ((g_dma_ch[2].chcr & 0x601u) != 0x401u) {
        complete_transfer(2);  // a list is only ever walked towards the GPU
        return;
    }
    // A start during a walk is only counted; the running walk keeps its place.
    if (w.active) {
        gpu_ot_stats.restarts++;
        return;
    }
    uint32_t a = psx_mod_gpu_dma_resolve_address(g_dma_ch[2].madr);
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(a);
    dma_gpu_ll_start(&w, a, 0x40000);
    gpu_timeline_note(4, int(a), 0);
    event_ring_record_aux(8, 2, int(g_dma_ch[2].chcr));
    gpu_ot_stats.walks_started++;
    gpu_ot_start_cycle = psx_cycle_count;
    gpu_ot_polls_this_walk = 0;
    if (g_psx_render_pass_active) {
        while (w.active && g_psx_render_pass_active) dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &gpu_ll_ops, nullptr);
        return;
    }
    // The hold below advances time and services devices, so it is not entered from within a device
    // service, a replay or frozen time. The walk stays active for later advances.
    if (psx_in_device_service || g_ls_replay_active || g_psx_guest_time_frozen) return;
    uint64_t start_cycle = psx_cycle_count, t0 = psx_host_perf_counter();
    uint32_t words0 = w.words, iterations = 0;
    // The hold lasts while the channel's start bit (24) and its enable bit in DPCR (11) are both
    // set.
    while (w.active && (g_dma_ch[2].chcr & (1u << 24)) && (g_dma_dpcr & (1u << 11))) {
        if (host_draw_fast_step(w)) continue;
        uint32_t before = w.words;
        psx_inl_advance_cycles(dma_gpu_ll_cycles_to_event(&w));
        psx_devices_service_to_now();
        iterations++;
        // Each paid step that keeps the walk going adds a word, so an unchanged count means
        // servicing did not move it. Leaving then avoids an endless hold; the walk may still be
        // active.
        if (!w.active || w.words == before) break;
    }
    uint64_t us = (psx_host_perf_counter() - t0) * 1000000 / psx_host_perf_frequency();
    uint64_t held = psx_cycle_count - start_cycle;
    GpuHoldRecord& rec = s_hold_ring[s_hold_stats.holds % 4096];
    rec = {s_hold_stats.holds, start_cycle, uint32_t(held), w.words - words0, iterations,
           us > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(us), uint32_t(s_frame_count), g_debug_last_store_pc,
           g_dma_ch[2].madr, uint8_t(psx_get_in_exception() ? 1 : 0), w.active};
    s_hold_stats.holds++;
    s_hold_stats.cycles += held;
    s_hold_stats.host_us += us;
    s_hold_stats.words += w.words - words0;
    s_hold_stats.iterations += iterations;
    // Judged after the hold, like the record's in_exception.
    if (psx_get_in_exception()) {
        s_hold_stats.exc_holds++;
        s_hold_stats.exc_cycles += held;
        s_hold_stats.exc_us += us;
    }
}

extern "C" void dma_debug_host_draw(uint64_t* nodes, uint64_t* words) {
    if (nodes) *nodes = s_host_draw_nodes;
    if (words) *words = s_host_draw_words;
}

// The ring is the live array, not a copy: later holds overwrite it. The newest record is at (holds
// - 1) % 4096 once holds is above 0.
extern "C" void dma_debug_get_gpu_hold(GpuHoldStats* out, const void** ring) {
    if (out) *out = s_hold_stats;
    if (ring) *ring = s_hold_ring;
}
