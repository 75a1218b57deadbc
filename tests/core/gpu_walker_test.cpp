// The GPU linked-list walker: step costs, empty nodes and rank, loops and the node limit, the CPU hold from a
// guest CHCR write, a render pass walking everything at once, and lists in the GPU DMA arena.
#include <cstring>

#include "core_fakes.h"
#include "psx_store_slow.h"

namespace {
// Builds linked lists directly in RAM, starts GPU DMA on them and checks the words that reach the
// fake GP0, the cycles charged and the final walk state. Most walks start through the guest's
// registers, address first, since the control write sets the channel going. The node limit is
// tested on a separate walk, stepped by hand with its own completion callback.
class Walker : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // DPCR must enable channel 2 before a walk can start: its nibble here is 0xB, and bit 3 is
        // the enable.
        psx_write_word(0x1F8010F0u, 0x0FEDCBA9u);
    }
    // The header holds the word count in its top 8 bits and the next address in the low 24, so a
    // node carries at most 255 words and `next` must fit 24 bits.
    void node(uint32_t at, uint32_t next, std::vector<uint32_t> words) {
        uint32_t header = (uint32_t(words.size()) << 24) | next;
        std::memcpy(memory_get_ram_ptr() + at, &header, 4);
        for (size_t i = 0; i < words.size(); i++) std::memcpy(memory_get_ram_ptr() + at + 4 + 4 * i, &words[i], 4);
    }
    // Starts channel 2 on the list at `addr` the way the guest does; returns the cycles the CPU was held.
    uint64_t walk_from_guest(uint32_t addr) {
        psx_write_word(0x1F8010A0u, addr);
        uint64_t before = psx_cycle_count;
        // Bit 24 starts the channel, and the walk runs inside this write, so the clock difference
        // is the time the CPU was held.
        psx_write_word(0x1F8010A8u, 0x01000401u);
        return psx_cycle_count - before;
    }
};
}  // namespace

TEST_F(Walker, NodeCostsAndRank) {
    node(0x100, 0xFFFFFF, {0x11, 0x22, 0x33});
    EXPECT_EQ(walk_from_guest(0x100), 4u) << "first header after 1 cycle, then a cycle per word";
    EXPECT_EQ(g_fake.gp0, (std::vector<uint32_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(psx_read_word(0x1F8010A0u), 0xFFFFFFu);
    EXPECT_EQ(psx_read_word(0x1F8010A8u) & (1u << 24), 0u);

    // Ten empty nodes 16 bytes apart, the last one ending the list; rank finishes at 9, one less
    // than the node count.
    for (uint32_t i = 0; i < 10; i++) node(0x1000 + 16 * i, i == 9 ? 0xFFFFFF : 0x1000 + 16 * (i + 1), {});
    EXPECT_EQ(walk_from_guest(0x1000), 10u) << "an empty node costs one cycle";
    EXPECT_EQ(gpu_linked_list.rank, 9u);
    EXPECT_EQ(gpu_linked_list.aborted, 0);
}

TEST_F(Walker, LoopsAndTheNodeLimitAbort) {
    // Two nodes that point at each other never reach the 0xFFFFFF terminator.
    node(0x200, 0x300, {});
    node(0x300, 0x200, {});
    walk_from_guest(0x200);
    EXPECT_EQ(gpu_linked_list.aborted, 1);
    uint32_t madr2 = psx_read_word(0x1F8010A0u);
    EXPECT_TRUE(madr2 == 0x200u || madr2 == 0x300u) << "MADR2 holds a node address, got " << std::hex << madr2;

    node(0x0, 0x10, {0xE1000000u});  // a list may start at RAM offset 0
    node(0x10, 0xFFFFFF, {});
    walk_from_guest(0x0);
    EXPECT_EQ(gpu_linked_list.aborted, 0);

    // The fifth node links to 0x428, not to a terminator, so only the limit of 3 can end this
    // walk; the budget of 100 is far more than three empty nodes cost.
    for (uint32_t i = 0; i < 5; i++) node(0x400 + 8 * i, 0x400 + 8 * (i + 1), {});
    GpuLinkedListWalk w;
    dma_gpu_ll_start(&w, 0x400, 3);
    static int completes = 0, aborted_seen = 0;
    // A copy, so that replacing the completion callback leaves the shared gpu_ll_ops unchanged.
    GpuLinkedListOps ops = gpu_ll_ops;
    ops.complete = [](void*, int aborted) {
        completes++;
        aborted_seen = aborted;
    };
    dma_gpu_ll_advance(&w, 0, &ops, nullptr);
    EXPECT_EQ(w.nodes, 0u) << "budget 0 changes nothing";
    dma_gpu_ll_advance(&w, 100, &ops, nullptr);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(aborted_seen, 1);
    EXPECT_EQ(w.nodes, 3u);
}

TEST_F(Walker, RenderPassWalksEverythingWithoutGuestTime) {
    node(0x100, 0x200, {1, 2});
    node(0x200, 0xFFFFFF, {3});
    mmio_write32(0x1F8010A0u, 0x100);
    g_psx_render_pass_active = 1;
    // The store switch mirrors the flag, so both change together here and again after the walk.
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
    uint64_t before = psx_cycle_count;
    mmio_write32(0x1F8010A8u, 0x01000401u);
    g_psx_render_pass_active = 0;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
    EXPECT_EQ(g_fake.gp0, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(psx_cycle_count, before);
    EXPECT_EQ(gpu_linked_list.active, 0);
}

TEST_F(Walker, FollowsNodesIntoTheGpuArena) {
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(16, 4), 0x80800000u);
    // One word and the end marker: the count 0x01 sits above the 0xFFFFFF link.
    uint32_t arena_node[2] = {0x01FFFFFFu, 0xE2000042u};
    psx_mod_write_gpu_draw_memory(0x80800000u, arena_node, 8);
    node(0x100, 0x800000, {0xE1000001u});
    walk_from_guest(0x100);
    EXPECT_EQ(g_fake.gp0, (std::vector<uint32_t>{0xE1000001u, 0xE2000042u}));

    // The fake GP0 log accumulates across walks, so the first walk's words must go before the
    // second is compared.
    g_fake.gp0.clear();
    ASSERT_EQ(psx_mod_set_host_gpu_draw_range(0, 0x80800000u, 16), 1);
    uint64_t held = walk_from_guest(0x800000);
    EXPECT_EQ(g_fake.gp0, (std::vector<uint32_t>{0xE2000042u}));
    EXPECT_EQ(held, 0u) << "host draw packets take no guest time";
    uint64_t nodes = 0, words = 0;
    dma_debug_host_draw(&nodes, &words);
    EXPECT_EQ(nodes, 1u);
}
