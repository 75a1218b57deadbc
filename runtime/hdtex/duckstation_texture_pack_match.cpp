// DuckStation-style part search: for one textured draw, every replacement of a tracked upload (found by the hash of
// the upload's source) or of a texture-page area (found by hashing each page geometry the catalogue knows) that
// covers some of the draw's texels, clipped to what it covers, without duplicates, in a fixed order, and cached
// until the VRAM under it changes. Hard budgets bound one search whatever the pack holds. Called by the draw lookup
// on the session's thread; nothing here is locked (the tracking code prunes the caches on the same thread).
#include <algorithm>
#include <new>

#include "hdtex/duckstation_texture_pack_internal.h"

namespace duckpack {

std::atomic<uint64_t> g_search_hash_count{0};

namespace {

// These limits bound one search: entries tested, page geometries that meet the draw, bytes of page
// area hashed anew, matches collected before duplicates go, and matches kept after. The byte limit
// of 4 MiB equals 32 full C16 pages, since 256 * 256 words * 2 is 128 KiB.
constexpr uint32_t kMaxCandidates = 4096;
constexpr uint32_t kMaxGeometries = 4096;
constexpr uint64_t kMaxHashBytes = 4ull << 20;
constexpr size_t kMaxCollected = 256;
constexpr size_t kMaxReturned = 64;

// Thrown from inside the nested loops to give up the whole search at once;
// duck_texture_pack_match_parts turns it into -1 and caches nothing for that draw.
struct OverBudget {};

// Log2 of the texels in one VRAM word: P4 packs 4, P8 packs 2, C16 holds 1. `n` in Search is 1
// shifted by this.
uint32_t shift_of(uint8_t format) { return format == 0 ? 2 : format == 1 ? 1 : 0; }

// State of one search. It keeps a reference to the caller's query, so it must not outlive that
// call. uploads() and pages() both append to `found` through test(), and the candidate and match
// budgets run across the two.
struct Search {
  DuckTexturePack* pack;
  const HdTextureDrawQuery& q;
  int semi;
  Rect area;
  uint32_t n;
  uint32_t candidates = 0;
  std::vector<DuckTextureMatch> found;
  // Palette hashes of this search by (min, max) range, so each is taken once.
  std::vector<std::pair<uint32_t, uint64_t>> palettes;

  Search(DuckTexturePack* p, const HdTextureDrawQuery& query, int semi_transparent, const Rect& a)
      : pack(p), q(query), semi(semi_transparent), area(a), n(1u << shift_of(query.texture_format)) {}

  // Gives the hash of the draw's palette words as a name with this key's range would carry it.
  // False means the range or the CLUT position cannot be read, which rules the entry out; it does
  // not end the search.
  bool palette_hash(const DuckTextureKey& k, uint64_t* out) {
    if (q.texture_format == 2) {
      *out = 0;
      return true;
    }
    const uint32_t entries = q.texture_format == 0 ? 16 : 256;
    if (k.palette_min > k.palette_max || k.palette_max >= entries || q.clut_x > 1023 || q.clut_x % 16 != 0 ||
        q.clut_y > 511)
      return false;
    const bool full = k.palette_min == 0 && k.palette_max == entries - 1;
    // A partial range is hashed from the CLUT position itself: the name's range tells how many words, not where.
    uint32_t words;
    if (full) {
      // A full palette is cut at the right edge of VRAM: a P8 palette at clut_x 896 hashes 128
      // words, not 256.
      words = std::min<uint32_t>(entries, 1024 - q.clut_x);
    } else {
      // The highest index must still lie in the CLUT's row. Range 4 to 11 at clut_x 32 passes and
      // hashes 8 words, 32 to 39.
      if (uint32_t(q.clut_x) + k.palette_max > 1023) return false;
      words = uint32_t(k.palette_max) - k.palette_min + 1;
    }
    // The start is the same for every key of this search, so the word count identifies a partial
    // hash: ranges 0-7 and 8-15 share tag 8. The extra bit keeps full palettes apart from partial
    // ones.
    const uint32_t tag = words | (full ? 0x10000u : 0);
    for (const auto& p : palettes)
      if (p.first == tag) {
        *out = p.second;
        return true;
      }
    g_search_hash_count.fetch_add(1, std::memory_order_relaxed);
    const uint64_t h = duck_texture_hash_words_le(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, words);
    palettes.emplace_back(tag, h);
    *out = h;
    return true;
  }

