// Plugins acting on the console, over the real guest core, SPU and GPU front end: RAM writes with the store widths
// the bus receives (the program's link wraps the host stores and the GPU ports to record them), sound RAM uploads,
// image loads into VRAM, and the refusals of every state-changing service inside the host-output scope.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom_spu/spu.h"
#include "core/psx_memory.h"
#include "gpu/gpu.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "support/guest_machine.h"

namespace {
// What the wrapped functions saw while a test records: "b ADDR", "w ADDR", "gp0 WORD", "gp1 WORD".
std::vector<std::string>* g_record = nullptr;
// A null g_record drops the line, so writes made by SetUp or between recordings leave no trace.
void note(const char* kind, uint32_t value) {
  if (!g_record) return;
  char line[32];
  std::snprintf(line, sizeof line, "%s %08X", kind, value);
  g_record->push_back(line);
}
}  // namespace

extern "C" {
// The linker's symbol wrapping sends calls of psx_host_write_byte to the __wrap_ name and binds
// the __real_ name to the function itself.
void __real_psx_host_write_byte(uint32_t address, uint32_t value);
void __real_psx_host_write_word(uint32_t address, uint32_t value);
void __real_gpu_write_gp0(uint32_t word);
void __real_gpu_write_gp1(uint32_t word);
void __wrap_psx_host_write_byte(uint32_t address, uint32_t value) {
  note("b", address);
  __real_psx_host_write_byte(address, value);
}
void __wrap_psx_host_write_word(uint32_t address, uint32_t value) {
  note("w", address);
  __real_psx_host_write_word(address, value);
}
void __wrap_gpu_write_gp0(uint32_t word) {
  note("gp0", word);
  __real_gpu_write_gp0(word);
}
void __wrap_gpu_write_gp1(uint32_t word) {
  note("gp1", word);
  __real_gpu_write_gp1(word);
}
}

namespace {

// Recordings must not nest: the destructor sets the pointer to null, not to the previous one. That
// clearing keeps note from pushing into a vector that is gone.
struct Recording {
  std::vector<std::string> lines;
  Recording() { g_record = &lines; }
  ~Recording() { g_record = nullptr; }
};

// The host-output scope as a "host_output" plugin's hook under an own-view plan sees it.
struct HostOutputScope {
  // The destructor puts back fixed values, not the earlier ones, so a scope fits only where
  // neither flag is set yet; it runs even when a failed ASSERT leaves the test early.
  HostOutputScope() {
    TovrikV4::runtime_mods().netplay_view_plan = true;
    TovrikV4::s_host_output_depth = 1;
  }
  ~HostOutputScope() {
    TovrikV4::s_host_output_depth = 0;
    TovrikV4::runtime_mods().netplay_view_plan = false;
  }
};

struct Console : ::testing::Test {
  void SetUp() override {
    tovrik_boot_guest_machine();
    spu_init();
    gpu_init();
  }
};

// The mask drops the segment bits, so 0x80010004 reads RAM offset 0x10004.
uint32_t ram_word(uint32_t address) {
  uint32_t w;
  std::memcpy(&w, g_psx_ram + (address & g_psx_ram_mask), 4);
  return w;
}

}  // namespace

