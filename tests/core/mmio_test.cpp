// The I/O window: interrupt register writes, open bus by width, the device rows beyond open bus, narrow
// read-merge-writes and the I_MASK trace.
#include "core_fakes.h"
#include "psx_contract.h"

namespace {
// Drives guest loads and stores of every width at the I/O window and checks what arrives in the
// fake devices, the interrupt globals and the open-bus counters. Most tests enter through the
// psx_read and psx_write bus calls; one calls the mmio_write functions directly. The fakes keep
// each write as an address and value pair, so a test sees the address after alignment and the
// value after merging. Running counters are compared with a copy taken before the access, not with
// zero.
class Mmio : public CoreTest {};
}

TEST_F(Mmio, InterruptRegisters) {
    psx_write_word(0x1F801074u, 0xFFFFFFFFu);
    EXPECT_EQ(i_mask, 0x7FFu) << "I_MASK keeps 11 bits";
    EXPECT_EQ(psx_read_word(0x1F801074u), 0x7FFu);

    // Bits 0, 2, 16 and 17 are set. An acknowledge clears the bits written as 0, so 0xFFFFFFFE
    // drops bit 0 alone and leaves 0x00030004.
    i_stat = 0x00030005u;
    uint64_t acks = g_vblank_ack_count;
    psx_write_word(0x1F801070u, 0xFFFFFFFEu);
    EXPECT_EQ(i_stat, 0x00030004u) << "only bit 0 acknowledged; bits above 10 never clear";
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
    psx_write_half(0x1F801072u, 0);
    EXPECT_EQ(i_stat, 0x00030004u) << "the upper halfword holds no acknowledge bits";
    // 0xFB has only bit 2 clear, so the byte store drops bit 2. Bits outside the addressed byte
    // must count as ones, or a narrow store would acknowledge interrupts it never named. Bit 0 is
    // already clear here, so the vblank acknowledge count stays put.
    psx_write_byte(0x1F801070u, 0xFB);
    EXPECT_EQ(i_stat, 0x00030000u) << "byte acknowledge leaves the other bytes";
    EXPECT_EQ(g_vblank_ack_count, acks + 1);

    int ticks = g_fake.sio_ticks;
    // Bits 2 and 7 are pending, and I_MASK still holds 0x7FF from the first write, so both are
    // unmasked when the cause pointer is attached below.
    i_stat = 0x84;
    EXPECT_EQ(psx_read_byte(0x1F801070u), 0x84u);
    EXPECT_EQ(psx_read_byte(0x1F801075u), 0x07u) << "byte of I_MASK";
    EXPECT_EQ(g_fake.sio_ticks, ticks + 1) << "only I_STAT reads let SIO deliver first";

    uint32_t cause = 0;
    // Attaching the pointer must bring the target up to date at once: no register is written
    // between this call and the check for 0x400.
    psx_irq_set_cause_ptr(&cause);
    EXPECT_EQ(cause, 0x400u) << "IP2 mirrors a pending, unmasked interrupt";
    // Writing 0 acknowledges all eleven low bits. I_STAT then has nothing unmasked, and IP2 must
    // fall through the attached pointer without a further call.
    psx_write_word(0x1F801070u, 0);
    EXPECT_EQ(cause, 0u);
    // The pointer refers to a local variable, so it is detached before the test returns; a later
    // interrupt update would otherwise write to a dead stack slot.
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(Mmio, ImaskByteWriteRecordsATraceEntry) {
    int32_t idx0, count0;
    // The index is the slot the next entry will fill, so the new entry is found at idx0 after the
    // store, not at the index returned afterwards.
    memory_get_imask_trace(&idx0, &count0);
    uint32_t set0 = memory_get_imask_bit7_set_count();
    // The trace takes its store address from this global, so it has to be set before the store
    // that is being recorded.
    g_debug_last_store_pc = 0x80012340u;
    psx_write_byte(0x1F801074u, 0x80);
    int32_t idx, count;
    const ImaskTraceEntry* ring = memory_get_imask_trace(&idx, &count);
    ASSERT_EQ(count, count0 + 1);
    const ImaskTraceEntry& e = ring[idx0];
    EXPECT_EQ(e.old_mask, 0u);
    EXPECT_EQ(e.new_mask, 0x80u);
    EXPECT_EQ(e.width_bits, 8);
    EXPECT_EQ(e.bit7_set, 1);
    EXPECT_EQ(e.store_pc, 0x80012340u);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);
}

