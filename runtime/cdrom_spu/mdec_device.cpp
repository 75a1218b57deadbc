// The MDEC decoder: its record, the data and status/control registers, the three commands, the decode of whole
// commands into the output buffer, the DMA channel 0/1 entry points, buffer growth, reset, the activity queries and
// start-up. Called by the bus, the DMA controller, the front end, the widescreen presenter and the debug server.
// Main (guest) thread only; no locks, no atomics.
//
// Sections: state | buffers | status | commands and decoding | data port | registers | DMA | activity | start-up
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/mdec_internal.h"
#include "cdrom_spu/mdec_kernels.h"
#include "psx_helpers.h"
#include "psx_relaxed.h"

// ---- State -------------------------------------------------------------------------------------------------------
namespace {

// The values mdec_init sets, also held before it runs so that an early access sees a sane decoder.
constexpr MdecState mdec_start_up_state() {
  MdecState s{};
  for (int i = 0; i < 64; i++) s.luma_quant[i] = s.chroma_quant[i] = 1;
  s.output_depth = 3;
  s.current_block = 4;
  return s;
}

// The window of mdec_recently_active: 10 ms of guest time per count, plus 5 ms.
constexpr uint64_t kActiveStepCycles = 338688u, kActiveSlackCycles = 169344u;

}  // namespace

MdecState mdec = mdec_start_up_state();
uint8_t g_mdec_buffer_depth = 3;
uint32_t g_mdec_decode_count = 0;
uint64_t mdec_last_color_decode_cycle = kMdecNeverDecoded;
void* (*g_mdec_realloc)(void* ptr, size_t bytes) = std::realloc;

// ---- Buffers ------------------------------------------------------------------------------------------------------
namespace {

// The doubling rule of both buffers; false when the capacity would pass 32 bits or memory runs out.
template <typename T>
bool grow(T*& buf, uint32_t& capacity, uint32_t need, uint32_t first) {
  if (need <= capacity) return true;
  uint64_t cap = capacity ? capacity : first;
  while (cap < need) cap *= 2;
  if (cap > 0xFFFFFFFFu) return false;
  void* p = g_mdec_realloc(buf, size_t(cap) * sizeof(T));
  if (!p) return false;
  buf = static_cast<T*>(p);
  capacity = uint32_t(cap);
  return true;
}

}  // namespace

bool ensure_input_capacity(uint32_t halfwords) { return grow(mdec.input_buffer, mdec.input_capacity, halfwords, 256); }
bool ensure_output_capacity(uint32_t bytes) { return grow(mdec.output_buffer, mdec.output_capacity, bytes, 4096); }

