// The inline helper family as generated code compiles it: charges and batching, the cycle scale, direct RAM loads,
// timed loads, the unaligned merges and the store fast path's switch fold.
#define PSX_HELPERS_INLINE
#include "psx_helpers.h"

#include <cstring>
#include <functional>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core_fakes.h"

namespace {
class Helpers : public CoreTest {};

int g_read_word_calls = 0;
uint32_t counting_read_word(uint32_t a) {
    g_read_word_calls++;
    return psx_read_word(a);
}
void wr32(uint32_t off, uint32_t v) { std::memcpy(memory_get_ram_ptr() + off, &v, 4); }
}  // namespace

TEST_F(Helpers, AdvanceMergesAnOverflowingBatchFirst) {
    g_plp_cycle_diag = 1;
    uint64_t svc0 = g_plp_svc_calls;
    psx_next_service_cycle = 0xFFFFFFFEull;  // the batch alone reaches the deadline
    g_psx_cyc_batch = 0xFFFFFFFEu;
    psx_advance_cycles(5);
    EXPECT_EQ(psx_cycle_count, 0xFFFFFFFEull + 5);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_GE(g_plp_svc_calls, svc0 + 1) << "the batch had its own service check";
    g_plp_cycle_diag = 0;
}

TEST_F(Helpers, CycleScaleCarriesTheFraction) {
    psx_guest_cycle_scale_set(2);
    ASSERT_EQ(g_psx_gcs_recip_q16, 0x8000u);
    psx_cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, 0u);
    psx_cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);

    psx_guest_cycle_scale_set(3);
    ASSERT_EQ(g_psx_gcs_recip_q16, 21845u);
    std::vector<uint64_t> adds;
    for (int i = 0; i < 4; i++) {
        uint64_t before = psx_cycle_count;
        psx_cpu_charge(1);
        adds.push_back(psx_cycle_count - before);
    }
    EXPECT_EQ(adds, (std::vector<uint64_t>{0, 0, 0, 1}));

    psx_guest_cycle_scale_set(65);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 64u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 1024u);
    psx_guest_cycle_scale_set_gated(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "a closed gate keeps console speed";
    psx_guest_cycle_scale_gate_open(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 64u);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000001u, 2, 0xFFFF, 1), 0) << "odd halfword";
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000000u, 3, 0xFF, 1), 0) << "size 3";
    psx_guest_cycle_scale_set(1);
    psx_guest_cycle_scale_set_gated(0);
}

TEST_F(Helpers, BatchedChargesHonourFramesLimitsAndAccumulators) {
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 100; i++) psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 100u) << "inside a counted frame the batch grows past 64";
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 100u);
    g_psx_cyc_bb_defer = 0;

    psx_next_service_cycle = psx_cycle_count + 10;
    psx_cyc_charge(4);
    EXPECT_EQ(g_psx_cyc_batch_limit, 10u);
    EXPECT_EQ(g_psx_cyc_batch, 4u);
    psx_cyc_charge(7);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 111u) << "batch and step charged together";

    uint32_t acc = 0x0FFFFFFFu;
    g_psx_cyc_local_acc = &acc;
    uint64_t before = psx_cycle_count;
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count - before, 0x0FFFFFFFu);
    EXPECT_EQ(acc, 1u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    g_psx_cyc_local_acc = nullptr;
}

