// Movie encoding for the MDEC: a picture (24-bit RGB, width and height multiples of 16) as the decoder's
// run-length stream of colour macroblocks (Cr, Cb, Y1-Y4 blocks of 8 x 8, macroblocks top to bottom within a
// column of 16 pixels, columns left to right), and frames of it in the demo's streaming sector layout. From the
// console's published rules: Y = 0.299 R + 0.587 G + 0.114 B and the two colour differences the decoder's colour
// conversion inverts, samples centred on zero, the 8 x 8 DCT, coefficients in zig-zag order quantised by the
// table below times the block's scale, runs of zeros folded into the next value's top six bits. Host code, any
// thread; no state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tovrik_media {

// The quantisation table the streams are made for (zig-zag order; the first entry is the DC step), sent to the
// decoder by command 2 for both luma and chroma.
extern const uint8_t kMovieQuant[64];
// The block scale every block of our streams carries.
constexpr int kMovieScale = 1;

// The halfwords of one picture `rgb` (w * h * 3 bytes, row by row), padded with 0xFE00 so that they and the decode
// command's word fill whole 32-word blocks (the demo sends them by DMA in such blocks).
std::vector<uint16_t> mdec_encode_picture(const uint8_t* rgb, int w, int h);

// The streaming layout: each 2048-byte sector holds the 32-byte header below and 2016 bytes of the frame's
// halfwords; every frame takes the same number of sectors (the largest frame's), so frame k starts at sector
// k * sectors_per_frame. Header, little-endian: u16 0x0160, u16 0x8001, u16 sector of the frame, u16 sectors per
// frame, u32 frame number, u32 stream words of the frame, u16 width, u16 height, u16 frames, u16 sectors from one
// frame's start to the next's, 12 zero bytes.
constexpr size_t kStrSector = 2048, kStrHeader = 32, kStrPayload = kStrSector - kStrHeader;
std::vector<uint8_t> str_layout(const std::vector<std::vector<uint16_t>>& frames, int w, int h);

// The interleaved layout, for a drive reading on at double speed (150 sectors a second) and a picture every fourth
// vertical blank (15 a second): each frame has a slot of kStrSlot sectors from sector k * kStrSlot, and mono
// XA-ADPCM at 37800 Hz (4032 samples a sector, 9.375 sectors a second) takes every 16th sector of the file (those
// at kStrXaPhase modulo 16), so its sectors come as fast as it plays; the frame's sectors as above fill the slot's
// other places in order, empty data sectors the rest. The sound runs on from sector to sector, silence after its
// end. As whole Mode 2 sectors of kStrUnit bytes (the subheader twice, then 2328 bytes) for the disc tool's
// --mode2: pictures and empty sectors Form 1 data of file 1, channel 1 (their first 2048 bytes); audio Form 2, file
// 1, channel kStrAudioChannel, real-time, coding 0 (mono, 37800 Hz, 4 bits); the last sector ends the file. Empty
// when a frame's sectors and its sound do not fit its slot.
constexpr size_t kStrUnit = 2336;
constexpr int kStrSlot = 10, kStrXaEvery = 16, kStrXaPhase = 8, kStrAudioFile = 1, kStrAudioChannel = 0;
std::vector<uint8_t> str_layout_xa(const std::vector<std::vector<uint16_t>>& frames, int w, int h,
                                   const std::vector<int16_t>& sound);

}  // namespace tovrik_media