  // Tests one catalogue entry at texel offset (tx, ty) clipped to the VRAM rectangle `clip`.
  void test(uint32_t index, int32_t tx, int32_t ty, const Rect& clip) {
    // Counted before any check, so entries that fail on the palette or cover nothing use up the
    // budget too.
    if (++candidates > kMaxCandidates) throw OverBudget{};
    if (found.size() >= kMaxCollected) throw OverBudget{};
    const Entry& e = pack->entries[index];
    const DuckTextureKey& k = e.key;
    uint64_t palette = 0;
    // For C16 the computed value is 0, so a key with palette hash 0 passes without reading any
    // palette.
    if (!palette_hash(k, &palette) || palette != k.palette_hash) return;
    const int32_t page_x = q.page_x, page_y = q.page_y;
    // Covered box in page texels, half-open, as the overlap of the clip, the entry and the draw.
    // It is signed because an upload may begin left of or above the page. P4, page_x 64, clip x 60
    // and width 16, tx -16, texel width 64, draw 0 to 255: start max(-16, -16, 0) = 0, end min(48,
    // 48, 256) = 48.
    const int32_t us = std::max({(int32_t(clip.x) - page_x) * int32_t(n), tx, int32_t(q.u_min)});
    const int32_t ue = std::min({(int32_t(clip.x + clip.width) - page_x) * int32_t(n), tx + int32_t(k.texel_width),
                                 int32_t(q.u_max) + 1});
    const int32_t vs = std::max({int32_t(clip.y) - page_y, ty, int32_t(q.v_min)});
    const int32_t ve = std::min({int32_t(clip.y + clip.height) - page_y, ty + int32_t(k.texel_height),
                                 int32_t(q.v_max) + 1});
    if (us >= ue || vs >= ve) return;
    DuckTextureMatch m{};
    m.key = k;
    // Ids are the catalogue index plus one; match_parts subtracts the one again to reach the
    // entry.
    m.entry_id = uint64_t(index) + 1;
    // Borrowed from the catalogue entry, and cached matches keep the same pointer, so the entry's
    // string must stay put for as long as either is used.
    m.path = e.path.c_str();
    m.origin_u = tx;
    m.origin_v = ty;
    m.width = k.texel_width;
    m.height = k.texel_height;
    m.cover_u = us;
    m.cover_v = vs;
    m.covered_width = uint16_t(ue - us);
    m.covered_height = uint16_t(ve - vs);
    found.push_back(m);
  }

  // Looks up each tracked upload that meets the draw by the hash of its whole write. A piece left
  // over from a split still carries that hash through its shared source, and `u.rect` as the clip
  // limits the match to the words not yet overwritten.
  void uploads() {
    const HashIndex& index = pack->upload_index[q.texture_format];
    for (const Upload& u : pack->uploads) {
      if (!rects_intersect(u.rect, area)) continue;
      // Set even when the catalogue has no such hash: from here on duck_texture_pack_track_upload
      // no longer merges a following strip into this upload.
      u.source->used = true;
      auto it = index.find(u.source->hash);
      if (it == index.end()) continue;
      const Rect& src = u.source->rect;
      for (uint32_t i : it->second) {
        const DuckTextureKey& k = pack->entries[i].key;
        // The hash sees a run of words without its shape, so a 64x32 and a 32x64 write of the same
        // words collide; the size in the name tells them apart.
        if (k.vram_width != src.width || k.vram_height != src.height) continue;
        // Horizontal offsets and widths in a key are texels and are divided into words; vertical
        // ones are rows already.
        const Rect replaced{src.x + k.offset_x / n, src.y + k.offset_y, k.texel_width / n, k.texel_height};
        if (!rects_intersect(replaced, area)) continue;
        // Moves the entry's origin from the upload into page texels. P4 with offset_x 16, an
        // upload at x 328 and a page at 320 gives 16 + 4 * 8 = 48.
        test(i, int32_t(k.offset_x) + int32_t(n) * (int32_t(src.x) - int32_t(q.page_x)),
             int32_t(src.y) + k.offset_y - int32_t(q.page_y), u.rect);
      }
    }
  }

