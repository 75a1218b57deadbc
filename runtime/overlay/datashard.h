// Datashards (memoised guest functions): a recorded run of one guest function (the bytes it read, the bytes it
// wrote, its caller-saved registers at return, its guest cycles) replayed instead of the function when it is entered
// again with the same arguments and unchanged inputs; records live in memory and as ".dss" files in the title's
// cache folder. Nothing in this system calls the enter and return hooks; the bus reports accesses while a recording
// is armed. Main (guest) thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "cpu_state.h"

extern "C" {

// The datashard folder below the cache root, set up at loader start-up.
void ds_init(const char* cache_root, const char* game_id);
// Off at start. The debug command accepts 0 and 1 only.
void ds_set_enabled(int on);
// Function entry with its key (the guest function address): 1 when a record was replayed (ctx->pc then holds its
// ra and the caller must not run the function), 0 otherwise (a recording may have been armed).
int psx_datashard_enter(CPUState* ctx, uint32_t key);
// Function return: ends the armed recording of this context when sp and ra are the ones it was armed with.
void psx_datashard_ret(CPUState* ctx);
// The statistics as a JSON fragment without braces; returns the length the formatting asked for.
int ds_stats_json(char* buf, int size);
// An access of `width` bytes the armed recording keeps (the bus calls these while g_ds_recording is set).
void ds_note_read(uint32_t addr, int width);
void ds_note_write(uint32_t addr, int width);
// Poison the armed recording: an I/O access (no caller), a store during a DMA transfer, a guest thread switch.
void ds_note_mmio(void);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);

}  // extern "C"

namespace ovl {

// Index space of the touch maps: physical RAM bytes, then the 1 KiB scratchpad.
constexpr uint32_t kDsIndexSpace = 0x800400u;
constexpr uint32_t kDsBudgetBytes = 0x400000u;
constexpr uint32_t kDsMagic = 0x31534450u;  // "PDS1"
constexpr size_t kDsHeaderBytes = 0x7C;

struct DataShardRange {
    uint32_t index;   // as in the touch maps
    uint32_t length;
};

struct DataShard {
    DataShard* next;
    uint32_t key;
    uint32_t args[4];   // a0..a3 at entry
    uint32_t in_crc;    // CRC-32 of the input bytes
    uint32_t n_in, n_out;
    std::vector<DataShardRange> in_ranges;
    std::vector<uint8_t> in_bytes;
    std::vector<DataShardRange> out_ranges;
    std::vector<uint8_t> out_bytes;
    uint32_t regs[19];  // r1..r15, r24, r25, HI, LO at return
    uint64_t cycles;
    uint64_t replays;
};

// A record from the whole bytes of a ".dss" file looked up for `key`: only when magic and key match, the counts and
// byte counts add up to exactly `size`, and every range lies inside the index space with lengths that add up to its
// byte count. Null otherwise. The caller deletes the record.
DataShard* ds_parse_file(const uint8_t* data, size_t size, uint32_t key);
// The file bytes of a record.
std::vector<uint8_t> ds_file_bytes(const DataShard& d);

// Tests and benchmarks: the head of a key's bucket, and everything back to the start-up state (records dropped,
// switch off, statistics zero, folder kept).
DataShard* ds_bucket_head(uint32_t key);
void ds_test_reset();
// The folder records are written to, or null.
const char* ds_folder();

}  // namespace ovl
