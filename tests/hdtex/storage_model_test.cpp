// The pack's tracking storage (list nodes that never move, an append or removal touching only its own index
// entries, tracked_bounds allowed to stay larger) against a plain model of the tracking rule: one vector of
// uploads whose serial map, cells and tracked_bounds are rebuilt in full after every append and removal. Both
// replay the same sequences; after every step the HDT1 saves are byte-identical and matching and the debug view
// answer the same. The model shares only the pure rectangle helpers and the catalogue with the pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_map>

#include "hdtex/hd_texture_pack_internal.h"
#include "hdtex_fixture.h"

using namespace hdfix;
using hdtex::Fragment;
using hdtex::Rect;

namespace {

// The unit of tracking: what one upload still claims of video memory. The bounds are the union box
// of the fragments and go back to an empty Rect when none are left, so they must be set again
// after every change to the fragments.
struct ModelUpload {
  uint64_t serial;
  uint32_t hash;
  uint16_t width, height;
  Rect bounds;
  std::vector<Fragment> fragments;
};

struct Model {
  // Borrowed from the harness, whose pack must outlive the model's use of it. The strings a match
  // hands out belong to these entries.
  const HdTexturePack* catalogue;  // entries only
  // Only a load sets this back or ahead. Invalidation and reset leave it, and a refused upload
  // does not use one up.
  uint64_t next_serial = 1;
  // Oldest first, as track appends at the end. The save writes this order and debug_at walks it
  // from the back.
  std::vector<ModelUpload> uploads;
  // A grid of 32 columns by 16 rows, each cell 32 x 32 words of the 1024 x 512 memory. Word (330,
  // 140) is in column 10, row 4, so in cell 10 + 4 * 32 = 138.
  std::vector<std::vector<uint64_t>> cells = std::vector<std::vector<uint64_t>>(512);
  // Holds positions in uploads, so it is stale as soon as an erase shifts the vector, until the
  // next reindex.
  std::unordered_map<uint64_t, size_t> by_serial;
  Rect tracked_bounds;

