// SIO0 end to end, run by the guest session on the real bus, clock and interrupt delivery with the programs' own
// interrupt handler: sio_pad polls pad 1 and the empty port 2; memcard reads a save that our mcd_tool.py wrote in
// the public raw card layout and writes a frame back, which the tool then finds in the file.
#include <gtest/gtest.h>

#include <cstring>

#include "guest_results.h"
#include "host/guest_session.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace {

uint32_t peek(uint32_t addr) {
    uint32_t v = 0xDEADBEEFu;
    EXPECT_TRUE(Tovrik::guest_session_peek(addr, &v)) << std::hex << addr;
    return v;
}

TEST(SioGuest, ProgramPollsPadOneThroughTheRegistersWithInterruptSeven) {
    // The session resets memory and the clock, not the port: the host plugs the pad as the front end does.
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xBFFF);  // Cross held (bit 14 clear)
    Tovrik::GuestSessionOptions o;
    o.title = Tovrik::GuestTitleMode::Off;
    o.max_cycles = 20000000;
    const Tovrik::GuestSessionResult r = Tovrik::guest_session_run(TOVRIK_GUEST_DIR "/sio_pad.exe", o);
    ASSERT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error << " after " << r.cycles << " cycles";
    ASSERT_EQ(peek(GUEST_SIO_DONE), GUEST_DONE_MAGIC);
    const uint32_t want[5] = {0xFF, 0x41, 0x5A, 0xFF, 0xBF};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(peek(GUEST_SIO_REPLIES + 4 * i), want[i]) << "reply " << i;
    EXPECT_EQ(peek(GUEST_SIO_P1_IRQS), 4u) << "one interrupt per acknowledged byte, none after the last";
    EXPECT_EQ(peek(GUEST_SIO_P2_REPLY), 0xFFu) << "nothing answers on port 2";
    EXPECT_EQ(peek(GUEST_SIO_P2_IRQS), 0u);
}

// Runs mcd_tool.py with `args`; its output, or a failed assertion.
std::string mcd_tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TOVRIK_PYTHON3, std::string(TOVRIK_SOURCE_DIR) + "/tests/input/mcd_tool.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    const PlatRunResult r = plat_run(argv, {}, [&](std::string_view line) { out += std::string(line); }, nullptr,
                                     60000);
    EXPECT_EQ(r.exit_code, 0u) << args[0] << ": " << r.error << out;
    return out;
}

std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST(SioGuest, ProgramReadsAndWritesACardInThePublicLayout) {
    const std::filesystem::path dir = tovrik_test_dir(), card = dir / "card1.mcd";
    const std::string frame64 = mcd_tool({"create", card.string()});
    ASSERT_EQ(frame64.size(), 256u) << frame64;
    sio_init();
    memcard_init(dir.c_str());
    ASSERT_EQ(memcard_is_present(0), 1u);
    Tovrik::GuestSessionOptions o;
    o.title = Tovrik::GuestTitleMode::Off;
    o.max_cycles = 50000000;
    const Tovrik::GuestSessionResult r = Tovrik::guest_session_run(TOVRIK_GUEST_DIR "/memcard.exe", o);
    ASSERT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error << " after " << r.cycles << " cycles";
    ASSERT_EQ(peek(GUEST_MC_DONE), GUEST_DONE_MAGIC);
    uint8_t read[128];
    for (int i = 0; i < 128; i += 4) {
        const uint32_t w = peek(GUEST_MC_READ_DATA + i);
        std::memcpy(read + i, &w, 4);
    }
    EXPECT_EQ(hex(read, 128), frame64) << "the guest read the tool's bytes";
    EXPECT_EQ(peek(GUEST_MC_FLAG), 0x08u);
    EXPECT_EQ(peek(GUEST_MC_READ_HEAD_OK), 1u);
    EXPECT_EQ(peek(GUEST_MC_READ_END), uint32_t('G'));
    EXPECT_EQ(peek(GUEST_MC_WRITE_END), uint32_t('G'));
    EXPECT_EQ(peek(GUEST_MC_IRQS), 139u + 137u) << "every byte acknowledged but the two end bytes";

    uint8_t written[128];
    for (int i = 0; i < 128; ++i) written[i] = GUEST_MC_WRITE_BYTE(i);
    EXPECT_EQ(mcd_tool({"frame", card.string(), "64"}), hex(written, 128)) << "the frame is in the file";
    EXPECT_EQ(mcd_tool({"verify", card.string()}), "ok");
    const MemcardSlotPaths none = {nullptr, 0, nullptr, 0};
    memcard_init_slots(nullptr, &none);
}

}  // namespace
