// The MDEC's savestate section (version 2: the record, the received parameters and the whole output buffer) with
// its validated reader, and the decoder's diagnostics: the debug record, the DMA notifications and the empty
// event trace. Called by savestates, the state digests, the debug server and the DMA controller. Main thread only.
#include <cstring>
#include <initializer_list>

#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/mdec_internal.h"
#include "psx_helpers.h"
#include "psx_relaxed.h"

namespace {

constexpr uint32_t kVersion = 2;
constexpr uint32_t kFixedBytes = 340;
// Offsets of the fields the validator reads; the rest follow in the order of the writer.
constexpr uint32_t kOffExpected = 8, kOffOutputPos = 48, kOffBytes = 60, kOffLuma = 68, kOffChroma = 132,
                   kOffMatrix = 196, kOffInputCount = 324, kOffOutputSize = 328, kOffColourAge = 332;
constexpr uint32_t kMaxInputHalfwords = 0x400000u, kMaxOutputBytes = 0x800000u;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }

// The eight byte fields at offset 60, in section order.
uint8_t* byte_field(MdecState& s, int i) {
  uint8_t* const f[8] = {&s.output_bit15, &s.output_signed, &s.output_depth, &s.current_block,
                         &s.busy,         &s.input_full,    &s.enable_dma_in, &s.enable_dma_out};
  return f[i];
}

// The counters at offsets 12-44, in section order.
uint32_t* counter_field(MdecState& s, int i) {
  uint32_t* const f[9] = {&s.last_status,      &s.decode_macroblocks, &s.decode_blocks,
                          &s.decode_stop_reason, &s.decode_input_pos, &s.decode_input_end,
                          &s.dma_in_words,     &s.dma_out_words,      &s.dma_read_underflows};
  return f[i];
}

uint64_t section_bytes() { return uint64_t(kFixedBytes) + 2ull * mdec.input_count + mdec.output_size; }

}  // namespace

extern "C" uint32_t mdec_snapshot_bytes(void) {
  const uint64_t n = section_bytes();
  return n > 0xFFFFFFFFull ? 0 : uint32_t(n);
}

extern "C" void mdec_snapshot_write(uint8_t* buf) {
  if (!buf || section_bytes() > 0xFFFFFFFFull) return;
  std::memset(buf, 0, kFixedBytes);
  put32(buf + 0, kVersion);
  put32(buf + 4, mdec.command);
  put32(buf + kOffExpected, mdec.expected_halfwords);
  for (int i = 0; i < 9; i++) put32(buf + 12 + 4 * i, *counter_field(mdec, i));
  put32(buf + kOffOutputPos, mdec.output_pos);
  // 52 and 56 are reserved and stay 0.
  for (int i = 0; i < 8; i++) buf[kOffBytes + i] = *byte_field(mdec, i);
  std::memcpy(buf + kOffLuma, mdec.luma_quant, 64);
  std::memcpy(buf + kOffChroma, mdec.chroma_quant, 64);
  for (int i = 0; i < 64; i++) {
    const uint16_t v = uint16_t(mdec.scale_matrix[i]);
    buf[kOffMatrix + 2 * i] = uint8_t(v);
    buf[kOffMatrix + 2 * i + 1] = uint8_t(v >> 8);
  }
  put32(buf + kOffInputCount, mdec.input_count);
  put32(buf + kOffOutputSize, mdec.output_size);
  const uint64_t age = uint64_t(mdec_color_age_cycles());
  put32(buf + kOffColourAge, uint32_t(age));
  put32(buf + kOffColourAge + 4, uint32_t(age >> 32));
  uint8_t* p = buf + kFixedBytes;
  for (uint32_t i = 0; i < mdec.input_count; i++, p += 2) {
    const uint16_t h = mdec.input_buffer ? mdec.input_buffer[i] : 0;
    p[0] = uint8_t(h);
    p[1] = uint8_t(h >> 8);
  }
  if (mdec.output_size && mdec.output_buffer) std::memcpy(p, mdec.output_buffer, mdec.output_size);
}