  // Lists an upload in every cell its bounds touch, even one where no fragment lies. The cells
  // therefore only propose candidates, and the callers test the fragments themselves.
  void reindex() {
    for (auto& c : cells) c.clear();
    by_serial.clear();
    for (size_t i = 0; i < uploads.size(); i++) {
      const ModelUpload& u = uploads[i];
      if (u.fragments.empty() || u.bounds.w == 0 || u.bounds.h == 0) continue;
      by_serial[u.serial] = i;
      // The last word is y + h - 1: bounds at y 64 with height 32 end at word 95, so they stay in
      // row 2 and do not reach row 3.
      for (uint32_t r = u.bounds.y / 32; r <= std::min((u.bounds.y + u.bounds.h - 1) / 32, 15u); r++)
        for (uint32_t c = u.bounds.x / 32; c <= std::min((u.bounds.x + u.bounds.w - 1) / 32, 31u); c++)
          cells[c + r * 32].push_back(u.serial);
    }
  }
  // Also shrinks tracked_bounds to what is left. It runs after an append, a removal, a reset or a
  // load, while a mere cut goes through reindex and leaves the bounds wide.
  void rebuild() {
    reindex();
    tracked_bounds = Rect{};
    for (const ModelUpload& u : uploads) hdtex::grow_bounds(&tracked_bounds, u.bounds);
  }
  std::vector<uint64_t> collect(const std::vector<Rect>& rects) const {
    std::vector<uint64_t> out;
    for (const Rect& r : rects) {
      // The fields are unsigned: with y and h both 0 the last word would wrap to a huge value and
      // be clamped to row 15, so an empty rectangle would collect a whole run of cells.
      if (!r.w || !r.h) continue;
      for (uint32_t row = r.y / 32; row <= std::min((r.y + r.h - 1) / 32, 15u); row++)
        for (uint32_t col = r.x / 32; col <= std::min((r.x + r.w - 1) / 32, 31u); col++)
          out.insert(out.end(), cells[col + row * 32].begin(), cells[col + row * 32].end());
    }
    // An upload that spans several cells comes up once per cell. Without the unique step, match
    // would meet it twice and call a single upload ambiguous.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // Takes the rectangle away from every upload it overlaps, then drops the uploads with nothing
  // left. The track method calls it first, which is what gives each word to one upload.
  void invalidate(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Sizes count modulo 65536, so 65540 acts as 4 and 65536 as 0, which the next check refuses.
    uint16_t w16 = uint16_t(w), h16 = uint16_t(h);
    if (!w16 || !h16 || w16 > 1024 || h16 > 512 || !tracked_bounds.w || !tracked_bounds.h) return;
    // The shortcut holds only for a rectangle that does not wrap, since the wrapped part could
    // still hit something. The sums need 64 bits: x = -4 arrives as 4294967292, and adding 8 in 32
    // bits would give 4 and look like a rectangle inside the memory.
    if (uint64_t(x) + w16 <= 1024 && uint64_t(y) + h16 <= 512 && !hdtex::rects_overlap({x, y, w16, h16}, tracked_bounds))
      return;
    std::vector<Rect> rects = hdtex::physical_rects(x, y, w16, h16);
    bool changed = false;
    // The serials are a copy, and nothing is erased inside this loop, so the positions in
    // by_serial stay good while bounds and fragments change.
    for (uint64_t serial : collect(rects)) {
      auto it = by_serial.find(serial);
      if (it == by_serial.end()) continue;
      ModelUpload& u = uploads[it->second];
      for (const Rect& s : rects) {
        // Tested anew for each rectangle, because an earlier one may have shrunk the bounds or
        // emptied them.
        if (!hdtex::rects_overlap(u.bounds, s)) continue;
        std::vector<Fragment> kept;
        for (const Fragment& f : u.fragments) {
          // Pieces take the place of the fragment they were cut from and untouched fragments keep
          // their turn. The order counts, as the saves are compared byte for byte.
          if (hdtex::fragment_overlaps(f, s)) hdtex::subtract_fragment(f, s, &kept);
          else kept.push_back(f);
        }
        u.fragments = kept;
        u.bounds = u.fragments.empty() ? Rect{} : hdtex::fragments_union(u.fragments);
        changed = true;
      }
    }
    size_t before = uploads.size();
    uploads.erase(std::remove_if(uploads.begin(), uploads.end(),
                                 [](const ModelUpload& u) { return u.fragments.empty(); }),
                  uploads.end());
    // After a removal the positions and the bounds are both out of date. After a cut only the
    // cells are, so tracked_bounds stays as it was.
    if (uploads.size() != before) rebuild();
    else if (changed) reindex();
  }

  // Returns 1 for a tracked upload and 0 for a refused one, which leaves the model unchanged. The
  // word count is checked against the 16-bit sizes: 8 x 4 needs 32 words.
  int track(int x, int y, uint32_t w, uint32_t h, const uint16_t* words, uint64_t count) {
    uint16_t w16 = uint16_t(w), h16 = uint16_t(h);
    if (!w16 || w16 > 1024 || !h16 || h16 > 512 || count < uint64_t(w16) * h16) return 0;
    uint32_t hash = hd_texture_crc32_words_le(words, uint64_t(w16) * h16);
    // Must come before the append, or the new upload would cut itself away.
    invalidate(uint32_t(x), uint32_t(y), w16, h16);
    ModelUpload u{next_serial++, hash, w16, h16, {}, {}};
    Fragment pieces[4];
    // A rectangle across both edges gives four pieces, which is why the array holds four. The
    // return value is how many were filled.
    u.fragments.assign(pieces, pieces + hdtex::physical_fragments(x, y, w16, h16, pieces));
    u.bounds = hdtex::fragments_union(u.fragments);
    uploads.push_back(u);
    rebuild();
    return 1;
  }

  // Keeps next_serial, so serials handed out before a reset do not come back after it.
  void reset() {
    uploads.clear();
    rebuild();
  }

  // Reads the block with the pack's own parser, so this checks the state after a load and not the
  // parser itself. A failed parse returns before the model is touched.
  void load(const std::vector<uint8_t>& block) {
    hdtex::UploadList parsed;
    uint64_t next = 0;
    ASSERT_TRUE(hdtex::parse_tracking_state(block.data(), block.size(), &parsed, &next));
    uploads.clear();
    for (const hdtex::Upload& u : parsed) uploads.push_back({u.serial, u.hash, u.width, u.height, u.bounds, u.fragments});
    next_serial = next;
    rebuild();
  }

  // Writes a 24-byte header, then 20 bytes per upload and 12 per fragment. Twenty uploads of one
  // fragment each take 24 + 20 * 32 = 664 bytes.
  std::vector<uint8_t> save() const {
    std::vector<uint8_t> b;
    // Low byte first by shifting, so the result does not depend on the byte order of the machine.
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u32(0x31544448u), u32(1), u32(uint32_t(next_serial)), u32(uint32_t(next_serial >> 32));
    u32(uint32_t(uploads.size())), u32(0);
    for (const ModelUpload& u : uploads) {
      u32(uint32_t(u.serial)), u32(uint32_t(u.serial >> 32)), u32(u.hash), u16(u.width), u16(u.height);
      u32(uint32_t(u.fragments.size()));
      for (const Fragment& f : u.fragments) u16(f.x), u16(f.y), u16(f.w), u16(f.h), u16(f.src_x), u16(f.src_y);
    }
    return b;
  }

  // Subtracts the fragments from the rectangle one after the other; it is covered once nothing
  // remains. Several fragments may thus cover it together, and an upload without fragments covers
  // nothing.
  bool covers(const ModelUpload& u, const Rect& r) const {
    std::vector<Fragment> remaining{{r.x, r.y, r.w, r.h, 0, 0}};
    for (const Fragment& f : u.fragments) {
      std::vector<Fragment> next;
      for (const Fragment& p : remaining) hdtex::subtract_fragment(p, {f.x, f.y, f.w, f.h}, &next);
      remaining = next;
      if (remaining.empty()) return true;
    }
    return false;
  }

  // Returns -1 for an unknown format, 0 for no match, 1 for exactly one and 2 for an ambiguous
  // one. Only 1 fills the record; in the other cases it stays cleared.
  int match(const HdTextureDrawQuery& q, HdTexturePackMatch* out) const {
    *out = HdTexturePackMatch{};
    if (q.texture_format > 2) return -1;
    // Turns texels into words: format 0 has four texels per word (shift 2), format 1 two, format 2
    // one.
    uint32_t shift = 2 - q.texture_format;
    std::vector<std::pair<uint32_t, uint32_t>> us, vs;
    // A maximum below the minimum means the box wraps at 255: 240 to 15 becomes 240..255 and
    // 0..15.
    if (q.u_max >= q.u_min) us = {{q.u_min, q.u_max}};
    else us = {{q.u_min, 255}, {0, q.u_max}};
    if (q.v_max >= q.v_min) vs = {{q.v_min, q.v_max}};
    else vs = {{q.v_min, 255}, {0, q.v_max}};
    // Both ends are shifted before the width is taken, so partly sampled words count. In format 0,
    // texels 3 to 4 touch words 0 and 1, a width of 2, though they are only two texels.
    std::vector<Rect> sampled;
    for (auto [va, vb] : vs)
      for (auto [ua, ub] : us)
        for (const Rect& r : hdtex::physical_rects(q.page_x + (ua >> shift), q.page_y + va,
                                                   (ub >> shift) - (ua >> shift) + 1, vb - va + 1))
          sampled.push_back(r);
    uint32_t clut = hd_texture_hash_clut(q.vram, q.vram_words, q.clut_x, q.clut_y, q.texture_format);
    const hdtex::EntryRecord* me = nullptr;
    const ModelUpload* mu = nullptr;
    for (uint64_t serial : collect(sampled)) {
      auto it = by_serial.find(serial);
      if (it == by_serial.end()) continue;
      const ModelUpload& u = uploads[it->second];
      // The exact palette key goes first, and the index key is a fallback for the two palette
      // formats only.
      auto e = catalogue->entries.find(hdtex::catalogue_key(u.hash, clut));
      if (e == catalogue->entries.end() && q.texture_format != 2)
        e = catalogue->entries.find(hdtex::catalogue_key(u.hash, 0xFFFFFFFF));
      if (e == catalogue->entries.end() || u.fragments.empty()) continue;
      // One upload must cover all of the sampled words by itself. Two uploads that cover half each
      // do not make a match.
      bool all = true;
      for (const Rect& r : sampled) all = all && covers(u, r);
      if (!all) continue;
      // A second full match cannot be told from the first, so the search ends here with the record
      // still cleared.
      if (e->second.ambiguous || me) return 2;
      me = &e->second;
      mu = &u;
    }
    if (!me) return 0;
    *out = HdTexturePackMatch{me->hash, me->clut, me->path.c_str(), me->alias.c_str(), mu->serial, mu->width,
                              mu->height, 0, 0};
    // The word of the box's first texel, wrapped at the edges. The fragment that holds it gives
    // its place in the upload: word 1 in a fragment at x 0 with src_x 4 is source_x 5.
    uint32_t u0 = (q.page_x + (q.u_min >> shift)) % 1024, v0 = (q.page_y + q.v_min) % 512;
    for (const Fragment& f : mu->fragments)
      if (u0 >= f.x && u0 < f.x + f.w && v0 >= f.y && v0 < f.y + f.h) {
        out->source_x = uint16_t(u0 - f.x + f.src_x);
        out->source_y = uint16_t(v0 - f.y + f.src_y);
        break;
      }
    return 1;
  }

  // Gives one record per upload, newest first, in the exact text the pack must produce.
  std::string debug_at(uint32_t x, uint32_t y) const {
    std::string out;
    for (auto it = uploads.rbegin(); it != uploads.rend(); ++it)
      for (const Fragment& f : it->fragments) {
        if (x < f.x || x >= f.x + f.w || y < f.y || y >= f.y + f.h) continue;
        char rec[256];
        std::snprintf(rec, sizeof(rec),
                      "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],\"src\":[%u,%u],"
                      "\"in_pack\":%d}",
                      out.empty() ? "" : ",", (unsigned long long)it->serial, it->hash, unsigned(it->width),
                      unsigned(it->height), f.x, f.y, f.w, f.h, f.src_x, f.src_y,
                      hd_texture_pack_has_texture(catalogue, it->hash));
        out += rec;
        break;
      }
    return out;
  }
};

// The save hands over a malloc'd block that the caller frees. The check is an EXPECT because an
// ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> real_save(const HdTexturePack* p) {
  uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(hd_texture_pack_tracking_state_save(p, &data, &size), 1);
  std::vector<uint8_t> out(data, data + size);
  std::free(data);
  return out;
}

// Upload contents come from a few seeds so that the catalogue knows many of them.
constexpr uint32_t kSeeds = 24;

// Applies each step to the pack and to the model, then compares them in full. Call set_up first,
// and wrap every call in ASSERT_NO_FATAL_FAILURE, since a fatal failure in here only leaves the
// inner function.
struct Harness {
  Vram vram;
  PackPtr pack;
  Model model;
  std::vector<HdTextureDrawQuery> draws;
  std::vector<std::pair<uint32_t, uint32_t>> points;
  std::vector<std::vector<uint16_t>> contents;  // per seed, 1024 x 512 words of which an upload takes the first
  // Counts draws with exactly one match over all steps, so a test can show that the two sides did
  // not merely agree on finding nothing.
  int steps = 0, matched = 0;

