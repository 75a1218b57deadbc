// The guest bus: address decode and mirrors, cache isolation, straddling accesses at region ends, the side-effect-free
// peek, BIOS loading, the store suppressions of the known BIOS and the card event-block protection.
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core_fakes.h"
#include "psx_contract.h"
#include "psx_store_slow.h"
#include "support/test_tmp.h"

namespace {
// Checks the guest bus by looking at the same memory from two sides: the psx_read and psx_write
// functions decode a guest address, while ram(), spad() and rom() reach the backing buffers
// directly. Tests plant a value on one side and look for it on the other, so a wrong mirror, wrap
// or dropped store shows as a difference. Two settings need a second step before they count:
// lockstep, datashard and DMA flags need their slow-path marks refreshed, and a RAM size request
// needs a reload of the BIOS.
class Bus : public CoreTest {};

uint8_t* ram() { return memory_get_ram_ptr(); }
uint8_t* spad() { return memory_get_scratchpad_ptr(); }
uint8_t* rom() { return memory_get_bios_ptr(); }
// Copying through memcpy allows unaligned offsets. The value comes out in host byte order, so the
// byte-level expectations rely on a little-endian host.
uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

TEST_F(Bus, DecodesCacheControlKseg2AndUnmappedRegions) {
    cache_ctrl = 0x0001E988u;
    EXPECT_EQ(psx_read_word(0xFFFE0130u), 0x0001E988u);
    uint64_t before = g_kseg2_ignored_reads;
    // Only a word access reaches the cache control register; narrower reads return 0 and are
    // counted as ignored.
    EXPECT_EQ(psx_read_half(0xFFFE0130u), 0u) << "narrow reads of cache control are plain KSEG2 reads";
    EXPECT_EQ(g_kseg2_ignored_reads, before + 1);

    EXPECT_EQ(psx_read_half(0x1F000000u), 0xFFFFu) << "expansion 1 without an arena reads all ones";
    // 0x9F000004 is the cached-segment view of physical 0x1F000004, so expansion 1 answers there
    // as well.
    EXPECT_EQ(psx_read_byte(0x9F000004u), 0xFFu);
    uint64_t openbus = g_io_openbus_reads;
    before = g_kseg2_ignored_reads;
    // This address belongs to no device: it reads 0 and must move neither the open-bus nor the
    // KSEG2 counter.
    EXPECT_EQ(psx_read_word(0x1F900000u), 0u);
    EXPECT_EQ(g_io_openbus_reads, openbus);
    EXPECT_EQ(g_kseg2_ignored_reads, before);

    // The byte is planted through the buffer because bus stores cannot change ROM. The two stores
    // and the read then use three segments that all lead to ROM offset 0x100.
    rom()[0x100] = 0x42;
    psx_write_byte(0xBFC00100u, 0x99);
    psx_write_word(0x1FC00100u, 0);
    EXPECT_EQ(psx_read_byte(0x9FC00100u), 0x42u) << "ROM ignores stores in every segment";

    psx_write_word(0xFFFE0130u, 0x804u);
    EXPECT_EQ(cache_ctrl, 0x804u);
    psx_write_word(0xC0001000u, 1);
    EXPECT_GT(g_kseg2_ignored_writes, 0u);
}

TEST_F(Bus, RamMirrorsFollowTheRamSize) {
    wr32(ram(), 0x11111111u);
    // A marker at the 2 MiB offset tells the modes apart: with the small mask, 0x80200000 and
    // 0x00600000 both reduce to offset 0 and this word stays hidden.
    wr32(ram() + 0x200000, 0x22222222u);
    EXPECT_EQ(psx_read_word(0x80200000u), 0x11111111u) << "2 MiB mode mirrors";
    EXPECT_EQ(psx_read_word(0x00600000u), 0x11111111u);
    psx_mod_set_main_ram_8mb(1);
    EXPECT_EQ(psx_read_word(0x80200000u), 0x11111111u) << "the request waits for the next memory_init";
    tovrik_load_zero_bios();
    EXPECT_EQ(g_psx_ram_mask, 0x7FFFFFu);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    wr32(ram() + 0x200000, 0x22222222u);
    EXPECT_EQ(psx_read_word(0x80200000u), 0x22222222u);
    // The size request outlives a reload, so it is withdrawn here to keep later tests in 2 MiB
    // mode.
    psx_ram_reset_size_request();
}

TEST_F(Bus, StraddlingAccessesWrapInsideTheirRegion) {
    struct Case {
        const char* name;
        uint32_t addr;
        uint8_t* base;
        uint32_t wrap;
    };
    const Case cases[] = {
        {"RAM 2 MiB", 0x801FFFFEu, ram(), 0x1FFFFF},
        {"scratchpad", 0x1F8003FEu, spad(), 0x3FF},
        {"ROM", 0xBFC7FFFEu, rom(), 0x7FFFF},
    };
    // For RAM, 0x801FFFFE gives offset 0x1FFFFE: bytes 0x11 and 0x22 come from the end, 0x33 and
    // 0x44 from offset 0, which makes 0x44332211 in little-endian order. The halfword one byte
    // further on takes 0x22 and 0x33, giving 0x3322.
    for (const Case& c : cases) {
        uint32_t off = c.addr & c.wrap;
        c.base[off] = 0x11;
        c.base[(off + 1) & c.wrap] = 0x22;
        c.base[0] = 0x33;
        c.base[1] = 0x44;
        EXPECT_EQ(psx_read_word(c.addr), 0x44332211u) << c.name;
        EXPECT_EQ(psx_read_half(c.addr + 1), 0x3322u) << c.name;
    }
    // 0xD4 and 0xC3 fill the last two bytes, then 0xB2 and 0xA1 go to offsets 0 and 1. The buffer
    // continues past 2 MiB, so a store that failed to wrap would land at 0x200000 unnoticed
    // without the check below.
    psx_write_word(0x801FFFFEu, 0xA1B2C3D4u);
    EXPECT_EQ(ram()[0x1FFFFE], 0xD4);
    EXPECT_EQ(ram()[1], 0xA1) << "the store's top bytes land at the start of RAM";
    EXPECT_EQ(ram()[0x200000], 0) << "nothing past the live mirror";
    // Starting at the very last byte puts one byte at 0x3FF and the other three at offsets 0 to 2.
    psx_write_word(0x1F8003FFu, 0x01020304u);
    EXPECT_EQ(spad()[0x3FF], 0x04);
    EXPECT_EQ(spad()[2], 0x01);

    psx_mod_set_main_ram_8mb(1);
    tovrik_load_zero_bios();
    psx_write_word(0x807FFFFEu, 0xCAFEF00Du);
    EXPECT_EQ(psx_read_word(0x807FFFFEu), 0xCAFEF00Du);
    EXPECT_EQ(ram()[0], 0xFE) << "8 MiB RAM wraps at its own end";
    psx_ram_reset_size_request();
}

TEST_F(Bus, CacheIsolationSendsCpuStoresToTheScratchpadOnly) {
    // Bit 16 of the status register isolates the cache. The bus keeps a pointer to this local, so
    // it has to be detached before the test returns.
    uint32_t sr = 0x10000;
    memory_set_sr_ptr(&sr);
    cache_ctrl = 0x80;
    // 0x1234 modulo 0x400 is 0x234, the scratchpad offset that receives the word while RAM stays
    // as it was.
    psx_write_word(0x80001234u, 0xDEADBEEFu);
    EXPECT_EQ(rd32(spad() + 0x234), 0xDEADBEEFu) << "address modulo 1 KiB";
    EXPECT_EQ(rd32(ram() + 0x1234), 0u);

    cache_ctrl = 0x81;  // bit 0 set: isolated stores vanish
    psx_write_word(0x80001238u, 0x12345678u);
    EXPECT_EQ(rd32(spad() + 0x238), 0u);
    EXPECT_EQ(rd32(ram() + 0x1238), 0u);

    cache_ctrl = 0x80;
    psx_host_write_word(0x80001234u, 0x0BADF00Du);
    EXPECT_EQ(rd32(ram() + 0x1234), 0x0BADF00Du) << "host stores are never isolated";
    g_dma_exec_depth = 1;
    // Changing the flag alone is not enough: the fast paths look at the marks, so both the view
    // mark and the store mark must be refreshed after each change, when setting and when clearing.
    psx_view_slow_mark(PSX_VIEW_SLOW_DMA, g_dma_exec_depth != 0);
    psx_store_slow_mark(PSX_STORE_SLOW_DMA, g_dma_exec_depth != 0);
    psx_write_word(0x80001240u, 0x600DCAFEu);
    g_dma_exec_depth = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_DMA, g_dma_exec_depth != 0);
    psx_store_slow_mark(PSX_STORE_SLOW_DMA, g_dma_exec_depth != 0);
    EXPECT_EQ(rd32(ram() + 0x1240), 0x600DCAFEu) << "DMA stores are never isolated";
    memory_set_sr_ptr(nullptr);
}

