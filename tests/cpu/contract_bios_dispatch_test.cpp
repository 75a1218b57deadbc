// The BIOS dispatcher: the call vectors, key remapping and segment misses, the runners before the table (hooks,
// title code, the stale kernel copy) and the table's misses.
#include "contract_fixture.h"

namespace {

using Dispatch = ContractTest;

TEST_F(Dispatch, CallVectorsAreEmulatedWithInterpreterTiming) {
    struct Case {
        const char* name;
        uint32_t target;
        std::vector<uint32_t> words;  // at the vector's physical address
        uint32_t t;                   // t0 = pc after the vector; 0 = not emulated as a vector
        std::vector<uint32_t> fetches;
    } cases[] = {
        {"form A at A0h", 0xA0, {0x3C080000, 0x250805C4, 0x01000008, 0}, 0x5C4, {0xA0, 0xA4, 0xA8, 0xAC}},
        {"form A with a negative low half at C0h", 0xC0, {0x3C080001, 0x2508F000, 0x01000008, 0}, 0xF000,
         {0xC0, 0xC4, 0xC8, 0xCC}},
        {"form B through KSEG0 B0h", 0x800000B0, {0x240805C4, 0x01000008, 0, 0}, 0x5C4,
         {0x800000B0, 0x800000B4, 0x800000B8}},
        {"B4h is not a vector", 0xB4, {0x240805C4, 0x01000008, 0, 0}, 0, {}},
        {"a patched vector is an ordinary address", 0xA0, {0x3C080000, 0x250805C4, 0x01000008, 0x24020001}, 0, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        poke(c.target & 0x1FFFFFFF, c.words);
        test_dispatch(&ctx, c.target, 0);
        EXPECT_EQ(g_cf.fetches, c.fetches);
        EXPECT_EQ(cycles(), c.fetches.size()) << "one cycle per emulated instruction";
        if (c.t) {
            EXPECT_EQ(ctx.gpr[8], c.t);
            EXPECT_EQ(g_cf.fntrace, (std::vector<uint32_t>{c.target, c.t})) << "the vector's target is dispatched next";
            for (auto& u : g_cf.unknown_calls) EXPECT_NE(u.first, c.target) << "the vector itself was handled";
        } else {
            EXPECT_EQ(ctx.gpr[8], 0u);
            EXPECT_EQ(g_cf.unknown_calls, (std::vector<std::pair<uint32_t, uint32_t>>{{c.target, c.target}}));
        }
        EXPECT_EQ(ctx.pc, 0u);
        EXPECT_EQ(g_cf.check_interrupts, 1) << "the outermost frame ends at a safe point";
        EXPECT_EQ(g_psx_dispatch_depth, 0);
    }
    // Form A at A0h ends in the kernel function 0x5C4 through the table.
    SetUp();
    poke(0xA0, {0x3C080000, 0x250805C4, 0x01000008, 0});
    test_dispatch(&ctx, 0xA0, 0);
    EXPECT_EQ(g_ran, std::vector<uint32_t>{0x5C4});
}

TEST_F(Dispatch, KeysAndSegmentMisses) {
    struct Case {
        const char* name;
        uint32_t target, key, home;  // home 0 = no segment miss recorded
    } cases[] = {
        {"KSEG1 ROM image of a kernel function", 0xBFC1E514, 0x540, 0x540},
        {"kernel copy through KSEG0", 0x80000540, 0x540, 0x540},
        {"kernel copy at its home", 0x00000540, 0x540, 0},
        {"RAM mirror above 2 MiB", 0x00200540, 0x540, 0},
        {"shell RAM copy through KSEG0", 0x80030000, 0x1FC0A500, 0},
        {"shell ROM image", 0xBFC0A600, 0x1FC0A600, 0x80030100},
        {"ROM function through KSEG0", 0x9FC01000, 0x1FC01000, 0xBFC01000},
        {"ROM function at its home", 0xBFC01000, 0x1FC01000, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        s_frame_count = 9;
        ctx.gpr[31] = 0x80011110;
        test_dispatch(&ctx, c.target, 0);
        EXPECT_EQ(g_ran, std::vector<uint32_t>{c.key});
        EXPECT_EQ(g_debug_current_func_addr, c.key);
        EXPECT_EQ(g_cf.traced_keys, std::vector<uint32_t>{c.key});
        EXPECT_EQ(g_dispatch_static_hits, 1u);
        std::vector<SegmentMiss> misses;
        if (c.home) misses.push_back({c.target, c.home, 0x80011110, 0x801FFF00, 9, 1});
        EXPECT_EQ(g_cf.misses, misses);
        EXPECT_EQ(g_cf.rfe_checks, 1);
    }
    s_frame_count = 0;
}

TEST_F(Dispatch, StaleKernelCopyAndTitleCodeGoToTheDirtyRamDispatcher) {
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
    // The RAM kernel copy no longer matches its ROM image: no compiled body, the interpreter's dispatcher runs it.
    g_cf.bless = [](uint32_t k) { return k != 0x540; };
    g_cf.dirty_dispatch = [](CPUState* c, uint32_t, uint32_t) {
        c->pc = 0;
        return 1;
    };
    test_dispatch(&ctx, 0x80000540, 0);
    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(g_cf.bless_queries, std::vector<uint32_t>{0x540});
    EXPECT_EQ(g_cf.dirty_calls, (Calls{{0x80000540, 0}}));
    EXPECT_TRUE(g_cf.misses.empty());

    // The shell's RAM copy after the title started goes to the title dispatcher before any lookup.
    SetUp();
    g_cf.game_started = 1;
    g_cf.dirty_dispatch = [](CPUState* c, uint32_t, uint32_t) {
        c->pc = 0;
        return 1;
    };
    test_dispatch(&ctx, 0x00030000, 0);
    EXPECT_TRUE(g_ran.empty()) << "the compiled shell function must not run";
    EXPECT_EQ(g_cf.dirty_calls, (Calls{{0x00030000, 0}}));
    // Before the title started the same address is the compiled shell.
    SetUp();
    test_dispatch(&ctx, 0x00030000, 0);
    EXPECT_EQ(g_ran, std::vector<uint32_t>{0x1FC0A500});
    EXPECT_TRUE(g_cf.dirty_calls.empty());

    // Title text whose page changed goes to the dirty-RAM dispatcher first; unchanged text is not its business here.
    SetUp();
    g_cf.in_text = [](uint32_t a) { return (a & 0x1FFFFFFF) == 0x1000; };
    g_cf.is_dirty = [](uint32_t) { return 1; };
    g_cf.dirty_dispatch = [](CPUState* c, uint32_t, uint32_t) {
        c->pc = 0;
        return 1;
    };
    test_dispatch(&ctx, 0x80001000, 0);
    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(g_cf.dirty_calls, (Calls{{0x80001000, 0}}));
    SetUp();
    g_cf.in_text = [](uint32_t a) { return (a & 0x1FFFFFFF) == 0x1000; };
    test_dispatch(&ctx, 0x80001000, 0);
    EXPECT_EQ(g_ran, std::vector<uint32_t>{0x1000});
    EXPECT_TRUE(g_cf.dirty_calls.empty());
}

TEST_F(Dispatch, TableMissTriesTheDirtyRamDispatcherThenReportsTheKey) {
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
    ctx.gpr[31] = 0x80001234;
    test_dispatch(&ctx, 0xBFC1E600, 0x80001234);  // kernel image address without a compiled function
    EXPECT_EQ(g_cf.dirty_calls, (Calls{{0xBFC1E600, 0x80001234}}));
    EXPECT_EQ(g_cf.unknown_calls, (Calls{{0xBFC1E600, 0x62C}}));

    // An empty table finds nothing and reads no record.
    SetUp();
    static const PsxBiosDispatchModule empty = {nullptr, 0, &k_test_image, 0x30000, 0x13D44, 0x1FC0A500};
    psx_bios_dispatch_frame(&empty, &ctx, 0x540, 0);
    EXPECT_EQ(g_cf.unknown_calls, (Calls{{0x540, 0x540}}));
    EXPECT_EQ(psx_bios_dispatch_find(&empty, 0), -1);
}

TEST_F(Dispatch, BinarySearchFindsEveryKeyWithinTwelveProbes) {
    // 3990 records, as the module has: ceil(log2(3991)) = 12 probes at most.
    static PsxBiosDispatchEntry big[3990];
    for (uint32_t i = 0; i < 3990; i++) big[i] = {0x1FC00000u + 8 * i, 0, nullptr};
    const PsxBiosDispatchModule m = {big, 3990, &k_test_image, 0x30000, 0x13D44, 0x1FC0A500};
    for (uint32_t i = 0; i < 3990; i++) ASSERT_EQ(psx_bios_dispatch_find(&m, big[i].key), int64_t(i));
    EXPECT_EQ(psx_bios_dispatch_find(&m, 0x1FC00004), -1);
    EXPECT_EQ(psx_bios_dispatch_find(&m, 0), -1);
    EXPECT_EQ(psx_bios_dispatch_find(&m, 0xFFFFFFFF), -1);
}

TEST_F(Dispatch, RememberedMissGapNeverHidesAKey) {
    // A miss remembers the gap it fell into; a later lookup in another table, or of a key at either edge of
    // the gap, must still find what is there.
    static const PsxBiosDispatchEntry a[] = {{0x100, 0, nullptr}, {0x200, 0, nullptr}, {0x1FC00000, 0, nullptr}};
    static const PsxBiosDispatchEntry b[] = {{0x100, 0, nullptr}, {0x80000, 0, nullptr}, {0x1FC00000, 0, nullptr}};
    static const PsxBiosDispatchEntry one[] = {{0x80000, 0, nullptr}};
    const PsxBiosDispatchModule ma = {a, 3, &k_test_image, 0x30000, 0x13D44, 0x1FC0A500};
    const PsxBiosDispatchModule mb = {b, 3, &k_test_image, 0x30000, 0x13D44, 0x1FC0A500};
    const PsxBiosDispatchModule m1 = {one, 1, &k_test_image, 0x30000, 0x13D44, 0x1FC0A500};
    struct Case {
        const PsxBiosDispatchModule* m;
        uint32_t key;
        int64_t want;
    };
    const Case cases[] = {
        {&ma, 0x80000, -1}, {&ma, 0x80004, -1}, {&ma, 0x200, 1}, {&ma, 0x1FC00000, 2}, {&ma, 0x1FC00004, -1},
        {&mb, 0x80000, 1},  {&mb, 0x80004, -1}, {&ma, 0x80000, -1}, {&m1, 0x80000, 0}, {&ma, 0x150, -1},
        {&ma, 0x100, 0},    {&ma, 0x200, 1},    {&mb, 0x7FFFF, -1}, {&mb, 0x80000, 1}, {&m1, 0x7FFFF, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_bios_dispatch_find(c.m, c.key), c.want) << std::hex << c.key;
}

std::vector<uint32_t> hle_seen;
int hle_hook(CPUState*, uint32_t phys) {
    hle_seen.push_back(phys);
    return phys == 0x540;
}

TEST_F(Dispatch, PluginsAndHighLevelEmulationComeFirstAndReturnToRa) {
    ctx.gpr[31] = 0x80012000;
    g_cf.dirty_dispatch = [](CPUState* c, uint32_t, uint32_t) {
        c->pc = 0;
        return 1;
    };
    g_psx_mod_guest_functions = 1;
    g_cf.mod_function = [](CPUState* c, uint32_t t) {
        if (t != 0x80000540) return 0;
        c->pc = c->gpr[31];
        return 1;
    };
    g_psx_bios_hle_hook = hle_hook;
    hle_seen.clear();
    test_dispatch(&ctx, 0x80000540, 0);
    EXPECT_EQ(hle_seen, std::vector<uint32_t>{0x12000}) << "a plugin that handled the call leaves nothing to the HLE";
    // The plugin returned to ra; ra's address is dispatched next and ends in the title dispatcher.
    EXPECT_EQ(g_cf.fntrace, (std::vector<uint32_t>{0x80000540, 0x80012000}));
    EXPECT_TRUE(g_ran.empty());

    SetUp();
    ctx.gpr[31] = 0;
    g_psx_bios_hle_hook = hle_hook;
    hle_seen.clear();
    test_dispatch(&ctx, 0xA0000540, 0);
    EXPECT_EQ(hle_seen, std::vector<uint32_t>{0x540}) << "the hook is asked with the physical address";
    EXPECT_TRUE(g_ran.empty()) << "the HLE hook handled it with pc = ra = 0";
    test_dispatch(&ctx, 0x80001000, 0);
    EXPECT_EQ(g_ran, std::vector<uint32_t>{0x1000}) << "an address the hook declines reaches the table";
}

}  // namespace