// A HI/LO read right after its multiply takes the wait the multiply gave (generated code, nothing between that can
// move the clock), and one whose multiply it does not know takes the view's stall: the same clock, ready cycle,
// load countdown, batch and account as the full interlock, in every
// charge mode, for waits of none, one cycle and more (some reaching the next device service), and a pending load
// shorter and longer than the wait.
TEST_F(Helpers, ReadAfterItsMultiplyWaitsLikeTheFullInterlock) {
    struct Mode {
        const char* name;
        uint32_t batch, acc, scale;
        int conservative;
        uint64_t deadline;  // 0: service at once
    };
    const Mode modes[] = {{"plain", 0, 0, 1, 0, 1020},        {"batch open", 5, 0, 1, 0, 1020},
                          {"account open", 0, 9, 1, 0, 1020}, {"cycle scale 3", 0, 0, 3, 0, 1020},
                          {"conservative", 0, 0, 1, 1, 1020}, {"deadline now", 0, 0, 1, 0, 0}};
    struct After {
        uint64_t clock, ready, deadline;  // a service run moves the deadline
        uint32_t batch, acc;
        uint8_t countdown;
        bool operator==(const After&) const = default;
    };
    for (const Mode& m : modes) {
        for (uint32_t latency : {0u, 1u, 2u, 7u, 14u, 37u}) {
            for (uint8_t pending : {uint8_t(0), uint8_t(3), uint8_t(40)}) {
                enum Way { kFull, kKnownWait, kViewStall };
                auto run = [&](Way way) {
                    psx_cycle_count = 1000;
                    psx_next_service_cycle = m.deadline;  // some waits reach a device service
                    psx_guest_cycle_scale_set(m.scale);
                    g_psx_gcs_frac = 0;
                    g_event_step_conservative = m.conservative;
                    psx_view_slow_mark(PSX_VIEW_SLOW_STEP, g_event_step_conservative != 0);
                    g_psx_cyc_batch = m.batch;
                    uint32_t acc = m.acc;
                    g_psx_cyc_local_acc = m.acc ? &acc : nullptr;
                    ctx.load_delay_index = 2;
                    ctx.load_delay_countdown[2] = pending;
                    // Two reads (mflo, mfhi): the second finds HI/LO ready, or takes the full interlock.
                    PsxBlockView pv;
                    psx_inl_view_open(&pv);
                    if (way == kKnownWait) {
                        const uint32_t left =
                            psx_inl_muldiv_stall_after(&ctx, psx_inl_view_muldiv_set_wait(&ctx, &pv, latency));
                        psx_inl_muldiv_stall_after(&ctx, left);
                    } else if (way == kViewStall) {
                        // The multiply not known to the read: the view's stall, the view reopened when it called.
                        psx_inl_muldiv_set(&ctx, latency);
                        if (psx_inl_view_muldiv_stall(&ctx, &pv) == PSX_MULDIV_WAIT_FULL) psx_inl_view_open(&pv);
                        psx_inl_view_muldiv_stall(&ctx, &pv);
                    } else {
                        psx_inl_muldiv_set(&ctx, latency);
                        psx_inl_muldiv_stall(&ctx);
                        psx_inl_muldiv_stall(&ctx);
                    }
                    After r{psx_cycle_count, ctx.muldiv_ready_cycle, psx_next_service_cycle, g_psx_cyc_batch, acc,
                            ctx.load_delay_countdown[2]};
                    g_psx_cyc_local_acc = nullptr;
                    g_psx_cyc_batch = 0;
                    g_event_step_conservative = 0;
                    psx_view_slow_mark(PSX_VIEW_SLOW_STEP, g_event_step_conservative != 0);
                    psx_guest_cycle_scale_set(1);
                    return r;
                };
                const After full = run(kFull);
                for (Way way : {kKnownWait, kViewStall}) {
                    const After known = run(way);
                    EXPECT_TRUE(full == known)
                        << m.name << ", latency " << latency << ", pending load " << int(pending) << ", way "
                        << int(way) << ": clock " << full.clock << " vs " << known.clock << ", ready " << full.ready
                        << " vs " << known.ready << ", deadline " << full.deadline << " vs " << known.deadline
                        << ", countdown " << int(full.countdown) << " vs " << int(known.countdown);
                }
            }
        }
    }
}

