// The savestate residency block "PHDR" of the texture-pack session: the Beetle-style upload tracking with the
// VRAM's CRC-32 and the pack's identity, so that a load restores it only onto the VRAM and pack it was saved with.
// Called by the savestate code; a file of its own so that savestate tests can stand in for it.
#include <stdlib.h>
#include <string.h>

#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_internal.h"

using namespace hdsession;

namespace {

constexpr uint32_t kResidencyVersion = 2;
constexpr size_t kResidencyHeader = 16;

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" {

int gpu_hd_textures_residency_save(uint8_t** block, size_t* length) {
  if (block) *block = nullptr;
  if (length) *length = 0;
  Session* s = g_session.get();
  if (!block || !length || !s || !s->beetle_pack || !g_hd_native_vram) return 0;
  uint8_t* state = nullptr;
  size_t state_size = 0;
  if (hd_texture_pack_tracking_state_save(s->beetle_pack, &state, &state_size) != 1 || !state) return 0;
  uint8_t* out = static_cast<uint8_t*>(malloc(kResidencyHeader + state_size));
  if (!out) {
    free(state);
    return 0;
  }
  memcpy(out, "PHDR", 4);
  put_u32(out + 4, kResidencyVersion);
  put_u32(out + 8, hd_texture_crc32_words_le(g_hd_native_vram, kVramWords));
  put_u32(out + 12, hd_texture_pack_identity(s->beetle_pack));
  memcpy(out + kResidencyHeader, state, state_size);
  free(state);
  *block = out;
  *length = kResidencyHeader + state_size;
  return 1;
}

int gpu_hd_textures_residency_load(const uint8_t* block, size_t length) {
  Session* s = g_session.get();
  if (!block || length < kResidencyHeader || !s || !s->beetle_pack || !g_hd_native_vram) return 0;
  if (memcmp(block, "PHDR", 4) != 0 || get_u32(block + 4) != kResidencyVersion) return 0;
  if (get_u32(block + 12) != hd_texture_pack_identity(s->beetle_pack)) return 0;
  // The state's VRAM must be back before its tracking means anything.
  if (get_u32(block + 8) != hd_texture_crc32_words_le(g_hd_native_vram, kVramWords)) return 0;
  const uint8_t* state = block + kResidencyHeader;
  const size_t state_size = length - kResidencyHeader;
  if (hd_texture_pack_tracking_state_check(state, state_size) != 1) return 0;
  return hd_texture_pack_tracking_state_load(s->beetle_pack, state, state_size);
}

}  // extern "C"