// ---- Status -------------------------------------------------------------------------------------------------------
namespace {

inline bool output_pending() { return mdec.output_pos < mdec.output_size; }
inline bool parameters_missing() { return mdec.busy && mdec.input_count < mdec.expected_halfwords; }
inline bool input_ready() { return !output_pending() && (!mdec.busy || parameters_missing()); }

// The colour output as the data port hands it out: 15-bit macroblocks come block by block (Y1, Y2, Y3, Y4, each
// eight rows of 16 bytes, as soon as it is decoded), while the buffer holds them in the raster order that DMA
// channel 1 delivers. The byte of the buffer that the data port's byte `p` is.
inline uint32_t port_byte_offset(uint32_t p) {
  const uint32_t o = p % 512u;
  if (mdec.output_depth != 3 || p - o + 512u > mdec.output_size) return p;  // a part macroblock (restored) as is
  const uint32_t block = o / 128u, row = (o % 128u) / 16u;
  return p - o + ((block >> 1) * 8u + row) * 32u + (block & 1u) * 16u + o % 16u;
}

// The block whose pixels the data port hands out next: Y1-Y4 (0-3) of the macroblock being read, 4 for
// monochrome output and when nothing is pending.
uint32_t block_in_output() {
  if (!output_pending() || mdec.output_depth < 2) return mdec.current_block;
  const uint32_t mb = mdec.output_depth == 2 ? 768u : 512u, o = mdec.output_pos % mb;
  if (mdec.output_depth == 3) return o / 128u;
  return (o / 48u >= 8u ? 2u : 0u) + (o % 48u >= 24u ? 1u : 0u);  // 24-bit: the quadrant of the next pixel
}

uint32_t status_word() {
  const bool pending = output_pending();
  uint32_t st = parameters_missing() ? ((((mdec.expected_halfwords - mdec.input_count + 1) >> 1) - 1) & 0xFFFFu)
                                     : 0xFFFFu;
  st |= (block_in_output() & 7u) << 16;
  st |= uint32_t(mdec.output_bit15 & 1u) << 23;
  st |= uint32_t(mdec.output_signed & 1u) << 24;
  st |= uint32_t(mdec.output_depth & 3u) << 25;
  if (pending && mdec.enable_dma_out) st |= 1u << 27;
  if (input_ready() && mdec.enable_dma_in) st |= 1u << 28;
  if (mdec.busy || mdec.output_size - mdec.output_pos > 128) st |= 1u << 29;
  if (pending || (mdec.busy && mdec.input_count >= mdec.expected_halfwords)) st |= 1u << 30;
  if (!pending) st |= 1u << 31;
  return st;
}

// ---- Commands and decoding ----------------------------------------------------------------------------------
// 8-bit output: each sample as a byte; 4-bit output: its top four bits, two samples to a byte, the first in the
// low nibble (the 4-bit texture layout).
void decode_monochrome() {
  const uint32_t end = mdec.input_count;
  uint32_t pos = 0;
  alignas(16) int16_t block[64];
  const uint8_t bias = mdec.output_signed ? 0 : 128;
  const bool four = mdec.output_depth == 0;
  const uint32_t bytes = four ? 32 : 64;
  while (pos < end) {
    decode_rle_block(block, mdec.luma_quant, mdec.scale_matrix, mdec.input_buffer, end, &pos);
    mdec.decode_blocks++;
    if (ensure_output_capacity(mdec.output_size + bytes)) {
      uint8_t* out = mdec.output_buffer + mdec.output_size;
      if (four) {
        for (int i = 0; i < 32; i++)
          out[i] = uint8_t((uint8_t(block[2 * i] + bias) >> 4) | (uint8_t(block[2 * i + 1] + bias) & 0xF0));
      } else {
        for (int i = 0; i < 64; i++) out[i] = uint8_t(block[i] + bias);
      }
      mdec.output_size += bytes;
    }
    mdec.decode_macroblocks++;  // counted even when its bytes could not be stored
  }
  mdec.decode_stop_reason = 1;
  mdec.decode_input_pos = pos;
}

void decode_colour() {
  const uint32_t end = mdec.input_count;
  const bool is_24 = mdec.output_depth == 2;
  const uint32_t mb_bytes = is_24 ? 768 : 512;
  uint32_t pos = 0;
  alignas(16) int16_t blocks[6][64];
  mdec.decode_stop_reason = 1;
  while (pos < end) {
    int missing = -1;
    for (int b = 0; b < 6 && missing < 0; b++) {
      const uint8_t* q = b < 2 ? mdec.chroma_quant : mdec.luma_quant;  // Cr, Cb, then Y1-Y4
      if (decode_rle_block(blocks[b], q, mdec.scale_matrix, mdec.input_buffer, end, &pos)) mdec.decode_blocks++;
      else missing = b;
    }
    if (missing >= 0) {  // the partial macroblock is dropped
      mdec.decode_stop_reason = uint32_t(2 + missing);
      break;
    }
    if (ensure_output_capacity(mdec.output_size + mb_bytes)) {
      mdec_encode_macroblock(mdec.output_buffer + mdec.output_size, blocks, mdec.output_depth,
                             mdec.output_signed != 0, mdec.output_bit15 != 0);
      mdec.output_size += mb_bytes;
    }
    mdec.decode_macroblocks++;
  }
  mdec.decode_input_pos = pos;
  PSX_RELAXED_STORE(mdec_last_color_decode_cycle, psx_cycle_count);
}

// Output not yet read when a decode runs (its command came by register writes: DMA input waits for the output)
// stays ahead of the new output, so that a program that writes the next command before reading the last one's
// output still reads every word of both, as the console's output FIFO hands them out. The unread bytes move to the
// front by whole 1536-byte steps, which keeps every macroblock at its place modulo its size (the data port's block
// order depends on it). Output of another depth, or more than a few movie frames of it, is dropped instead.
constexpr uint32_t kKeptOutputMax = 8u << 20;
void keep_unread_output() {
  const uint32_t unread = mdec.output_size - mdec.output_pos;
  if (!output_pending() || g_mdec_buffer_depth != mdec.output_depth || unread > kKeptOutputMax) {
    mdec.output_size = mdec.output_pos = 0;
    return;
  }
  const uint32_t shift = mdec.output_pos - mdec.output_pos % 1536u;
  if (!shift) return;
  std::memmove(mdec.output_buffer, mdec.output_buffer + shift, mdec.output_size - shift);
  mdec.output_size -= shift;
  mdec.output_pos -= shift;
}

void decode() {
  g_mdec_decode_count++;
  keep_unread_output();
  g_mdec_buffer_depth = mdec.output_depth;
  mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = 0;
  mdec.decode_input_pos = mdec.dma_out_words = mdec.dma_read_underflows = 0;
  mdec.decode_input_end = mdec.input_count;
  if (mdec.output_depth >= 2) decode_colour();
  else decode_monochrome();
}

// The n-th parameter halfword; 0 past those received (only a restored section can run a command short).
inline uint16_t parameter(uint32_t n) { return n < mdec.input_count ? mdec.input_buffer[n] : 0; }

void execute_command() {
  switch (mdec.command >> 29) {
    case 1: decode(); break;
    case 2: {
      // Bytes in memory order: the low byte of each halfword first.
      uint8_t bytes[128];
      for (uint32_t i = 0; i < 64; i++) {
        bytes[2 * i] = uint8_t(parameter(i));
        bytes[2 * i + 1] = uint8_t(parameter(i) >> 8);
      }
      std::memcpy(mdec.luma_quant, bytes, 64);
      std::memcpy(mdec.chroma_quant, (mdec.command & 1) ? bytes + 64 : bytes, 64);
      break;
    }
    case 3:
      for (uint32_t n = 0; n < 64; n++)
        mdec.scale_matrix[8 * (n % 8) + n / 8] = int16_t(int16_t(parameter(n)) >> 3);
      break;
    default: break;
  }
  mdec.expected_halfwords = mdec.input_count = 0;
  mdec.busy = mdec.input_full = 0;
}

void drop_command() {
  mdec.expected_halfwords = mdec.input_count = 0;
  mdec.busy = 0;
}

// ---- Data port ----------------------------------------------------------------------------------------------------
void accept_command_word(uint32_t word) {
  mdec.command = word;
  mdec.output_bit15 = (word >> 25) & 1;
  mdec.output_signed = (word >> 26) & 1;
  mdec.output_depth = (word >> 27) & 3;
  mdec.current_block = 4;
  mdec.input_count = 0;
  mdec.busy = 1;
  mdec.input_full = 0;
  switch (word >> 29) {
    case 1: mdec.expected_halfwords = 2 * (word & 0xFFFFu); break;
    case 2: mdec.expected_halfwords = (word & 1) ? 64 : 32; break;
    case 3: mdec.expected_halfwords = 64; break;
    default: mdec.expected_halfwords = 0; break;  // commands 0, 4-7: only the output bits are taken
  }
  if (mdec.expected_halfwords == 0 || !ensure_input_capacity(mdec.expected_halfwords)) drop_command();
}

// The parameter path: true when the word completed the command (which has then run).
inline bool take_parameter_word(uint32_t word) {
  mdec.input_buffer[mdec.input_count++] = uint16_t(word);
  if (mdec.input_count < mdec.expected_halfwords) mdec.input_buffer[mdec.input_count++] = uint16_t(word >> 16);
  if (mdec.input_count < mdec.expected_halfwords) return false;
  execute_command();
  return true;
}

void write_data(uint32_t word) {
  if (parameters_missing()) take_parameter_word(word);
  else accept_command_word(word);
}

// One output word: four bytes little-endian, or the last one to three bytes with zeros above; a read that finds
// nothing counts an underflow. Reading the last byte empties the output. The data port reads 15-bit output block by
// block (`port`), DMA in raster order.
uint32_t read_output_word(bool port) {
  const uint32_t pending = mdec.output_size - mdec.output_pos;
  uint32_t w = 0;
  const uint32_t n = pending < 4 ? pending : 4;
  // Output sizes are whole words, and a word never straddles a 16-byte row of a block.
  const uint8_t* p = mdec.output_buffer + (port ? port_byte_offset(mdec.output_pos) : mdec.output_pos);
  for (uint32_t i = 0; i < n; i++) w |= uint32_t(p[i]) << (8 * i);
  mdec.output_pos += n;
  mdec.dma_out_words++;
  if (n == 0) mdec.dma_read_underflows++;
  if (mdec.output_pos >= mdec.output_size) mdec.output_size = mdec.output_pos = 0;
  return w;
}

// The host stores words as the guest does (little-endian), so runs of whole words move by memcpy.
constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

void reset() {
  MdecState kept = mdec;
  mdec = MdecState{};
  mdec.input_buffer = kept.input_buffer;
  mdec.input_capacity = kept.input_capacity;
  mdec.output_buffer = kept.output_buffer;
  mdec.output_capacity = kept.output_capacity;
  std::memcpy(mdec.luma_quant, kept.luma_quant, 64);
  std::memcpy(mdec.chroma_quant, kept.chroma_quant, 64);
  std::memcpy(mdec.scale_matrix, kept.scale_matrix, sizeof mdec.scale_matrix);
  mdec.output_depth = 3;
  mdec.current_block = 4;
}

}  // namespace

