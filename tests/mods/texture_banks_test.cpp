// Texture banks and texture packets: definition and its limits, forgetting, the resolver, the session reset, the bank
// a packet in texture packet memory names, its precision trailer, and a bank-named triangle sent through the real GPU
// front end with the software renderer, which cannot select banks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/psx_memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "mods/mod_texture_banks.h"
#include "mods/psx_mod_plugin.h"
#include "support/guest_machine.h"

// Set and cleared by hand in the resolver test to imitate a render pass; each write there is
// followed by psx_store_slow_mark so that the mark agrees with the flag.
extern "C" int g_psx_render_pass_active;

namespace {

// Resets on both sides, so banks, the resolver and the batching switch never pass from one test to
// the next. SetUp asserts the result because a reset can be refused.
struct TextureBanks : ::testing::Test {
  void SetUp() override {
    tovrik_boot_guest_machine();
    psx_mod_memory_begin_session(1);
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
  }
  void TearDown() override { mod_texture_banks_reset_session(); }
};

// Pixel i holds seed + i, cut to 16 bits, so neighbours differ and a shifted or mixed-up copy
// would not compare equal.
std::vector<uint16_t> image(uint32_t w, uint32_t h, uint16_t seed) {
  std::vector<uint16_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(seed + i);
  return px;
}

const uint16_t* pixels_of(uint64_t key, int32_t* w, int32_t* h) { return mod_texture_bank_pixels(key, w, h); }

// A GP0 0x34 triangle naming bank `bank` in its colour words: vertices (0,0), (32,0), (0,32), 15-bit texels at
// texture page x 512.
std::vector<uint32_t> bank_triangle(uint32_t bank) {
  // The page's x counts in steps of 64, so 8 means 512; with the depth bits the value is 0x108,
  // and it travels in the upper half of the second vertex's texture word.
  const uint32_t page = 8u | (2u << 7);  // x 512, 15-bit direct
  // Colour, position and texture words alternate. The first colour's top byte is the command, so
  // the bank rides in the other two: 0x0107 puts 07 in word 3 and 01 in word 6.
  return {0x34808080u, 0x00000000u, 0x00000000u, 0x00808080u | (bank & 0xFFu) << 24, 0x00000020u,
          page << 16 | 0x001Fu, 0x00808080u | (bank >> 8 & 0xFFu) << 24, 0x00200000u, 0x1F00u};
}

void write_words(uint32_t address, const std::vector<uint32_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) psx_mod_write_word(address + uint32_t(4 * i), words[i]);
}

uint32_t float_word(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

}  // namespace

TEST_F(TextureBanks, DefinitionsAreNeverReplaced) {
  const std::vector<uint16_t> a = image(64, 64, 1);
  EXPECT_EQ(psx_mod_define_texture_bank(5, 64, 64, a.data()), 1);
  EXPECT_EQ(psx_mod_define_texture_bank(5, 64, 64, a.data()), 1) << "the same pixels again";
  std::vector<uint16_t> b = a;
  // A single changed bit in one pixel is enough to make it a different definition.
  b[100] ^= 1;
  EXPECT_EQ(psx_mod_define_texture_bank(5, 64, 64, b.data()), 0);
  // 32 x 128 is also 4096 pixels, so just the shape differs from the stored bank.
  EXPECT_EQ(psx_mod_define_texture_bank(5, 32, 128, a.data()), 0) << "another size";
  int32_t w = -1, h = -1;
  const uint16_t* px = pixels_of(0x10005u, &w, &h);
  ASSERT_NE(px, nullptr) << "0x10005 is bank 5";
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  EXPECT_EQ(std::memcmp(px, a.data(), a.size() * 2), 0) << "the first pixels stay";

  // Each row breaks one limit and keeps the rest valid. The refusal has to come before the pixels
  // are read: 1025 x 4 would need 4100 of them and `a` holds 4096.
  struct Case {
    const char* name;
    uint32_t id, w, h;
    bool pixels;
  } refused[] = {{"id 0x10000", 0x10000u, 4, 4, true}, {"width 0", 6, 0, 4, true}, {"width 1025", 6, 1025, 4, true},
                 {"height 0", 6, 4, 0, true},          {"height 513", 6, 4, 513, true}, {"no pixels", 6, 4, 4, false}};
  for (const Case& c : refused)
    EXPECT_EQ(psx_mod_define_texture_bank(c.id, c.w, c.h, c.pixels ? a.data() : nullptr), 0) << c.name;
  EXPECT_EQ(pixels_of(0, &w, &h), nullptr);
  EXPECT_EQ(pixels_of(6, &w, &h), nullptr);
  // A miss writes 0 over the 64 that the earlier hit left in both sizes.
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(pixels_of(5, nullptr, &h), nullptr);
}

