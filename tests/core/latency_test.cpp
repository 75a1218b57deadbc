// Access costs by region, the LWC2 fast path bound, multiply/divide and GTE waits, and the instruction cache.
#include <cstring>

#include "core_fakes.h"

namespace {
class Latency : public CoreTest {
protected:
    // Cycles one psx_cyc_readmem of `addr` charges beyond `base` with a register armed (no +2).
    uint64_t readmem_extra(uint32_t addr, uint32_t width) {
        ctx.load_delay_armed_reg = 0;
        uint64_t before = psx_cycle_count;
        psx_cyc_readmem(&ctx, addr, width, 0, 8);
        return psx_cycle_count - before;
    }
};
}  // namespace

TEST_F(Latency, ReadCostsByRegion) {
    struct Case {
        const char* name;
        uint32_t addr, width;
        uint64_t extra;
    };
    const Case cases[] = {
        {"SPU word", 0x1F801C00u, 4, 36}, {"SPU halfword", 0x1F801C00u, 2, 16}, {"CD-ROM byte", 0x1F801800u, 1, 6},
        {"RAM", 0x00001000u, 4, 3},       {"GPUSTAT", 0x1F801814u, 4, 1},       {"root counter", 0x1F801130u, 4, 1},
        {"BIOS ROM", 0x1FC00000u, 4, 0},  {"I/O hole", 0x1F801200u, 4, 0},      {"scratchpad", 0x1F800010u, 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(readmem_extra(c.addr, c.width), c.extra) << c.name;
    EXPECT_EQ(ctx.load_delay_last_latency, 0u) << "a scratchpad load leaves no latency";
    EXPECT_EQ(ctx.load_delay_last_reg, 8);

    ctx.load_delay_armed_reg = 32;
    uint64_t before = psx_cycle_count;
    psx_cyc_readmem(&ctx, 0x00001000u, 4, 2, 8);
    EXPECT_EQ(psx_cycle_count - before, 7u) << "a RAM word with nothing armed costs 7";

    SetUp();
    setenv("PSX_MMIO_WAIT", "0", 1);
    EXPECT_EQ(readmem_extra(0x1F801814u, 4), 0u) << "no device wait when switched off";
    EXPECT_EQ(readmem_extra(0x00001000u, 4), 3u) << "RAM keeps its cost";
}

TEST_F(Latency, Lwc2DirectPathEndsAtTheLastRamWord) {
    uint8_t* ram = memory_get_ram_ptr();
    uint32_t w = 0x44332211u;
    std::memcpy(ram + 0x1FFFFC, &w, 4);
    ram[0x200000] = 0x99;
    ram[0] = 0x55;
    EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x801FFFFCu), 0x44332211u);
    EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x801FFFFDu), 0x55443322u) << "through psx_read_word, wrapping in RAM";
}

TEST_F(Latency, MultiplyAndDivideWaits) {
    struct Case {
        uint32_t operand, cycles;
    };
    // Each side of both steps (2^11, 2^20), also for negative operands (the signed form counts their complement).
    const Case cases[] = {{0xFFFFFFFFu, 7}, {0x7FFFFFFFu, 14}, {0x800u, 10}, {0x7FFu, 7},       {0x3FFu, 7},
                          {0xFFFFFu, 10},  {0x100000u, 14},   {0x80000000u, 14}, {0xFFFFF800u, 7}, {0xFFFFF7FFu, 10},
                          {0xFFF00000u, 10}, {0xFFEFFFFFu, 14}};
    for (const Case& c : cases) EXPECT_EQ(psx_mult_latency_s(c.operand), c.cycles) << std::hex << c.operand;
    EXPECT_EQ(psx_mult_latency_u(0xFFFFFFFFu), 14u);

    psx_muldiv_set(&ctx, 37);
    psx_cycle_count += 36;
    uint64_t before = psx_cycle_count;
    psx_muldiv_stall(&ctx);
    EXPECT_EQ(psx_cycle_count, before) << "one cycle left at MFHI is absorbed";
    EXPECT_EQ(ctx.muldiv_ready_cycle, before);

    psx_muldiv_set(&ctx, 10);
    ctx.load_delay_index = 4;
    ctx.load_delay_countdown[4] = 3;
    psx_muldiv_stall(&ctx);
    EXPECT_EQ(psx_cycle_count, before + 10);
    EXPECT_EQ(ctx.load_delay_countdown[4], 0) << "the wait covers a pending load";

    EXPECT_EQ(psx_gte_cmd_latency(0x4A280030u), 22u) << "RTPT";
    psx_gte_set(&ctx, 14);
    before = psx_cycle_count;
    psx_gte_read(&ctx, 9);
    EXPECT_EQ(psx_cycle_count - before, 14u);
    EXPECT_EQ(ctx.load_delay_last_latency, 14u);
    EXPECT_EQ(ctx.load_delay_last_reg, 9);
}

TEST_F(Latency, InstructionCache) {
    auto fetch_cost = [&](uint32_t a) {
        uint64_t before = psx_cycle_count;
        psx_icache_fetch_miss(&ctx, a);
        return psx_cycle_count - before;
    };
    EXPECT_EQ(fetch_cost(0x80010000u), 7u);
    EXPECT_EQ(fetch_cost(0x80010000u), 0u) << "the second fetch of a block hits";
    EXPECT_EQ(fetch_cost(0x8001000Cu), 0u) << "the rest of the line was filled";
    EXPECT_EQ(fetch_cost(0x80011008u), 5u) << "a miss in the middle of a line";
    EXPECT_EQ(fetch_cost(0x80011000u), 7u) << "words before the fetched one stay invalid";
    EXPECT_EQ(fetch_cost(0x80010FFCu), 4u) << "the last table entry stays inside the table";
    EXPECT_EQ(fetch_cost(0xBFC00000u), 4u);
    EXPECT_EQ(fetch_cost(0xBFC00000u), 4u) << "uncached fetches always pay";

    psx_icache_isc_store(0x804, 0x80010000u, 0x1);  // tag test: only word 0 valid
    EXPECT_EQ(fetch_cost(0x80010000u), 0u);
    EXPECT_EQ(fetch_cost(0x80010004u), 6u);

    SetUp();
    setenv("PSX_ICACHE", "0", 1);
    psx_icache_reset();
    EXPECT_EQ(fetch_cost(0x80010000u), 0u) << "the model off costs nothing";
}