TEST_F(Helpers, DirectRamLoadsStayInsideRam) {
    ctx.read_word = counting_read_word;
    g_read_word_calls = 0;
    wr32(0x1FFFFC, 0x44332211u);
    memory_get_ram_ptr()[0x200000] = 0x99;  // beyond the live 2 MiB: must never be read
    EXPECT_EQ(psx_native_span_word(&ctx, 0x801FFFFCu), 0x44332211u);
    EXPECT_EQ(g_read_word_calls, 0);
    EXPECT_EQ(psx_native_span_word(&ctx, 0x801FFFFDu), 0x00443322u) << "the bus wraps what the fast path refuses";
    EXPECT_EQ(g_read_word_calls, 1);
    g_dma_exec_depth = 1;
    psx_view_slow_mark(PSX_VIEW_SLOW_DMA, g_dma_exec_depth != 0);
    psx_store_slow_mark(PSX_STORE_SLOW_DMA, g_dma_exec_depth != 0);
    psx_native_span_word(&ctx, 0x80000000u);
    g_dma_exec_depth = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_DMA, g_dma_exec_depth != 0);
    psx_store_slow_mark(PSX_STORE_SLOW_DMA, g_dma_exec_depth != 0);
    EXPECT_EQ(g_read_word_calls, 2) << "any DMA in progress takes the bus";
    EXPECT_EQ(psx_native_span_half(&ctx, 0x801FFFFEu), 0x4433u);
    EXPECT_EQ(psx_native_span_byte(&ctx, 0xA01FFFFFu), 0x44u);

    EXPECT_EQ(psx_cyc_load_word(&ctx, 0x801FFFFDu, 32, 0), 0x00443322u) << "timed loads are bounded the same way";
    EXPECT_EQ(g_read_word_calls, 2) << "the timed slow path reads through the bus, not ctx";
}

// The view's quick RAM test must give the exact test's answer for every address: the table pins the edges with
// their offsets, the sweep crosses every segment with the physical edges and every misalignment.
TEST_F(Helpers, BlockViewFindsTheSameRamOffsetForEveryAddress) {
    struct Case {
        uint32_t addr, width;
        int64_t small, large;  // the offset with 2 MiB and with 8 MiB of RAM, -1 for the bus
    } cases[] = {
        {0x00000000u, 4, 0, 0},                    {0x80000000u, 4, 0, 0},
        {0xA0000000u, 4, 0, 0},                    {0x20000000u, 4, 0, 0},  // KUSEG's mirror of the same bits
        {0x801FFFFCu, 4, 0x1FFFFC, 0x1FFFFC},      {0x801FFFFDu, 4, -1, 0x1FFFFD},
        {0x801FFFFEu, 2, 0x1FFFFE, 0x1FFFFE},      {0x801FFFFFu, 2, -1, 0x1FFFFF},
        {0x801FFFFFu, 1, 0x1FFFFF, 0x1FFFFF},      {0x80200000u, 4, 0, 0x200000},  // 2 MiB mirrors up to 8 MiB
        {0xA07FFFFCu, 4, 0x1FFFFC, 0x7FFFFC},      {0x807FFFFDu, 4, -1, -1},
        {0x807FFFFFu, 1, 0x1FFFFF, 0x7FFFFF},      {0x80800000u, 1, -1, -1},
        {0x1F800000u, 4, -1, -1},                  {0x9F8003FCu, 4, -1, -1},  // scratchpad
        {0x1F801070u, 4, -1, -1},                  {0xBFC00000u, 4, -1, -1},  // I/O, BIOS
        {0xC0000000u, 4, -1, -1},                  {0xFFFE0130u, 4, -1, -1},  // KSEG2
        {0xBF7FFFFCu, 4, -1, -1},                  {0x80000002u, 4, 2, 2},    // just under the BIOS; unaligned
        {0x80000001u, 2, 1, 1},
    };
    const uint32_t segs[] = {0x00000000u, 0x20000000u, 0x40000000u, 0x60000000u,
                             0x80000000u, 0xA0000000u, 0xC0000000u, 0xE0000000u};
    const uint32_t phys[] = {0x000000u, 0x1FFFFCu, 0x200000u, 0x7FFFFCu, 0x800000u, 0xFFFFFCu,
                             0x1F7FFFFCu, 0x1F800000u, 0x1FC00000u, 0x1FFFFFFCu};
    for (int large = 0; large < 2; large++) {
        psx_mod_set_main_ram_8mb(large);
        psx_ram_apply_size_request();
        ASSERT_EQ(g_psx_ram_mask, large ? 0x7FFFFFu : 0x1FFFFFu);
        PsxBlockView pv;
        psx_inl_view_open(&pv);
        for (const Case& c : cases)
            EXPECT_EQ(psx_inl_view_offset(&pv, c.addr, c.width), large ? c.large : c.small)
                << std::hex << c.addr << " width " << c.width << (large ? ", 8 MiB" : ", 2 MiB");
        for (uint32_t seg : segs)
            for (uint32_t p : phys)
                for (uint32_t low = 0; low < 4; low++)
                    for (uint32_t width : {1u, 2u, 4u}) {
                        const uint32_t a = seg | p | low;
                        EXPECT_EQ(psx_inl_view_offset(&pv, a, width), psx_inl_view_offset_exact(&pv, a, width))
                            << std::hex << a << " width " << width;
                    }
        g_dma_exec_depth = 1;  // a shut view sends every address to the bus
        psx_view_slow_mark(PSX_VIEW_SLOW_DMA, g_dma_exec_depth != 0);
        psx_inl_view_open(&pv);
        g_dma_exec_depth = 0;
        psx_view_slow_mark(PSX_VIEW_SLOW_DMA, g_dma_exec_depth != 0);
        for (const Case& c : cases) EXPECT_EQ(psx_inl_view_offset(&pv, c.addr, c.width), -1) << std::hex << c.addr;
    }
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
}

