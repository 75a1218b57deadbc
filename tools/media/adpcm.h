// The console's two ADPCM sound formats, encoded: SPU-ADPCM (16-byte blocks of 28 samples for sound RAM, five
// prediction filters) and XA-ADPCM (128-byte sound groups of eight 28-sample units, four filters, 18 groups to a
// Mode 2 Form 2 sector), both decoded by the console as s = (nibble << 12 >> range) + (k0 h1 + k1 h2 + 32) >> 6,
// limited to 16 bits. Each unit takes the filter and range whose decoded samples come closest to the input, the
// decoder's own history carried from unit to unit. Host code, any thread; the encoder state is the caller's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovrik_media {

// One channel's decoder history (the last two decoded samples), as the console keeps it.
struct AdpcmHistory {
  int32_t h1 = 0, h2 = 0;
};

// SPU-ADPCM blocks of `samples`: one block per 28 samples (the last padded with silence). Flags: the first block
// starts the loop (bit 2) when `loop`; the last ends the sample (bit 0), repeating from the loop start (bit 1) when
// `loop`, else releasing the voice.
std::vector<uint8_t> spu_adpcm_encode(const int16_t* samples, size_t count, bool loop);
// Decodes SPU-ADPCM blocks (no looping): the reference the tests hold the encoder to.
std::vector<int16_t> spu_adpcm_decode(const uint8_t* blocks, size_t bytes);

// One XA sound group (128 bytes) of 4-bit samples: mono, 224 samples of `in` (8 units of 28); stereo, 112 frames
// of interleaved `in` (units alternate left, right). `history` holds one (mono) or two channels' state.
void xa_encode_group(const int16_t* in, bool stereo, AdpcmHistory* history, uint8_t out[128]);
// The samples per channel of one sector's 18 groups.
constexpr size_t kXaSamplesPerSector(bool stereo) { return stereo ? 18 * 112 : 18 * 224; }

}  // namespace tovrik_media
