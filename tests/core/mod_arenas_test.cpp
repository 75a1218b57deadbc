// Mod arenas: the bump allocators and their limits, the bus window onto used bytes, packet keys, the render-pass
// page log and its rollback, and the snapshot section's layout check.
#include <cstring>

#include "core_fakes.h"
#include "psx_store_slow.h"

namespace {
// Exercises two bump arenas, general mod memory at 0x9F000000 and GPU packet memory at 0x80800000,
// through their allocators and through ordinary bus accesses. The used size governs everything: it
// decides which bytes the bus maps, how a packet address resolves and whether a snapshot fits.
// Stores made during a render pass are logged by page so that a rollback can undo them. A test
// that changes the pass flag must call psx_store_slow_mark right after, since the store path is
// told of the change that way.
class ModArenas : public CoreTest {};
}

TEST_F(ModArenas, AllocatorsAlignAndRefuse) {
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000010u);
    struct Case {
        const char* name;
        uint32_t length, alignment;
    };
    const Case refused[] = {{"alignment 3", 16, 3}, {"alignment above 4096", 16, 8192}, {"zero length", 0, 4}};
    // A refusal returns 0 and must not move the arena. The next allocation proves it: 0x20 bytes
    // are used, rounding up to 64 gives 0x40, and 4 more bytes make 0x44.
    for (const Case& c : refused) EXPECT_EQ(psx_mod_memory_alloc(c.length, c.alignment), 0u) << c.name;
    EXPECT_EQ(psx_mod_memory_alloc(4, 64), 0x9F000040u);
    EXPECT_EQ(mod_memory_used, 0x44u);

    psx_mod_memory_reset_session();
    EXPECT_EQ(psx_mod_memory_alloc(0x100000, 0), 0x9F000000u) << "exactly 1 MiB fits";
    psx_mod_memory_reset_session();
    EXPECT_EQ(psx_mod_memory_alloc(0x100001, 0), 0u) << "one byte more does not";
    EXPECT_EQ(mod_memory_used, 0u) << "a failure changes nothing";
}

TEST_F(ModArenas, BusSeesOnlyUsedBytes) {
    EXPECT_EQ(psx_read_word(0x80800000u), 0u) << "GPU arena unmapped before allocation";
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(4, 4), 0x80800000u);
    psx_write_word(0x80800000u, 0xC0FFEE00u);
    EXPECT_EQ(psx_read_word(0x80800000u), 0xC0FFEE00u);
    EXPECT_EQ(psx_read_word(0x80800004u), 0u) << "past the used size";
    // The halfword covers offsets 3 and 4 while 4 bytes are used. One byte inside is not enough;
    // the whole access must fit.
    EXPECT_EQ(psx_read_half(0x80800003u), 0u) << "a read crossing the used end is unmapped";

    ASSERT_EQ(psx_mod_memory_alloc(8, 0), 0x9F000000u);
    // 0x1F000004 and 0x9F000004 name the same arena byte. The word is little-endian, so its top
    // byte 0x01 sits at offset 7.
    psx_write_word(0x1F000004u, 0x01020304u);
    EXPECT_EQ(psx_read_byte(0x9F000007u), 0x01u);
    EXPECT_EQ(psx_read_half(0x1F000008u), 0xFFFFu) << "beyond the arena expansion 1 reads all ones";

    // Only 4 bytes of the GPU arena are used, so offset 0x10 lies outside it and the address folds
    // to a RAM offset.
    EXPECT_EQ(psx_gpu_packet_key(0x1F800010u), 0x10u) << "not the arena: a RAM offset";
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x1F800010u), 0x10u);
    // The used size grows from 4 to 0x14, which takes in offset 0x10. The same address now
    // resolves to the arena instead of RAM.
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(0x10, 4), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x1F800010u), 0x800010u) << "24-bit DMA addresses with bit 23";
    EXPECT_EQ(psx_gpu_packet_key(0x80800010u), 0x800010u);
}

