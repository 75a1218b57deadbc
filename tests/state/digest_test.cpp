// State digests: which parts one change moves, the combined and composite digests against the test's own CRCs, the
// GPU stream's presentation tail, the SPU RAM switch, the SIO sections; and the VRAM mirror of raw images (full,
// incremental, and the verification that forces a full copy).
#include <cstdlib>

#include "state_fixture.h"

using namespace st;

namespace {

using Digests = StateTest;
using VramMirror = StateTest;

// The test's own CRC-32 (reflected 0xEDB88320, all ones in and out) over a list of u32 values.
uint32_t crc_words(std::initializer_list<uint32_t> words) {
    // Each word is fed low byte first by shifting, so the result equals crc_bytes over the same
    // words stored little-endian and does not depend on the host's byte order.
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) {
            c ^= (w >> (8 * b)) & 0xFF;
            // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch: c = 1 becomes 0xEDB88320, c = 2 becomes 1.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    return ~c;
}
// The same CRC over raw bytes. With n = 0 the loop is skipped and the result is ~0xFFFFFFFF, which
// is 0.
uint32_t crc_bytes(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

NetplayCoreDigestParts core() {
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(&g_ctx, &p);
    return p;
}

TEST_F(Digests, OneRamByteMovesOnlyRamAndCombined) {
    make_busy();
    const NetplayCoreDigestParts a = core();
    // The byte is changed through the host pointer and not by a guest store, which is why the
    // dirty part is expected to stay equal while the RAM part moves.
    memory_get_ram_ptr()[0x1234] ^= 0x40;
    const NetplayCoreDigestParts b = core();
    EXPECT_EQ(b.cpu, a.cpu);
    EXPECT_EQ(b.clock, a.clock);
    EXPECT_EQ(b.timers, a.timers);
    EXPECT_EQ(b.dirty, a.dirty);
    EXPECT_EQ(b.mod, 0u) << "no netplay profile digest";
    EXPECT_NE(b.ram, a.ram);
    EXPECT_NE(b.combined, a.combined);
    // The combined value is a CRC over the part digests as words, in this order. The mod part is
    // left out of the list even as a zero, since a further zero word would still change a CRC.
    EXPECT_EQ(b.combined, crc_words({b.cpu, b.clock, b.timers, b.ram, b.dirty})) << "five values, no mod part";
    EXPECT_EQ(netplay_core_digest(&g_ctx), b.combined);
    EXPECT_EQ(b.ram, crc_bytes(memory_get_ram_ptr(), memory_get_ram_bytes()));

    // Flipped and then flipped back, so that the cop0[15] comparison below still has b.cpu as its
    // baseline.
    g_ctx.cop0[13] ^= 0x100;
    EXPECT_NE(core().cpu, b.cpu) << "Cause is part of the CPU digest";
    g_ctx.cop0[13] ^= 0x100;
    g_ctx.cop0[15] ^= 1;
    EXPECT_EQ(core().cpu, b.cpu) << "cop0 registers other than SR, Cause and EPC are not";
}

TEST_F(Digests, CompositesAndNullContext) {
    make_busy();
    NetplayCoreDigestParts null_parts;
    // Filled with ones so that the zeros expected below must have been written by the call. The OR
    // of the four fields is zero only if each of them is.
    std::memset(&null_parts, 0xFF, sizeof null_parts);
    netplay_core_digest_parts(nullptr, &null_parts);
    EXPECT_EQ(null_parts.combined | null_parts.cpu | null_parts.ram | null_parts.mod, 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    // Composites are CRCs of CRCs, and the order of the words counts. The aux digest used in the
    // baseline value is itself built from the SPU and MDEC digests, so a change in either reaches
    // both levels.
    EXPECT_EQ(netplay_master_digest(&g_ctx), crc_words({netplay_core_digest(&g_ctx), netplay_cdrom_digest()}));
    EXPECT_EQ(netplay_baseline_ext_digest(),
              crc_words({netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                         netplay_sio_digest()}));
    EXPECT_EQ(netplay_aux_digest(), crc_words({netplay_spu_digest(), netplay_mdec_digest()}));
    EXPECT_EQ(netplay_spad_digest(), crc_bytes(memory_get_scratchpad_ptr(), 1024));
    Bytes dma(dma_snapshot_bytes());
    dma_snapshot_write(dma.data());
    EXPECT_EQ(netplay_dma_digest(), crc_bytes(dma.data(), dma.size()));
}

TEST_F(Digests, GpuStreamTailLeavesAvAlone) {
    make_busy();
    const uint32_t av = netplay_av_digest();
    // The offsets below rest on this size: the tail is three words at 276, 280 and 284, and 284 +
    // 4 = 288 ends the stream.
    ASSERT_EQ(gpu_snapshot_bytes(), 288u);
    Bytes regs(288);
    gpu_snapshot_write(regs.data());
    Bytes tail = regs;
    put32(tail.data() + 276, 640);  // 24-bit upload start column
    put32(tail.data() + 280, 0x203);
    put32(tail.data() + 284, 240);
    ASSERT_EQ(gpu_snapshot_read(tail.data(), tail.size()), 1);
    EXPECT_EQ(netplay_av_digest(), av) << "the last 12 bytes are presentation state";
    // Starts from the saved registers and not from the altered tail, so the draw offset is the one
    // difference from the state that gave av.
    Bytes offset = regs;
    put32(offset.data() + 16 * 4, 7);  // draw_offset_x
    ASSERT_EQ(gpu_snapshot_read(offset.data(), offset.size()), 1);
    EXPECT_NE(netplay_av_digest(), av);
    // The registers go back first. With the draw offset still changed, the digest would differ
    // from av anyway and the VRAM flip would prove nothing.
    ASSERT_EQ(gpu_snapshot_read(regs.data(), regs.size()), 1);
    gpu_get_vram()[1000] ^= 1;
    EXPECT_NE(netplay_av_digest(), av) << "VRAM is covered";
}

TEST_F(Digests, SpuRamSwitchIsExactlyOne) {
    make_busy();
    const struct {
        const char* value;
        bool covers_ram;
    } cases[] = {{nullptr, true}, {"1", false}, {"10", true}, {"0", true}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_RB_SPU_DIG_REGS_ONLY", c.value, 1);
        else
            unsetenv("PSX_RB_SPU_DIG_REGS_ONLY");
        // Has to follow each change of the variable, so that the next digest reads the switch
        // again. The capture opens before the digests run because the REGS-ONLY message is
        // expected from them.
        netplay_digest_env_reset();
        testing::internal::CaptureStderr();
        const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest(), regs = netplay_spu_regs_digest();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("REGS-ONLY") != std::string::npos, !c.covers_ram) << (c.value ? c.value : "unset");
        // The same byte is flipped in each round. That works because spu, aux and regs are taken
        // afresh just before it, so each round compares against its own baseline.
        spu_get_ram_ptr()[0x20000] ^= 0x5A;
        EXPECT_EQ(netplay_spu_digest() != spu, c.covers_ram) << (c.value ? c.value : "unset");
        EXPECT_EQ(netplay_aux_digest() != aux, c.covers_ram) << (c.value ? c.value : "unset");
        EXPECT_EQ(netplay_spu_regs_digest(), regs);
    }
    unsetenv("PSX_RB_SPU_DIG_REGS_ONLY");
    netplay_digest_env_reset();
}

TEST_F(Digests, SioPartsFollowTheSectionEnds) {
    make_busy();
    Bytes sio(sio_snapshot_bytes());
    sio_snapshot_write(sio.data());
    // Part i covers the bytes from ends[i] up to but not including ends[i + 1]: 10, 28, 437, 58
    // and 32 bytes, 565 together. The full SIO digest stops at 533, so a difference in the last 32
    // bytes shows in the tail part but not there.
    const uint32_t ends[6] = {0, 10, 38, 475, 533, 565};
    ASSERT_EQ(sio.size(), 565u);
    NetplaySioDigestParts parts;
    const uint32_t last = netplay_sio_digest_parts(&parts);
    const uint32_t got[5] = {parts.regs, parts.pads, parts.cards, parts.pacing, parts.tail};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(got[i], crc_bytes(sio.data() + ends[i], ends[i + 1] - ends[i])) << "part " << i;
    EXPECT_EQ(last, parts.tail);
    EXPECT_EQ(netplay_sio_digest(), crc_bytes(sio.data(), 533)) << "up to the end of the pacing section";
}

TEST_F(Digests, CdromAndMdecDigestsAreTheirSnapshotsCrc) {
    make_busy();
    // The sizes are asked for after make_busy because they can depend on the device's state: the
    // MDEC snapshot grows while parameters are pending.
    Bytes cd(cdrom_snapshot_bytes()), mdec(mdec_snapshot_bytes());
    cdrom_snapshot_write(cd.data());
    mdec_snapshot_write(mdec.data());
    EXPECT_EQ(netplay_cdrom_digest(), crc_bytes(cd.data(), cd.size()));
    EXPECT_EQ(netplay_mdec_digest(), crc_bytes(mdec.data(), mdec.size()));
}

// ---- VRAM mirror -------------------------------------------------------------------------------------------------
Bytes vram_of(const Bytes& image) { return Image::parse(image).find(8)->payload; }
// 1048576 bytes are 512 rows of 1024 pixels at two bytes each.
Bytes live_vram() {
    const uint8_t* v = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    return Bytes(v, v + 1048576);
}

TEST_F(VramMirror, FullThenIncremental) {
    // The two counters read after each image describe that latest capture. The first one has no
    // mirror to build on, so it copies 512 rows and reports itself as not incremental.
    gpu_vram_dirty_set_tracking(1);
    make_busy();
    EXPECT_TRUE(vram_of(raw_image()) == live_vram());
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);

    // A GP0 fill: the second word puts it at x = 64, y = 77, the third makes it 16 pixels wide and
    // 1 high. It touches row 77 alone, hence the count of 1.
    gp0({0x02123456u, (77u << 16) | 64u, (1u << 16) | 16u});  // one row
    EXPECT_TRUE(vram_of(raw_image()) == live_vram());
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 1u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);

