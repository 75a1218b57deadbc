// Beetle-style matching: which catalogue entry stands for what a textured draw samples, through the tracked
// upload that still holds every sampled word; and the CRC-32 of VRAM words and palettes that the keys are made of.
// Called by the texture-pack front end's draw lookup (the thread that drives tracking); reads without locks.
#include <bit>
#include <cstring>

#include "disc/disc_checksum.h"
#include "hdtex/hd_texture_pack_internal.h"

using namespace hdtex;

// Finds the replacement for a textured draw from the VRAM words it samples. The draw's texture
// page and coordinates become word rectangles, the spatial index proposes uploads touching them,
// and an upload counts only if its remaining fragments cover every rectangle. Its stored hash,
// joined with a CRC-32 of the draw's palette, gives the catalogue key. Hashes are taken over
// little-endian bytes on every host, so the same words give the same key everywhere.
extern "C" uint32_t hd_texture_crc32_words_le(const uint16_t* words, uint64_t count) {
  if (!words || count == 0) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  if constexpr (std::endian::native == std::endian::little) {
    crc = crc32_update(crc, words, size_t(count) * 2);
  } else {
    // On other byte orders the words are serialised low byte first, 2048 at a time, with the
    // running CRC carried from chunk to chunk.
    uint8_t buf[4096];
    while (count) {
      size_t n = count < sizeof(buf) / 2 ? size_t(count) : sizeof(buf) / 2;
      for (size_t i = 0; i < n; i++) {
        buf[2 * i] = uint8_t(words[i]);
        buf[2 * i + 1] = uint8_t(words[i] >> 8);
      }
      crc = crc32_update(crc, buf, n * 2);
      words += n;
      count -= n;
    }
  }
  return ~crc;
}

// Format 2 has no palette and gives 0, which then serves as the palette half of its key; invalid
// input gives 0 as well.
extern "C" uint32_t hd_texture_hash_clut(const uint16_t* vram, uint64_t vram_words, uint32_t clut_x,
                                         uint32_t clut_y, int texture_format) {
  if (texture_format == 2 || texture_format < 0 || texture_format > 2 || !vram || vram_words < kVramWords) return 0;
  uint32_t count = texture_format == 0 ? 16 : 256;
  uint16_t words[256];
  const uint16_t* row = vram + size_t(clut_y % kVramHeight) * kVramWidth;
  // The palette wraps within its own row: with clut_x 1016, entry 8 comes from column 0 of the
  // same row, not from the next one.
  for (uint32_t i = 0; i < count; i++) words[i] = row[(clut_x + i) % kVramWidth];
  return hd_texture_crc32_words_le(words, count);
}

namespace {

// True when the fragments together hold all of `r`. Pieces not yet covered are cut down fragment by fragment.
bool upload_covers(const Upload& u, const Rect& r, std::vector<Fragment>* remaining, std::vector<Fragment>* next) {
  // Starts with the whole rectangle as a single uncovered piece; its source offset is left at 0
  // because only the position matters here.
  remaining->assign(1, Fragment{r.x, r.y, r.w, r.h, 0, 0});
  for (const Fragment& f : u.fragments) {
    Rect fr{f.x, f.y, f.w, f.h};
    next->clear();
    for (const Fragment& piece : *remaining) subtract_fragment(piece, fr, next);
    remaining->swap(*next);
    if (remaining->empty()) return true;
  }
  return false;
}

}  // namespace