TEST_F(Bus, PeekIsAlignedBelowKseg2AndTouchesNoDevice) {
    wr32(spad() + 0x3FC, 0x5151u);
    wr32(rom() + 0x7FFFC, 0x7777u);
    wr32(ram() + 0x100, 0x1234u);
    struct Case {
        uint32_t addr;
        int ok;
        uint32_t value;
    };
    // The refused addresses are a device register, a misaligned word, KSEG2, and the first word
    // past the 1 KiB scratchpad. 0x80200100 succeeds because peek follows the 2 MiB mirror down to
    // offset 0x100.
    const Case cases[] = {{0x1F8003FCu, 1, 0x5151u}, {0xBFC7FFFCu, 1, 0x7777u}, {0x80200100u, 1, 0x1234u},
                          {0x1F801070u, 0, 0},       {0x80000102u, 0, 0},       {0xC0000000u, 0, 0},
                          {0x1F800400u, 0, 0}};
    uint64_t mmio = g_mmio_access_count;
    for (const Case& c : cases) {
        // On refusal the output must keep this sentinel, so a caller cannot take a leftover zero
        // for a real value.
        uint32_t v = 0xEEEEEEEEu;
        EXPECT_EQ(psx_peek_word(c.addr, &v), c.ok) << std::hex << c.addr;
        EXPECT_EQ(v, c.ok ? c.value : 0xEEEEEEEEu) << std::hex << c.addr;
    }
    EXPECT_EQ(g_mmio_access_count, mmio);
    // A null output pointer is allowed, which lets a caller ask only whether an address can be
    // peeked.
    EXPECT_EQ(psx_peek_word(0x1F8003FCu, nullptr), 1);
}