TEST_F(TextureBanks, TheByteLimitAndForgetting) {
  const std::vector<uint16_t> full = image(1024, 512, 0);  // 1 MiB per bank
  // 1024 x 512 x 2 bytes is 1 MiB, so the 256th bank lands exactly on the limit and must still be
  // accepted.
  for (uint32_t id = 1; id <= 256; ++id) ASSERT_EQ(psx_mod_define_texture_bank(id, 1024, 512, full.data()), 1) << id;
  EXPECT_EQ(psx_mod_define_texture_bank(300, 1, 1, full.data()), 0) << "one pixel past 256 MiB";
  // Frees exactly the 1 MiB that bank 300 takes in the next step.
  EXPECT_EQ(psx_mod_forget_texture_bank_range(10, 1), 1);
  EXPECT_EQ(psx_mod_define_texture_bank(300, 1024, 512, full.data()), 1) << "room again";
  int32_t w, h;
  EXPECT_EQ(pixels_of(10, &w, &h), nullptr);

  struct Case {
    const char* name;
    uint32_t first, count;
    int want;
  } cases[] = {{"the last bank", 65535, 1, 1}, {"past the last bank", 65535, 2, 0}, {"first 0", 0, 1, 0},
               {"first 0x10000", 0x10000u, 1, 0}, {"count 0", 5, 0, 0}, {"0x10001 is bank 1", 0x10001u, 65535, 1}};
  // The rows run in order on the same banks. The last one starts at bank 1 and covers 65535 ids,
  // so it empties the whole table, which the lookup of bank 1 then confirms.
  for (const Case& c : cases) EXPECT_EQ(psx_mod_forget_texture_bank_range(c.first, c.count), c.want) << c.name;
  EXPECT_EQ(pixels_of(1, &w, &h), nullptr);
  EXPECT_EQ(psx_mod_define_texture_bank(7, 1024, 512, full.data()), 1);
}

namespace {
int g_resolves = 0;
// Starts at -1 so that a resolver that never ran differs from one whose checks failed (0) or held
// (1).
int g_nested = -1;
// Leaves its size outputs alone: it answers by defining the bank, which the lookup that called it
// then finds. The nested calls are chained with &&, so the first one that misbehaves skips the
// others.
void resolver(uint64_t key, int32_t*, int32_t*) {
  ++g_resolves;
  static const std::vector<uint16_t> px = image(8, 2, 40);
  int32_t w, h;
  g_nested = mod_texture_bank_pixels(9, &w, &h) == nullptr && psx_mod_forget_texture_bank_range(1, 1) == 0 &&
             mod_texture_banks_reset_session() == 0;
  // The full key is passed on: 0x20004 defines bank 4, since just the low 16 bits count.
  if ((key & 0xFFFF) == 4) psx_mod_define_texture_bank(uint32_t(key), 8, 2, px.data());
}
}  // namespace