  void set_up(const fs::path& dir) {
    // Row 500 holds the palettes. Tracking does not write to this memory, so both palette hashes
    // hold for the whole sequence.
    for (uint32_t x = 0; x < 1024; x++) vram.at(x, 500) = uint16_t(x * 37 + 5);
    uint32_t clut4 = hd_texture_hash_clut(vram.data(), 524288, 0, 500, 0);
    uint32_t clut8 = hd_texture_hash_clut(vram.data(), 524288, 256, 500, 1);
    fs::create_directories(dir);
    for (uint32_t s = 0; s < kSeeds; s++) contents.push_back(upload_words(1024, 512, s));
    // Keys for the sizes the sequences use most, in every kind: exact 4-bit, exact 8-bit, index, 15-bit.
    for (uint32_t s = 0; s < kSeeds; s++)
      for (uint32_t side : {16u, 64u}) {
        // An upload is hashed over its first width * height words, so the first 256 words of a
        // seed give the key of its 16 x 16 upload.
        uint32_t h = hd_texture_crc32_words_le(contents[s].data(), side * side);
        uint32_t clut = s % 4 == 0 ? clut4 : s % 4 == 1 ? clut8 : s % 4 == 2 ? HD_TEXTURE_CLUT_INDEX : 0;
        write_small_png(dir / (key_name(h, clut) + ".png"));
      }
    pack = open_pack(dir);
    ASSERT_TRUE(pack);
    model.catalogue = pack.get();

    // The draw grid: boxes on the 16 x 16 slots of every page in all three formats, plus wrapping and odd boxes.
    std::mt19937 rng(1234);
    // The fixed generator seed gives every test the same draws and points.
    for (int i = 0; i < 96; i++) {
      uint8_t fmt = uint8_t(i % 3);
      uint32_t page = rng() % 16, py = (rng() % 2) * 256;
      uint32_t texels_per_word = 4u >> fmt;
      // A page is 64 words wide, hence four slots of 16. In format 0 they begin at texels 0, 64,
      // 128 and 192, in format 2 at 0, 16, 32 and 48.
      uint32_t slot_u = (rng() % (64 / 16)) * 16 * texels_per_word % 256;
      uint32_t slot_v = (rng() % 16) * 16;
      HdTextureDrawQuery q{uint16_t(page * 64), uint16_t(py), fmt, 0, 0, 0, 0,
                           uint16_t(fmt == 1 ? 256 : 0), 500, vram.data(), 524288};
      if (i % 4 == 3) {  // anything, often wrapping
        q.u_min = uint8_t(rng()), q.u_max = uint8_t(rng()), q.v_min = uint8_t(rng()), q.v_max = uint8_t(rng());
      } else {
        uint32_t span = 16 * texels_per_word * (1 + i % 2 * 3);  // one slot, or a 64-word block
        q.u_min = uint8_t(slot_u + rng() % 3);
        // Capped at 255 so that these boxes do not wrap; wrapping is left to the branch above.
        q.u_max = uint8_t(std::min<uint32_t>(slot_u + span - 1, 255));
        q.v_min = uint8_t(slot_v + rng() % 3);
        q.v_max = uint8_t(std::min<uint32_t>(slot_v + (i % 2 ? 63 : 15), 255));
      }
      draws.push_back(q);
    }
    for (int i = 0; i < 8; i++) points.push_back({rng() % 1024, rng() % 512});
    points.push_back({1023, 511});
    points.push_back({0, 0});
  }

