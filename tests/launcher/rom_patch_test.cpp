// The ROM patch engine against patches written here by a small writer of the published IPS, IPS32 and BPS formats:
// what each format produces, where it ends, which damaged patches it refuses, and that a BPS patch damaged in itself
// is refused before the ROM is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "recompui_digest.h"
#include "rom_patch.h"

namespace {

// ---- The writer --------------------------------------------------------------------------------------------------

std::string be(uint64_t v, int bytes) {
  // Works from the highest byte down, so be(0x454F46, 3) is the text "EOF". Bits above the
  // requested width are dropped: a data size over 65535 would not survive the two-byte size field.
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
uint32_t crc(const std::string& s) { return recompui_crc32_compute(s.data(), s.size()); }

// IPS records: 3 offset bytes (4 for IPS32), a 16-bit size and the data; a run has size 0, a length and a byte.
std::string rec(uint32_t offset, const std::string& data, int offset_bytes = 3) {
  // `data` must not be empty here, since a size of 0 marks a run.
  return be(offset, offset_bytes) + be(data.size(), 2) + data;
}
std::string run(uint32_t offset, uint16_t length, char fill, int offset_bytes = 3) {
  return be(offset, offset_bytes) + be(0, 2) + be(length, 2) + fill;
}

// BPS numbers: 7 bits a byte, the last byte marked, one subtracted before each further byte.
std::string num(uint64_t v) {
  // 127 becomes the single byte FF. 128 leaves v = 1 after the shift, so 00 is written and one
  // subtracted, and the next turn ends with 80: the number is 00 80.
  std::string out;
  for (;;) {
    const char x = char(v & 0x7F);
    v >>= 7;
    if (v == 0) return out + char(0x80 | x);
    out += x;
    --v;
  }
}
// The low two bits hold the action kind, here 0, and the length is stored less one above them:
// three bytes give 2 << 2 = 8, encoded as 88. n must be at least 1, as 0 would wrap round.
std::string source_read(uint64_t n) { return num((n - 1) << 2); }
std::string target_read(const std::string& bytes) { return num((bytes.size() - 1) << 2 | 1) + bytes; }
// The offset is stored as its magnitude with the sign in bit 0, so 6 becomes 12 and -1 becomes 3.
// It counts from where the previous copy of the same kind ended, at first from 0.
std::string copy(int kind, uint64_t n, int64_t delta) {
  return num((n - 1) << 2 | uint64_t(kind)) + num(uint64_t(delta < 0 ? -delta : delta) << 1 | (delta < 0 ? 1 : 0));
}
std::string source_copy(uint64_t n, int64_t delta) { return copy(2, n, delta); }
std::string target_copy(uint64_t n, int64_t delta) { return copy(3, n, delta); }
// A BPS patch from `source` to `target` with the given actions; `spare` goes between the actions and the footer.
std::string bps(const std::string& source, const std::string& target, const std::string& actions,
                const std::string& spare = "") {
  // The third number is a metadata length of 0. The footer holds the source, target and patch
  // CRCs, four bytes each; the last covers everything before it, so it is computed once the other
  // two are in place.
  std::string body = "BPS1" + num(source.size()) + num(target.size()) + num(0) + actions + spare;
  body += le32(crc(source)) + le32(crc(target));
  return body + le32(crc(body));
}

// The patch with its own CRC made right again after an edit.
std::string reseal(std::string p) {
  // Without this an edited patch would already fail on its own CRC and never reach the check the
  // case is about.
  return p.replace(p.size() - 4, 4, le32(crc(p.substr(0, p.size() - 4))));
}

// ---- The cases ---------------------------------------------------------------------------------------------------

struct Result {
  bool ok = false;
  std::string out;
};

Result patch_rom(const std::string& rom, const std::string& patch) {
  // Both outputs start as values no real result would have, so a write by a failing call shows up
  // in the checks below.
  uint8_t* out = reinterpret_cast<uint8_t*>(uintptr_t(1));
  uint64_t len = 12345;
  Result r;
  r.ok = rom_patch_apply(reinterpret_cast<const uint8_t*>(rom.data()), rom.size(),
                         reinterpret_cast<const uint8_t*>(patch.data()), patch.size(), &out, &len);
  if (r.ok) {
    // After a success the buffer is the caller's, to be released with free once its bytes are
    // copied.
    r.out.assign(reinterpret_cast<const char*>(out), size_t(len));
    std::free(out);
  } else {
    EXPECT_EQ(out, reinterpret_cast<uint8_t*>(uintptr_t(1))) << "a failure hands out nothing";
    EXPECT_EQ(len, 12345u);
  }
  return r;
}

TEST(RomPatch, IpsBpsAndTheirEdges) {
  const std::string rom = "abcdefgh";
  const std::string zeros(3, '\0');
  struct Case {
    const char* name;
    std::string rom, patch;
    bool ok;
    std::string out;
  };
  // In the BPS build, source_read(3) gives abc, target_read gives XYZ, source_copy takes gh from
  // ROM offset 6, and target_copy(1, 0) fetches the a at output position 0. After two output
  // bytes, a target copy at offset 2 has nothing to read yet, while offset 1 reads b and then each
  // b just written. In the ten-byte number the nine zero bytes already bring in 2^63 through the
  // implicit ones, so a tenth byte carrying 1 adds 2^63 again and passes 64 bits.
  const Case cases[] = {
      {"PATCH then EOF copies the ROM", rom, "PATCHEOF", true, rom},
      {"an empty ROM gives an empty output", "", "PATCHEOF", true, ""},
      {"a record overwrites", rom, "PATCH" + rec(2, "XY") + "EOF", true, "abXYefgh"},
      {"a record past the end zero-fills the gap", rom, "PATCH" + rec(11, "XY") + "EOF", true, rom + zeros + "XY"},
      {"a run fills", rom, "PATCH" + run(1, 3, 'Z') + "EOF", true, "aZZZefgh"},
      {"a run of length 0 beyond the end extends with zeros", rom, "PATCH" + run(11, 0, 'Z') + "EOF", true,
       rom + zeros},
      {"records ending without EOF pass", rom, "PATCH" + rec(0, "X"), true, "Xbcdefgh"},
      {"one stray byte passes", rom, "PATCH" + rec(0, "X") + "E", true, "Xbcdefgh"},
      {"two stray bytes pass", rom, "PATCH" + rec(0, "X") + "EO", true, "Xbcdefgh"},
      {"three stray bytes fail", rom, "PATCH" + rec(0, "X") + "EOX", false, ""},
      {"a record cut short fails", rom, "PATCH" + rec(0, "XYZ").substr(0, 6), false, ""},
      {"a record whose offset spells EOF ends an IPS patch", rom, "PATCH" + rec(0x454F46, "X") + "EOF", true, rom},
      {"IPS32 ends at EEOF", rom, "IPS32" + rec(9, "Q", 4) + "EEOF" + rec(0, "X", 4), true, rom + '\0' + "Q"},
      {"IPS32 passes three stray bytes", rom, "IPS32" + rec(0, "X", 4) + "EEO", true, "Xbcdefgh"},
      {"IPS32 fails four stray bytes", rom, "IPS32" + rec(0, "X", 4) + "EEOX", false, ""},
      {"EOF inside IPS32 is an offset", rom, "IPS32" + rec(0x00454F46, "W", 4) + "EEOF", true,
       rom + std::string(0x454F46 - 8, '\0') + "W"},
      {"another header is no patch", rom, "PATCX" + rec(0, "X") + "EOF", false, ""},
      {"a BPS patch builds its target", rom,
       bps(rom, "abcXYZgh-a", source_read(3) + target_read("XYZ") + source_copy(2, 6) + target_read("-") +
                                    target_copy(1, 0)),
       true, "abcXYZgh-a"},
      {"a BPS target copy from the output position fails", rom,
       bps(rom, "abbbb", source_read(2) + target_copy(3, 2)), false, ""},
      {"a BPS target copy one behind repeats the last byte", rom, bps(rom, "abbbb", source_read(2) + target_copy(3, 1)),
       true, "abbbb"},
      {"a BPS source copy before the ROM fails", rom, bps(rom, "ab", source_copy(2, -1)), false, ""},
      {"spare bytes before the BPS footer fail", rom, bps(rom, "ab", source_read(2), "\x80"), false, ""},
      {"a BPS number whose tenth byte is not 0x80 fails", rom,
       reseal(bps(rom, "ab", source_read(2)).replace(4, 1, std::string(9, '\0') + "\x81")), false, ""},
      {"a BPS target of the wrong CRC fails", rom, [&] {
         std::string p = bps(rom, "ab", source_read(2));
         // The source CRC starts at size - 12, the target CRC at size - 8 and the patch CRC at
         // size - 4.
         p[p.size() - 8] ^= 1;  // the target CRC
         return reseal(p);
       }(),
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = patch_rom(c.rom, c.patch);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      // A mismatch reports sizes only. EXPECT_EQ would print both strings, and the IPS32 case at
      // offset 0x454F46 yields over 4.5 million bytes.
      EXPECT_TRUE(r.out == c.out) << "output of " << r.out.size() << " bytes, expected " << c.out.size();
    }
  }
}

TEST(RomPatch, ABpsPatchDamagedInItselfIsRefusedBeforeTheRomIsRead) {
  // Both ROMs have the same size, so only the CRC can tell them apart, and at 1 MiB each a hashed
  // ROM stands out clearly in the byte count.
  const std::string rom(1 << 20, 'r'), other(1 << 20, 'o');
  std::string patch = bps(rom, "rr", source_read(2));
  // The patch CRC covers everything except its own four bytes.
  const uint64_t patch_bytes = patch.size() - 4;
  // The counter is a running total, so each step compares against a fresh reading.
  uint64_t before = rom_patch_hashed_bytes();
  EXPECT_TRUE(patch_rom(rom, patch).ok);
  EXPECT_EQ(rom_patch_hashed_bytes() - before, patch_bytes + rom.size() + 2) << "patch, source and target";

  before = rom_patch_hashed_bytes();
  EXPECT_FALSE(patch_rom(other, patch).ok) << "made for another ROM";
  EXPECT_EQ(rom_patch_hashed_bytes() - before, patch_bytes + other.size()) << "the source CRC is where it stops";

  // The source size 1 << 20 is encoded as 00 7F BE from index 4. This edit turns 7F into 3F, which
  // still reads as a middle byte, and the patch CRC is deliberately left stale.
  patch[5] ^= 0x40;
  before = rom_patch_hashed_bytes();
  EXPECT_FALSE(patch_rom(rom, patch).ok);
  EXPECT_EQ(rom_patch_hashed_bytes() - before, patch_bytes) << "only the patch was hashed";
}

TEST(RomPatch, FormatDetection) {
  const struct {
    std::string data;
    int format;
  } cases[] = {{"PATCH", ROM_PATCH_IPS}, {"IPS32", ROM_PATCH_IPS32}, {"BPS1", ROM_PATCH_BPS},
               {"PATC", ROM_PATCH_NONE}, {"BPS", ROM_PATCH_NONE},    {"UPS1xx", ROM_PATCH_NONE}};
  for (const auto& c : cases)
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()), c.format) << c.data;
  // A null pointer is answered as no format even when a length comes with it.
  EXPECT_EQ(ips_detect_format(nullptr, 8), ROM_PATCH_NONE);
  uint8_t* out = nullptr;
  uint64_t len = 0;
  EXPECT_FALSE(ips_apply(nullptr, 4, reinterpret_cast<const uint8_t*>("PATCHEOF"), 8, &out, &len))
      << "a null ROM with a length";
  // Four bytes are a valid header but leave no room for the 12-byte footer.
  EXPECT_FALSE(bps_apply(reinterpret_cast<const uint8_t*>("ab"), 2, reinterpret_cast<const uint8_t*>("BPS1"), 4,
                         &out, &len));
}

}  // namespace
