// Upload tracking of the Beetle-style pack: which upload each VRAM word still belongs to, kept as fragments per
// upload with a 32 x 16 grid of cells that finds the uploads under a rectangle, plus the debug view of a point.
// Called by the texture-pack front end from one thread at a time; no lock.
#include <algorithm>
#include <cstdio>

#include "hdtex/hd_texture_pack_internal.h"

namespace hdtex {

namespace {

// Cell range touched by a rectangle of non-zero size.
void cell_span(const Rect& r, uint32_t* c0, uint32_t* c1, uint32_t* r0, uint32_t* r1) {
  *c0 = std::min(r.x >> kCellShift, kCellColumns - 1);
  *c1 = std::min((r.x + r.w - 1) >> kCellShift, kCellColumns - 1);
  *r0 = std::min(r.y >> kCellShift, kCellRows - 1);
  *r1 = std::min((r.y + r.h - 1) >> kCellShift, kCellRows - 1);
}

// Masking acts as a modulo only because the VRAM sides are powers of two. It also folds negative
// positions: x = -8 becomes 1016 in a VRAM 1024 words wide.
uint32_t wrap_x(int64_t x) { return uint32_t(x & (kVramWidth - 1)); }
uint32_t wrap_y(int64_t y) { return uint32_t(y & (kVramHeight - 1)); }

}  // namespace

// Cuts a rectangle that may run over the right or bottom edge into one to four pieces inside VRAM,
// each with its offset in the uploaded image. At x = 1000 with w = 48 the pieces are 24 words at x
// = 1000 (src_x 0) and 24 words at x = 0 (src_x 24). A size out of range returns 0 and leaves out
// unwritten.
int physical_fragments(int64_t x, int64_t y, uint32_t w, uint32_t h, Fragment out[4]) {
  // With sides no larger than VRAM one wrap is enough, and the wrapped piece ends at or before px,
  // so the pieces never overlap.
  if (h < 1 || h > kVramHeight || w < 1 || w > kVramWidth) return 0;
  uint32_t px = wrap_x(x), py = wrap_y(y);
  uint32_t h0 = std::min(kVramHeight - py, h), h1 = h - h0;
  uint32_t w0 = std::min(kVramWidth - px, w), w1 = w - w0;
  int n = 0;
  out[n++] = {px, py, w0, h0, 0, 0};
  if (w1 > 0) out[n++] = {0, py, w1, h0, w0, 0};
  if (h1 > 0) out[n++] = {px, 0, w0, h1, 0, h0};
  if (w1 > 0 && h1 > 0) out[n++] = {0, 0, w1, h1, w0, h0};
  return n;
}

std::vector<Rect> physical_rects(int64_t x, int64_t y, uint32_t w, uint32_t h) {
  Fragment f[4];
  int n = physical_fragments(x, y, w, h, f);
  std::vector<Rect> out;
  for (int i = 0; i < n; i++) out.push_back({f[i].x, f[i].y, f[i].w, f[i].h});
  return out;
}

// Edges are half-open, so rectangles that merely touch do not overlap. Empty rectangles are not
// filtered here: one strictly inside another still counts as overlapping.
bool rects_overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool fragment_overlaps(const Fragment& f, const Rect& r) { return rects_overlap({f.x, f.y, f.w, f.h}, r); }

// Appends what is left of f once r is cut out, or nothing when r covers it. The bands above and
// below keep the full width and the side pieces span just the cut rows, so no word appears twice.
// Cutting {16,8,16,8} from {0,0,64,32} leaves {0,0,64,8}, {0,16,64,16}, {0,8,16,8} and
// {32,8,32,8}. Source offsets move with each piece's corner, so it still points at its own texels.
void subtract_fragment(const Fragment& f, const Rect& r, std::vector<Fragment>* out) {
  if (!fragment_overlaps(f, r)) {
    out->push_back(f);
    return;
  }
  uint32_t ix0 = std::max(r.x, f.x), ix1 = std::min(r.x + r.w, f.x + f.w);
  uint32_t iy0 = std::max(r.y, f.y), iy1 = std::min(r.y + r.h, f.y + f.h);
  if (iy0 > f.y) out->push_back({f.x, f.y, f.w, iy0 - f.y, f.src_x, f.src_y});
  if (f.y + f.h > iy1) out->push_back({f.x, iy1, f.w, f.y + f.h - iy1, f.src_x, f.src_y + iy1 - f.y});
  if (ix0 > f.x) out->push_back({f.x, iy0, ix0 - f.x, iy1 - iy0, f.src_x, f.src_y + iy0 - f.y});
  if (f.x + f.w > ix1)
    out->push_back({ix1, iy0, f.x + f.w - ix1, iy1 - iy0, f.src_x + ix1 - f.x, f.src_y + iy0 - f.y});
}

void grow_bounds(Rect* b, const Rect& r) {
  if (r.w == 0 || r.h == 0) return;
  // An empty box means no bounds yet. Merging with its zero corner would stretch the result to the
  // VRAM origin.
  if (b->w == 0 || b->h == 0) {
    *b = r;
    return;
  }
  uint32_t x0 = std::min(b->x, r.x), y0 = std::min(b->y, r.y);
  uint32_t x1 = std::max(b->x + b->w, r.x + r.w), y1 = std::max(b->y + b->h, r.y + r.h);
  *b = {x0, y0, x1 - x0, y1 - y0};
}

// The box can also cover words the fragments have lost, so a hit on it must still be checked
// against the fragments.
Rect fragments_union(const std::vector<Fragment>& fragments) {
  Rect b;
  for (const Fragment& f : fragments) grow_bounds(&b, {f.x, f.y, f.w, f.h});
  return b;
}

// Drops the index alone; the uploads keep their fragments and tracked_bounds stays as it was.
void upload_index_clear(HdTexturePack* pack) {
  for (auto& cell : pack->cells) cell.clear();
  pack->upload_by_serial.clear();
  for (Upload& u : pack->uploads) u.cells.clear();
}

// The serial map stores the iterator itself, so it has to stay valid while other uploads are added
// or erased.
void upload_index_add(HdTexturePack* pack, UploadList::iterator it) {
  Upload& u = *it;
  // cell_span computes w - 1 and h - 1, which would underflow for an empty box.
  if (u.fragments.empty() || u.bounds.w == 0 || u.bounds.h == 0) return;
  pack->upload_by_serial[u.serial] = it;
  uint32_t c0, c1, r0, r1;
  cell_span(u.bounds, &c0, &c1, &r0, &r1);
  for (uint32_t row = r0; row <= r1; row++) {
    for (uint32_t col = c0; col <= c1; col++) {
      uint16_t cell = uint16_t(col + row * kCellColumns);
      pack->cells[cell].push_back(u.serial);
      // The upload remembers its cells, so removal needs neither a scan of the grid nor the bounds
      // it was indexed with.
      u.cells.push_back(cell);
    }
  }
}

void upload_index_remove(HdTexturePack* pack, Upload* u) {
  for (uint16_t cell : u->cells) {
    std::vector<uint64_t>& list = pack->cells[cell];
    list.erase(std::remove(list.begin(), list.end(), u->serial), list.end());
  }
  u->cells.clear();
  pack->upload_by_serial.erase(u->serial);
}

// Besides refilling the grid this recomputes tracked_bounds from the remaining uploads, which can
// shrink it; invalidation leaves it wide until the list is empty.
void upload_index_rebuild(HdTexturePack* pack) {
  for (auto& cell : pack->cells) cell.clear();
  pack->upload_by_serial.clear();
  pack->tracked_bounds = Rect{};
  for (auto it = pack->uploads.begin(); it != pack->uploads.end(); ++it) {
    it->cells.clear();
    upload_index_add(pack, it);
    grow_bounds(&pack->tracked_bounds, it->bounds);
  }
}

std::vector<uint64_t> upload_index_collect(const HdTexturePack* pack, const std::vector<Rect>& rects) {
  std::vector<uint64_t> out;
  upload_index_collect_into(pack, rects.data(), rects.size(), &out);
  return out;
}

// Gives candidates only: an upload sharing a cell with a rectangle need not touch it. Earlier
// contents of out are discarded.
void upload_index_collect_into(const HdTexturePack* pack, const Rect* rects, size_t count, std::vector<uint64_t>* out) {
  out->clear();
  for (size_t i = 0; i < count; i++) {
    const Rect& r = rects[i];
    if (r.w == 0 || r.h == 0) continue;
    uint32_t c0, c1, r0, r1;
    cell_span(r, &c0, &c1, &r0, &r1);
    for (uint32_t row = r0; row <= r1; row++)
      for (uint32_t col = c0; col <= c1; col++) {
        const std::vector<uint64_t>& cell = pack->cells[col + row * kCellColumns];
        out->insert(out->end(), cell.begin(), cell.end());
      }
  }
  // An upload is found once per shared cell and rectangle, so duplicates must go. Sorting brings
  // them together for unique and puts the lowest serials first.
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

}  // namespace hdtex

using namespace hdtex;

extern "C" void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Sizes are cut to 16 bits before the range check, so 65536 becomes 0 and is ignored.
  uint16_t w16 = uint16_t(w), h16 = uint16_t(h);
  if (!pack || w16 == 0 || h16 == 0 || w16 > kVramWidth || h16 > kVramHeight) return;
  if (pack->tracked_bounds.w == 0 || pack->tracked_bounds.h == 0) return;
  const Rect& tb = pack->tracked_bounds;
  // A wrapping rectangle skips the quick test, because its unwrapped form does not show the part
  // that lands at the opposite edge. The 64-bit sums also catch negative positions, which arrive
  // here as huge unsigned values.
  bool wraps = uint64_t(x) + w16 > kVramWidth || uint64_t(y) + h16 > kVramHeight;
  if (!wraps && !rects_overlap({x, y, w16, h16}, tb)) return;