  void track(int x, int y, uint32_t w, uint32_t h, uint32_t seed) {
    const std::vector<uint16_t>& c = contents[seed % kSeeds];
    int a = hd_texture_pack_track_upload(pack.get(), x, y, w, h, c.data(), c.size(), nullptr);
    int b = model.track(x, y, w, h, c.data(), c.size());
    ASSERT_EQ(a, b) << "step " << steps;
    compare();
  }
  void invalidate(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    hd_texture_pack_invalidate(pack.get(), x, y, w, h);
    model.invalidate(x, y, w, h);
    compare();
  }
  void reset() {
    hd_texture_pack_reset_tracking(pack.get());
    model.reset();
    compare();
  }
  void load(const std::vector<uint8_t>& block) {
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack.get(), block.data(), block.size()), 1);
    model.load(block);
    compare();
  }

  // Runs after every step. The saves are compared before the draws, so a wrong state shows up as
  // such and not first as a wrong match.
  void compare() {
    steps++;
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(pack.get()), model.uploads.size()) << "step " << steps;
    ASSERT_EQ(real_save(pack.get()), model.save()) << "step " << steps;
    for (size_t i = 0; i < draws.size(); i++) {
      // Left uninitialised on purpose of the comparison: the records agree on a miss only if the
      // pack clears its own.
      HdTexturePackMatch a, b;
      int ra = hd_texture_pack_match(pack.get(), &draws[i], &a);
      int rb = model.match(draws[i], &b);
      ASSERT_EQ(ra, rb) << "step " << steps << " draw " << i;
      // This compares the path and alias pointers too, so the pack has to return the catalogue's
      // own strings and not copies.
      ASSERT_EQ(0, std::memcmp(&a, &b, sizeof(a))) << "step " << steps << " draw " << i;
      matched += ra == 1;
    }
    char buf[4096];
    for (auto [x, y] : points) {
      hd_texture_pack_debug_uploads_at(pack.get(), x, y, buf, sizeof(buf));
      ASSERT_EQ(std::string(buf), model.debug_at(x, y)) << "step " << steps << " point " << x << "," << y;
    }
  }
};

}  // namespace