TEST_F(Console, HostRamWritesUseTheWidestStores) {
  const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
  {
    Recording r;
    // Two single bytes reach the word boundary at 0x80010004, one word store takes 3, 4, 5 and 6,
    // and a byte store takes the 7.
    ASSERT_EQ(psx_mod_host_write_ram(0x80010002u, bytes, 7), 1);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"b 80010002", "b 80010003", "w 80010004", "b 80010008"}));
  }
  // Bytes 1 and 2 sit at offsets 2 and 3, the upper half of the word; the zero lower half is what
  // RAM held after SetUp.
  EXPECT_EQ(ram_word(0x80010000u), 0x02010000u);
  EXPECT_EQ(ram_word(0x80010004u), 0x06050403u);
  EXPECT_EQ(ram_word(0x80010008u) & 0xFFu, 7u);

  // The first two rows differ by one byte: 7 bytes from size - 7 end exactly at the RAM size, from
  // size - 6 they run one past it. A null pointer is refused for 4 bytes but accepted for 0.
  struct Case {
    const char* name;
    uint32_t address;
    const void* bytes;
    uint32_t length;
    int want;
  } cases[] = {
      {"ending at the RAM size", 0xA0000000u + g_psx_ram_size - 7, bytes, 7, 1},
      {"one byte past it", 0xA0000000u + g_psx_ram_size - 6, bytes, 7, 0},
      {"starting at the RAM size", 0x80000000u + g_psx_ram_size, bytes, 1, 0},
      {"above KSEG1", 0xC0000000u, bytes, 1, 0},
      {"no bytes to write", 0x80010000u, nullptr, 4, 0},
      {"nothing at all", 0x80010000u, nullptr, 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(psx_mod_host_write_ram(c.address, c.bytes, c.length), c.want) << c.name;
}

TEST_F(Console, DmaRamWritesFollowTheCdromWrite) {
  const uint8_t bytes[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  EXPECT_EQ(psx_mod_dma_write_ram(0x80020000u, bytes, 8, 123), 1);
  EXPECT_EQ(ram_word(0x80020004u), 0x02030405u);
  EXPECT_EQ(psx_mod_dma_write_ram(0x80020002u, bytes, 8, -1), 0) << "an unaligned address";
  EXPECT_EQ(psx_mod_dma_write_ram(0x80020000u, bytes, 6, -1), 0) << "a length not a multiple of 4";
  // Address and length are both multiples of 4 here, so only the range can be the reason to
  // refuse: 8 bytes starting 4 before the end.
  EXPECT_EQ(psx_mod_dma_write_ram(0x80000000u + g_psx_ram_size - 4, bytes, 8, -1), 0) << "past the end of RAM";
}

TEST_F(Console, SpuUploadsThroughTheDmaWritePort) {
  const uint8_t sound[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
  ASSERT_EQ(psx_mod_host_write_ram(0x80030000u, sound, sizeof sound), 1);
  // Known nonzero values in SPUCNT and the transfer address register make a refused upload that
  // still touched either one show up below.
  spu_write(0x1F801DAAu, 0xC000u);
  spu_write(0x1F801DA6u, 0x0123u);
  struct Refused {
    const char* name;
    // Each row breaks one rule and keeps the rest valid: 0x80004, for instance, is a multiple of 4
    // and starts at SPU address 0, but is 4 bytes more than the 512 KiB of sound RAM.
    uint32_t spu, guest, count;
  } refused[] = {{"SPU address 0x80000", 0x80000u, 0x80030000u, 16}, {"count 6", 0x1000u, 0x80030000u, 6},
                 {"SPU address not a multiple of 8", 0x1004u, 0x80030000u, 16},
                 {"guest address not word aligned", 0x1000u, 0x80030002u, 16},
                 {"count above sound RAM", 0x0u, 0x80030000u, 0x80004u},
                 {"guest range past RAM", 0x1000u, 0x80000000u + g_psx_ram_size - 8, 16}};
  for (const Refused& c : refused) {
    EXPECT_EQ(psx_mod_spu_upload(c.spu, c.guest, c.count, 0), 0) << c.name;
    EXPECT_EQ(spu_read(0x1F801DA6u), 0x0123u) << c.name << ": the transfer address stays";
    EXPECT_EQ(spu_ctrl_read(), 0xC000u) << c.name << ": SPUCNT stays";
  }
  ASSERT_EQ(psx_mod_spu_upload(0x1000u, 0x80030000u, 16, 0), 1);
  // The register counts in units of 8 bytes, so 0x1000 reads back as 0x200, still the start
  // address after the 16 bytes have gone.
  EXPECT_EQ(spu_read(0x1F801DA6u), 0x1000u / 8);
  // The transfer mode is bits 4 and 5: 0xC000 with 2 << 4 added is 0xC020.
  EXPECT_EQ(spu_ctrl_read(), 0xC020u) << "transfer mode 2, the other bits kept";
  EXPECT_EQ(std::memcmp(spu_get_ram() + 0x1000, sound, 16), 0);
  ASSERT_EQ(psx_mod_spu_upload(0x2000u, 0x80030000u, 8, 1), 1);
  EXPECT_EQ(spu_ctrl_read(), 0xC000u) << "the stop flag leaves transfer mode 0";
  EXPECT_EQ(std::memcmp(spu_get_ram() + 0x2000, sound, 8), 0);
}

TEST_F(Console, ImageLoadsWriteVramAsTheGraphicsLibraryDoes) {
  std::vector<uint16_t> pixels(32);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(0x1000 + i * 3);
  ASSERT_EQ(psx_mod_host_write_ram(0x80040000u, pixels.data(), 64), 1);
  // Two pixels go into each GP0 word, the first in the low half: 0x1000 and 0x1003 become
  // 10031000.
  auto data_words = [&](int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "gp0 %08X", uint32_t(pixels[2 * i]) | uint32_t(pixels[2 * i + 1]) << 16);
      out.push_back(line);
    }
    return out;
  };
  {
    Recording r;
    ASSERT_EQ(psx_mod_psyq_load_image(100, 50, 16, 1, 0x80040000u), 1);
    // The upper half holds y or height: y 50, x 100 gives 00320064, and 16 x 1 gives 00010010.
    std::vector<std::string> want = {"gp1 04000000", "gp0 01000000", "gp0 A0000000", "gp0 00320064", "gp0 00010010"};
    for (const std::string& w : data_words(8)) want.push_back(w);
    EXPECT_EQ(r.lines, want) << "16 x 1: 8 data words, DMA left off";
  }
  EXPECT_EQ((gpu_read_gpustat() >> 29) & 3u, 0u);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(gpu_get_vram()[50 * 1024 + 100 + x], pixels[x]) << "x " << x;
  {
    Recording r;
    // The rectangle ends exactly at the VRAM corner, 1016 + 8 = 1024 and 508 + 4 = 512, so a limit
    // that is one too strict would refuse it. 32 pixels make 16 data words, after five setup
    // writes.
    ASSERT_EQ(psx_mod_psyq_load_image(1016, 508, 8, 4, 0x80040000u), 1);
    ASSERT_EQ(r.lines.size(), 5u + 16u + 1u);
    EXPECT_EQ(r.lines.back(), "gp1 04000002") << "8 x 4: DMA pointed at GP0 afterwards";
  }
  EXPECT_EQ((gpu_read_gpustat() >> 29) & 3u, 2u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(gpu_get_vram()[(508 + y) * 1024 + 1016 + x], pixels[y * 8 + x]) << x << "," << y;

  struct Refused {
    const char* name;
    uint32_t x, y, w, h, address;
  } refused[] = {{"width 0", 0, 0, 0, 1, 0x80040000u},        {"height 0", 0, 0, 1, 0, 0x80040000u},
                 {"x 1024", 1024, 0, 1, 1, 0x80040000u},      {"width 1025", 0, 0, 1025, 1, 0x80040000u},
                 {"y 512", 0, 512, 1, 1, 0x80040000u},        {"unaligned pixels", 0, 0, 2, 1, 0x80040002u},
                 {"pixels past RAM", 0, 0, 4, 1, 0x80000000u + g_psx_ram_size - 4}};
  Recording r;
  for (const Refused& c : refused) EXPECT_EQ(psx_mod_psyq_load_image(c.x, c.y, c.w, c.h, c.address), 0) << c.name;
  EXPECT_TRUE(r.lines.empty()) << "a refused load writes no port";
}

TEST_F(Console, TheHostOutputScopeChangesNothing) {
  const uint8_t bytes[16] = {1, 2, 3, 4};
  std::vector<uint8_t> bank(32, 0x22);
  // The bank and the playing voice must exist before the scope opens, because both calls are
  // refused inside it.
  ASSERT_EQ(psx_mod_spu_sample_bank(3, bank.data(), 32), 1);
  PsxModSpuVoiceSetup setup{};
  setup.volume_left = setup.volume_right = 0x3FFF;
  setup.sample_rate = 0x1000;
  setup.adsr_low = 0x000F;
  ASSERT_EQ(psx_mod_spu_private_voice_play(2, 3, &setup, 0), 1);
  const uint32_t epoch = psx_mod_spu_sample_bank_epoch();
  const uint32_t ram_before = ram_word(0x80050000u);
  CPUState cpu{};
  // A guest call would pass its first argument, 1, in register 4, so the 0x44 shows whether the
  // CPU state was touched.
  cpu.gpr[4] = 0x44;
  {
    HostOutputScope scope;
    Recording r;
    // Starting at 7 proves that a refused call writes 0 to its outputs instead of leaving them
    // alone.
    int32_t thawed = 7;
    uint64_t counted = 7;
    EXPECT_EQ(psx_mod_call_guest(&cpu, 0x80060000u, 0x80001000u, 1, 2, 3, 4), 0u);
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0x80060000u, 0x80001000u, 1, 2, 3, 4, 0, &thawed, &counted),
              0u);
    EXPECT_EQ(thawed, 0);
    EXPECT_EQ(counted, 0u);
    thawed = 7;
    EXPECT_EQ(psx_mod_call_guest_uncharged(&cpu, 0x80060000u, 0x80001000u, 1, 2, 3, 4, 0, &thawed), 0u);
    EXPECT_EQ(thawed, 0);
    EXPECT_EQ(cpu.gpr[4], 0x44u);
    EXPECT_EQ(psx_mod_host_write_ram(0x80050000u, bytes, 4), 0);
    EXPECT_EQ(psx_mod_dma_write_ram(0x80050000u, bytes, 4, 0), 0);
    EXPECT_EQ(psx_mod_spu_sample_bank(4, bank.data(), 32), 0);
    EXPECT_EQ(psx_mod_spu_bind_voice_bank(0, 3), 0);
    EXPECT_EQ(psx_mod_spu_private_voice_play(5, 3, &setup, 0), 0);
    EXPECT_EQ(psx_mod_spu_private_voice_volume(2, 0, 0), 0);
    // This call returns nothing, so its refusal shows only in the active mask below, where voice 2
    // still has its bit.
    psx_mod_spu_private_voice_stop(~0u);
    EXPECT_EQ(psx_mod_spu_upload(0x1000u, 0x80050000u, 16, 1), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 2, 1, 0x80050000u), 0);
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(64, 4), 0u);
    EXPECT_EQ(psx_mod_spu_private_voice_active(), 1u << 2) << "the queries still answer; voice 2 plays on";
    EXPECT_EQ(psx_mod_spu_sample_bank_epoch(), epoch);
    EXPECT_TRUE(r.lines.empty()) << "no store and no port write";
  }
  EXPECT_EQ(ram_word(0x80050000u), ram_before);
  EXPECT_EQ(psx_mod_spu_private_voice_volume(2, 0x100, 0x100), 1);
  EXPECT_EQ(psx_mod_spu_private_voice_volume(24, 0, 0), 0);
  psx_mod_spu_private_voice_stop(1u << 2);
  EXPECT_EQ(psx_mod_spu_bind_voice_bank(0, 3), 1);
  EXPECT_EQ(psx_mod_spu_bind_voice_bank(0, 9), 0) << "an empty bank";
}
