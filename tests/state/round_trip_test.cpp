// Round trips: a busy machine saved on every sink, scrambled and loaded gives back the very image (and every
// digest) it was saved as; CPU timing survives as distances; a card read and a CD-ROM response in flight go on as
// in the unsaved run; the short interrupt section, unknown sections and trailing bytes; the one-shot boot capture.
#include "state_fixture.h"

using namespace st;

namespace {

using RoundTrip = StateTest;

enum class Sink { File, Buffer, Raw, Reused };

// Saves on `sink`, scrambles the machine and loads the saved state back through the matching loader.
void save_scramble_load(Sink sink, const fs::path& dir) {
    const fs::path file = dir / "slot.bxsp";
    uint8_t* buf = nullptr;
    size_t len = 0, cap = 0;
    switch (sink) {
    case Sink::File: ASSERT_EQ(boot_state_save(&g_ctx, kBios, kEntry, file.c_str()), 1); break;
    case Sink::Buffer: ASSERT_EQ(boot_state_save_buffer(&g_ctx, kBios, kEntry, &buf, &len), 1); break;
    case Sink::Raw: ASSERT_EQ(boot_state_save_buffer_raw(&g_ctx, kBios, kEntry, &buf, &len), 1); break;
    case Sink::Reused: ASSERT_EQ(boot_state_capture_raw(&g_ctx, kBios, kEntry, &buf, &cap, &len), 1); break;
    }
    scramble();
    if (sink == Sink::File)
        ASSERT_EQ(boot_state_load(file.c_str(), kBios, kEntry, &g_ctx), 1);
    else
        ASSERT_EQ(boot_state_load_buffer(buf, len, kBios, kEntry, &g_ctx), 1);
    std::free(buf);
    resync_after_load();
}

TEST_F(RoundTrip, EverySinkGivesBackTheSavedMachine) {
    const struct {
        const char* name;
        Sink sink;
        bool tracking;
    } cases[] = {{"file", Sink::File, false},   {"compressed buffer", Sink::Buffer, false},
                 {"raw buffer", Sink::Raw, false}, {"reused raw buffer", Sink::Reused, false},
                 {"raw buffer, VRAM tracked", Sink::Raw, true}, {"reused, VRAM tracked", Sink::Reused, true}};
    for (const auto& c : cases) {
        boot_machine(dir / "cards");
        gpu_vram_dirty_set_tracking(c.tracking);
        make_busy();
        const Bytes before = raw_image();
        const std::vector<uint32_t> digests = all_digests();
        save_scramble_load(c.sink, dir);
        ASSERT_NE(before, Bytes()) << c.name;
        EXPECT_TRUE(raw_image() == before) << c.name << ": the image taken after the load differs";
        EXPECT_EQ(all_digests(), digests) << c.name;
        EXPECT_EQ(g_ctx.gte_ready_cycle - psx_cycle_count, 10u) << c.name << ": GTE result due 10 cycles on";
        EXPECT_EQ(g_ctx.muldiv_ready_cycle - psx_cycle_count, 7u) << c.name;
        EXPECT_EQ(fntrace_is_game_started(), 1) << c.name;
    }
}

TEST_F(RoundTrip, CpuTimingRemainsAfterTheClockResync) {
    make_busy();
    const Bytes image = raw_image();
    scramble();
    ASSERT_EQ(load_quiet(image), 1);
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 1);
    resync_after_load();
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 0) << "the resync takes the restored timing and clears the flag";
    EXPECT_EQ(g_ctx.gte_ready_cycle, psx_cycle_count + 10);
    EXPECT_EQ(g_ctx.load_delay_countdown[5], 2);
    EXPECT_EQ(g_ctx.load_delay_last_latency, 3u);
}

// ---- A card read and a CD-ROM response in flight -------------------------------------------------------------
struct Continuation {
    std::vector<uint8_t> card, response;
    bool operator==(const Continuation&) const = default;
};

uint8_t sio_exchange(uint8_t b) {
    psx_write_byte(kSioData, b);
    run(2000);  // the byte's shift and the acknowledge
    const uint8_t reply = uint8_t(psx_read_byte(kSioData));
    psx_write_half(kSioCtrl, uint16_t(psx_read_half(kSioCtrl) | 0x10));
    return reply;
}

// The rest of the card read and the CD-ROM's response as the guest would take them.
Continuation finish() {
    Continuation c;
    for (int i = 0; i < 128 + 4; ++i) c.card.push_back(sio_exchange(0));
    psx_write_half(kSioCtrl, 0);
    for (int i = 0; i < 400 && !(i_stat & 4u); ++i) run(1000);
    psx_write_byte(kCdIndex, 1);
    c.response.push_back(uint8_t(psx_read_byte(kCdReg3) & 7));
    for (int i = 0; i < 16 && (psx_read_byte(kCdIndex) & 0x20u); ++i)
        c.response.push_back(uint8_t(psx_read_byte(kCdReg1)));
    return c;
}

