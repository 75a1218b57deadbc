// One fuzz case for the HDT1 parser: the bytes are checked and loaded into a pack that already tracks uploads.
// Check and load must agree; a refused load leaves the tracking byte for byte as it was; an accepted block saves
// back to exactly its own bytes. Shared by the bounded mutation test and the libFuzzer target in tests/fuzz.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hdtex/hd_texture_pack_internal.h"

inline void hdtex_state_fuzz_one(const uint8_t* data, size_t size) {
  HdTexturePack pack;
  static const uint16_t words[64] = {1, 2, 3};
  hd_texture_pack_track_upload(&pack, 1016, 0, 16, 4, words, 64, nullptr);
  hd_texture_pack_track_upload(&pack, 1020, 2, 2, 2, words, 64, nullptr);
  uint8_t* before = nullptr;
  size_t before_size = 0;
  if (!hd_texture_pack_tracking_state_save(&pack, &before, &before_size)) std::abort();
  int checked = hd_texture_pack_tracking_state_check(data, size);
  int loaded = hd_texture_pack_tracking_state_load(&pack, data, size);
  if (checked != loaded) std::abort();
  uint8_t* after = nullptr;
  size_t after_size = 0;
  if (!hd_texture_pack_tracking_state_save(&pack, &after, &after_size)) std::abort();
  if (loaded) {
    if (after_size != size || std::memcmp(after, data, size) != 0) std::abort();
    // The rebuilt index must answer: forget everything and nothing may stay.
    hd_texture_pack_invalidate(&pack, 0, 0, 1024, 512);
    if (hd_texture_pack_tracking_upload_count(&pack) != 0) std::abort();
  } else if (after_size != before_size || std::memcmp(after, before, before_size) != 0) {
    std::abort();
  }
  std::free(before);
  std::free(after);
}
