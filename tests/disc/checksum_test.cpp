// CRC-32 and SHA-256: published vectors, chaining across pieces, the slice-by-8 path against the byte-wise
// reference, and the file hash's result codes.
#include "disc/disc_checksum.h"
#include "disc/host_sha256.h"
#include "disc_fixture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string hex(const uint8_t* d, size_t n) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

std::string sha(const std::string& m) {
  uint8_t out[32];
  psx_sha256_compute(m.data(), m.size(), out);
  return hex(out, 32);
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

}  // namespace

TEST(Crc32, CheckValueEmptyInputAndChaining) {
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
  EXPECT_EQ(crc32_update(0x12345678u, nullptr, 0), 0x12345678u);
  // A sector-by-sector caller must get the CRC of the whole: every split point, across the 8-byte steps.
  const auto data = random_bytes(100, 1);
  const uint32_t whole = crc32_compute(data.data(), data.size());
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    uint32_t c = crc32_update(0xFFFFFFFFu, data.data(), cut);
    c = crc32_update(c, data.data() + cut, data.size() - cut);
    ASSERT_EQ(~c, whole) << "split at " << cut;
  }
}

TEST(Crc32, SliceBy8MatchesBytewiseAtEveryLengthAndAlignment) {
  const auto data = random_bytes(4096 + 16, 2);
  for (size_t start = 0; start < 8; ++start)
    for (size_t len : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(63), size_t(2352), size_t(4096)})
      ASSERT_EQ(crc32_update(0xFFFFFFFFu, data.data() + start, len),
                crc32_update_bytewise(0xFFFFFFFFu, data.data() + start, len))
          << "start " << start << " length " << len;
}

// Both ways of hashing: the CPU's SHA instructions (where this machine has them) and the software rounds. Every
// digest case runs under each, and the switch is put back after.
class Sha256Ways : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (psx_sha256_use_hardware(GetParam()) != int(GetParam())) GTEST_SKIP() << "this CPU has no SHA instructions";
  }
  void TearDown() override { psx_sha256_use_hardware(1); }
};
INSTANTIATE_TEST_SUITE_P(Sha256, Sha256Ways, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Instructions" : "Software"; });

TEST_P(Sha256Ways, PublishedVectors) {
  EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the padding no longer fits one block.
  EXPECT_EQ(sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 55 bytes: the last length that closes in one block.
  EXPECT_EQ(sha(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(sha(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_P(Sha256Ways, PiecewiseUpdatesEqualOneShot) {
  const auto msg = random_bytes(1000, 3);
  uint8_t want[32];
  psx_sha256_compute(msg.data(), msg.size(), want);
  for (size_t piece : {1, 55, 56, 63, 64, 65}) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (size_t at = 0; at < msg.size(); at += piece)
      psx_sha256_update(&ctx, msg.data() + at, std::min(piece, msg.size() - at));
    uint8_t got[32];
    psx_sha256_final(&ctx, got);
    EXPECT_EQ(hex(got, 32), hex(want, 32)) << "pieces of " << piece;
  }
  uint8_t host[32];
  ASSERT_TRUE(TovrikV4::host_sha256_bytes(msg.data(), msg.size(), host));
  EXPECT_EQ(hex(host, 32), hex(want, 32));
  EXPECT_FALSE(TovrikV4::host_sha256_bytes(nullptr, 1, host));
}

// The instructions against the software rounds at lengths around the block and padding edges and over many
// blocks, from four alignments of the input.
TEST(Sha256, InstructionsAndSoftwareGiveTheSameDigests) {
  if (!psx_sha256_use_hardware(1)) GTEST_SKIP() << "this CPU has no SHA instructions";
  const auto data = random_bytes(70000, 4);
  for (size_t start = 0; start < 4; ++start)
    for (size_t len : {size_t(1), size_t(55), size_t(56), size_t(64), size_t(119), size_t(128), size_t(2352),
                       size_t(69000)}) {
      uint8_t hw[32], sw[32];
      psx_sha256_use_hardware(1);
      psx_sha256_compute(data.data() + start, len, hw);
      psx_sha256_use_hardware(0);
      psx_sha256_compute(data.data() + start, len, sw);
      psx_sha256_use_hardware(1);
      ASSERT_EQ(hex(hw, 32), hex(sw, 32)) << "start " << start << " length " << len;
    }
}

TEST(Sha256, FileHashResultCodes) {
  const auto dir = tovrik_test_dir();
  uint8_t out[32];
  std::memset(out, 0x5A, sizeof out);
  EXPECT_EQ(psx_sha256_file(dir / "missing.bin", out), 1);
  EXPECT_EQ(psx_sha256_file(dir, out), 1) << "a folder is not a file";
  EXPECT_EQ(out[0], 0x5A) << "output written on failure";

  // Opens, but its first read fails (address 0 of this process is not mapped).
  EXPECT_EQ(psx_sha256_file("/proc/self/mem", out), 2);
  EXPECT_EQ(out[0], 0x5A);

  disc_fixture::write_file(dir / "empty.bin", {});
  ASSERT_EQ(psx_sha256_file(dir / "empty.bin", out), 0);
  EXPECT_EQ(hex(out, 32), sha(""));

  // Larger than two 1 MiB pieces, with a tail.
  const auto big = random_bytes((2u << 20) + 777, 4);
  disc_fixture::write_file(dir / "big.bin", big);
  uint8_t want[32];
  psx_sha256_compute(big.data(), big.size(), want);
  ASSERT_EQ(psx_sha256_file(dir / "big.bin", out), 0);
  EXPECT_EQ(hex(out, 32), hex(want, 32));
}
