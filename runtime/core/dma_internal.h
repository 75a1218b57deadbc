// State shared by the DMA controller and its GPU linked-list walker (runtime/core only). Emulation thread.
#pragma once
#include <stdint.h>

struct DmaChannelRegs {
    uint32_t madr, bcr, chcr;
};
struct DmaAsyncTransfer {
    uint8_t active, started;
    uint32_t total, remaining, credit, spare;
};
struct DmaDelayedCompletion {
    uint8_t pending;
    uint32_t words, cycles_left;
};
struct GpuOtCancel {
    uint32_t store_pc, chcr2, nodes, words, cycles, polls;
};
struct GpuOtStats {
    uint64_t walks_started, restarts, walks_completed, walks_cancelled;
    uint32_t last_nodes, max_nodes, last_words, max_words;
    uint64_t last_cycles, max_cycles;
    uint8_t active;
    uint64_t chcr2_reads, chcr2_reads_walking;
    uint32_t initiator_pc, cancel_idx;
    GpuOtCancel cancels[8];
};

extern DmaChannelRegs g_dma_ch[7];
extern uint32_t g_dma_dpcr, g_dma_dicr;
extern GpuOtStats gpu_ot_stats;
extern uint64_t gpu_ot_start_cycle;
extern uint32_t gpu_ot_polls_this_walk;

// Records the walk in progress into the cancel ring of the statistics (channel 2 cancelled).
void dma_gpu_ll_record_cancel();
uint32_t dma_channel_initiator_pc(uint32_t ch);
// Copies the linked-list statistics, with the active flag and channel 2's initiator filled in.
void dma_debug_get_gpu_ot_stats(GpuOtStats* out);