TEST_F(Mmio, OpenBusByWidth) {
    struct Case {
        const char* name;
        int width;  // 8, 16, 32
        bool write;
        uint32_t addr;
        // Tells whether the access moves the open-bus counter by one. Rows with false still read 0
        // but are not counted.
        bool counted;
    };
    // Each row is a width its address does not serve. Expansion 2 differs by width: word and byte
    // accesses go uncounted, while halfword accesses count as open bus.
    const Case cases[] = {
        {"GPU halfword read", 16, false, 0x1F801810u, true},
        {"GPU byte write", 8, true, 0x1F801814u, true},
        {"CD-ROM halfword read", 16, false, 0x1F801800u, true},
        {"root counter byte read", 8, false, 0x1F801100u, true},
        {"SPU byte write", 8, true, 0x1F801C00u, true},
        {"hole word read", 32, false, 0x1F801200u, true},
        {"DMA fourth word", 32, false, 0x1F8010F8u, true},
        {"expansion 2 word read", 32, false, 0x1F802000u, false},
        {"expansion 2 byte write", 8, true, 0x1F802041u, false},
        {"expansion 2 word write", 32, true, 0x1F802000u, false},
        {"expansion 2 halfword read", 16, false, 0x1F802000u, true},
        {"expansion 2 halfword write", 16, true, 0x1F802002u, true},
    };
    for (const Case& c : cases) {
        uint64_t r0 = g_io_openbus_reads, w0 = g_io_openbus_writes;
        uint32_t v = 0;
        if (c.write) {
            if (c.width == 32) psx_write_word(c.addr, 0x12345678u);
            else if (c.width == 16) psx_write_half(c.addr, 0x1234u);
            else psx_write_byte(c.addr, 0x12u);
        } else {
            v = c.width == 32 ? psx_read_word(c.addr) : c.width == 16 ? psx_read_half(c.addr) : psx_read_byte(c.addr);
        }
        // For write rows v keeps its initial 0, so this check says something only about reads; the
        // counter check below covers both directions.
        EXPECT_EQ(v, 0u) << c.name;
        EXPECT_EQ((c.write ? g_io_openbus_writes - w0 : g_io_openbus_reads - r0), c.counted ? 1u : 0u) << c.name;
    }
    EXPECT_TRUE(g_fake.gp1.empty()) << "a byte write never reaches GP1";
}

TEST_F(Mmio, TheDuartTransmitByteIsTheGuestTty) {
    psx_guest_tty_reset();
    // Only a byte store at exactly 0x1F802023 adds a character. The halfword at 0x1F802022 and the
    // word at 0x1F802020 cover that address too, yet must add nothing.
    struct Case {
        const char* name;
        int width;
        uint32_t addr;
        bool tty, counted;
    } cases[] = {
        {"transmit byte", 8, 0x1F802023u, true, false},
        {"halfword over it", 16, 0x1F802022u, false, true},
        {"word over it", 32, 0x1F802020u, false, false},
        {"byte beside it", 8, 0x1F802022u, false, false},
        {"byte of the other channel", 8, 0x1F80202Bu, false, false},
        {"byte at the start", 8, 0x1F802000u, false, false},
    };
    for (const Case& c : cases) {
        uint64_t total0 = 0, total1 = 0;
        // A null buffer of size 0 asks for the running total alone, so the difference of two
        // totals shows what a single store added.
        psx_guest_tty_snapshot(nullptr, 0, &total0);
        const uint64_t w0 = g_io_openbus_writes;
        // Every byte of the wider values is 0x41, so a lane taken out of a halfword or word by
        // mistake would show up as an extra character.
        if (c.width == 32) psx_write_word(c.addr, 0x41414141u);
        else if (c.width == 16) psx_write_half(c.addr, 0x4141u);
        else psx_write_byte(c.addr, 0x41u);
        psx_guest_tty_snapshot(nullptr, 0, &total1);
        EXPECT_EQ(total1 - total0, c.tty ? 1u : 0u) << c.name;
        EXPECT_EQ(g_io_openbus_writes - w0, c.counted ? 1u : 0u) << c.name;
    }
    char last = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(&last, 1, nullptr), 1u);
    EXPECT_EQ(last, 'A');
    psx_guest_tty_reset();
}