    EXPECT_TRUE(vram_of(raw_image()) == live_vram());
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u) << "nothing changed since";
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);

    // The reset already sets the row count to 512, before any capture. The fill after it dirties
    // one row only, yet the next image must copy everything, because the other rows have no valid
    // mirror behind them.
    boot_state_vram_mirror_reset();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    gp0({0x02654321u, (5u << 16) | 64u, (1u << 16) | 16u});
    EXPECT_TRUE(vram_of(raw_image()) == live_vram());
    EXPECT_EQ(boot_state_last_vram_incremental(), 0) << "an invalid mirror is copied whole";

    // Compressing sinks read VRAM back whole and leave the mirror alone.
    compressed_image();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
}

TEST_F(VramMirror, LoadRefillsTheMirrorWithTracking) {
    gpu_vram_dirty_set_tracking(1);
    make_busy();
    const Bytes image = raw_image();
    // Changes the machine after the image was taken, so the equality at the end of this part has
    // to come from the load and not from state left in place.
    scramble();
    ASSERT_EQ(load_quiet(image), 1);
    const Bytes again = raw_image();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u) << "the load left a clean baseline";
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_TRUE(vram_of(again) == vram_of(image));

    // With tracking off during the load, nothing ties the mirror to the new VRAM. Switching
    // tracking on afterwards cannot restore that link, so the next capture is a full one.
    gpu_vram_dirty_set_tracking(0);
    ASSERT_EQ(load_quiet(image), 1);
    gpu_vram_dirty_set_tracking(1);
    EXPECT_TRUE(vram_of(raw_image()) == vram_of(image));
    EXPECT_EQ(boot_state_last_vram_incremental(), 0) << "a load without tracking made the mirror invalid";
}