  // A remembered hash is matched by rectangle and VRAM pointer and costs no budget. The pointer
  // says nothing about contents, so this relies on invalidate_part dropping the hashes whose words
  // were written.
  uint64_t page_hash(const Rect& r, uint64_t* hashed_bytes) {
    for (const RectHash& h : pack->rect_hashes)
      if (h.vram == q.vram && h.rect.x == r.x && h.rect.y == r.y && h.rect.width == r.width &&
          h.rect.height == r.height)
        return h.hash;
    *hashed_bytes += uint64_t(r.width) * r.height * 2;
    // Checked before hashing, so the area that would pass the limit is never read.
    if (*hashed_bytes > kMaxHashBytes) throw OverBudget{};
    g_search_hash_count.fetch_add(1, std::memory_order_relaxed);
    const uint64_t hash = duck_texture_hash_rect(q.vram, q.vram_words, uint16_t(r.x), uint16_t(r.y),
                                                 uint16_t(r.width), uint16_t(r.height));
    // Capacity 0 switches the memory off; otherwise the oldest hashes make room.
    if (pack->rect_hash_capacity > 0) {
      while (pack->rect_hashes.size() >= pack->rect_hash_capacity) pack->rect_hashes.erase(pack->rect_hashes.begin());
      pack->rect_hashes.push_back(RectHash{r, hash, q.vram});
    }
    return hash;
  }

  // Hashes each catalogue geometry that overlaps the draw once and tests every entry filed under
  // the result. The map has no fixed iteration order, so the order of `found` is arbitrary here
  // and the final sort settles it.
  void pages() {
    uint32_t geometries = 0;
    uint64_t hashed_bytes = 0;
    for (const auto& [geometry, group] : pack->page_index[q.texture_format]) {
      const Rect r{q.page_x + group.offset_x / n, q.page_y + group.offset_y, group.texel_width / n,
                   group.texel_height};
      if (!rects_intersect(r, area)) continue;
      if (++geometries > kMaxGeometries) throw OverBudget{};
      // A geometry reaching past VRAM cannot be hashed, so nothing of it can match.
      if (r.x + r.width > 1024 || r.y + r.height > 512) continue;
      const uint64_t hash = page_hash(r, &hashed_bytes);
      auto it = group.by_hash.find(hash);
      if (it == group.by_hash.end()) continue;
      for (uint32_t i : it->second) test(i, int32_t(group.offset_x), int32_t(group.offset_y), r);
    }
  }
};

// The ST mark, the path and the entry id are left out on purpose: two names that differ only in
// the mark count as one part, and the caller picks between them.
bool same_part(const DuckTextureMatch& a, const DuckTextureMatch& b) {
  const DuckTextureKey &x = a.key, &y = b.key;
  return x.kind == y.kind && x.texture_format == y.texture_format && x.texture_hash == y.texture_hash &&
         x.palette_hash == y.palette_hash && x.palette_min == y.palette_min && x.palette_max == y.palette_max &&
         a.origin_u == b.origin_u && a.origin_v == b.origin_v && a.width == b.width && a.height == b.height &&
         a.cover_u == b.cover_u && a.cover_v == b.cover_v && a.covered_width == b.covered_width &&
         a.covered_height == b.covered_height;
}

// Every query field that can change the answer must be compared here. VRAM is compared by address
// only; changed contents are handled by the tracking code, which removes stale answers.
bool cache_hit(const MatchCache& m, const HdTextureDrawQuery& q, uint8_t semi) {
  return m.page_x == q.page_x && m.page_y == q.page_y && m.texture_format == q.texture_format &&
         m.u_min == q.u_min && m.u_max == q.u_max && m.v_min == q.v_min && m.v_max == q.v_max &&
         m.clut_x == q.clut_x && m.clut_y == q.clut_y && m.vram == q.vram && m.semi_transparent == semi;
}

// Too small a buffer gives -1 with nothing copied, and `count` stays at the 0 the caller set.
int copy_out(const std::vector<DuckTextureMatch>& matches, int result, DuckTextureMatch* out, size_t capacity,
             size_t* count) {
  if (matches.size() > capacity) return -1;
  std::copy(matches.begin(), matches.end(), out);
  *count = matches.size();
  return result;
}

// Notes the overrun once per pack, as a busy scene could otherwise repeat it on every draw.
void budget_exceeded(DuckTexturePack* pack) {
  if (pack->page_budget_noted) return;
  pack->page_budget_noted = true;
  note(pack, "page candidate geometry/hash budget exceeded");
}

}  // namespace

}  // namespace duckpack

using namespace duckpack;

