// WAV reading and writing (media_wav.h): the RIFF chunks walked in order, "fmt " and "data" taken, others skipped.
#include "media_wav.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tovrik_media {
namespace {

// Converts between 16-bit PCM WAV files and samples in memory, building each number from single
// bytes so the host's byte order does not matter. Reading loads the whole file and stops at the
// first data chunk; writing builds the complete file in a string before opening the target.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
void put16(std::string& s, uint16_t v) {
  s.push_back(char(v));
  s.push_back(char(v >> 8));
}

}  // namespace

// On failure `out` may already hold the channels and rate of a format chunk that was read before
// the error.
bool wav_read(const std::string& path, Wav* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return *error = path + ": cannot be opened", false;
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return *error = path + ": not a RIFF WAVE file", false;
  bool fmt = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = le32(&b[at + 4]);
    const size_t body = at + 8;
    // Subtracting from the file size, which the loop condition keeps at or above `body`, avoids
    // the overflow that adding a huge `size` could cause.
    if (size > b.size() - body) return *error = path + ": a chunk runs past the end", false;
    if (!std::memcmp(&b[at], "fmt ", 4) && size >= 16) {
      if (le16(&b[body]) != 1 || le16(&b[body + 14]) != 16) return *error = path + ": not 16-bit PCM", false;
      out->channels = le16(&b[body + 2]);
      out->rate = le32(&b[body + 4]);
      if (out->channels < 1 || out->channels > 2) return *error = path + ": one or two channels only", false;
      fmt = true;
    } else if (!std::memcmp(&b[at], "data", 4)) {
      if (!fmt) return *error = path + ": data before the format", false;
      // An odd last byte is dropped.
      out->samples.resize(size / 2);
      for (size_t i = 0; i < out->samples.size(); ++i) out->samples[i] = int16_t(le16(&b[body + 2 * i]));
      return true;
    }
    // Chunks are padded to even length: one of 5 bytes at 12 has its body at 20 and the next chunk
    // at 26.
    at = body + size + (size & 1);
  }
  return *error = path + ": no data chunk", false;
}

bool wav_write(const std::string& path, const Wav& w, std::string* error) {
  std::string s = "RIFF";
  const uint32_t data = uint32_t(w.samples.size() * 2);
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
  // data header make 36.
  put32(s, 36 + data);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, uint16_t(w.channels));
  put32(s, w.rate);
  put32(s, w.rate * w.channels * 2);
  put16(s, uint16_t(w.channels * 2));
  put16(s, 16);
  s += "data";
  put32(s, data);
  for (int16_t v : w.samples) put16(s, uint16_t(v));
  std::ofstream f(path, std::ios::binary);
  // A file that could not be opened also ends here, since writing to a failed stream fails.
  if (!f.write(s.data(), std::streamsize(s.size()))) return *error = path + ": cannot be written", false;
  return true;
}

}  // namespace tovrik_media