TEST_F(VramMirror, VerificationForcesAFullMirror) {
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    gpu_vram_dirty_set_tracking(1);
    make_busy();
    // The image is dropped; the call is there to fill the mirror, so that the next capture takes
    // the incremental path.
    raw_image();
    // Row 300, column 5, written through the host pointer. The fill that follows dirties row 77,
    // so the incremental copy refreshes that row and leaves row 300 stale, which the verification
    // then finds.
    gpu_get_vram()[300 * 1024 + 5] ^= 0x7FFF;  // a VRAM change no dirty row records
    gp0({0x02123456u, (77u << 16) | 64u, (1u << 16) | 16u});
    testing::internal::CaptureStderr();
    const Bytes image = raw_image();
    const std::string log = testing::internal::GetCapturedStderr();
    // The message reports the attempt that failed, one dirty row and incremental, while the
    // counters read below describe the full copy that replaced it.
    EXPECT_EQ(log, "tovrik: VRAM dirty VERIFY FAIL dirty_rows=1 incr=1 \xE2\x80\x94 forcing full mirror\n");
    EXPECT_TRUE(vram_of(image) == live_vram()) << "the image holds VRAM as it is";
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    testing::internal::CaptureStderr();
    raw_image();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the mirror agrees again";
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
}

}  // namespace