TEST(HdPackStorage, GrowthSplitsAndWrapAnswerAsThePlainModel) {
  Harness h;
  ASSERT_NO_FATAL_FAILURE(h.set_up(tovrik_test_dir() / "pack"));
  // Fills 2000 of the 2048 slots of 16 x 16, up to column 15 of the last row.
  for (int i = 0; i < 2000; i++) ASSERT_NO_FATAL_FAILURE(h.track((i % 64) * 16, (i / 64) * 16, 16, 16, i));
  // Each upload now replaces exactly one older upload, so a removal and an append fall in the same
  // step.
  for (int i = 0; i < 1000; i++) ASSERT_NO_FATAL_FAILURE(h.track((i % 64) * 16, (i / 64) * 16, 16, 16, i + 7));
  // Swallows 16 whole slots at once, and the small uploads after it punch holes that split it.
  ASSERT_NO_FATAL_FAILURE(h.track(320, 128, 64, 64, 3));
  for (auto [x, y] : {std::pair{330, 140}, {352, 130}, {321, 180}, {370, 170}})
    ASSERT_NO_FATAL_FAILURE(h.track(x, y, 5, 3, 9));
  // Wraps over both edges and cuts into uploads at the other corners.
  ASSERT_NO_FATAL_FAILURE(h.track(1020, 510, 8, 4, 2));
  EXPECT_GT(h.matched, 1000);
}