extern "C" {

// Returns 1 with matches, 0 for none or an unusable query, 2 when a kept match has an ambiguous
// entry, and -1 for bad arguments, an exceeded limit, a short buffer or failed allocation. Only 1
// delivers matches.
int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  DuckTextureMatch* out, size_t capacity, size_t* count) {
  if (!pack || !query || !count) return -1;
  *count = 0;
  if (!out && capacity != 0) return -1;
  const HdTextureDrawQuery& q = *query;
  Rect area;
  if (!query_rect(q, &area)) return 0;
  const uint8_t semi = semi_transparent ? 1 : 0;
  for (const MatchCache& m : pack->match_cache)
    if (cache_hit(m, q, semi)) return copy_out(m.matches, m.result, out, capacity, count);

  try {
    Search s(pack, q, semi, area);
    try {
      s.uploads();
      s.pages();
    } catch (const OverBudget&) {
      budget_exceeded(pack);
      return -1;
    }
    std::vector<DuckTextureMatch> kept;
    kept.reserve(s.found.size());
    for (const DuckTextureMatch& m : s.found) {
      auto same = std::find_if(kept.begin(), kept.end(), [&](const DuckTextureMatch& k) { return same_part(k, m); });
      // The first of two equal parts stays unless only the later one has the mark the draw wants.
      // For a semi-transparent draw an ST name replaces an unmarked one, but a part that exists
      // with just one mark is kept for either kind of draw.
      if (same == kept.end()) kept.push_back(m);
      else if (m.key.semi_transparent == semi && same->key.semi_transparent != semi) *same = m;
    }
    int result = 1;
    bool ambiguous = false;
    for (const DuckTextureMatch& m : kept) ambiguous = ambiguous || pack->entries[m.entry_id - 1].ambiguous;
    if (ambiguous) result = 2;
    else if (kept.size() > kMaxReturned) result = -1;
    else if (kept.empty()) result = 0;
    // Failed and ambiguous results carry no matches but are still cached below, so repeating the
    // draw does not repeat the search.
    if (result != 1) kept.clear();
    // Larger replacements come before smaller ones within a kind, then catalogue order decides,
    // and last the covered position, which separates several uses of one entry.
    std::stable_sort(kept.begin(), kept.end(), [](const DuckTextureMatch& a, const DuckTextureMatch& b) {
      if (a.key.kind != b.key.kind) return a.key.kind > b.key.kind;  // texpage (1) first
      const uint32_t area_a = uint32_t(a.width) * a.height, area_b = uint32_t(b.width) * b.height;
      if (area_a != area_b) return area_a > area_b;
      if (a.entry_id != b.entry_id) return a.entry_id < b.entry_id;
      if (a.cover_v != b.cover_v) return a.cover_v < b.cover_v;
      return a.cover_u < b.cover_u;
    });
    MatchCache entry;
    entry.page_x = q.page_x, entry.page_y = q.page_y, entry.clut_x = q.clut_x, entry.clut_y = q.clut_y;
    entry.texture_format = q.texture_format;
    entry.u_min = q.u_min, entry.u_max = q.u_max, entry.v_min = q.v_min, entry.v_max = q.v_max;
    entry.semi_transparent = semi;
    entry.vram = q.vram;
    entry.result = result;
    entry.matches = kept;
    // Eviction is by age of insertion; a hit does not renew an answer.
    if (pack->match_cache.size() >= kMatchCacheMax) pack->match_cache.erase(pack->match_cache.begin());
    pack->match_cache.push_back(std::move(entry));
    // The answer is cached before the capacity check, so a caller who got -1 for a short buffer
    // can retry with a larger one at little cost.
    return copy_out(kept, result, out, capacity, count);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// Narrows the parts to one replacement that covers the whole draw. Parts that cover only some of
// it are ignored, so the result can be 0 although match_parts found matches. `out` may be null and
// is left empty unless the result is 1.
int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 DuckTextureMatch* out) {
  if (out) *out = DuckTextureMatch{};
  DuckTextureMatch matches[kMaxReturned];
  size_t count = 0;
  const int r = duck_texture_pack_match_parts(pack, query, semi_transparent, matches, kMaxReturned, &count);
  if (r != 1) return r;
  const HdTextureDrawQuery& q = *query;
  int covering = 0;
  for (size_t i = 0; i < count; i++) {
    const DuckTextureMatch& m = matches[i];
    // u_max and v_max are inclusive, hence the strict comparison: cover_u 0 with width 256 reaches
    // u_max 255 because 256 > 255.
    if (m.cover_u <= q.u_min && m.cover_v <= q.v_min && m.cover_u + m.covered_width > q.u_max &&
        m.cover_v + m.covered_height > q.v_max) {
      if (covering++ == 0 && out) *out = m;
    }
  }
  // Two different full covers leave no rule to choose by, so the draw is reported as ambiguous.
  if (covering > 1) {
    if (out) *out = DuckTextureMatch{};
    return 2;
  }
  return covering;
}

// Asks as an opaque draw, so an unmarked name wins over its ST twin.
int duck_texture_pack_match(DuckTexturePack* pack, const HdTextureDrawQuery* query, DuckTextureMatch* out) {
  return duck_texture_pack_match_draw(pack, query, 0, out);
}

}  // extern "C"