// ---- Registers ----------------------------------------------------------------------------------------------------
extern "C" uint32_t mdec_read(uint32_t addr) {
  if ((addr & 7u) == 0) return read_output_word(true);
  return mdec.last_status = status_word();
}

extern "C" void mdec_write(uint32_t addr, uint32_t value) {
  if ((addr & 7u) == 0) {
    write_data(value);
    return;
  }
  if (value & 0x80000000u) reset();
  mdec.enable_dma_in = (value >> 30) & 1;
  mdec.enable_dma_out = (value >> 29) & 1;
}

// ---- DMA --------------------------------------------------------------------------------------------------------------
extern "C" int mdec_dma_write_ready(void) { return input_ready() ? 1 : 0; }
extern "C" int mdec_dma_read_ready(void) { return output_pending() ? 1 : 0; }
extern "C" void mdec_dma_write_word(uint32_t word) { write_data(word); }
extern "C" uint32_t mdec_dma_read_word(void) { return read_output_word(false); }

extern "C" uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
  uint32_t taken = 0;
  while (taken < count && input_ready()) {
    if (!mdec.busy) {
      accept_command_word(words[taken++]);
      continue;
    }
    // Whole words of parameters go in one run up to the command's end, which then runs at once.
    uint32_t full = (mdec.expected_halfwords - mdec.input_count) / 2;
    if (full > count - taken) full = count - taken;
    if (kHostLittleEndian) {
      std::memcpy(mdec.input_buffer + mdec.input_count, words + taken, size_t(full) * 4);
    } else {
      for (uint32_t i = 0; i < full; i++) {
        mdec.input_buffer[mdec.input_count + 2 * i] = uint16_t(words[taken + i]);
        mdec.input_buffer[mdec.input_count + 2 * i + 1] = uint16_t(words[taken + i] >> 16);
      }
    }
    mdec.input_count += 2 * full;
    taken += full;
    if (mdec.input_count == mdec.expected_halfwords) execute_command();
    else if (taken < count && mdec.expected_halfwords - mdec.input_count == 1) take_parameter_word(words[taken++]);
    else break;  // every word offered is taken
  }
  return taken;
}

