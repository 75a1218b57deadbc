// WAV files of 16-bit PCM for the media tools: read whole (any rate, one or two channels) and written. Host code,
// any thread; no state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tovrik_media {

struct Wav {
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::vector<int16_t> samples;  // interleaved, frames * channels
  size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads `path`: true with `out` filled, else false with the reason in `error`. Only PCM of 16 bits.
bool wav_read(const std::string& path, Wav* out, std::string* error);
// Writes `w` to `path`: false with the reason in `error`.
bool wav_write(const std::string& path, const Wav& w, std::string* error);

}  // namespace tovrik_media
