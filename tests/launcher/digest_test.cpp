// The launcher's digests against published values: CRC-32 check values, and SHA-1 and SHA-256 of the padding
// edges (0, 55, 56, 63 and 64 bytes and "abc") as coreutils' sha1sum and sha256sum print them; the hex form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recompui_digest.h"

namespace {

// Each byte gives its high digit and then its low one: 0xA3 becomes "a3". Being separate from
// recompui_sha1_hex, it can serve as the reference for that function in the last test.
std::string hex(const uint8_t* d, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {k[d[i] >> 4], k[d[i] & 15]};
  return s;
}

TEST(LauncherDigest, Crc32CheckValues) {
  EXPECT_EQ(recompui_crc32_compute(nullptr, 0), 0u) << "no bytes: 0, and the pointer is not read";
  const uint8_t zero = 0;
  // A single zero byte must not give 0, as it would if the register started at zero and was not
  // inverted at the end.
  EXPECT_EQ(recompui_crc32_compute(&zero, 1), 0xD202EF8Du);
  EXPECT_EQ(recompui_crc32_compute("123456789", 9), 0xCBF43926u);
}

TEST(LauncherDigest, Sha1AndSha256MatchCoreutils) {
  // Padding adds one marker byte and an eight-byte length to 64-byte blocks. 55 bytes just fit one
  // block (55 + 1 + 8 = 64), 56 spill into a second, 63 leave room for the marker alone, and 64
  // put all the padding in a new block.
  const struct {
    std::string input;
    const char* sha1;
    const char* sha256;
  } rows[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699",
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
       "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.input.size()) + " bytes");
    uint8_t d1[20], d256[32];
    recompui_sha1_compute(r.input.data(), r.input.size(), d1);
    recompui_sha256_compute(r.input.data(), r.input.size(), d256);
    EXPECT_EQ(hex(d1, 20), r.sha1);
    EXPECT_EQ(hex(d256, 32), r.sha256);
  }
}

TEST(LauncherDigest, Sha1HexWritesFortyLowerCaseDigitsAndANul) {
  uint8_t d[20];
  // The bytes run from 0xA0 to 0xD9, so each high digit is a letter and upper-case output would
  // show.
  for (int i = 0; i < 20; ++i) d[i] = uint8_t(0xA0 + i * 3);
  // One byte more than the 40 digits and the NUL need; the 'X' in it reveals a write past the end.
  char out[42];
  std::memset(out, 'X', sizeof out);
  recompui_sha1_hex(d, out);
  EXPECT_EQ(out[40], '\0');
  EXPECT_EQ(out[41], 'X') << "exactly 41 bytes written";
  EXPECT_EQ(std::string(out), hex(d, 20));
}

}  // namespace
