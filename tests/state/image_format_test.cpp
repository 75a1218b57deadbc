// The image as written: header fields, section ids and order, the layout cookie, the optional cycle-scale section,
// each payload against its owner's own write, which sections the compressing sinks store, the exact size and
// reservation of a raw image, and the LZCR recomputed in the written CPU section.
#include "state_fixture.h"

#include "psx_bios_backend.h"

using namespace st;

namespace {

using ImageFormat = StateTest;

std::vector<uint32_t> ids_of(const Image& img) {
    std::vector<uint32_t> ids;
    for (const auto& s : img.sections) ids.push_back(s.id);
    return ids;
}

TEST_F(ImageFormat, HeaderAndSectionOrderAtReset) {
    const Bytes raw = raw_image();
    ASSERT_GE(raw.size(), 36u);
    const Image img = Image::parse(raw);
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), "BXSP");
    // Word 7 is the section count, 19, matching the ids listed below. Word 8 is the layout cookie
    // that the header check compares. The magic is stored low byte first, so 0x50535842 reads as
    // "BXSP" in the file.
    const uint32_t want[9] = {0x50535842u, 9, kBios, kEntry, 0x0DF37B5Au, 0x00020023u, 18, 19, 0x34B261B6u};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(img.header[i], want[i]) << "header word " << i;
    // The order is part of the format and is not ascending: 14 follows 16, and 21 comes before 20.
    // Section 19 is absent at the default cycle scale.
    EXPECT_EQ(ids_of(img), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20}));
    for (const auto& s : img.sections) EXPECT_EQ(s.encoding, 0u) << "raw images store section " << s.id;
    EXPECT_TRUE(img.trailing.empty());

    // 1054680 bytes of fixed parts, then the variable payloads as the devices size them at reset.
    const uint64_t variable = 2097152 + 288 + 3316 + 524288 + 23745 + 253 + 565 + 340 + 64 + 4;
    // The fixed 1054680 are the 36-byte header, 19 section headers of 16 bytes, and the payloads
    // of constant size, of which VRAM's 1048576 is by far the largest. A section added to the
    // format changes this sum and the literal totals in this file.
    EXPECT_EQ(raw.size(), 1054680 + variable);
    EXPECT_EQ(raw.size(), 3704695u);
    const uint64_t devices = memory_get_ram_bytes() + gpu_snapshot_bytes() + spu_snapshot_bytes() +
                             spu_get_ram_bytes() + cdrom_snapshot_bytes() + dma_snapshot_bytes() +
                             sio_snapshot_bytes() + mdec_snapshot_bytes() + 4 * dirty_ram_get_bitmap_word_count() +
                             spu_cd_snapshot_bytes();
    EXPECT_EQ(devices, variable) << "the devices' own sizes at reset";

    // A null buffer with capacity 0 asks the capture to allocate. The caller owns the result and
    // releases it with free. 3704695 bytes need 57 blocks of 64 KiB, and 57 * 65536 = 3735552.
    uint8_t* buf = nullptr;
    size_t cap = 0, len = 0;
    ASSERT_EQ(boot_state_capture_raw(&g_ctx, kBios, kEntry, &buf, &cap, &len), 1);
    EXPECT_EQ(len, 3704695u);
    EXPECT_EQ(cap, 3735552u) << "reserved once at the exact size rounded up to 64 KiB";
    EXPECT_EQ(Bytes(buf, buf + len), raw);
    std::free(buf);
}

TEST_F(ImageFormat, CycleScaleAddsSection19Last) {
    // A scale other than 1 adds the section. The setting is global to the process, so it is put
    // back to 1 at the end; left at 2, it would add 28 bytes to images taken by later tests.
    psx_guest_cycle_scale_set(2);
    const Bytes raw = raw_image();
    Image img = Image::parse(raw);
    EXPECT_EQ(img.header[7], 20u);
    ASSERT_EQ(img.sections.size(), 20u);
    EXPECT_EQ(img.sections.back().id, 19u);
    PsxGuestCycleScaleSnapshot snap;
    psx_guest_cycle_scale_snapshot(&snap);
    Bytes want(12);
    put32(want.data(), snap.frac);
    put32(want.data() + 4, snap.gate_open);
    put32(want.data() + 8, snap.ram_gate_open);
    EXPECT_EQ(img.sections.back().payload, want);
    // 12 bytes of payload and a 16-byte section header.
    EXPECT_EQ(raw.size(), 3704695u + 28u);

    const Image packed = Image::parse(compressed_image());
    ASSERT_EQ(packed.sections.back().id, 19u);
    EXPECT_EQ(packed.sections.back().encoding, 0u) << "section 19 is never compressed";
    psx_guest_cycle_scale_set(1);
}