TEST(HdPackStorage, TrackedBoundsLargerThanWhatRemains) {
  Harness h;
  ASSERT_NO_FATAL_FAILURE(h.set_up(tovrik_test_dir() / "pack"));
  // Cut down by invalidations, never removed, then written over where it was.
  ASSERT_NO_FATAL_FAILURE(h.track(0, 0, 256, 256, 1));
  // Leaves a column of 16 x 256, and the next call cuts that to 16 x 16 while tracked_bounds still
  // spans 256 x 256.
  ASSERT_NO_FATAL_FAILURE(h.invalidate(16, 0, 240, 256));
  ASSERT_NO_FATAL_FAILURE(h.invalidate(0, 16, 16, 240));
  for (int i = 0; i < 20; i++) ASSERT_NO_FATAL_FAILURE(h.track(32 + i * 8, 40 + i * 9, 16, 16, i));
  ASSERT_NO_FATAL_FAILURE(h.invalidate(100, 100, 30, 30));
  // A removal that leaves only something small: the pack keeps its wide bounds, the model shrinks them.
  ASSERT_NO_FATAL_FAILURE(h.track(600, 300, 300, 200, 2));
  ASSERT_NO_FATAL_FAILURE(h.track(960, 0, 16, 16, 3));
  ASSERT_NO_FATAL_FAILURE(h.invalidate(0, 0, 960, 512));
  // These hit words nobody claims any more. The model stops at its small bounds while the pack may
  // search its wider ones, and both must change nothing.
  for (int i = 0; i < 30; i++) ASSERT_NO_FATAL_FAILURE(h.invalidate(600 + i * 9, 300 + i * 5, 13, 11));
  for (int i = 0; i < 30; i++) ASSERT_NO_FATAL_FAILURE(h.track(600 + i * 9, 300 + i * 5, 16, 16, i));
  EXPECT_GT(h.matched, 0);
}