// A store's quick test in the view must give the bus test's offset (psx_inl_ram_store_offset) wherever it writes
// RAM itself, under every switch: the sweep crosses every segment with the physical and kernel edges, the noted word
// and a marked page, every misalignment and width. It must take the plain RAM store while all is quiet and leave it
// to the exact test while a store switch is on. The store switches flip after the view opened, as an MTC0 to SR
// does without a call: the quick test reads them at each store. Those the view keeps take a reopen.
TEST_F(Helpers, BlockViewStoreFindsTheBusStoresRamOffsetUnderEverySwitch) {
    uint32_t isolated_sr = 0x10000u;
    uint32_t* const sr = g_psx_sr_ptr;
    struct Switch {
        const char* name;
        std::function<void(int)> set;
        bool reopen;  // a switch the view keeps
        bool quick;   // the quick test still takes a plain RAM store
    } switches[] = {
        {"quiet", [](int) {}, false, true},
        {"8 MiB", [](int on) { psx_mod_set_main_ram_8mb(on), psx_ram_apply_size_request(); }, true, true},
        {"executed page",
         [](int on) {
             if (on) code_tracking_exec_page_set(0x12);
             else g_dirty_ram_exec_page_bitmap[0] = 0, code_tracking_plain_refresh_pages(0x12, 0x12);
         },
         false, true},
        {"watched page", [](int on) { (on ? overlay_watch_set_range : overlay_watch_clear_range)(0x12000, 1); }, false,
         true},
        {"store tracker",
         [](int on) { g_psx_track_last_store = on, psx_store_slow_mark(PSX_STORE_SLOW_LAST_STORE, on); }, false,
         false},
        {"cache isolated", [&](int on) { memory_set_sr_ptr(on ? &isolated_sr : sr); }, false, false},
        {"loads shut",
         [](int on) { g_ram_read_watch_active = on, psx_view_slow_mark(PSX_VIEW_SLOW_READ_WATCH, on); }, true,
         false},
    };
    const uint32_t segs[] = {0x00000000u, 0x20000000u, 0x60000000u, 0x80000000u,
                             0xA0000000u, 0xC0000000u, 0xE0000000u};
    const uint32_t phys[] = {0x000000u,  0x00FFFCu,  0x010000u,   0x012000u,   0x012FFCu,   0x013000u,  0x079D40u,
                             0x079D44u,  0x1FFFFCu,  0x200000u,   0x7FFFFCu,   0x800000u,   0x1F800000u, 0x1FC00000u};
    for (const Switch& s : switches) {
        PsxBlockView pv;
        psx_inl_view_open(&pv);
        s.set(1);
        if (s.reopen) psx_inl_view_open(&pv);
        for (uint32_t seg : segs)
            for (uint32_t p : phys)
                for (uint32_t low = 0; low < 4; low++)
                    for (uint32_t width : {1u, 2u, 4u}) {
                        const uint32_t a = seg | p | low;
                        const int64_t quick = psx_inl_view_store_offset(&pv, a, width);
                        if (quick >= 0)
                            EXPECT_EQ(quick, psx_inl_ram_store_offset(a, width))
                                << s.name << " " << std::hex << a << " width " << width;
                    }
        EXPECT_EQ(psx_inl_view_store_offset(&pv, 0x80014340u, 4) >= 0, s.quick) << s.name;  // off the marked page
        s.set(0);
    }
    EXPECT_EQ(g_psx_store_slow, 0u);
    EXPECT_EQ(g_psx_sr_ptr, sr);
}