  std::vector<Rect> rects = physical_rects(x, y, w16, h16);
  std::vector<UploadList::iterator> emptied;
  std::vector<Fragment> kept;
  // The serials are a copy, so the loop may change the cells while it runs.
  for (uint64_t serial : upload_index_collect(pack, rects)) {
    auto found = pack->upload_by_serial.find(serial);
    if (found == pack->upload_by_serial.end()) continue;
    UploadList::iterator it = found->second;
    Upload& u = *it;
    bool changed = false;
    for (const Rect& s : rects) {
      if (u.fragments.empty() || !rects_overlap(u.bounds, s)) continue;
      kept.clear();
      for (const Fragment& f : u.fragments) {
        if (fragment_overlaps(f, s)) subtract_fragment(f, s, &kept);
        else kept.push_back(f);
      }
      u.fragments.swap(kept);
      u.bounds = fragments_union(u.fragments);
      changed = true;
    }
    if (!changed) continue;
    // Bounds have already changed here, which is fine because removal uses the recorded cells.
    // Adding without removing first would list the serial twice in its cells.
    upload_index_remove(pack, &u);
    if (u.fragments.empty()) {
      u.bounds = Rect{};
      emptied.push_back(it);
    } else {
      upload_index_add(pack, it);
    }
  }
  // The nodes left without words are already out of the index; the rest of the list keeps its order.
  for (UploadList::iterator it : emptied) pack->uploads.erase(it);
  // Otherwise the box may stay larger than needed, which costs some early returns but misses no
  // upload.
  if (pack->uploads.empty()) pack->tracked_bounds = Rect{};
}

