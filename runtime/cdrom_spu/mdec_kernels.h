// The MDEC's arithmetic: the run-length block decoder, the 8x8 transform and the colour conversion, each in its
// fast (SSE2 where the host has it) and its plain form, and the start-up self-test that holds them equal. Called
// by the decoder (mdec_device.cpp), its tests and benchmarks. Any thread; no state, allocates nothing.
//
// Blocks are 64 signed 16-bit values in stored order (eight rows of eight). The transform matrix is the decoder's
// `scale_matrix` (stored transposed by command 3). Samples after the transform lie in -128..127.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The k-th coefficient of a block in transmission order goes to this stored position (the JPEG zig-zag scan with
// rows and columns exchanged).
extern const uint8_t zigzag_to_linear[64];

// The run-length and dequantisation half of decode_rle_block: the coefficients of one block into `x` (cleared
// first), without the transform. `*any_ac` tells whether x[1..63] hold anything but zeros. Same result and
// position rule as decode_rle_block.
bool mdec_block_coefficients(int16_t x[64], const uint8_t q[64], const uint16_t* in, uint32_t end, uint32_t* pos,
                             bool* any_ac);

// Decodes one run-length block from `in` (halfwords `*pos` up to `end`) with quantisation table `q` into `x` and
// transforms it in place with matrix `m`. False, with `x` cleared and `*pos` unchanged, when no halfword is left;
// otherwise true with `*pos` past the halfwords the block consumed.
bool decode_rle_block(int16_t x[64], const uint8_t q[64], const int16_t m[64], const uint16_t* in, uint32_t end,
                      uint32_t* pos);

// The two-pass transform of `x` in place with matrix `m`: the fast form used by the decoder (skips zero rows),
// the DC-only shortcut (valid when x[1..63] are zero), and the plain evaluation of the formulas.
void idct_block_sse2(int16_t x[64], const int16_t m[64]);
void idct_block_dc_only(int16_t x[64], const int16_t m[64]);
void mdec_idct_block_plain(int16_t x[64], const int16_t m[64]);

// One row of eight colour pixels from eight Y samples and the four Cb and four Cr samples that cover them.
// 24-bit: 24 bytes R, G, B per pixel, each the value itself when `is_signed`, else the value + 128.
void mdec_encode_row24_sse2(uint8_t out[24], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                            bool is_signed);
void mdec_encode_row24_plain(uint8_t out[24], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                             bool is_signed);
// 15-bit: eight little-endian halfwords R5 | G5 << 5 | B5 << 10, XORed with `xor_mask` (0x8000 for bit 15,
// 0x4210 for signed output, or both).
void mdec_encode_row15_sse2(uint8_t out[16], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                            uint16_t xor_mask);
void mdec_encode_row15_plain(uint8_t out[16], const int16_t y[8], const int16_t cb[4], const int16_t cr[4],
                             uint16_t xor_mask);

// A whole colour macroblock from its transformed blocks (Cr, Cb, Y1, Y2, Y3, Y4): 16 rows of 16 pixels, top row
// first, into `out` (768 bytes at 24-bit, 512 at 15-bit). `depth` is 2 (24-bit) or 3 (15-bit).
void mdec_encode_macroblock(uint8_t* out, const int16_t blocks[6][64], int depth, bool is_signed, bool bit15);

// The fast forms against the plain ones on the start-up data: true when every result matches; otherwise false
// with the first difference described in `msg` (capacity `cap`, may be null).
bool mdec_kernels_self_test(char* msg, size_t cap);