extern "C" uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count) {
  uint32_t stored = 0;
  if (kHostLittleEndian && mdec.output_pos < mdec.output_size) {
    uint32_t whole = (mdec.output_size - mdec.output_pos) / 4;
    if (whole > count) whole = count;
    std::memcpy(out, mdec.output_buffer + mdec.output_pos, size_t(whole) * 4);
    mdec.output_pos += 4 * whole;
    mdec.dma_out_words += whole;
    stored = whole;
    if (mdec.output_pos >= mdec.output_size) mdec.output_size = mdec.output_pos = 0;
  }
  while (stored < count && output_pending()) out[stored++] = read_output_word(false);
  return stored;
}

// ---- Activity -----------------------------------------------------------------------------------------------------
extern "C" uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

// Also asked by the freeze watchdog from its own thread: both words are read whole.
extern "C" int mdec_recently_active(int frames) {
  const uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count), last = PSX_RELAXED_LOAD(mdec_last_color_decode_cycle);
  if (now < last) return 0;  // includes the never stamp
  const uint64_t n = frames < 0 ? 0 : uint64_t(frames);
  return now - last <= n * kActiveStepCycles + kActiveSlackCycles ? 1 : 0;
}

extern "C" int64_t mdec_color_age_cycles(void) {
  const uint64_t now = psx_cycle_count;
  if (mdec_last_color_decode_cycle == kMdecNeverDecoded || mdec_last_color_decode_cycle > now) return -1;
  return int64_t(now - mdec_last_color_decode_cycle);
}

// ---- Start-up -------------------------------------------------------------------------------------------------------
extern "C" void mdec_init(void) {
  std::free(mdec.input_buffer);
  std::free(mdec.output_buffer);
  mdec = mdec_start_up_state();
  PSX_RELAXED_STORE(mdec_last_color_decode_cycle, kMdecNeverDecoded);
  // The fast transform and colour forms must equal the plain formulas bit for bit; a host where they do not
  // would decode every movie wrongly, so the process stops before any guest code runs.
  char why[160];
  if (!mdec_kernels_self_test(why, sizeof why)) {
    std::fprintf(stderr, "MDEC self-test failed: %s\n", why);
    std::fflush(stderr);
    std::abort();
  }
  // The game must send its own matrix (command 3) before pictures mean anything: no default is loaded.
  std::memset(mdec.scale_matrix, 0, sizeof mdec.scale_matrix);
}