TEST_F(RoundTrip, CardReadAndCdromResponseGoOnAsUnsaved) {
    // A card frame with bytes that all differ, so a byte lost or repeated shows.
    Bytes card(MEMCARD_BYTES);
    memcard_format(card.data());
    for (int i = 0; i < 128; ++i) card[5 * 128 + i] = uint8_t(i * 3 + 1);
    spit(dir / "cards" / "card1.mcd", card);
    boot_machine(dir / "cards");
    i_mask = 0x84;
    // Start the read of frame 5 and take its first bytes; then ask the drive for its status.
    psx_write_half(kSioCtrl, 0x1003);
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00}) sio_exchange(b);
    cd_command(0x01);
    run(100);
    ASSERT_FALSE(i_stat & 4u) << "the response is still in flight";
    const Bytes image = raw_image();

    const Continuation unsaved = finish();
    ASSERT_EQ(unsaved.card[0], 1u) << "frame 5's first byte";
    ASSERT_EQ(unsaved.response.size(), 2u) << "INT3 and the status byte";

    scramble();
    ASSERT_EQ(load_quiet(image), 1);
    resync_after_load();
    EXPECT_TRUE(finish() == unsaved) << "the card bytes and the response come as in the unsaved run";
}

// ---- Short, unknown and trailing data ------------------------------------------------------------------------
TEST_F(RoundTrip, EightByteInterruptSectionLoadsWithNoCyclesSinceVblank) {
    make_busy();
    run(12345);
    ASSERT_NE(interrupts_get_cycles_since_vblank(), 0u);
    Image img = Image::parse(raw_image());
    img.find(4)->payload.resize(8);
    const uint32_t stat = i_stat, mask = i_mask;
    scramble();
    ASSERT_EQ(load_quiet(img.bytes()), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(i_stat, stat);
    EXPECT_EQ(i_mask, mask);
}

TEST_F(RoundTrip, UnknownSectionsAndTrailingBytesAreIgnored) {
    make_busy();
    const Bytes before = raw_image();
    Image img = Image::parse(before);
    img.add(30, 0, Bytes(100, 0xEE));
    img.add(99, 1, Bytes(5000, 0x11));
    img.sections.insert(img.sections.begin() + 3, Image::Section{0, 0, Bytes(7, 1)});
    img.header[7]++;
    img.trailing = Bytes(333, 0xAB);
    scramble();
    ASSERT_EQ(load_quiet(img.bytes()), 1);
    resync_after_load();
    EXPECT_TRUE(raw_image() == before);
    EXPECT_EQ(boot_state_last_load_inflated_bytes(), 0u) << "unknown sections are not inflated";
}

TEST_F(RoundTrip, ArmedBootCaptureIsWrittenOnceAtTheGameStart) {
    const fs::path file = dir / "boot.bxsp";
    boot_state_set_capture(file.c_str(), kBios, kEntry);
    make_busy();
    fntrace_restore_game_started(0);
    fntrace_mark_game_started(&g_ctx);  // (which also clears the first 16 bytes of RAM)
    const Bytes expected = Image::parse(raw_image()).find(2)->payload;
    ASSERT_TRUE(fs::exists(file));
    const Bytes written = slurp(file);
    EXPECT_EQ(Image::parse(written).find(2)->payload, expected);
    EXPECT_EQ(Image::parse(written).find(18)->payload, (Bytes{1, 0, 0, 0})) << "taken as the game starts";
    fs::remove(file);
    fntrace_restore_game_started(0);
    fntrace_mark_game_started(&g_ctx);
    EXPECT_FALSE(fs::exists(file)) << "the capture disarms itself";
    scramble();
    EXPECT_EQ(boot_state_load_buffer(written.data(), written.size(), kBios, kEntry, &g_ctx), 1);
}

}  // namespace

namespace {

// Mod memory arenas travel as section 17, right after the scratchpad; their layout joins the cookie, and a state
// without them no longer fits a session that has them.
TEST_F(RoundTrip, ModMemoryArenasTravelAsSection17) {
    const Bytes without = raw_image();
    psx_mod_memory_begin_session(1);
    const uint32_t at = psx_mod_memory_alloc(64, 16);
    ASSERT_NE(at, 0u);
    for (uint32_t i = 0; i < 64; ++i) psx_host_write_byte(at + i, 0xA0 + i);
    const Bytes with = raw_image();
    const Image img = Image::parse(with);
    ASSERT_GE(img.sections.size(), 5u);
    EXPECT_EQ(img.header[7], 20u);
    EXPECT_EQ(img.sections[3].id, 17u);
    EXPECT_EQ(img.sections[3].payload.size(), psx_mod_memory_snapshot_bytes());
    EXPECT_EQ(img.header[8], 0x34B261B6u ^ psx_mod_memory_layout_cookie());

    for (uint32_t i = 0; i < 64; ++i) psx_host_write_byte(at + i, 0);
    ASSERT_EQ(load_quiet(with), 1);
    EXPECT_EQ(psx_read_byte(at + 5), 0xA5u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_quiet(without), 0) << "a state taken without the arenas";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("enhancement_memory_layout"), std::string::npos);
    Image dropped = img;
    dropped.drop(17);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_quiet(dropped.bytes()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("section id 17 missing"), std::string::npos);
    psx_mod_memory_begin_session(1);
}

}  // namespace