// A generated store after an inline MTC0 isolated the cache, its view opened before: the bus takes it (the cache,
// not RAM), and the store after the MTC0 that ends the isolation writes RAM again.
TEST_F(Helpers, BlockViewStoreAfterAnIsolatingStatusWriteTakesTheBus) {
    uint32_t status = 0;
    uint32_t* const sr = g_psx_sr_ptr;
    memory_set_sr_ptr(&status);
    ctx.write_word = psx_write_word;
    wr32(0x12340u, 5);
    PsxBlockView pv;
    psx_inl_view_open(&pv);
    status = 0x10000u;
    psx_store_slow_sr_written();  // as the MTC0 does
    psx_inl_view_store_word(&ctx, &pv, 0x80012340u, 7);
    uint32_t ram = 0;
    std::memcpy(&ram, memory_get_ram_ptr() + 0x12340u, 4);
    EXPECT_EQ(ram, 5u) << "an isolated cache keeps the store from RAM";
    status = 0;
    psx_store_slow_sr_written();
    psx_inl_view_store_word(&ctx, &pv, 0x80012340u, 8);
    std::memcpy(&ram, memory_get_ram_ptr() + 0x12340u, 4);
    EXPECT_EQ(ram, 8u);
    memory_set_sr_ptr(sr);
}

// While idle skip's store tracker is on, a generated store to RAM writes RAM itself (the bus is not called) and
// leaves the tracker, the store count and RAM as the bus's own store leaves them, for each width: a word notes its
// address and value, a halfword or byte its address as none.
TEST_F(Helpers, BlockViewStoreUnderTheStoreTrackerNotesAsTheBusDoes) {
    static int bus_calls;
    struct Width {
        uint32_t width;
        void (*bus)(uint32_t, uint32_t);
        void (*counting)(uint32_t, uint32_t);
    } widths[] = {
        {4, psx_write_word, [](uint32_t a, uint32_t v) { bus_calls++, psx_write_word(a, v); }},
        {2, psx_write_half, [](uint32_t a, uint32_t v) { bus_calls++, psx_write_half(a, v); }},
        {1, psx_write_byte, [](uint32_t a, uint32_t v) { bus_calls++, psx_write_byte(a, v); }},
    };
    g_psx_track_last_store = 1;
    psx_store_slow_mark(PSX_STORE_SLOW_LAST_STORE, 1);
    const uint32_t addr = 0x80012340u, v = 0xA1B2C3D4u;
    for (const Width& w : widths) {
        SCOPED_TRACE(w.width);
        auto state = [] {
            uint32_t ram;
            std::memcpy(&ram, memory_get_ram_ptr() + 0x12340u, 4);
            return std::vector<uint64_t>{g_guest_last_store_addr, g_guest_last_store_val, g_guest_store_count, ram};
        };
        g_guest_last_store_addr = g_guest_last_store_val = 0x55u;
        wr32(0x12340u, 0);
        w.bus(addr, v);
        const std::vector<uint64_t> by_bus = state();
        g_guest_last_store_addr = g_guest_last_store_val = 0x55u;
        g_guest_store_count--;
        wr32(0x12340u, 0);
        PsxBlockView pv;
        psx_inl_view_open(&pv);
        bus_calls = 0;
        psx_inl_view_store(&pv, w.counting, w.counting, addr, v, w.width);
        EXPECT_EQ(bus_calls, 0) << "the store wrote RAM itself";
        EXPECT_EQ(state(), by_bus);
    }
    g_psx_track_last_store = 0;
    psx_store_slow_mark(PSX_STORE_SLOW_LAST_STORE, 0);
}

