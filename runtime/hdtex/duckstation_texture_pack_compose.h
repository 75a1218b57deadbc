// Composition of DuckStation-style replacement parts: one image for a draw that several parts (or one partial
// part) cover, the VRAM texels under the draw scaled up with every decoded part painted over its area, and the
// cache of such images under a signature of everything they depend on. The cache record is owned by the
// texture-pack session, which calls these on its thread; compositions are shared with the leases handed out.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "hdtex/duckstation_texture_pack.h"
#include "hdtex/hdtex.h"

namespace duckpack {

struct Composition {
  std::vector<uint64_t> signature;
  std::vector<uint8_t> pixels;  // width x height RGBA8, rows top to bottom, packed
  int32_t width = 0, height = 0;
  uint64_t key = 0;             // a serial with bit 63 set: never a catalogue entry id
  uint64_t stamp = 0;           // use_clock at the last use
  uint64_t parts_mask = 0;      // bit i: match i had decoded pixels
};
using SharedComposition = std::shared_ptr<Composition>;

constexpr size_t kMaxCompositions = 256;
constexpr uint64_t kMaxCompositionBytes = 64ull << 20;
constexpr int32_t kMaxCompositionSide = 8192;
constexpr size_t kMaxComposedParts = 64;

// The session's composition cache.
struct CompositionCache {
  std::vector<SharedComposition> compositions;
  uint64_t composition_bytes = 0;
  uint64_t use_clock = 0;
  uint64_t composition_hits = 0;
  uint64_t composition_builds = 0;
  uint64_t composition_pixels = 0;
};

// The decoded pixels of each match (a zeroed record for one not decoded yet), released together.
struct DecodedParts {
  HdTexturePixels parts[kMaxComposedParts] = {};
  DecodedParts() = default;
  DecodedParts(const DecodedParts&) = delete;
  DecodedParts& operator=(const DecodedParts&) = delete;
  ~DecodedParts();
};

// Fills `palette` (256 words) with the draw's palette copy and returns the draw's signature; `linear_filter` is
// the pack's ReplacementScaleLinearFilter.
std::vector<uint64_t> composition_signature(const HdTextureDrawQuery& query, const DuckTextureMatch* matches,
                                            size_t count, bool linear_filter, uint16_t* palette);
// The cached composition of this signature built with exactly these parts decoded, or null; a hit counts and
// refreshes its stamp.
SharedComposition find_composition(CompositionCache* cache, const std::vector<uint64_t>& signature,
                                   uint64_t parts_mask);
// A cached or new composition; null when the draw leaves VRAM or the image would be too large (or memory ran
// out). The signature moves into a new composition.
SharedComposition compose(CompositionCache* cache, const HdTextureDrawQuery& query, const DuckTextureMatch* matches,
                          const DecodedParts& parts, size_t count, std::vector<uint64_t>&& signature,
                          const uint16_t* palette, bool linear_filter);
// Compositions built so far by this process (the source of the keys).
uint64_t composition_serial();

}  // namespace duckpack