// Each section holds exactly what its owner writes (or what the core holds) at the moment of the save.
TEST_F(ImageFormat, EachPayloadIsItsOwnersWrite) {
    make_busy();
    // The image is taken first and the expected payloads are read from the live machine
    // afterwards. Nothing may run the machine in between, or the cycle count and the device
    // snapshots would move on.
    Image img = Image::parse(raw_image());
    auto device = [](uint32_t n, auto write) {
        Bytes b(n);
        write(b.data());
        return b;
    };
    auto span = [](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return Bytes(b, b + n);
    };
    // The first 524 bytes of the context, unchanged. This can match only while the live LZCR
    // already agrees with LZCS, since the save recomputes that word.
    Bytes cpu = span(&g_ctx, 524);
    Bytes irq(12), clock(8), started = {1, 0, 0, 0};
    put32(irq.data(), i_stat);
    put32(irq.data() + 4, i_mask);
    put32(irq.data() + 8, interrupts_get_cycles_since_vblank());
    // The 64-bit cycle count is stored as two words, low half first.
    put32(clock.data(), uint32_t(psx_cycle_count));
    put32(clock.data() + 4, uint32_t(psx_cycle_count >> 32));
    Bytes dirty(4 * dirty_ram_get_bitmap_word_count());
    for (uint32_t i = 0; i < dirty.size() / 4; ++i) put32(dirty.data() + 4 * i, dirty_ram_get_bitmap_word(i));
    uint16_t counters[3], targets[3];
    uint32_t modes[3], latches[3], rems[3];
    timers_get_snapshot(counters, modes, targets, latches, rems);
    Bytes timers;
    // The arrays follow one another without padding: 6 + 12 + 6 + 12 + 12 = 48 bytes.
    for (const auto& [p, n] : std::initializer_list<std::pair<const void*, size_t>>{
             {counters, 6}, {modes, 12}, {targets, 6}, {latches, 12}, {rems, 12}})
        timers.insert(timers.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    // The two ready times are stored as distances from the current cycle count and not as absolute
    // cycles. The 33 countdown bytes from offset 8 end at 41, three single bytes follow, and the
    // last word at 44 completes the 48.
    Bytes timing(48, 0);
    put32(timing.data(), uint32_t(g_ctx.gte_ready_cycle - psx_cycle_count));
    put32(timing.data() + 4, uint32_t(g_ctx.muldiv_ready_cycle - psx_cycle_count));
    std::memcpy(timing.data() + 8, g_ctx.load_delay_countdown, 33);
    timing[41] = g_ctx.load_delay_index;
    timing[42] = g_ctx.load_delay_armed_reg;
    timing[43] = g_ctx.load_delay_last_reg;
    put32(timing.data() + 44, g_ctx.load_delay_last_latency);
    EXPECT_EQ(get32(timing.data()), 10u) << "the GTE result is due 10 cycles on";

    const struct {
        uint32_t id;
        Bytes want;
    } cases[] = {
        {1, cpu},
        {2, span(memory_get_ram_ptr(), memory_get_ram_bytes())},
        {3, span(memory_get_scratchpad_ptr(), 1024)},
        {4, irq},
        {5, timers},
        {6, clock},
        {7, device(gpu_snapshot_bytes(), gpu_snapshot_write)},
        {8, span(gpu_get_vram(), 1048576)},
        {9, device(spu_snapshot_bytes(), spu_snapshot_write)},
        {10, span(spu_get_ram_ptr(), spu_get_ram_bytes())},
        {11, device(cdrom_snapshot_bytes(), cdrom_snapshot_write)},
        {12, device(dma_snapshot_bytes(), dma_snapshot_write)},
        {13, device(sio_snapshot_bytes(), sio_snapshot_write)},
        {15, device(mdec_snapshot_bytes(), mdec_snapshot_write)},
        {16, span(g_psx_icache_tv, 4096)},
        {14, dirty},
        {18, started},
        {21, device(spu_cd_snapshot_bytes(), spu_cd_snapshot_write)},
        {20, timing},
    };
    for (const auto& c : cases) {
        const Image::Section* s = img.find(c.id);
        // ASSERT and not EXPECT, because the next line dereferences the section.
        ASSERT_NE(s, nullptr) << "section " << c.id;
        EXPECT_EQ(s->payload, c.want) << "section " << c.id;
    }
    // 340 bytes is the MDEC size at reset, so a larger payload shows that make_busy really left
    // work pending. The CD audio section likewise grows from its 4 bytes at reset by 4 bytes for
    // each buffered frame.
    EXPECT_GT(img.find(15)->payload.size(), 340u) << "MDEC parameters are pending";
    EXPECT_EQ(img.find(21)->payload.size(), 4u + 16u) << "four CD audio frames are buffered";
}

// Files and compressed buffers compress what is 256 bytes or longer, except sections 5, 18 and 19.
TEST_F(ImageFormat, CompressingSinksStoreSmallAndFixedSections) {
    make_busy();
    const fs::path file = dir / "state.bxsp";
    ASSERT_EQ(boot_state_save(&g_ctx, kBios, kEntry, file.c_str()), 1);
    for (const Bytes& b : {compressed_image(), slurp(file)}) {
        const Image img = Image::parse(b);
        ASSERT_EQ(img.sections.size(), 19u);
        for (const auto& s : img.sections) {
            // For example, the 1024-byte scratchpad in section 3 is compressed, while the 48-byte
            // section 20 is stored because of its size.
            const bool compressed = s.payload.size() >= 256 && s.id != 5 && s.id != 18 && s.id != 19;
            EXPECT_EQ(s.encoding, compressed ? 1u : 0u) << "section " << s.id << " of " << s.payload.size();
        }
        for (uint32_t id : {4u, 6u, 20u}) EXPECT_EQ(img.find(id)->encoding, 0u) << id;
        EXPECT_LT(b.size(), 3704695u / 4) << "a mostly empty machine compresses well";
        // Compares unpacked payloads, so it also shows that the RAM section survives compression
        // unaltered.
        EXPECT_EQ(Image::parse(b).find(2)->payload, Image::parse(raw_image()).find(2)->payload);
    }
}

TEST_F(ImageFormat, WrittenLzcrFollowsLzcs) {
    const struct {
        // LZCR counts the leading bits equal to the top bit: 0x00F00000 starts with 8 zeros,
        // 0xFFFF0000 with 16 ones, and 0 and all ones give 32.
        uint32_t lzcs, lzcr;
    } cases[] = {{0, 32}, {0xFFFFFFFFu, 32}, {0x00F00000u, 8}, {0x80000000u, 1}, {0xFFFF0000u, 16}, {1, 31}};
    for (const auto& c : cases) {
        g_ctx.cop2_data[30] = c.lzcs;
        // 0xDEAD cannot be a count of leading bits, so a right answer in the image must have been
        // computed during the save.
        g_ctx.cop2_data[31] = 0xDEAD;
        const Image img = Image::parse(raw_image());
        // Word 98 of the CPU section, byte 392: 32 + 3 + 32 words come before cop2_data, and LZCR
        // is its entry 31.
        EXPECT_EQ(get32(img.find(1)->payload.data() + 4 * (32 + 3 + 32 + 31)), c.lzcr) << std::hex << c.lzcs;
        EXPECT_EQ(g_ctx.cop2_data[31], 0xDEADu) << "the live context is left alone";
    }
}

TEST_F(ImageFormat, BufferWritersRefuseBadArguments) {
    uint8_t* buf = nullptr;
    size_t cap = 100, len = 7;
    // A capacity of 100 contradicts the null pointer, so the call is refused and the length keeps
    // its earlier value of 7.
    EXPECT_EQ(boot_state_capture_raw(&g_ctx, kBios, kEntry, &buf, &cap, &len), 0) << "null buffer, capacity set";
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(boot_state_save_buffer(nullptr, kBios, kEntry, &buf, &len), 0);
    EXPECT_EQ(boot_state_save(&g_ctx, kBios, kEntry, (dir / "no/such/folder/x.bxsp").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "no"));

    // A reused buffer too small for the image is grown and handed back.
    cap = 4096;
    // Allocated with malloc because the capture may replace the block, and the pointer it hands
    // back is released with free. buf has to be read again after each call.
    buf = static_cast<uint8_t*>(std::malloc(cap));
    ASSERT_EQ(boot_state_capture_raw(&g_ctx, kBios, kEntry, &buf, &cap, &len), 1);
    EXPECT_EQ(cap, 3735552u);
    const size_t first = len;
    ASSERT_EQ(boot_state_capture_raw(&g_ctx, kBios, kEntry, &buf, &cap, &len), 1);
    EXPECT_EQ(len, first);
    EXPECT_EQ(cap, 3735552u) << "a buffer that fits is reused as it is";
    std::free(buf);
}

}  // namespace
