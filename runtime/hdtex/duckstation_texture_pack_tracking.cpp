// DuckStation-style upload tracking: every CPU-to-VRAM write becomes a tracked upload on a private snapshot of the
// written words with its XXH3 hash (a "texupload" name is the hash of the whole write), later writes split or drop
// what they overwrite, copies can re-capture the uploads they land on, and a reloaded pack can take the tracking
// over. Snapshots are bounded by the pack's budget and 8192 uploads and sources. Called by the texture-pack
// session's VRAM event handlers, one thread at a time; nothing here is locked.
#include <algorithm>
#include <new>
#include <unordered_map>

#include "hdtex/duckstation_texture_pack_internal.h"

namespace duckpack {

namespace {

constexpr uint64_t kVramWords = 1024ull * 512;
// Leaves room for the four pieces one split upload may become.
constexpr size_t kMaxUploadsBeforeSplit = kMaxUploads - 3;

// Callers index rows with a fixed stride of 1024 words, so anything smaller than the whole VRAM is
// refused.
bool vram_ok(const uint16_t* vram, uint64_t words) { return vram && words >= kVramWords; }

// Shared edges count as inside, so a rectangle contains itself.
bool contains(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// The bounding box of both. It holds no foreign words only when the two join along a full edge,
// which the merge test in duck_texture_pack_track_upload ensures.
Rect rect_union(const Rect& a, const Rect& b) {
  if (a.width == 0 || a.height == 0) return b;
  const uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const uint32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Must give what capture_source added to `snapshot_bytes` for this source, so a source's rect may
// not change while the pack counts it.
uint64_t snapshot_size(const Source& s) { return uint64_t(s.rect.width) * s.rect.height * 2; }

// The palette row a P4 or P8 observation read, one row high.
Rect palette_row(const Observation& o) { return Rect{o.clut_x, o.clut_y, o.palette_count, 1}; }

// The texture page and palette row a cached search answer stands on.
bool match_touches(const MatchCache& m, const Rect& part) {
  // Takes the whole page, not just the draw's UV box, because the answer may rest on hashes of
  // page areas outside the box.
  const uint32_t page_words = m.texture_format == 0 ? 64 : m.texture_format == 1 ? 128 : 256;
  if (rects_intersect(Rect{m.page_x, m.page_y, page_words, 256}, part)) return true;
  if (m.texture_format > 1) return false;
  const uint32_t entries = m.texture_format == 0 ? 16 : 256;
  const uint32_t width = std::min<uint32_t>(entries, m.clut_x < 1024 ? 1024 - m.clut_x : 0);
  return rects_intersect(Rect{m.clut_x, m.clut_y, width, 1}, part);
}

// A page source goes stale through its texels and also through a palette row that one of its
// observations read elsewhere in VRAM.
bool page_source_touches(const PageSource& p, const Rect& part) {
  if (rects_intersect(p.source->rect, part)) return true;
  for (const Observation& o : p.source->observations)
    if (o.texture_format < 2 && rects_intersect(palette_row(o), part)) return true;
  return false;
}

// Tests the same four lists that invalidate_part prunes. A list added there must be added here, or
// a write that hits only that list would be skipped.
bool anything_touched(const DuckTexturePack* pack, const Rect& part) {
  for (const Upload& u : pack->uploads)
    if (rects_intersect(u.rect, part)) return true;
  for (const PageSource& p : pack->page_sources)
    if (page_source_touches(p, part)) return true;
  for (const RectHash& r : pack->rect_hashes)
    if (rects_intersect(r.rect, part)) return true;
  for (const MatchCache& m : pack->match_cache)
    if (match_touches(m, part)) return true;
  return false;
}

// Appends to `out` what is left of `u` outside `part`: the rows above, the rows below (full width), then the
// columns left and right within the overlapping rows.
void split_pieces(const Upload& u, const Rect& part, std::vector<Upload>* out) {
  // The caller guarantees an overlap; without it the unsigned differences below would wrap. A
  // 64x64 upload at the origin hit by 32x32 at (16, 16) leaves 64x16 above, 64x16 below, and 16x32
  // on each side.
  const Rect& r = u.rect;
  const uint32_t top = std::max(r.y, part.y), bottom = std::min(r.y + r.height, part.y + part.height);
  const uint32_t right_edge = r.x + r.width, part_right = part.x + part.width;
  Rect pieces[4] = {
      {r.x, r.y, r.width, top - r.y},
      {r.x, bottom, r.width, r.y + r.height - bottom},
      {r.x, top, part.x > r.x ? part.x - r.x : 0, bottom - top},
      {part_right, top, right_edge > part_right ? right_edge - part_right : 0, bottom - top},
  };
  for (const Rect& p : pieces)
    if (p.width && p.height) out->push_back(Upload{u.source, p, u.splits + 1});
}

// Prunes everything that stands on the written words. `retire` is only ever set, never cleared, so
// one flag collects the result over several parts.
void invalidate_part(DuckTexturePack* pack, const Rect& part, bool* retire) {
  bool hit = false;
  // Looks first, so a write that meets no upload does not rebuild the list.
  for (const Upload& u : pack->uploads)
    if (rects_intersect(u.rect, part)) {
      hit = true;
      break;
    }
  if (hit) {
    *retire = true;
    std::vector<Upload> kept;
    kept.reserve(pack->uploads.size() + 3);
    for (Upload& u : pack->uploads) {
      if (!rects_intersect(u.rect, part)) {
        if (kept.size() < kMaxUploads) kept.push_back(std::move(u));
        continue;
      }
      // An upload is split only while its split count is below the configured limit, some of it
      // survives and four pieces still fit; otherwise it is dropped whole. With a limit of 0 every
      // overlapping write drops it.
      if (u.splits < pack->config.MaxVRAMWriteSplits && !contains(part, u.rect) &&
          kept.size() < kMaxUploadsBeforeSplit)
        split_pieces(u, part, &kept);
    }
    // The old list dies with `kept` at the end of this block, which releases its references before
    // retire_unused looks at the use counts.
    pack->uploads.swap(kept);
  }
  const size_t pages = pack->page_sources.size();
  std::erase_if(pack->page_sources, [&](const PageSource& p) { return page_source_touches(p, part); });
  if (pack->page_sources.size() != pages) *retire = true;
  std::erase_if(pack->rect_hashes, [&](const RectHash& r) { return rects_intersect(r.rect, part); });
  std::erase_if(pack->match_cache, [&](const MatchCache& m) { return match_touches(m, part); });
}

// Leaves `sources` holding the source, so the caller has to take it out there as well.
void drop_source_references(DuckTexturePack* pack, const Source* s) {
  std::erase_if(pack->uploads, [&](const Upload& u) { return u.source.get() == s; });
  std::erase_if(pack->page_sources, [&](const PageSource& p) { return p.source.get() == s; });
}

}  // namespace

bool rects_intersect(const Rect& a, const Rect& b) {
  if (!a.width || !a.height || !b.width || !b.height) return false;
  // Half-open edges: rectangles that merely touch do not overlap, so x 0 to 63 and x 64 to 127 are
  // apart.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

SharedSource capture_source(DuckTexturePack* pack, const Rect& rect, const uint16_t* vram, uint8_t kind) {
  const uint64_t bytes = uint64_t(rect.width) * rect.height * 2;
  if (bytes > pack->snapshot_budget) {
    pack->last_error = "upload snapshot exceeds bounded authoring budget";
    return nullptr;
  }
  // Evicts from the oldest end until bytes, uploads and sources all fit. Dropping a source also
  // drops its uploads, which is how the upload limit is met. The default budget of 64 MiB holds 64
  // snapshots of the full VRAM at 1 MiB each.
  while (pack->snapshot_bytes + bytes > pack->snapshot_budget || pack->uploads.size() >= kMaxUploads ||
         pack->sources.size() >= kMaxSources) {
    if (pack->sources.empty()) return nullptr;
    // A copy of the pointer, so the source survives until its size has been subtracted and its
    // place removed.
    SharedSource oldest = pack->sources.front();
    // When the observations cannot be handed over, the capture fails rather than discarding them.
    if (!finalize_source(pack, *oldest, false)) return nullptr;
    drop_source_references(pack, oldest.get());
    pack->snapshot_bytes -= snapshot_size(*oldest);
    pack->sources.pop_front();
    // Cached answers may rest on the uploads just dropped.
    pack->match_cache.clear();
  }
  auto s = std::make_shared<Source>();
  s->rect = rect;
  s->kind = kind;
  s->owner = pack;
  s->snapshot.resize(size_t(rect.width) * rect.height);
  // Packs the rows without the 1024-word stride, so the hash below covers the written words alone,
  // row after row.
  for (uint32_t row = 0; row < rect.height; row++)
    std::copy_n(vram + size_t(rect.y + row) * 1024 + rect.x, rect.width, s->snapshot.data() + size_t(row) * rect.width);
  s->hash = duck_texture_hash_words_le(s->snapshot.data(), s->snapshot.size());
  pack->sources.push_back(s);
  pack->snapshot_bytes += bytes;
  return s;
}

// A source that only `sources` holds is referred to by no upload and no page source (nothing else keeps one
// between calls), so the reference count answers without building a set on every write. A finalized source has
// no observations left; one that failed keeps them, and with them its place.
void retire_unused(DuckTexturePack* pack) {
  bool any = false;
  for (const SharedSource& s : pack->sources) {
    // Iterating by reference matters: a copied pointer would raise the count to 2 and nothing
    // would ever be retired.
    if (s.use_count() != 1) continue;
    if (finalize_source(pack, *s, false)) {
      any = true;
    } else if (pack->last_error.empty()) {
      pack->last_error = "texture dump could not be finalized";
    }
  }
  if (!any) return;
  std::erase_if(pack->sources, [&](const SharedSource& s) {
    if (s.use_count() != 1 || !s->observations.empty()) return false;
    pack->snapshot_bytes -= snapshot_size(*s);
    return true;
  });
}

}  // namespace duckpack

using namespace duckpack;

extern "C" {

// Forgets what stands on a written area. The area may run past the right or bottom edge, where
// VRAM wraps round, so it is first cut into up to four parts that do not.
void duck_texture_pack_invalidate(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  if (!pack || width == 0 || height == 0) return;
  if (width > 1024 || height > 512) {
    duck_texture_pack_reset_tracking(pack);
    return;
  }
  // 48x24 at (1000, 500) becomes four parts of 24x12, at (1000, 500), (0, 500), (1000, 0) and (0,
  // 0).
  const uint32_t px = x % 1024u, py = y % 512u;
  const uint32_t w0 = std::min<uint32_t>(width, 1024 - px), h0 = std::min<uint32_t>(height, 512 - py);
  const Rect all[4] = {{px, py, w0, h0}, {0, py, width - w0, h0}, {px, 0, w0, height - h0},
                       {0, 0, width - w0, height - h0}};
  Rect parts[4];
  size_t count = 0;
  for (const Rect& r : all)
    if (r.width && r.height) parts[count++] = r;
  bool touched = false;
  // Writes to untracked areas end here without changing `revision`.
  for (size_t i = 0; i < count && !touched; i++) touched = anything_touched(pack, parts[i]);
  if (!touched) return;
  pack->revision++;
  try {
    bool retire = false;
    for (size_t i = 0; i < count; i++) invalidate_part(pack, parts[i], &retire);
    if (retire) retire_unused(pack);
  } catch (const std::bad_alloc&) {
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->rect_hashes.clear();
    pack->match_cache.clear();
  }
}

// Snapshots the written words out of `vram`, so VRAM must already contain them when this is
// called. Returns 1 when the write is tracked.
int duck_texture_pack_track_upload(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                   const uint16_t* vram, uint64_t vram_words) {
  if (!pack) return 0;
  // Comes before the argument checks, so a write that cannot be tracked, such as one that wraps
  // round an edge, still clears what it overwrote.
  duck_texture_pack_invalidate(pack, x, y, width, height);
  if (!vram_ok(vram, vram_words) || width == 0 || height == 0 || uint32_t(x) + width > 1024 ||
      uint32_t(y) + height > 512)
    return 0;
  try {
    const Rect write{x, y, width, height};
    // Joins an image that arrives in strips, so that its hash covers the whole. Only the newest
    // upload is considered, and the new strip must continue it exactly below or to the right.
    if (!pack->uploads.empty()) {
      const Upload& last = pack->uploads.back();
      const Rect& r = last.source->rect;
      const DuckTexturePackConfig& c = pack->config;
      // The limit applies to the new strip, not to the sum: 64x16 at y 0 followed by 64x16 at y 16
      // becomes 64x32.
      const bool down = write.x == r.x && write.width == r.width && write.height <= c.MaxVRAMWriteCoalesceHeight &&
                        write.y == r.y + r.height;
      const bool right = write.y == r.y && write.height == r.height && write.width <= c.MaxVRAMWriteCoalesceWidth &&
                         write.x == r.x + r.width;
      // Once a search has met the upload, or a write has cut it, it stays as it is.
      if (last.splits == 0 && !last.source->used && (down || right)) {
        // Computed before the pop, because `r` points into a source that may be freed by the next
        // two steps.
        const Rect merged = rect_union(r, write);
        pack->uploads.pop_back();
        // Frees the old strip's snapshot first, so the merged one does not have to evict others
        // for it.
        retire_unused(pack);
        SharedSource s = capture_source(pack, merged, vram, 0);
        if (!s) return 0;
        pack->uploads.push_back(Upload{s, merged, 0});
        pack->match_cache.clear();
        return 1;
      }
    }
    SharedSource s = capture_source(pack, write, vram, 0);
    if (!s) return 0;
    pack->uploads.push_back(Upload{s, write, 0});
    // An answer found before this upload existed does not know it.
    pack->match_cache.clear();
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Drops all uploads, page sources and caches after flushing the observations.
void duck_texture_pack_reset_tracking(DuckTexturePack* pack) {
  if (!pack) return;
  const bool flushed = flush_sources(pack);
  pack->uploads.clear();
  pack->page_sources.clear();
  pack->copy_updates.clear();
  pack->copy_pending = false;
  // After a failed flush the sources and their counters stay, so unhandled observations are not
  // lost and the byte count still fits what is held.
  if (flushed) {
    pack->sources.clear();
    pack->snapshot_bytes = 0;
    pack->observation_count = 0;
  }
  pack->rect_hashes.clear();
  pack->match_cache.clear();
  pack->revision++;
}

// First half of a VRAM-to-VRAM copy. It records which uploads to capture again and drops what the
// destination overwrites; duck_texture_pack_end_copy takes the new snapshots once VRAM holds the
// copied words.
int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                 uint16_t dst_y, uint16_t width, uint16_t height, const uint16_t* vram,
                                 uint64_t vram_words) {
  if (!pack || !vram_ok(vram, vram_words)) return 0;
  pack->copy_updates.clear();
  pack->copy_pending = false;
  if (width == 0 || height == 0 || uint32_t(src_x) + width > 1024 || uint32_t(src_y) + height > 512 ||
      uint32_t(dst_x) + width > 1024 || uint32_t(dst_y) + height > 512) {
    // A rectangle that leaves VRAM is only invalidated, so no end call can follow it with effect.
    duck_texture_pack_invalidate(pack, dst_x, dst_y, width, height);
    return 0;
  }
  const Rect dst{dst_x, dst_y, width, height};
  try {
    if (pack->config.ConvertCopiesToWrites) {
      for (const Upload& u : pack->uploads) {
        if (!rects_intersect(u.rect, dst)) continue;
        // The observations belong to the old contents, so they are handed over before the upload
        // is given up.
        if (!finalize_source(pack, *u.source, false)) {
          pack->copy_updates.clear();
          return 0;
        }
        // Only uploads that wholly contain the destination are captured again; those it merely
        // overlaps are split or dropped by the invalidation below.
        if (contains(u.rect, dst)) pack->copy_updates.push_back(CopyUpdate{u.source->rect, u.rect, u.splits});
      }
      // Removed here so that the invalidation does not split uploads that are due to be replaced.
      std::erase_if(pack->uploads, [&](const Upload& u) { return contains(u.rect, dst); });
    }
    duck_texture_pack_invalidate(pack, dst_x, dst_y, width, height);
  } catch (const std::bad_alloc&) {
    pack->copy_updates.clear();
    return 0;
  }
  pack->copy_rect = dst;
  pack->copy_pending = true;
  return 1;
}

int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, uint64_t vram_words) {
  if (!pack || !vram_ok(vram, vram_words) || !pack->copy_pending) return 0;
  // Cleared first, so each successful begin allows one end, whether that succeeds or not.
  pack->copy_pending = false;
  try {
    for (const CopyUpdate& c : pack->copy_updates) {
      // Captures the whole original write, not just the copied part, so the new hash again covers
      // a full upload; the visible rectangle and split count carry over.
      SharedSource s = capture_source(pack, c.source_rect, vram, 0);
      if (!s) {
        pack->copy_updates.clear();
        return 0;
      }
      pack->uploads.push_back(Upload{s, c.upload_rect, c.splits});
    }
  } catch (const std::bad_alloc&) {
    pack->copy_updates.clear();
    return 0;
  }
  pack->copy_updates.clear();
  pack->match_cache.clear();
  pack->revision++;
  return 1;
}

// Gives the new pack clones of the old pack's uploads and page sources and leaves the old pack
// unchanged. Everything is built in locals first, so a failed allocation there leaves the new pack
// as it was.
int duck_texture_pack_copy_tracking(DuckTexturePack* new_pack, const DuckTexturePack* old_pack) {
  if (!new_pack || !old_pack) return 0;
  if (new_pack == old_pack) return 1;
  try {
    const bool same_root = new_pack->root == old_pack->root;
    // Maps each old source to its single clone. Pieces of one split upload keep sharing a
    // snapshot, and its bytes are counted once.
    std::unordered_map<const Source*, SharedSource> clones;
    std::deque<SharedSource> sources;
    uint64_t bytes = 0, observations = 0;
    // Sources that no upload or page source refers to are never passed in and so are not carried
    // over. The order of first use becomes the eviction order in the new pack.
    auto clone = [&](const SharedSource& s) {
      auto [it, fresh] = clones.try_emplace(s.get());
      if (fresh) {
        auto c = std::make_shared<Source>(*s);
        c->owner = new_pack;
        if (!same_root && !c->observations.empty()) c->pending = true;
        bytes += snapshot_size(*c);
        observations += c->observations.size();
        sources.push_back(c);
        it->second = std::move(c);
      }
      return it->second;
    };
    std::vector<Upload> uploads;
    for (const Upload& u : old_pack->uploads) uploads.push_back(Upload{clone(u.source), u.rect, u.splits});
    std::vector<PageSource> pages;
    for (const PageSource& p : old_pack->page_sources)
      pages.push_back(PageSource{clone(p.source), p.texture_format, p.clut_x, p.clut_y});
    // The new pack's own observations are flushed before its sources are replaced; if that fails,
    // or the clones exceed its budget, the carry-over is refused.
    if (bytes > new_pack->snapshot_budget || !flush_sources(new_pack)) return 0;
    new_pack->uploads = std::move(uploads);
    new_pack->page_sources = std::move(pages);
    new_pack->sources = std::move(sources);
    new_pack->snapshot_bytes = bytes;
    new_pack->observation_count = observations;
    // With the same root both packs share one history, so names already dumped remain known after
    // a reload.
    if (same_root) new_pack->dump_history = old_pack->dump_history;
    new_pack->copy_updates.clear();
    new_pack->copy_pending = false;
    // The new pack's cached answers were found against its former uploads.
    new_pack->rect_hashes.clear();
    new_pack->match_cache.clear();
    new_pack->revision++;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // extern "C"
