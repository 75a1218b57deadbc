// Recording fakes for everything the core calls in other subsystems, and a fixture that puts the whole guest
// machine core back to its boot state before every test. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu_state.h"
#include "support/guest_machine.h"

// A pretend device event cycle that, like a real device whose next event moves, marks its source stale in the
// device event table whenever it is set.
template <uint32_t Source>
struct FakeEventCycle {
    uint64_t at = 0;
    FakeEventCycle& operator=(uint64_t v) {
        at = v;
        psx_devices_event_stale(Source);
        return *this;
    }
    operator uint64_t() const { return at; }
};

struct CoreFakes {
    // GPU
    std::vector<uint32_t> gp0, gp0_sources, gp1, ll_nodes;
    uint32_t gpustat = 0, gpuread = 0;
    int vblank_ticks = 0, ws_begin = 0, ws_end = 0;
    // SIO
    uint32_t sio_value = 0;
    std::vector<uint32_t> sio_reads;
    std::vector<std::pair<uint32_t, uint32_t>> sio_writes;
    int sio_ticks = 0, card_protocol_active = 0;
    std::vector<uint32_t> sio_steps;  // every sio_advance, in cycles
    FakeEventCycle<PSX_DEV_EV_SIO> sio_event_at;  // absolute cycle of a pretend SIO event; 0 = none
    uint32_t sio_seq = 0;
    int sio_no_defer = 0;  // what sio_defer_safe answers, inverted
    // CD-ROM, MDEC, SPU
    uint32_t cdrom_value = 0, mdec_value = 0, spu_value = 0, spu_ctrl = 0;
    std::vector<std::pair<uint32_t, uint32_t>> cdrom_writes, mdec_writes, spu_writes;
    std::vector<uint32_t> mdec_reads;
    std::deque<uint32_t> cd_words;  // the drive is ready while words remain
    int mdec_in_ready = 0, mdec_out_ready = 0;
    int cd_loading = 0;
    std::vector<uint32_t> mdec_in_words, spu_dma_words;
    uint32_t mdec_out_next = 0;
    // Diagnostics
    std::vector<std::pair<int, int>> irqs;  // every psx_irq_raise, as (bit, detail)
    std::vector<std::string> fatal;
    // Traps, exception unwinding, BIOS high-level emulation
    std::vector<uint32_t> unknown_records;  // targets of psx_unknown_dispatch_record
    std::vector<std::string> crash_dumps;   // labels of psx_crash_trace_dump
    // Lockstep, datashard, render pass
    int ls_reads = 0, ls_writes = 0, ds_reads = 0, ds_writes = 0;
    int render_pass_stores = 0;
    int irqs_of(int bit) const {
        int n = 0;
        for (auto& e : irqs) n += e.first == bit;
        return n;
    }
};
extern CoreFakes g_fake;

// Neighbour state the fakes own (the real owners are other subsystems).
extern "C" {
extern int g_fake_game_started;
}

// Boot state for the whole core and fresh fakes; every core test derives from it.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    CPUState ctx{};
};
