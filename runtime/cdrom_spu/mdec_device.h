// The MDEC movie decoder as the rest of the runtime sees it: its two registers, the DMA channel 0/1 calls, the
// activity queries, the savestate section and the debug record. Called by the bus, the DMA controller, the front
// end, the GPU's widescreen presenter, savestates and the debug server. Main (guest) thread only; no locks.
//
// The decoder has no clock: a command runs whole, every macroblock at once, when its last parameter halfword
// arrives. The only guest time it reads is psx_cycle_count, to stamp colour decodes.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Life cycle -------------------------------------------------------------------------------------------------
// Zeroes the decoder (freeing its buffers), sets the start-up values (both quantisation tables all ones, 15-bit
// output, block 4, an all-zero transform matrix, no colour decode yet) and runs the start-up self-test of the
// fast transform and colour paths against the plain formulas; a difference ends the process at once. Once at
// start-up, after the DMA controller and before the root counters. The decode counter is not reset.
void mdec_init(void);

// ---- Registers (0x1F801820 data, 0x1F801824 status/control) ---------------------------------------------------
// Address bits 0-2 zero: the next output word (0, counted as an underflow, when nothing is pending); otherwise
// the status register. The bus passes the full address for word accesses and 0x20/0x24 for narrow ones.
uint32_t mdec_read(uint32_t addr);
// Address bits 0-2 zero: a command or parameter word; otherwise the control register (bit 31 reset, bit 30
// input DMA enable, bit 29 output DMA enable).
void mdec_write(uint32_t addr, uint32_t value);

// ---- DMA channels 0 (input) and 1 (output) --------------------------------------------------------------------------
// Input is taken: no output is pending and the decoder is idle or still missing parameters.
int mdec_dma_write_ready(void);
// One word, as a data-port write.
void mdec_dma_write_word(uint32_t word);
// Takes words in order until `count` are taken, output becomes pending or the running command has every
// parameter; returns the words taken (a short count tells the controller to come back later).
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
// Output is pending.
int mdec_dma_read_ready(void);
// One word, as a data-port read.
uint32_t mdec_dma_read_word(void);
// Stores up to `count` output words into `out` while output is pending; returns the words stored. Never counts
// an underflow.
uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count);

// ---- Activity -------------------------------------------------------------------------------------------------------
// Decode commands run since the process started (never reset, not saved).
uint32_t mdec_get_decode_count(void);
// A colour decode ran within the last `frames` x 338688 + 169344 guest cycles (10 ms per count plus 5 ms; a
// negative count is 0); false before any colour decode. The host frame, the widescreen presenter and the rewind
// ring ask it with small counts.
int mdec_recently_active(int frames);
// Guest cycles since the last colour decode; -1 for none (or a stamp that lies in the future).
int64_t mdec_color_age_cycles(void);

// ---- Savestate section (version 2, little-endian; 340 bytes plus the pending parameters and output) -----------
// Size of the section now; 0 when it would not fit in 32 bits.
uint32_t mdec_snapshot_bytes(void);
// Writes the section into `buf` (at least mdec_snapshot_bytes() bytes). Nothing for null or an oversized state.
void mdec_snapshot_write(uint8_t* buf);
// True when `size` bytes at `buf` form a section this decoder can restore (version 1 or 2).
bool mdec_snapshot_validate(const uint8_t* buf, uint32_t size);
// Restores a valid section; true when restored. A refused section, or one whose buffers cannot be allocated,
// leaves the decoder untouched.
bool mdec_snapshot_read(const uint8_t* buf, uint32_t size);

// ---- Diagnostics (the debug server's MDEC, FMV and trace commands; the DMA controller's notifications) --------
// The decoder's record, byte fields widened; printed by the debug server under these names.
typedef struct MdecDebugState {
  uint32_t command, expected_halfwords, input_count, output_size, output_pos, output_depth, output_signed,
      output_bit15, busy, input_full, enable_dma_in, enable_dma_out, last_status, decode_macroblocks,
      decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end, dma_in_words, dma_out_words,
      dma_read_underflows;
} MdecDebugState;

// The layout a decoder trace would use. The decoder records no events: the trace is always empty.
typedef struct MdecDebugEvent {
  uint64_t seq;
  uint32_t kind, value;
} MdecDebugEvent;

// Fills `out` (nothing for null); reading changes nothing.
void mdec_debug_get_state(MdecDebugState* out);
// Always 0.
uint64_t mdec_debug_get_event_total(void);
// Copies nothing; returns 0.
uint32_t mdec_debug_copy_events(uint64_t first_seq, uint64_t last_seq, MdecDebugEvent* out, uint32_t room);
// Does nothing (there is no trace to clear).
void mdec_debug_clear(void);
// DMA notifications at the start and end of channel 0 and 1 transfers; the end of an input transfer adds its
// words to dma_in_words, the others do nothing.
void mdec_debug_dma_in_start(uint32_t addr);
void mdec_debug_dma_in_end(uint32_t addr, uint32_t words);
void mdec_debug_dma_out_start(uint32_t addr);
void mdec_debug_dma_out_end(uint32_t addr, uint32_t words);

#ifdef __cplusplus
}
#endif