// Returns 1 for a single match, 0 for none, 2 when the choice is ambiguous and -1 for an unusable
// query. The result is cleared first, so it is filled in only when 1 is returned.
extern "C" int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* q, HdTexturePackMatch* out) {
  if (out) *out = HdTexturePackMatch{};
  if (!pack || !q || q->texture_format > 2 || !q->vram || q->vram_words < kVramWords) return -1;
  // Turns texels into words: format 0 packs four to a word (shift 2), format 1 two (shift 1) and
  // format 2 one (shift 0).
  const uint32_t shift = 2u - q->texture_format;

  struct Range {
    uint32_t a, b;
  };
  Range us[2], vs[2];
  int nu = 0, nv = 0;
  // A maximum below the minimum means the range wraps at 256: u from 240 to 15 becomes 240..255
  // and 0..15. With v wrapping too, up to four rectangles result.
  if (q->u_max >= q->u_min) us[nu++] = {q->u_min, q->u_max};
  else us[nu++] = {q->u_min, 255}, us[nu++] = {0, q->u_max};
  if (q->v_max >= q->v_min) vs[nv++] = {q->v_min, q->v_max};
  else vs[nv++] = {q->v_min, 255}, vs[nv++] = {0, q->v_max};

  // Scratch kept per thread: a draw lookup allocates nothing once these have grown.
  thread_local std::vector<Rect> sampled;
  thread_local std::vector<uint64_t> candidates;
  thread_local std::vector<Fragment> remaining, next;
  sampled.clear();
  for (int iv = 0; iv < nv; iv++)
    for (int iu = 0; iu < nu; iu++) {
      uint32_t x = q->page_x + (us[iu].a >> shift);
      // Both ends are shifted before subtracting so that partly used words count: at shift 2, u
      // 5..10 touches words 1 and 2, giving a width of 2.
      uint32_t w = (us[iu].b >> shift) - (us[iu].a >> shift) + 1;
      uint32_t y = q->page_y + vs[iv].a;
      uint32_t h = vs[iv].b - vs[iv].a + 1;
      Fragment pieces[4];
      for (int i = 0, n = physical_fragments(x, y, w, h, pieces); i < n; i++)
        sampled.push_back({pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h});
    }

  uint32_t clut = hd_texture_hash_clut(q->vram, q->vram_words, q->clut_x, q->clut_y, q->texture_format);
  const EntryRecord* match_entry = nullptr;
  const Upload* match_upload = nullptr;
  // The index works by grid cell, so candidates may merely lie near the sampled words; the
  // coverage test below decides.
  upload_index_collect_into(pack, sampled.data(), sampled.size(), &candidates);
  for (uint64_t serial : candidates) {
    auto found = pack->upload_by_serial.find(serial);
    if (found == pack->upload_by_serial.end()) continue;
    const Upload& u = *found->second;
    // An entry for this exact palette wins; the index key is a fallback for the palettised formats
    // only. This lookup comes before the costlier coverage test and spares it for uploads without
    // an entry.
    auto e = pack->entries.find(catalogue_key(u.hash, clut));
    if (e == pack->entries.end() && q->texture_format != 2)
      e = pack->entries.find(catalogue_key(u.hash, HD_TEXTURE_CLUT_INDEX));
    if (e == pack->entries.end() || u.fragments.empty()) continue;
    bool covered = true;
    for (const Rect& r : sampled) {
      if (!upload_covers(u, r, &remaining, &next)) {
        covered = false;
        break;
      }
    }
    if (!covered) continue;
    // A second covering upload ends the search with 2, even if it leads to the same entry.
    if (e->second.ambiguous || match_entry) return 2;
    match_entry = &e->second;
    match_upload = &u;
  }
  if (!match_entry) return 0;
  if (out) {
    out->texture_hash = match_entry->hash;
    out->clut_hash = match_entry->clut;
    // Path and alias point into the pack's own strings and last only as long as that entry is
    // unchanged.
    out->path = match_entry->path.c_str();
    out->alias = match_entry->alias.c_str();
    out->upload_serial = match_upload->serial;
    out->upload_width = match_upload->width;
    out->upload_height = match_upload->height;
    // Locates the word of (u_min, v_min) in VRAM, then in the upload: if u0 is 330 and its
    // fragment has x 320 and src_x 16, source_x is 26.
    uint32_t u0 = (q->page_x + (uint32_t(q->u_min) >> shift)) % kVramWidth;
    uint32_t v0 = (q->page_y + uint32_t(q->v_min)) % kVramHeight;
    for (const Fragment& f : match_upload->fragments) {
      if (u0 >= f.x && u0 < f.x + f.w && v0 >= f.y && v0 < f.y + f.h) {
        out->source_x = uint16_t(u0 - f.x + f.src_x);
        out->source_y = uint16_t(v0 - f.y + f.src_y);
        break;
      }
    }
  }
  return 1;
}

extern "C" int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t texpage, uint16_t clut_x,
                                          uint16_t clut_y, uint8_t u_min, uint8_t u_max, uint8_t v_min,
                                          uint8_t v_max, const uint16_t* vram, uint64_t vram_words,
                                          HdTexturePackMatch* out) {
  HdTextureDrawQuery q{};
  // Unpacks the page word: 0x95 gives format 1, page_x 5 * 64 = 320 and page_y 256.
  q.texture_format = uint8_t((texpage >> 7) & 3);
  // Format 3 is turned away before the matcher runs, so the result has to be cleared here.
  if (q.texture_format == 3) {
    if (out) *out = HdTexturePackMatch{};
    return -1;
  }
  q.page_x = uint16_t((texpage & 15) * 64);
  q.page_y = uint16_t(((texpage >> 4) & 1) * 256);
  q.u_min = u_min;
  q.u_max = u_max;
  q.v_min = v_min;
  q.v_max = v_max;
  q.clut_x = clut_x;
  q.clut_y = clut_y;
  q.vram = vram;
  q.vram_words = vram_words;
  return hd_texture_pack_match(pack, &q, out);
}