extern "C" int hd_texture_pack_track_upload(HdTexturePack* pack, int x, int y, uint32_t w, uint32_t h,
                                            const uint16_t* words, uint64_t word_count, uint32_t* out_hash) {
  if (out_hash) *out_hash = 0;
  uint16_t w16 = uint16_t(w), h16 = uint16_t(h);
  if (!pack || !words || w16 < 1 || w16 > kVramWidth || h16 < 1 || h16 > kVramHeight) return 0;
  uint64_t n = uint64_t(w16) * h16;
  // Refused before anything is touched, so a short buffer leaves the existing tracking intact.
  if (word_count < n) return 0;
  uint32_t hash = hd_texture_crc32_words_le(words, n);
  // Older owners must lose these words before the new upload joins the list, or it would be cut by
  // its own rectangle. This keeps each word with at most one upload.
  hd_texture_pack_invalidate(pack, uint32_t(x), uint32_t(y), w16, h16);

  Upload u;
  u.serial = pack->next_serial++;
  u.hash = hash;
  u.width = w16;
  u.height = h16;
  Fragment pieces[4];
  u.fragments.assign(pieces, pieces + physical_fragments(x, y, w16, h16, pieces));
  // For an upload that wraps, the box spans the whole side: pieces at 1000..1023 and 0..23 give x
  // = 0, w = 1024.
  u.bounds = fragments_union(u.fragments);
  grow_bounds(&pack->tracked_bounds, u.bounds);
  pack->uploads.push_back(std::move(u));
  // The index needs the element in the list, since u has been moved from.
  upload_index_add(pack, std::prev(pack->uploads.end()));
  if (out_hash) *out_hash = hash;
  return 1;
}

// next_serial is left alone, so serials are not reused after a reset.
extern "C" void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
  if (!pack) return;
  upload_index_clear(pack);
  pack->uploads.clear();
  pack->tracked_bounds = Rect{};
}

extern "C" uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) {
  return pack ? pack->uploads.size() : 0;
}

// Writes comma-separated JSON objects without enclosing brackets, newest upload first, and returns
// how many fitted. The point is not wrapped, so x = 1024 matches nothing.
extern "C" int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* out,
                                                size_t cap) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  if (!pack) return 0;
  int records = 0;
  size_t used = 0;
  for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
    const Upload& u = *it;
    for (const Fragment& f : u.fragments) {
      if (x < f.x || x >= f.x + f.w || y < f.y || y >= f.y + f.h) continue;
      int n = std::snprintf(out + used, cap - used,
                            "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],"
                            "\"src\":[%u,%u],\"in_pack\":%d}",
                            records ? "," : "", (unsigned long long)u.serial, u.hash, unsigned(u.width),
                            unsigned(u.height), f.x, f.y, f.w, f.h, f.src_x, f.src_y,
                            hd_texture_pack_has_texture(pack, u.hash));
      // snprintf returns the length it wanted, so this means the record did not fit; it is not
      // counted and older uploads are not tried.
      if (n < 0 || size_t(n) >= cap - used) return records;
      used += size_t(n);
      records++;
      // Fragments of one upload do not overlap, so no other can hold the point.
      break;
    }
  }
  return records;
}