TEST_F(ModArenas, RenderPassSavesEachPageOnceAndRollsBack) {
    ASSERT_EQ(psx_mod_memory_alloc(0x2000, 0), 0x9F000000u);
    psx_write_word(0x9F000100u, 0x11111111u);
    // The stores at 0x100 and 0x200 share the first 4 KiB page and the one at 0x1000 opens the
    // second, so three stores must log two pages.
    uint64_t pages = g_render_pass_mod_pages;
    g_psx_render_pass_active = 1;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
    psx_write_word(0x9F000100u, 0x22222222u);
    psx_write_word(0x9F000200u, 0x33333333u);
    psx_write_byte(0x9F001000u, 0x44);
    g_psx_render_pass_active = 0;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
    EXPECT_EQ(g_render_pass_mod_pages, pages + 2) << "two pages touched, each saved once";
    EXPECT_EQ(psx_read_word(0x9F000100u), 0x22222222u);
    // Hashed before the rollback, while the pass's bytes are still in place; the hash afterwards
    // has to differ.
    uint64_t during = render_pass_mod_arenas_hash();
    // Restores the contents from just before the pass, not zeros: offset 0x100 returns to the
    // 0x11111111 written before the pass began.
    render_pass_mod_arenas_rollback();
    EXPECT_EQ(psx_read_word(0x9F000100u), 0x11111111u);
    EXPECT_EQ(psx_read_word(0x9F000200u), 0u);
    EXPECT_EQ(psx_read_byte(0x9F001000u), 0u);
    EXPECT_NE(render_pass_mod_arenas_hash(), during);

    g_psx_render_pass_active = 1;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
    // The store is handed to the pass instead of RAM, so the word still reads 0 once the pass has
    // ended.
    psx_write_word(0x80001000u, 5);
    g_psx_render_pass_active = 0;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
    EXPECT_EQ(g_fake.render_pass_stores, 1) << "RAM stores during a pass go to the pass";
    EXPECT_EQ(psx_read_word(0x80001000u), 0u);
    g_psx_render_pass_active = 1;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
    EXPECT_EQ(psx_mod_memory_reset_session(), 0) << "no session reset inside a pass";
    g_psx_render_pass_active = 0;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
}

TEST_F(ModArenas, SnapshotNeedsTheSameLayout) {
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u) << "no section while both arenas are empty";
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    ASSERT_NE(psx_mod_memory_alloc(16, 0), 0u);
    psx_write_word(0x9F000000u, 0xABCDu);
    std::vector<uint8_t> snap(psx_mod_memory_snapshot_bytes());
    // 16 arena bytes give a 32-byte section, so the section carries 16 bytes besides the contents.
    ASSERT_EQ(snap.size(), 32u);
    psx_mod_memory_snapshot_write(snap.data());
    psx_write_word(0x9F000000u, 0);
    ASSERT_EQ(psx_mod_memory_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    EXPECT_EQ(psx_read_word(0x9F000000u), 0xABCDu);

    psx_mod_memory_reset_session();
    // The arena is now 32 bytes where the snapshot recorded 16. The 7 written next shows that the
    // refusal comes before any byte is copied.
    ASSERT_NE(psx_mod_memory_alloc(32, 0), 0u);
    psx_write_word(0x9F000000u, 7);
    EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), uint32_t(snap.size())), 0) << "16 bytes into a 32-byte session";
    EXPECT_EQ(psx_read_word(0x9F000000u), 7u) << "a refused section leaves the arenas";
}

TEST_F(ModArenas, HostDrawRangesAndWrites) {
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(64, 4), 0x80800000u);
    const uint32_t words[2] = {0x01000000u, 0xE1000123u};
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80800000u, words, 8), 1);
    EXPECT_EQ(psx_read_word(0x80800004u), 0xE1000123u);
    // 0x40 is the first byte past the 64 in use, so a write starting there is refused whole.
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80800040u, words, 8), 0) << "outside the used arena";
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, 0x80800000u, 64), 1);
    // The slot keeps the 24-bit DMA form of the address, 0x800000, and not the guest address
    // passed in.
    EXPECT_EQ(s_host_draw[0].addr, 0x800000u);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(1, 0x80800002u, 8), 0) << "misaligned";
    // The address and length would be accepted for slot 0; here the slot index 2 is what gets
    // refused.
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(2, 0x80800000u, 8), 0);
    // Address 0 with length 0 empties the slot. It counts as success and leaves the slot's view
    // pointer null.
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, 0, 0), 1);
    EXPECT_EQ(s_host_draw_view[0], nullptr);
}