TEST_F(TextureBanks, TheResolverDefinesBanksOnDemand) {
  psx_mod_set_texture_bank_resolver(resolver);
  int32_t w = 0, h = 0;
  const uint16_t* px = mod_texture_bank_pixels(0x20004u, &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(g_resolves, 1) << "bank 9 asked for inside the resolver is not resolved again";
  EXPECT_EQ(g_nested, 1) << "inside: no nested resolve, no forgetting, no reset";
  // Key 4 and key 0x20004 name the same bank, hence the same pointer.
  EXPECT_EQ(mod_texture_bank_pixels(4, &w, &h), px);
  EXPECT_EQ(g_resolves, 1) << "a defined bank needs no resolver";
  EXPECT_EQ(mod_texture_bank_pixels(11, &w, &h), nullptr) << "the resolver did not define it";
  EXPECT_EQ(w, 0);
  EXPECT_EQ(g_resolves, 2);

  // Batching must be on for the table below to mean anything; the first row's inputs are tried
  // again after the reset and then give 0.
  psx_mod_set_texture_bank_batching(1);
  struct Case {
    int bound;
    uint32_t mask, semi;
    int want;
  } batch[] = {{1, 0, 0, 1}, {1, 0, 1, 1}, {1, 0, 2, 0}, {1, 0, 3, 1}, {1, 1, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : batch)
    EXPECT_EQ(mod_texture_bank_batchable(c.bound, c.mask, c.semi), c.want) << c.bound << c.mask << c.semi;

  EXPECT_EQ(mod_texture_banks_begin_session(0), 1);
  EXPECT_NE(mod_texture_bank_pixels(4, &w, &h), nullptr) << "begin without reset keeps everything";
  EXPECT_EQ(mod_texture_banks_begin_session(1), 1);
  EXPECT_EQ(mod_texture_bank_pixels(4, &w, &h), nullptr);
  EXPECT_EQ(g_resolves, 2) << "the reset cleared the resolver";
  EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "and switched batching off";
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  // An EXPECT, so a failure still reaches the lines that clear the flag; left set, it would make
  // the reset in TearDown and in the next SetUp be refused.
  EXPECT_EQ(mod_texture_banks_reset_session(), 0) << "refused during a render pass";
  g_psx_render_pass_active = 0;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
}

TEST_F(TextureBanks, PacketsInArenasNameBanks) {
  EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
  const uint32_t arena = psx_mod_alloc_texture_packet_memory(256, 16);
  ASSERT_NE(arena, 0u);
  const uint32_t small = psx_mod_alloc_texture_packet_memory(76, 4);  // holds a trailer but is below 80 bytes
  ASSERT_NE(small, 0u);
  // Two arenas exist already, so this loop brings the count to 16; the refused 39-byte request
  // must not have used one up.
  for (int i = 2; i < 16; ++i) ASSERT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "arena " << i + 1;
  EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "the 17th arena";

  std::vector<uint32_t> p = bank_triangle(0x0107);
  EXPECT_EQ(mod_texture_packet_bank(arena, p.data(), 9), 0x0107);
  EXPECT_EQ(mod_texture_packet_bank(arena | 0xA0000000u, p.data(), 9), 0x0107) << "by physical address";
  EXPECT_EQ(mod_texture_packet_bank(0x80010000u, p.data(), 9), 0) << "outside every arena";
  // The packet is 9 words, 36 bytes: at offset 220 it ends exactly at 256, while at offset 224 it
  // would run 4 bytes past the end.
  EXPECT_EQ(mod_texture_packet_bank(arena + 256 - 36, p.data(), 9), 0x0107) << "the last packet that fits";
  EXPECT_EQ(mod_texture_packet_bank(arena + 256 - 32, p.data(), 9), 0);
  EXPECT_EQ(mod_texture_packet_bank(arena, p.data(), 8), 0) << "8 words";
  EXPECT_EQ(mod_texture_packet_bank(arena, nullptr, 9), 0);
  p[0] = 0x30808080u;
  EXPECT_EQ(mod_texture_packet_bank(arena, p.data(), 9), 0) << "an untextured triangle";
  p[0] = 0x37808080u;
  EXPECT_EQ(mod_texture_packet_bank(arena, p.data(), 9), 0x0107) << "0x37";

  // The trailer behind a packet at the arena's start.
  const std::vector<uint32_t> trailer = {0x48545031u,        float_word(1.0f),     float_word(0.5f),
                                         float_word(0.25f),  float_word(-10.5f),   float_word(2048.0f),
                                         float_word(100.0f), float_word(-2048.0f), float_word(0.0f),
                                         float_word(3.0f)};
  // The bank lookup takes its words from the caller, but the precision lookup reads guest memory,
  // so the trailer has to be written there. Word 0 is the magic, 1 to 3 the weights, 4 to 9 the
  // coordinates; 1.0 and ±2048 sit on the accepted limits.
  write_words(arena + 36, trailer);
  float w[3] = {}, v[6] = {};
  ASSERT_EQ(mod_texture_packet_precision(arena, w, v), 1);
  EXPECT_EQ(w[1], 0.5f);
  EXPECT_EQ(v[0], -10.5f);
  EXPECT_EQ(v[5], 3.0f);
  struct Case {
    const char* name;
    uint32_t word_index;
    uint32_t value;
  } bad[] = {{"magic", 0, 0x48545030u}, {"weight 0", 1, float_word(0.0f)}, {"weight 1.5", 2, float_word(1.5f)},
             {"weight NaN", 3, 0x7FC00000u}, {"coordinate 2049", 4, float_word(2049.0f)},
             {"coordinate -inf", 9, 0xFF800000u}};
  // Each word is put back after its case, so the next one fails for its own word alone; the
  // assertion after the loop shows that the restored trailer is accepted again.
  for (const Case& c : bad) {
    psx_mod_write_word(arena + 36 + 4 * c.word_index, c.value);
    EXPECT_EQ(mod_texture_packet_precision(arena, w, v), 0) << c.name;
    psx_mod_write_word(arena + 36 + 4 * c.word_index, trailer[c.word_index]);
  }
  ASSERT_EQ(mod_texture_packet_precision(arena, w, v), 1);
  // Offset 216: the packet ends at 252, but packet and trailer together take 76 bytes and would
  // end at 292.
  const uint32_t near_end = arena + 256 - 40;
  EXPECT_NE(mod_texture_packet_bank(near_end, bank_triangle(3).data(), 9), 0) << "40 bytes before the end: a bank";
  EXPECT_EQ(mod_texture_packet_precision(near_end, w, v), 0) << "but no room for the trailer";
  // The trailer is complete and valid here, so the arena's size is what causes the refusal.
  write_words(small + 36, trailer);
  EXPECT_EQ(mod_texture_packet_precision(small, w, v), 0) << "an arena below 80 bytes";
  EXPECT_EQ(mod_texture_packet_precision(0x80010000u, w, v), 0) << "outside every arena";
}

TEST_F(TextureBanks, TheSoftwareRendererDropsBankTriangles) {
  gpu_init();
  ASSERT_NE(gr_backend(), 1);
  const std::vector<uint16_t> px = image(4, 4, 7);
  ASSERT_EQ(psx_mod_define_texture_bank(0x0107, 4, 4, px.data()), 1);
  uint16_t* vram = gpu_get_vram();
  // Covers every texel the triangle can sample, as its u and v stop at 31. The value is nonzero,
  // so drawn pixels can be counted.
  for (int y = 0; y < 64; ++y)
    for (int x = 512; x < 576; ++x) vram[y * 1024 + x] = 0x7FFF;  // opaque white texels
  // Opens the drawing area to all of VRAM, (0,0) to (1023,511), and sets the drawing offset to 0,
  // so vertices are VRAM positions.
  gpu_write_gp0(0xE3000000u);
  gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
  gpu_write_gp0(0xE5000000u);
  const uint32_t arena = psx_mod_alloc_texture_packet_memory(64, 4);
  ASSERT_NE(arena, 0u);
  // Gives each word its source address just before sending it. The words are never stored in guest
  // memory; the address alone makes the packet count as inside or outside an arena.
  auto send = [&](uint32_t address) {
    const std::vector<uint32_t> words = bank_triangle(0x0107);
    for (size_t i = 0; i < words.size(); ++i) {
      gpu_set_gp0_source(address + uint32_t(4 * i));
      gpu_write_gp0(words[i]);
    }
  };
  auto drawn = [&] {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) n += vram[y * 1024 + x] != 0;
    return n;
  };
  // The arena packet goes first, because the second one leaves pixels that would spoil a count of
  // 0. The triangle covers about 32 x 32 / 2 = 512 pixels, so the bound of 100 does not depend on
  // edge rules.
  send(arena);
  EXPECT_EQ(drawn(), 0) << "a bank-named triangle draws nothing without a renderer that selects banks";
  send(0x80010000u);
  EXPECT_GT(drawn(), 100) << "the same packet outside texture packet memory draws from VRAM";
}
