// Texture banks and texture packet memory: host-held images plugins define (or a resolver defines on demand), the
// guest arenas whose shaded textured triangles name a bank in colour-word bytes the GPU ignores, and the precision
// trailer behind such a packet. Asked by the GPU front end per triangle and by the OpenGL renderer per bank texture;
// reset by the host front end at session start. Main (guest) thread.
#include "mods/mod_texture_banks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/psx_memory.h"
#include "gl/gl_renderer.h"
#include "mods/psx_mod_plugin.h"
#include "psx_helpers.h"

namespace {

// `pixels` null means the bank is undefined; width and height are then 0 too, so bank_size gives 0
// and mod_texture_bank_pixels reports 0 by 0.
struct Bank {
  uint16_t* pixels = nullptr;  // width x height, owned
  uint32_t width = 0, height = 0;
};
struct Arena {
  // Stored with the segment bits masked off, so a packet is found through whichever mirror it is
  // addressed: 0x80012340 and 0xA0012340 both become 0x00012340.
  uint32_t start = 0;  // physical
  uint32_t length = 0;
};

constexpr uint32_t kBankCount = 65536;
constexpr uint64_t kBankBytesLimit = 0x10000000u;  // 256 MiB
constexpr uint32_t kArenaLimit = 16;
constexpr uint32_t kPacketBytes = 36;
constexpr uint32_t kTrailerMagic = 0x48545031u;  // "1PTH"
constexpr uint32_t kPacketAndTrailerBytes = 76;
constexpr uint32_t kPrecisionArenaMin = 80;

Bank s_banks[kBankCount];
// Sum of bank_size over the defined banks, kept in step by psx_mod_define_texture_bank and
// free_bank.
uint64_t s_bank_bytes = 0;
Arena s_arenas[kArenaLimit];
uint32_t s_arena_count = 0;
PsxModTextureBankResolver s_resolve_bank = nullptr;
// Set while the resolver is being called: a nested lookup does not call it again, and forgetting
// banks or resetting the session is refused. Defining banks stays allowed, since that is how the
// resolver answers.
bool s_resolving = false;
bool s_bank_batching = false;

uint64_t bank_size(const Bank& b) { return uint64_t(b.width) * b.height * 2u; }

// The size is subtracted first because it is computed from the fields cleared below. On an
// undefined bank this changes nothing.
void free_bank(Bank& b) {
  s_bank_bytes -= bank_size(b);
  std::free(b.pixels);
  b = Bank{};
}

float word_float(uint32_t word) {
  float f;
  std::memcpy(&f, &word, sizeof f);
  return f;
}

}  // namespace

extern "C" {

// The low 16 bits of `id` pick the bank, and 0 is refused because it stands for "no bank" in
// packets. The pixels are copied, so the caller keeps its buffer.
int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height, const uint16_t* pixels) {
  if (height == 0 || height > 512 || width == 0 || width > 1024 || (id & 0xFFFFu) == 0 || !pixels) return 0;
  Bank& b = s_banks[id & 0xFFFFu];
  const uint64_t size = uint64_t(width) * height * 2u;
  // A defined bank is never overwritten: repeating the same image succeeds, a different one fails
  // until the bank is forgotten, which also makes the renderer drop its texture.
  if (b.pixels)
    return b.width == width && b.height == height && std::memcmp(b.pixels, pixels, size) == 0 ? 1 : 0;
  if (s_bank_bytes + size > kBankBytesLimit) return 0;
  uint16_t* copy = static_cast<uint16_t*>(std::malloc(size));
  if (!copy) return 0;
  std::memcpy(copy, pixels, size);
  b.pixels = copy;
  b.width = width;
  b.height = height;
  s_bank_bytes += size;
  return 1;
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count) {
  const uint32_t id0 = first & 0xFFFFu;
  // Compared by subtraction so that a huge `count` cannot wrap: from id 65535 only a count of 1
  // passes.
  if (id0 == 0 || count == 0 || count > kBankCount - id0 || s_resolving) return 0;
  gl_renderer_forget_texture_bank_range(first, count);
  for (uint32_t i = 0; i < count; ++i) free_bank(s_banks[id0 + i]);
  return 1;
}

void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver) { s_resolve_bank = resolver; }