extern "C" bool mdec_snapshot_validate(const uint8_t* buf, uint32_t size) {
  if (!buf || size < kFixedBytes) return false;
  const uint32_t version = get32(buf);
  if (version != 1 && version != 2) return false;
  const uint32_t input_count = get32(buf + kOffInputCount), output_size = get32(buf + kOffOutputSize);
  if (input_count > kMaxInputHalfwords || get32(buf + kOffExpected) > kMaxInputHalfwords) return false;
  if (output_size > kMaxOutputBytes || get32(buf + kOffOutputPos) > output_size) return false;
  if (uint64_t(size) - kFixedBytes < uint64_t(output_size) + 2ull * input_count) return false;
  // Byte fields out of their range would spill into neighbouring status bits and match no decode branch.
  const uint8_t* b = buf + kOffBytes;
  if (b[2] > 3 || b[3] > 7) return false;
  for (int i : {0, 1, 4, 5, 6, 7})
    if (b[i] > 1) return false;
  return true;
}

extern "C" bool mdec_snapshot_read(const uint8_t* buf, uint32_t size) {
  if (!mdec_snapshot_validate(buf, size)) return false;
  const uint32_t version = get32(buf), expected = get32(buf + kOffExpected);
  const uint32_t input_count = get32(buf + kOffInputCount), output_size = get32(buf + kOffOutputSize);
  // Buffers first: a restore that cannot get its memory changes nothing the guest can see.
  uint32_t need_in = expected > input_count ? expected : input_count;
  if (!ensure_input_capacity(need_in ? need_in : 1) || !ensure_output_capacity(output_size ? output_size : 1))
    return false;

  mdec.command = get32(buf + 4);
  mdec.expected_halfwords = expected;
  for (int i = 0; i < 9; i++) *counter_field(mdec, i) = get32(buf + 12 + 4 * i);
  mdec.output_pos = get32(buf + kOffOutputPos);
  for (int i = 0; i < 8; i++) *byte_field(mdec, i) = buf[kOffBytes + i];
  std::memcpy(mdec.luma_quant, buf + kOffLuma, 64);
  std::memcpy(mdec.chroma_quant, buf + kOffChroma, 64);
  for (int i = 0; i < 64; i++)
    mdec.scale_matrix[i] = int16_t(uint16_t(buf[kOffMatrix + 2 * i] | buf[kOffMatrix + 2 * i + 1] << 8));
  mdec.input_count = input_count;
  mdec.output_size = output_size;
  const uint8_t* p = buf + kFixedBytes;
  for (uint32_t i = 0; i < input_count; i++, p += 2) mdec.input_buffer[i] = uint16_t(p[0] | p[1] << 8);
  if (output_size) std::memcpy(mdec.output_buffer, p, output_size);
  g_mdec_buffer_depth = mdec.output_depth;

  // Version 1 wrote 1000 where no colour decode had happened. A negative age means none as well: taken as a
  // cycle count it would put the stamp in the future, where the decoder looks idle and then suddenly active.
  const int64_t age = int64_t(get64(buf + kOffColourAge));
  if ((version == 1 && age == 1000) || age < 0 || uint64_t(age) > psx_cycle_count)
    PSX_RELAXED_STORE(mdec_last_color_decode_cycle, kMdecNeverDecoded);
  else
    PSX_RELAXED_STORE(mdec_last_color_decode_cycle, psx_cycle_count - uint64_t(age));
  return true;
}

// ---- Diagnostics ------------------------------------------------------------------------------------------------
extern "C" void mdec_debug_get_state(MdecDebugState* out) {
  if (!out) return;
  *out = MdecDebugState{mdec.command,         mdec.expected_halfwords, mdec.input_count,     mdec.output_size,
                        mdec.output_pos,      mdec.output_depth,       mdec.output_signed,   mdec.output_bit15,
                        mdec.busy,            mdec.input_full,         mdec.enable_dma_in,   mdec.enable_dma_out,
                        mdec.last_status,     mdec.decode_macroblocks, mdec.decode_blocks,   mdec.decode_stop_reason,
                        mdec.decode_input_pos, mdec.decode_input_end,  mdec.dma_in_words,    mdec.dma_out_words,
                        mdec.dma_read_underflows};
}

extern "C" uint64_t mdec_debug_get_event_total(void) { return 0; }
extern "C" uint32_t mdec_debug_copy_events(uint64_t, uint64_t, MdecDebugEvent*, uint32_t) { return 0; }
extern "C" void mdec_debug_clear(void) {}
extern "C" void mdec_debug_dma_in_start(uint32_t) {}
extern "C" void mdec_debug_dma_in_end(uint32_t, uint32_t words) { mdec.dma_in_words += words; }
extern "C" void mdec_debug_dma_out_start(uint32_t) {}
extern "C" void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