// A frame's close, after its edge or not, ends as the count down and the flush at no frame left would: for every
// count (one a reset cleared while the frame ran included), with a batch open or none.
TEST_F(Helpers, FrameCloseEqualsTheCountDownThenTheFlush) {
    struct End {
        int defer;
        uint32_t batch;
        uint64_t clock;
    };
    psx_next_service_cycle = UINT64_MAX;
    for (int defer : {-1, 0, 1, 2, 3})
        for (uint32_t batch : {0u, 5u}) {
            enum Way { kCountDown, kAfterEdge, kAfterCall };
            auto run = [&](Way way) {
                psx_cycle_count = 100;
                g_psx_cyc_batch = batch;
                g_psx_cyc_bb_defer = defer;
                PsxBlockView pv;
                psx_inl_view_open(&pv);
                if (way == kAfterEdge) {
                    psx_inl_view_frame_close(&pv);
                } else if (way == kAfterCall) {
                    psx_inl_frame_close();
                } else {
                    if (g_psx_cyc_bb_defer > 0) g_psx_cyc_bb_defer--;
                    if (g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
                }
                const End e{g_psx_cyc_bb_defer, g_psx_cyc_batch, psx_cycle_count};
                g_psx_cyc_batch = 0;
                g_psx_cyc_bb_defer = 0;
                return e;
            };
            const End want = run(kCountDown);
            for (Way way : {kAfterEdge, kAfterCall}) {
                const End got = run(way);
                EXPECT_EQ(got.defer, want.defer) << defer << " " << batch << " way " << way;
                EXPECT_EQ(got.batch, want.batch) << defer << " " << batch << " way " << way;
                EXPECT_EQ(got.clock, want.clock) << defer << " " << batch << " way " << way;
            }
        }
}

// Each switch that makes a block's start unusual sends it down the rare path, and nothing else does.
TEST_F(Helpers, BlockStartTestsEverySwitchOnce) {
    struct Switch {
        const char* name;
        std::function<void(int)> set;
    } switches[] = {
        {"precise slice", [](int on) { g_psx_precise_slice = on, psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, on); }},
        {"cycle scale", [](int on) { psx_guest_cycle_scale_set(on ? 2 : 1); }},
        {"conservative stepping",
         [](int on) { g_event_step_conservative = on, psx_view_slow_mark(PSX_VIEW_SLOW_STEP, on); }},
        {"a batch to merge", [](int on) { g_psx_cyc_batch = on ? 3u : 0u; }},
        {"an account open", [](int on) {
             static uint32_t acc = 0;
             g_psx_cyc_local_acc = on ? &acc : nullptr;
         }},
    };
    PsxBlockView pv;
    psx_next_service_cycle = psx_cycle_count + 10;
    psx_inl_view_open(&pv);
    EXPECT_FALSE(psx_inl_view_block_rare(&pv));
    // The start's one compare: a sum below the deadline is charged at once; one that reaches it charges nothing
    // and leaves the block to the rare test, where the plain charge then serves the devices.
    const uint64_t t0 = psx_cycle_count;
    EXPECT_FALSE(psx_inl_view_block_due(&pv, 9));
    EXPECT_EQ(psx_cycle_count, t0 + 9);
    EXPECT_TRUE(psx_inl_view_block_due(&pv, 1));
    EXPECT_EQ(psx_cycle_count, t0 + 9) << "a start at the deadline charged before its rare test";
    const uint64_t svc0 = g_plp_svc_calls;
    g_plp_cycle_diag = 1;
    psx_inl_view_charge_due(&pv, 1);
    g_plp_cycle_diag = 0;
    EXPECT_GE(psx_cycle_count, t0 + 10);
    EXPECT_GE(g_plp_svc_calls, svc0 + 1) << "the deadline's service did not run";
    EXPECT_EQ(pv.now, psx_cycle_count);
    EXPECT_EQ(pv.deadline, psx_next_service_cycle) << "the view kept the deadline it served";
    psx_next_service_cycle = UINT64_MAX;
    psx_inl_view_open(&pv);
    for (const Switch& s : switches) {
        s.set(1);
        psx_inl_view_open(&pv);
        EXPECT_TRUE(psx_inl_view_block_rare(&pv)) << s.name;
        const uint64_t before = psx_cycle_count;
        EXPECT_TRUE(psx_inl_view_block_due(&pv, 1)) << s.name << ": far from the deadline, still rare";
        EXPECT_EQ(psx_cycle_count, before) << s.name;
        s.set(0);
        psx_inl_view_open(&pv);
        EXPECT_FALSE(psx_inl_view_block_rare(&pv)) << s.name;
    }
}

