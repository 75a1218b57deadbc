// The "cdrom" device as the kernel_cdrom guest program prints it, on a disc of the disc test helper: a 5000-byte
// file read as 1000 + 4000 bytes equals the host file (checksums of kernel_checksum.h), a seek near its end, names
// without case or version, a long name, a missing file and what else must fail -1; after CdRemove no access to the
// drive's registers at all; byte-equal in every mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "disc/disc_fixture.h"
#include "kernel/kernel_program.h"
#include "kernel_checksum.h"
#include "support/test_tmp.h"

using namespace kernel_program;

// Every access to the drive's registers passes here (the test links with --wrap for both), with the TTY length
// at that moment.
extern "C" {
uint32_t __real_cdrom_read(uint32_t addr);
void __real_cdrom_write(uint32_t addr, uint32_t value);
static uint64_t s_last_access_tty;
static uint64_t tty_total() {
  uint64_t total = 0;
  psx_guest_tty_snapshot(nullptr, 0, &total);
  return total;
}
uint32_t __wrap_cdrom_read(uint32_t addr) {
  s_last_access_tty = tty_total();
  return __real_cdrom_read(addr);
}
void __wrap_cdrom_write(uint32_t addr, uint32_t value) {
  s_last_access_tty = tty_total();
  __real_cdrom_write(addr, value);
}
}

namespace {

std::vector<uint8_t> pattern(uint32_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7919u + seed * 31u) >> 3);
  return v;
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

TEST(KernelCdrom, FilesReadAsOnTheHostAndNothingAfterCdRemoveInEveryMode) {
  const std::vector<uint8_t> big = pattern(5000, 1), longname = pattern(2100, 2);
  const std::filesystem::path disc = tovrik_test_dir() / "files.iso";
  disc_fixture::write_file(disc, disc_fixture::iso_image({{"DATA/BIG.BIN", big},
                                                          {"A_RATHER_LONG_FILE_NAME.DATA", longname},
                                                          {"DATA/SUB.BIN", pattern(10, 3)}}));
  std::string tail;
  for (uint32_t i = 4990; i < 5000; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, " %02x", big[i]);
    tail += b;
  }
  const std::string expected =
      "big: fd 2, read 1000 + 4000 + 0, checksum " + hex8(kernel_checksum(big.data(), 5000)) + "\n" +
      "seek 4990, read 10:" + tail + "\n" +
      "write -1, close 1\n" +
      "lower case without version: 5000 bytes, checksum " + hex8(kernel_checksum(big.data(), 5000)) + "\n" +
      "long name: 2100 bytes, checksum " + hex8(kernel_checksum(longname.data(), 2100)) + "\n" +
      "missing -1, two directories down -1, a directory -1, create -1, no name -1\n" +
      "cdrom removed 1\n" +
      "after CdRemove: open -1, CdInit -1\n";
  const std::string removed = "cdrom removed 1\n";
  Options o;
  o.disc = disc.string();
  o.before = [] { s_last_access_tty = 0; };
  for (Mode m : kEveryMode) {
    const Boot b = run(m, o);
    EXPECT_EQ(b.tty, expected) << mode_name(m);
    const size_t at = b.tty.find(removed);
    ASSERT_NE(at, std::string::npos) << mode_name(m);
    EXPECT_LE(s_last_access_tty, at) << mode_name(m) << ": the drive was touched after CdRemove";
    EXPECT_TRUE(b.result.program_returned) << mode_name(m);
  }
}

}  // namespace