TEST(HdPackStorage, RebuiltIndexAndRandomSequences) {
  Harness h;
  ASSERT_NO_FATAL_FAILURE(h.set_up(tovrik_test_dir() / "pack"));
  for (int i = 0; i < 50; i++) ASSERT_NO_FATAL_FAILURE(h.track(i * 16, 64, 16, 16, i));
  // Removes all uploads, so the next ones start from an emptied index.
  ASSERT_NO_FATAL_FAILURE(h.invalidate(0, 0, 1024, 512));
  for (int i = 0; i < 20; i++) ASSERT_NO_FATAL_FAILURE(h.track(i * 16, 64, 16, 16, i));
  std::vector<uint8_t> snapshot = real_save(h.pack.get());
  ASSERT_NO_FATAL_FAILURE(h.reset());
  for (int i = 0; i < 20; i++) ASSERT_NO_FATAL_FAILURE(h.track(i * 16, 128, 16, 16, i));
  // Brings back 20 uploads and the older next serial: 71 after 70 uploads, although the count had
  // reached 91 by now.
  ASSERT_NO_FATAL_FAILURE(h.load(snapshot));
  // Shifted by half a slot, so each upload cuts loaded ones, which works only if the load rebuilt
  // the index.
  for (int i = 0; i < 20; i++) ASSERT_NO_FATAL_FAILURE(h.track(i * 16 + 8, 72, 16, 16, i));

  std::mt19937 rng(5000);
  for (int step = 0; step < 5000; step++) {
    uint32_t kind = rng() % 10;
    // From -40 to 1059 and from -20 to 539, so rectangles cross all four edges.
    int x = int(rng() % 1100) - 40, y = int(rng() % 560) - 20;
    if (kind < 6) {
      // The two sizes the catalogue has keys for, so that draws can match.
      uint32_t side = (rng() % 3) ? 16 : 64;
      ASSERT_NO_FATAL_FAILURE(h.track(x, y, side, side, rng()));
    } else if (kind < 8) {
      ASSERT_NO_FATAL_FAILURE(h.track(x, y, 1 + rng() % 120, 1 + rng() % 90, rng()));
    } else if (kind < 9) {
      ASSERT_NO_FATAL_FAILURE(h.invalidate(uint32_t(x), uint32_t(y), 1 + rng() % 200, 1 + rng() % 120));
    } else {
      // One time in eight the width is 1100, which both sides must ignore.
      ASSERT_NO_FATAL_FAILURE(h.invalidate(uint32_t(x), uint32_t(y), rng() % 8 ? 1 + rng() % 20 : 1100, 1 + rng() % 20));
    }
  }
  EXPECT_GT(h.matched, 1000);
}