static int g_bus_word_calls = 0;
static void counting_bus_word(uint32_t a, uint32_t v) {
    g_bus_word_calls++;
    psx_write_word(a, v);
}

// Each rare switch of the store fast path sends a generated store to the bus while on and lets it write RAM
// directly again once off; the fold word stays equal to the switches throughout.
TEST_F(Helpers, EveryStoreSwitchTakesTheBusWhileOn) {
    void (*const shard_hook)(void) = [] {};
    uint32_t isolated_sr = 0x10000u;
    uint32_t* const sr = g_psx_sr_ptr;
    PsxCycleSpanState span{};
    struct Case {
        const char* name;
        std::function<void()> on, off;
    };
    const Case cases[] = {
        {"lockstep", [] {
             g_ls_mode = 1, psx_store_slow_mark(PSX_STORE_SLOW_LOCKSTEP, 1);
             psx_view_slow_mark(PSX_VIEW_SLOW_LOCKSTEP, 1);
         },
         [] {
             g_ls_mode = 0, psx_store_slow_mark(PSX_STORE_SLOW_LOCKSTEP, 0);
             psx_view_slow_mark(PSX_VIEW_SLOW_LOCKSTEP, 0);
         }},
        {"datashard", [] {
             g_ds_recording = 1, psx_store_slow_mark(PSX_STORE_SLOW_DATASHARD, 1);
             psx_view_slow_mark(PSX_VIEW_SLOW_DATASHARD, 1);
         },
         [] {
             g_ds_recording = 0, psx_store_slow_mark(PSX_STORE_SLOW_DATASHARD, 0);
             psx_view_slow_mark(PSX_VIEW_SLOW_DATASHARD, 0);
         }},
        {"render pass", [&] { ASSERT_TRUE(psx_cycle_freeze_begin(&span, UINT64_MAX, nullptr)); },
         [&] { psx_cycle_freeze_end(&span); }},
        {"store tracker", [] { g_psx_track_last_store = 1, psx_store_slow_mark(PSX_STORE_SLOW_LAST_STORE, 1); },
         [] { g_psx_track_last_store = 0, psx_store_slow_mark(PSX_STORE_SLOW_LAST_STORE, 0); }},
        {"dma", [] {
             g_dma_exec_depth++, psx_store_slow_mark(PSX_STORE_SLOW_DMA, g_dma_exec_depth != 0);
             psx_view_slow_mark(PSX_VIEW_SLOW_DMA, g_dma_exec_depth != 0);
         },
         [] {
             g_dma_exec_depth--, psx_store_slow_mark(PSX_STORE_SLOW_DMA, g_dma_exec_depth != 0);
             psx_view_slow_mark(PSX_VIEW_SLOW_DMA, g_dma_exec_depth != 0);
         }},
        {"host store", [] { g_host_store_depth++, psx_store_slow_mark(PSX_STORE_SLOW_HOST_STORE, 1); },
         [] { g_host_store_depth--, psx_store_slow_mark(PSX_STORE_SLOW_HOST_STORE, g_host_store_depth != 0); }},
        {"store watch",
         [] { g_store_watch_armed |= PSX_STORE_WATCH_CARD, psx_store_slow_mark(PSX_STORE_SLOW_WATCH, 1); },
         [] {
             g_store_watch_armed &= uint8_t(~PSX_STORE_WATCH_CARD);
             psx_store_slow_mark(PSX_STORE_SLOW_WATCH, g_store_watch_armed != 0);
         }},
        {"shard clock",
         [&] { g_overlay_flush_pending_cycles = shard_hook, psx_store_slow_mark(PSX_STORE_SLOW_SHARD_CLOCK, 1); },
         [] { g_overlay_flush_pending_cycles = nullptr, psx_store_slow_mark(PSX_STORE_SLOW_SHARD_CLOCK, 0); }},
        {"cache isolated", [&] { memory_set_sr_ptr(&isolated_sr); }, [&] { memory_set_sr_ptr(sr); }},
    };
    const uint32_t addr = 0x80012340u;
    auto fast = [&](uint32_t v) {
        const int before = g_bus_word_calls;
        psx_inl_store(counting_bus_word, counting_bus_word, addr, v, 4);
        return g_bus_word_calls == before && psx_read_word(addr) == v;
    };
    ASSERT_EQ(g_psx_store_slow, 0u);
    ASSERT_TRUE(fast(1)) << "all off: the store writes RAM itself";
    for (const Case& c : cases) {
        c.on();
        EXPECT_NE(g_psx_store_slow, 0u) << c.name;
        EXPECT_EQ(g_psx_store_slow, psx_store_slow_fold()) << c.name;
        EXPECT_EQ(psx_inl_ram_store_offset(addr, 4), -1) << c.name;
        EXPECT_FALSE(fast(2)) << c.name << " on: the store takes the bus";
        c.off();
        EXPECT_EQ(g_psx_store_slow, 0u) << c.name;
        EXPECT_EQ(psx_store_slow_fold(), 0u) << c.name;
        EXPECT_TRUE(fast(3)) << c.name << " off again: the fast path is back";
    }
    // Nested scopes keep their bit until the outermost one ends.
    cases[4].on();
    cases[4].on();
    cases[4].off();
    EXPECT_FALSE(fast(4)) << "an inner DMA scope ended, the outer is still on";
    cases[4].off();
    EXPECT_TRUE(fast(5));
    // The host store scope as the bus writes it.
    psx_host_write_word(addr, 6);
    EXPECT_EQ(g_psx_store_slow, 0u);
    EXPECT_TRUE(fast(7));
}