TEST(BusBiosLoad, RefusesMissingAndShortFilesAndTakesTheFirst512KiB) {
    auto dir = tovrik_test_dir();
    std::string missing = (dir / "none.bin").string();
    // A bad file ends the process, so the call runs in a death-test child and the runner survives
    // to check exit code and message.
    EXPECT_EXIT(memory_init(missing.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: " + missing);
    std::string shorter = (dir / "short.bin").string();
    std::ofstream(shorter, std::ios::binary) << std::string(1000, 'x');
    EXPECT_EXIT(memory_init(shorter.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file " + shorter + " is 1000 bytes \\(expected 524288\\)");

    std::string longer = (dir / "long.bin").string();
    // One byte more than the 524288 that fit. Only the leading 1 may reach the checksum; the 9 at
    // the end would alter it.
    std::string bytes(524289, '\0');
    bytes[0] = 1;
    bytes[524288] = 9;  // beyond the ROM: must not count
    std::ofstream(longer, std::ios::binary) << bytes;
    memory_init(longer.c_str());
    EXPECT_EQ(memory_get_bios_checksum(), 1u);
    EXPECT_EQ(psx_read_byte(0xBFC00000u), 1u);
    // Guest memory is shared by the whole process, so the blank image replaces this one before
    // other tests run.
    tovrik_load_zero_bios();
}

TEST_F(Bus, StoreSuppressionsOfTheKnownBiosOnceTheGameRuns) {
    struct Case {
        const char* name;
        uint32_t pc, addr;
        bool started, known_bios, break_code;
        bool dropped;
    };
    // Nothing is dropped before the game starts. After that, 0x80012434 is dropped under either
    // BIOS, 0x80056EB4 only with the known BIOS and unaltered code at that address, and 0xF00 only
    // for targets below 0x80000010.
    const Case cases[] = {
        {"listed PC always", 0x80012434u, 0x80000000u, true, false, false, true},
        {"other PC stores", 0x80012438u, 0x80000000u, true, true, false, false},
        {"before game start", 0x80012434u, 0x80000000u, false, true, false, false},
        {"intact relocated code", 0x80056EB4u, 0x80000000u, true, true, false, true},
        {"altered relocated code", 0x80056EB4u, 0x80000000u, true, true, true, false},
        {"other BIOS", 0x80056EB4u, 0x80000000u, true, false, false, false},
        {"low vector from 0xF00", 0x00000F00u, 0x8000000Cu, true, true, false, true},
        {"0xF00 above the vectors", 0x00000F00u, 0x80000010u, true, true, false, false},
    };
    for (const Case& c : cases) {
        // The fixture is set up again for each row, so the altered code byte and flags of one row
        // do not reach the next.
        SetUp();
        g_fake_game_started = c.started;
        psx_bios_image.crc32 = c.known_bios ? uint32_t(PSX_BIOS_CRC_SCPH1001) : 0x12345678u;
        if (c.break_code) ram()[0x56EB4] = 0xFF;
        // The bus learns the storing instruction from this variable, so it has to be set before
        // the write.
        g_debug_last_store_pc = c.pc;
        psx_write_word(c.addr, 0xA5A5A5A5u);
        // The stored pattern shows up in RAM exactly when the row expects no suppression.
        EXPECT_EQ(rd32(ram() + (c.addr & 0x1FFFFF)) == 0xA5A5A5A5u, !c.dropped) << c.name;
    }
    SetUp();
    g_fake_game_started = 1;
    g_debug_last_store_pc = 0x80012434u;
    psx_write_half(0x80000000u, 0xBEEF);
    EXPECT_EQ(rd32(ram()), 0xBEEFu) << "only word stores are suppressed";
}

TEST_F(Bus, CardEventBlockProtection) {
    // Order matters here: the switch is read while the BIOS loads, so the environment is set
    // first, and the memory words are planted after the load. The status word lies at 0x8000 with
    // its class just before it, and status_next is the neighbour that decides whether the
    // protection recognises the layout.
    auto arm = [&](uint32_t status_next) {
        SetUp();
        setenv("PSX_VARN_CARD_EVCB_PROTECT", "1", 1);
        tovrik_load_zero_bios();
        g_fake_game_started = 1;
        psx_bios_image.crc32 = PSX_BIOS_CRC_SCPH1001;
        g_debug_last_store_pc = 0x00001CE4u;
        wr32(ram() + 0x8000 - 4, 0xF0000011u);
        wr32(ram() + 0x8000, 0x4000u);
        wr32(ram() + 0x8004, status_next);
        wr32(ram() + 0x8008, 0x2000u);
    };
    arm(0x100);
    psx_write_word(0x80008000u, 0x2000u);
    EXPECT_EQ(rd32(ram() + 0x8000), 0x4000u) << "the busy block stays busy";
    arm(0x3);
    psx_write_word(0x80008000u, 0x2000u);
    EXPECT_EQ(rd32(ram() + 0x8000), 0x2000u) << "an unknown neighbour word lets the store through";
    // Arming first leaves the PC, the BIOS checksum and the started flag in place, so the missing
    // switch is what changes the result. The reload makes the bus see its removal, and the words
    // are planted again afterwards.
    arm(0x100);
    unsetenv("PSX_VARN_CARD_EVCB_PROTECT");
    tovrik_load_zero_bios();
    wr32(ram() + 0x8000 - 4, 0xF0000011u);
    wr32(ram() + 0x8000, 0x4000u);
    wr32(ram() + 0x8004, 0x100u);
    wr32(ram() + 0x8008, 0x2000u);
    psx_write_word(0x80008000u, 0x2000u);
    EXPECT_EQ(rd32(ram() + 0x8000), 0x2000u) << "off unless the switch begins with 1";
}

TEST_F(Bus, HooksSeeGuestAccessesOnly) {
    // Mode 2 is lockstep replay: reads are answered by the fake, whose value is 0, and stores are
    // only reported to it.
    g_ls_mode = 2;
    psx_view_slow_mark(PSX_VIEW_SLOW_LOCKSTEP, g_ls_mode != 0);
    psx_store_slow_mark(PSX_STORE_SLOW_LOCKSTEP, g_ls_mode != 0);
    wr32(ram() + 0x40, 0x99u);
    EXPECT_EQ(psx_read_word(0x80000040u), 0u) << "replay returns the recorded value, not memory";
    psx_write_word(0x80000040u, 5);
    EXPECT_EQ(rd32(ram() + 0x40), 0x99u) << "replay never writes memory";
    EXPECT_EQ(g_fake.ls_reads, 1);
    EXPECT_EQ(g_fake.ls_writes, 1);
    g_ls_mode = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_LOCKSTEP, g_ls_mode != 0);
    psx_store_slow_mark(PSX_STORE_SLOW_LOCKSTEP, g_ls_mode != 0);
    g_ds_recording = 1;
    psx_view_slow_mark(PSX_VIEW_SLOW_DATASHARD, g_ds_recording != 0);
    psx_store_slow_mark(PSX_STORE_SLOW_DATASHARD, g_ds_recording != 0);
    psx_read_word(0x80000040u);
    psx_read_byte(0x80000040u);
    EXPECT_EQ(g_fake.ds_reads, 1) << "byte reads never notify the datashard recorder";
    g_ds_recording = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_DATASHARD, g_ds_recording != 0);
    psx_store_slow_mark(PSX_STORE_SLOW_DATASHARD, g_ds_recording != 0);
    // The raw read still finds 0x99, untouched by the replayed store of 5.
    EXPECT_EQ(psx_read_word_raw(0x80000040u), 0x99u);

    psx_guest_tty_putchar('h');
    psx_guest_tty_putchar('i');
    char buf[8] = {};
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buf, 8, &total), 2u);
    EXPECT_STREQ(buf, "hi");
    psx_guest_tty_reset();
}

