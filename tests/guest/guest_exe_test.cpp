// The guest test programs are valid PS-X EXE files: magic, exact image size after the 2048-byte header,
// load address and entry point where the programs are linked.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "checksum_kernel.h"

static std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

static uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
  return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

TEST(GuestPrograms, AreValidPsxExeFiles) {
  for (const char* name : {"checksum", "syscalls"}) {
    std::vector<uint8_t> exe = read_all(std::string(TOVRIK_GUEST_DIR) + "/" + name + ".exe");
    ASSERT_GT(exe.size(), 2048u) << name;
    EXPECT_EQ(std::memcmp(exe.data(), "PS-X EXE", 8), 0) << name;
    uint32_t pc = le32(exe, 0x10), load = le32(exe, 0x18), size = le32(exe, 0x1C);
    EXPECT_EQ(load, 0x80010000u) << name;
    EXPECT_EQ(exe.size(), 2048u + size) << name << ": the file must hold exactly the image after the header";
    EXPECT_EQ(size % 2048u, 0u) << name;
    EXPECT_EQ(pc, 0x80010000u) << name << ": _start opens the image";
    uint32_t first = le32(exe, 2048);
    EXPECT_NE(first, 0u) << name << ": the image starts with code";
  }
}

TEST(GuestPrograms, ChecksumKernelIsSeedSensitive) {
  // The value later CPU tests expect the guest to store; a kernel folded to a constant would not change here.
  volatile uint32_t seed = 0x2545F491u, other = 0x2545F490u;
  EXPECT_NE(checksum_kernel(&seed), checksum_kernel(&other));
}
