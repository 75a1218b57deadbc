// The MDEC's state shared by its own files: the decoder record, its two globals and the buffer growth rule.
// Included by mdec_device.cpp, mdec_snapshot.cpp and the MDEC tests only. Main (guest) thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The decoder. Invariants: output_pos <= output_size <= output_capacity; while busy, input_count <=
// expected_halfwords <= input_capacity; reading the last output byte returns output_size and output_pos to 0.
// Neither buffer ever shrinks, and reset keeps both.
struct MdecState {
  uint32_t command;             // the last command word accepted
  uint32_t expected_halfwords;  // parameter halfwords the current command needs
  uint32_t input_count;         // parameter halfwords received so far
  uint16_t* input_buffer;       // owned; parameters of the current command
  uint32_t input_capacity;      // halfwords
  uint8_t* output_buffer;       // owned; decoded output
  uint32_t output_size;         // bytes decoded
  uint32_t output_pos;          // bytes already read out
  uint32_t output_capacity;     // bytes
  uint8_t luma_quant[64];       // luminance and monochrome blocks
  uint8_t chroma_quant[64];     // Cr and Cb blocks
  int16_t scale_matrix[64];     // the transform matrix, stored transposed (command 3)
  uint8_t output_bit15;         // 0/1, command bit 25
  uint8_t output_signed;        // 0/1, command bit 26
  uint8_t output_depth;         // 0-3, command bits 27-28
  uint8_t current_block;        // 4 from every command word and reset; nothing else changes it
  uint8_t busy;                 // 1 from an accepted command word until its command has run
  uint8_t input_full;           // 0 whenever busy is written; otherwise only a snapshot changes it
  uint8_t enable_dma_in;        // control bit 30
  uint8_t enable_dma_out;       // control bit 29
  uint32_t last_status;         // the last value read from the status register
  uint32_t decode_macroblocks;  // blocks (monochrome) or macroblocks (colour) the last decode completed
  uint32_t decode_blocks;       // 8x8 blocks the block decoder started in the last decode
  uint32_t decode_stop_reason;  // 1 all input used; 2-7 input ran out before Cr, Cb, Y1, Y2, Y3, Y4
  uint32_t decode_input_pos;    // halfwords the last decode consumed
  uint32_t decode_input_end;    // halfwords the last decode was given
  uint32_t dma_in_words;        // words of finished input DMA transfers
  uint32_t dma_out_words;       // output words read since the last decode (register and DMA)
  uint32_t dma_read_underflows; // register or single-word DMA reads that found nothing since the last decode
};

extern MdecState mdec;
// The depth the buffered output was decoded at (the next command's word changes output_depth before its decode
// runs); a restored record takes its output_depth, the depth a movie's every command word carries.
extern uint8_t g_mdec_buffer_depth;
// Decode commands run since the process started; never reset, not saved.
extern uint32_t g_mdec_decode_count;
// psx_cycle_count at the last colour decode, or kMdecNeverDecoded.
extern uint64_t mdec_last_color_decode_cycle;
// The "never" stamp: -1000 as a 64-bit two's-complement number, later than any guest time.
constexpr uint64_t kMdecNeverDecoded = ~uint64_t(0) - 999u;

// The allocator behind both buffers (realloc semantics); tests replace it to make growth fail.
extern void* (*g_mdec_realloc)(void* ptr, size_t bytes);

// Grow the buffers to hold at least `halfwords` / `bytes`: from the current capacity (256 halfwords or 4096 bytes
// when there is none) by doubling, keeping the contents. False, with buffer and capacity untouched, when memory
// runs out.
bool ensure_input_capacity(uint32_t halfwords);
bool ensure_output_capacity(uint32_t bytes);