TEST_F(Bus, FreshCpuContextIsWiredToTheBusWithNothingLeftOver) {
    // Filling the context with a nonzero pattern reveals any field that initialisation forgets.
    std::memset(&ctx, 0xA5, sizeof ctx);  // a reused context: every field stale
    psx_cpu_state_init(&ctx);
    const uint32_t a = 0x80012340u;
    // In memory the word is 44 33 22 11, so the upper half is 0x1122 and byte 1 is 0x33. The two
    // narrower stores turn it into EF BE 22 7F, read back as 0x7F22BEEF.
    ctx.write_word(a, 0x11223344u);
    EXPECT_EQ(ctx.read_half(a + 2), 0x1122u);
    EXPECT_EQ(ctx.read_byte(a + 1), 0x33u);
    ctx.write_half(a, 0xBEEFu);
    ctx.write_byte(a + 3, 0x7Fu);
    EXPECT_EQ(ctx.read_word(a), 0x7F22BEEFu);
    EXPECT_EQ(psx_read_word(a), 0x7F22BEEFu) << "the context's accessors are the bus itself";

    CPUState zero{};
    // The comparison ends at the first accessor, because function pointers are meant to be set;
    // the timing fields are checked one by one below.
    EXPECT_EQ(std::memcmp(&ctx, &zero, offsetof(CPUState, read_word)), 0) << "registers and COP state cleared";
    EXPECT_EQ(ctx.muldiv_ready_cycle | ctx.gte_ready_cycle | ctx.load_delay_last_latency, 0u);
    for (uint8_t c : ctx.load_delay_countdown) EXPECT_EQ(c, 0u);
    EXPECT_EQ(ctx.load_delay_index, 0u);
    EXPECT_EQ(ctx.load_delay_armed_reg, PSX_LOAD_DELAY_NO_REG) << "no load in flight";
    EXPECT_EQ(ctx.load_delay_last_reg, PSX_LOAD_DELAY_NO_REG);
}