void psx_mod_set_texture_bank_batching(int32_t on) { s_bank_batching = on != 0; }

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment) {
  // The full table is checked before allocating, so no guest memory is taken that could not be
  // recorded as an arena.
  if (psx_mod_host_output_scope() || size < 40 || s_arena_count >= kArenaLimit) return 0;
  const uint32_t address = psx_mod_gpu_dma_memory_alloc(size, alignment);
  if (!address) return 0;
  s_arenas[s_arena_count++] = Arena{address & 0x1FFFFFFFu, size};
  return address;
}

int mod_texture_banks_reset_session(void) {
  if (s_resolving || g_psx_render_pass_active) return 0;
  gl_renderer_forget_texture_bank_range(1, kBankCount - 1);
  for (uint32_t i = 1; i < kBankCount; ++i)
    if (s_banks[i].pixels) free_bank(s_banks[i]);
  s_bank_bytes = 0;
  s_arena_count = 0;
  s_resolve_bank = nullptr;
  s_bank_batching = false;
  return 1;
}

int mod_texture_banks_begin_session(int reset) { return reset ? mod_texture_banks_reset_session() : 1; }

const uint16_t* mod_texture_bank_pixels(uint64_t key, int32_t* width, int32_t* height) {
  if (!width || !height || (key & 0xFFFFu) == 0) return nullptr;
  // A reference into the static table, so what the resolver defines under this id is visible below
  // without a second lookup.
  const Bank& b = s_banks[key & 0xFFFFu];
  if (!b.pixels && s_resolve_bank && !s_resolving) {
    s_resolving = true;
    // Gets the whole 64-bit key, not just the bank id. Its own size outputs are overwritten from
    // the bank afterwards, and if it defines nothing the next lookup asks again.
    s_resolve_bank(key, width, height);
    s_resolving = false;
  }
  *width = int32_t(b.width);
  *height = int32_t(b.height);
  // The bank keeps ownership; the pointer holds until the bank is forgotten or the session reset.
  return b.pixels;
}

int mod_texture_bank_batchable(int bank_bound, uint32_t mask_check, uint32_t semi_mode) {
  return bank_bound && !mask_check && s_bank_batching && (semi_mode == 0 || semi_mode == 1 || semi_mode == 3) ? 1
                                                                                                             : 0;
}

int mod_texture_packet_bank(uint32_t address, const uint32_t* words, int word_count) {
  if (s_arena_count == 0 || word_count != 9 || !words) return 0;
  const uint32_t cmd = words[0] >> 24;
  if (cmd < 0x34 || cmd > 0x37) return 0;
  const uint32_t phys = address & 0x1FFFFFFFu;
  for (uint32_t i = 0; i < s_arena_count; ++i) {
    const Arena& a = s_arenas[i];
    // The length test precedes the subtraction, which would otherwise wrap. The whole packet must
    // fit: in an 80-byte arena the last accepted offset is 44.
    if (phys >= a.start && a.length >= kPacketBytes && phys - a.start <= a.length - kPacketBytes)
      return int((words[6] >> 24) << 8 | words[3] >> 24);
  }
  return 0;
}

int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]) {
  if (!weights || !positions) return 0;
  const uint32_t phys = address & 0x1FFFFFFFu;
  bool inside = false;
  for (uint32_t i = 0; i < s_arena_count && !inside; ++i) {
    const Arena& a = s_arenas[i];
    inside = a.length >= kPrecisionArenaMin && phys >= a.start && phys - a.start <= a.length - kPacketAndTrailerBytes;
  }
  if (!inside) return 0;
  // The trailer starts right behind the 36-byte packet: magic at offset 36, weights at 40 to 48,
  // positions at 52 to 72, ending at 76.
  uint32_t at = address + kPacketBytes;
  if (psx_mod_read_word(at) != kTrailerMagic) return 0;
  for (int i = 0; i < 3; ++i) {
    at += 4;
    const float w = word_float(psx_mod_read_word(at));
    weights[i] = w;
    if (!std::isfinite(w) || !(w > 0.0f) || w > 1.0f) return 0;
  }
  for (int i = 0; i < 6; ++i) {
    at += 4;
    const float v = word_float(psx_mod_read_word(at));
    positions[i] = v;
    if (!std::isfinite(v) || std::fabs(v) > 2048.0f) return 0;
  }
  return 1;
}

}  // extern "C"