TEST_F(Helpers, UnalignedMerges) {
    wr32(0x100, 0x44332211u);
    EXPECT_EQ(psx_lwr(&ctx, 0x80000101u, 0xAABBCCDDu, 2, 0), 0xAA443322u);
    EXPECT_EQ(psx_lwl(&ctx, 0x80000101u, 0xAABBCCDDu, 2, 0), 0x2211CCDDu);
    wr32(0x200, 0x11223344u);
    psx_swl(&ctx, 0x80000202u, 0xAABBCCDDu);
    EXPECT_EQ(psx_read_word(0x80000200u), 0x11AABBCCu);
    wr32(0x300, 0x11223344u);
    psx_swr(&ctx, 0x80000301u, 0xAABBCCDDu);
    EXPECT_EQ(psx_read_word(0x80000300u), 0xBBCCDD44u);
}

TEST_F(Helpers, TimedLoadModel) {
    wr32(0x40, 7);
    ctx.load_delay_last_reg = 4;
    ctx.load_delay_last_latency = 5;
    psx_cyc_load_word(&ctx, 0x80000040u, 4, 0);
    EXPECT_EQ(ctx.load_delay_armed_reg, 0) << "a load into the pending register arms slot 0";
    EXPECT_EQ(ctx.load_delay_last_reg, 4);
    EXPECT_EQ(ctx.load_delay_last_latency, 5u);

    ctx.load_delay_last_reg = 7;
    psx_cyc_load_word(&ctx, 0x80000040u, 9, 0);
    EXPECT_EQ(ctx.load_delay_armed_reg, 7);
    EXPECT_EQ(ctx.load_delay_countdown[7], 0) << "the RAM access consumes the armed countdown";

    SetUp();
    setenv("PSX_LOAD_DELAY", "0", 1);
    ctx.load_delay_countdown[3] = 2;
    ctx.load_delay_index = 3;
    psx_cyc_load_word(&ctx, 0x80000040u, 5, 0xFFFF);
    psx_cyc_load_word_slow(&ctx, 0x80000040u, 5, 0xFFFF);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 0u) << "the model off charges nothing";
    EXPECT_EQ(ctx.load_delay_countdown[3], 2) << "and leaves the countdowns";
}