TEST_F(Mmio, DeviceRowsByWidth) {
    // The low halfword is 0xCCDD, so an odd address must yield 0xCC and an even one 0xDD,
    // whichever port is read.
    g_fake.sio_value = 0xAABBCCDDu;
    // A serial port byte is its lane of the halfword read that holds it, SIO1's as SIO0's.
    EXPECT_EQ(psx_read_byte(0x1F801041u), 0xCCu);
    EXPECT_EQ(g_fake.sio_reads.back(), 0x1F801040u);
    EXPECT_EQ(psx_read_byte(0x1F80105Au), 0xDDu);
    EXPECT_EQ(g_fake.sio_reads.back(), 0x1F80105Au);
    EXPECT_EQ(psx_read_byte(0x1F80104Fu), 0xCCu);
    EXPECT_EQ(g_fake.sio_reads.back(), 0x1F80104Eu);
    psx_write_byte(0x1F80104Au, 0x55);
    EXPECT_EQ(g_fake.sio_writes.back(), (std::pair<uint32_t, uint32_t>{0x1F801048u, 0x55u}));

    // The byte at offset 1 replaces bits 8-15 of the stored 0x1234: 0x12 becomes 0x56 and the low
    // 0x34 survives, which gives 0x5634.
    psx_write_word(0x1F801108u, 0x1234);
    psx_write_byte(0x1F801109u, 0x56);
    EXPECT_EQ(psx_read_word(0x1F801108u), 0x5634u) << "a timer byte merges into the register read back";

    g_fake.mdec_value = 0x11112222u;
    // The halfword at offset 2 lands in the upper half, and the lower half comes from reading the
    // register first: 0xABCD over 0x2222.
    psx_write_half(0x1F801826u, 0xABCD);
    EXPECT_EQ(g_fake.mdec_writes.back(), (std::pair<uint32_t, uint32_t>{0x1F801824u, 0xABCD2222u}));
    // Taken after the merge above, which does read the device, so the later comparison covers only
    // the two narrow stores to the data port.
    size_t reads = g_fake.mdec_reads.size();
    psx_write_half(0x1F801822u, 0xABCD);
    EXPECT_EQ(g_fake.mdec_writes.back(), (std::pair<uint32_t, uint32_t>{0x1F801820u, 0xABCD0000u}))
        << "the data port merges against 0";
    psx_write_byte(0x1F801821u, 0x77);
    EXPECT_EQ(g_fake.mdec_writes.back(), (std::pair<uint32_t, uint32_t>{0x1F801820u, 0x7700u}));
    EXPECT_EQ(g_fake.mdec_reads.size(), reads) << "reading the data port would consume an output word";

    psx_write_word(0x1F801810u, 0xE1000000u);
    ASSERT_EQ(g_fake.gp0.size(), 1u);
    EXPECT_EQ(g_fake.gp0_sources.back(), 0x1F801810u);
    g_fake.gpustat = 0x1C000000u;
    EXPECT_EQ(psx_read_word(0x1F801814u), 0x1C000000u);

    g_fake.spu_value = 0x3F;
    EXPECT_EQ(psx_read_half(0x1F801DAAu), 0x3Fu);
    EXPECT_EQ(psx_read_word(0x1F801DA8u), 0x003F003Fu) << "a word is the SPU's two halfwords";
    psx_write_byte(0x1F801800u, 0x01);
    EXPECT_EQ(g_fake.cdrom_writes.back(), (std::pair<uint32_t, uint32_t>{0x1F801800u, 1u}));

    // Only the upper half is stored, so the word reads back with a zero lower half.
    psx_write_half(0x1F801002u, 0xBEEF);
    EXPECT_EQ(psx_read_word(0x1F801000u), 0xBEEF0000u) << "memory control stores and reads back";
    psx_write_word(0x1F801060u, 0x888);
    EXPECT_EQ(psx_read_byte(0x1F801061u), 0x08u);
}

TEST_F(Mmio, NarrowStoresCutTheValueToTheirWidth) {
    // Callers other than the bus pass whole registers; the bits above the width never reach a device.
    g_fake.mdec_value = 0x11112222u;
    mmio_write16(0x1F801826u, 0xFFFFABCDu);
    EXPECT_EQ(g_fake.mdec_writes.back(), (std::pair<uint32_t, uint32_t>{0x1F801824u, 0xABCD2222u}));
    // The byte goes to bits 8-15. Without the cut to 8 bits the shifted value would be 0x34567700
    // instead of 0x7700.
    mmio_write8(0x1F801821u, 0x12345677u);
    EXPECT_EQ(g_fake.mdec_writes.back(), (std::pair<uint32_t, uint32_t>{0x1F801820u, 0x7700u}));
    mmio_write32(0x1F801820u, 0xCAFEF00Du);
    EXPECT_EQ(g_fake.mdec_writes.back(), (std::pair<uint32_t, uint32_t>{0x1F801820u, 0xCAFEF00Du}));
}

TEST_F(Mmio, EveryAccessSyncsDevicesFirst) {
    psx_write_word(0x1F801114u, 0);  // counter 1 on the system clock
    // Moving the cycle count by hand leaves the timers 100 cycles behind. The read has to catch
    // them up before it samples the counter, or it would return 0.
    psx_cycle_count += 100;          // charged by compiled code, devices not yet serviced
    EXPECT_EQ(psx_read_word(0x1F801110u), 100u) << "the counter reads at the cycle of the access";
}
