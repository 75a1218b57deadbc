// DuckStation-style part search: replacement names built here from the grammar's format strings and libxxhash
// (never with the pack's writer) over VRAM and uploads the test sets up, the palette-range rule, ambiguity, the
// match limits, "ST" duplicates, refused pages, upload sizes, the budgets and their note, the order, the match
// cache and what drops it, the whole-box lookup, and the round trip from a dump to a scaled replacement.
#include <gtest/gtest.h>
#include <png.h>
#include <xxhash.h>

#include <algorithm>
#include <vector>

#include "duck_fixture.h"
#include "hdtex/duckstation_texture_pack_internal.h"

using namespace duckfix;

namespace {

// A replacement name in the grammar: kind, mark, format, hashes, hashed area, replaced area and palette range.
struct Name {
  bool page = true, st = false;
  int format = 2;  // 0 P4, 1 P8, 2 C16
  uint64_t hash = 0, palette = 0;
  uint32_t vw = 256, vh = 256, ox = 0, oy = 0, tw = 1, th = 1, pmin = 0, pmax = 15;
  std::string str() const {
    static const char* const formats[3] = {"P4", "P8", "C16"};
    char buf[256];
    int n = std::snprintf(buf, sizeof(buf), "%s-%s%s-%s", page ? "texpage" : "texupload", st ? "ST" : "",
                          formats[format], hex16(hash).c_str());
    if (format < 2) n += std::snprintf(buf + n, sizeof(buf) - size_t(n), "-%s", hex16(palette).c_str());
    n += std::snprintf(buf + n, sizeof(buf) - size_t(n), "-%ux%u-%u-%u-%ux%u", vw, vh, ox, oy, tw, th);
    if (format < 2) std::snprintf(buf + n, sizeof(buf) - size_t(n), "-P%u-%u", pmin, pmax);
    return buf;
  }
};

HdTextureDrawQuery query(const hdfix::Vram& v, uint16_t page_x, uint16_t page_y, uint8_t format, uint8_t u0,
                         uint8_t u1, uint8_t v0, uint8_t v1, uint16_t clut_x = 0, uint16_t clut_y = 480) {
  HdTextureDrawQuery q{};
  q.page_x = page_x, q.page_y = page_y, q.texture_format = format;
  q.u_min = u0, q.u_max = u1, q.v_min = v0, q.v_max = v1;
  q.clut_x = clut_x, q.clut_y = clut_y;
  q.vram = v.data();
  q.vram_words = 524288;
  return q;
}

struct Found {
  int result = 0;
  std::vector<DuckTextureMatch> m;
};

Found search(DuckTexturePack* p, const HdTextureDrawQuery& q, int semi = 0, size_t capacity = 64) {
  Found f;
  f.m.resize(capacity);
  size_t count = 99;
  f.result = duck_texture_pack_match_parts(p, &q, semi, f.m.data(), capacity, &count);
  f.m.resize(count);
  return f;
}

// A pack folder whose "replacements" holds small real PNGs of the given names.
PackPtr pack_of(const fs::path& root, const std::vector<std::string>& names, const std::string& yaml = "") {
  fs::create_directories(root / "replacements");
  if (!yaml.empty()) hdfix::write_text(root / "config.yaml", yaml);
  for (const std::string& n : names) hdfix::write_small_png(root / "replacements" / (n + ".png"));
  return open(root);
}

struct Scene {
  hdfix::Vram v;
  Scene() { v.words = hdfix::upload_words(1024, 512, 5); }
  // The C16 page geometry (x, y, w, h) in page (0, 0) as a texpage name.
  Name c16_page(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
    Name n;
    n.hash = xxh_words(area_words(v, x, y, w, h));
    n.ox = x, n.oy = y, n.tw = w, n.th = h;
    return n;
  }
};

TEST(DuckSearch, PaletteRangeAmbiguityAndSemiTransparentDuplicates) {
  Scene s;
  const std::vector<uint16_t> pal = area_words(s.v, 0, 480, 16, 1);
  Name at_clut;  // range 4..7 hashed from the CLUT position: entries 0..3
  at_clut.format = 0, at_clut.vw = 64, at_clut.hash = xxh_words(area_words(s.v, 64, 0, 4, 16));
  at_clut.tw = 16, at_clut.th = 16, at_clut.pmin = 4, at_clut.pmax = 7;
  at_clut.palette = xxh_words({pal.begin(), pal.begin() + 4});
  Name at_entries = at_clut;  // the same range hashed over entries 4..7 never matches
  at_entries.palette = xxh_words({pal.begin() + 4, pal.begin() + 8});
  at_entries.ox = 0;
  PackPtr p = pack_of(tovrik_test_dir(), {at_clut.str(), at_entries.str()});
  ASSERT_TRUE(p);
  Found f = search(p.get(), query(s.v, 64, 0, 0, 0, 15, 0, 15));
  ASSERT_EQ(f.result, 1);
  ASSERT_EQ(f.m.size(), 1u);
  EXPECT_EQ(f.m[0].key.palette_hash, at_clut.palette);
  EXPECT_EQ(f.m[0].cover_u, 0);
  EXPECT_EQ(f.m[0].covered_width, 16);
  EXPECT_EQ(f.m[0].covered_height, 16);
  EXPECT_STREQ(fs::path(f.m[0].path).filename().c_str(), (at_clut.str() + ".png").c_str());

  // The same name twice (two extensions) is one ambiguous entry: the whole answer is 2 with nothing.
  const fs::path amb = tovrik_test_dir() / "ambiguous";
  Name c = s.c16_page(0, 0, 8, 8);
  PackPtr a = pack_of(amb, {c.str(), s.c16_page(8, 0, 8, 8).str()});
  fs::copy_file(amb / "replacements" / (c.str() + ".png"), amb / "replacements" / (c.str() + ".jpg"));
  a = open(amb);
  ASSERT_TRUE(a);
  EXPECT_EQ(info(a.get()).ambiguous_count, 1u);
  f = search(a.get(), query(s.v, 0, 0, 2, 0, 15, 0, 7));
  EXPECT_EQ(f.result, 2);
  EXPECT_TRUE(f.m.empty());

  // Two entries differing only in "ST": each draw gets the one marked as it is.
  Name plain = s.c16_page(0, 0, 16, 16), marked = plain;
  marked.st = true;
  PackPtr st = pack_of(tovrik_test_dir() / "st", {plain.str(), marked.str()});
  for (int semi = 0; semi < 2; semi++) {
    f = search(st.get(), query(s.v, 0, 0, 2, 0, 15, 0, 15), semi);
    ASSERT_EQ(f.result, 1);
    ASSERT_EQ(f.m.size(), 1u) << semi;
    EXPECT_EQ(f.m[0].key.semi_transparent, semi);
  }
  DuckTextureMatch one;
  const HdTextureDrawQuery sq = query(s.v, 0, 0, 2, 0, 15, 0, 15);
  ASSERT_EQ(duck_texture_pack_match(st.get(), &sq, &one), 1);
  EXPECT_EQ(one.key.semi_transparent, 0);
}

TEST(DuckSearch, LimitsRefusalsAndUploadSizes) {
  Scene s;
  std::vector<std::string> names;
  for (uint32_t i = 0; i < 65; i++) names.push_back(s.c16_page(i, 0, 1, 1).str());
  PackPtr p65 = pack_of(tovrik_test_dir() / "65", names);
  names.pop_back();
  PackPtr p64 = pack_of(tovrik_test_dir() / "64", names);
  const HdTextureDrawQuery q = query(s.v, 0, 0, 2, 0, 255, 0, 15);
  Found f = search(p65.get(), q);
  EXPECT_EQ(f.result, -1);
  EXPECT_TRUE(f.m.empty());
  f = search(p64.get(), q);
  EXPECT_EQ(f.result, 1);
  EXPECT_EQ(f.m.size(), 64u);
  f = search(p64.get(), q, 0, 63);  // an output too small, also when answered from the cache
  EXPECT_EQ(f.result, -1);
  EXPECT_TRUE(f.m.empty());
  size_t count = 7;
  EXPECT_EQ(duck_texture_pack_match_parts(p64.get(), &q, 0, nullptr, 1, &count), -1);
  EXPECT_EQ(duck_texture_pack_match_parts(nullptr, &q, 0, nullptr, 0, &count), -1);
  EXPECT_EQ(duck_texture_pack_match_parts(p64.get(), &q, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(duck_texture_pack_match_parts(p64.get(), &q, 0, nullptr, 0, &count), -1);
  EXPECT_EQ(count, 0u);

  // Queries that are no valid area answer 0.
  const HdTextureDrawQuery refused[] = {
      query(s.v, 960, 0, 1, 0, 7, 0, 7),   // a P8 page of 128 words passes column 1024
      query(s.v, 32, 0, 2, 0, 7, 0, 7),    // not a multiple of 64
      query(s.v, 0, 128, 2, 0, 7, 0, 7),   // neither 0 nor 256
      query(s.v, 0, 0, 3, 0, 7, 0, 7),     // no format
      query(s.v, 0, 0, 2, 8, 7, 0, 7),     // a wrapped window
      query(s.v, 0, 256, 2, 0, 7, 0, 255), // rows past 512
  };
  for (const HdTextureDrawQuery& r : refused) EXPECT_EQ(search(p64.get(), r).result, 0);
  HdTextureDrawQuery small = q;
  small.vram_words = 524287;
  EXPECT_EQ(search(p64.get(), small).result, 0);

  // An upload entry is tested only when its hashed size is the tracked source's, whatever the hash says.
  hdfix::Vram v;
  const std::vector<uint16_t> up = hdfix::upload_words(16, 16, 3);
  for (uint32_t r = 0; r < 16; r++)
    for (uint32_t c = 0; c < 16; c++) v.at(128 + c, r) = up[r * 16 + c];
  Name wrong;
  wrong.page = false, wrong.hash = xxh_words(up), wrong.vw = 16, wrong.vh = 8, wrong.tw = 16, wrong.th = 8;
  PackPtr u = pack_of(tovrik_test_dir() / "upload", {wrong.str()});
  ASSERT_EQ(duck_texture_pack_track_upload(u.get(), 128, 0, 16, 16, v.data(), 524288), 1);
  EXPECT_EQ(search(u.get(), query(v, 128, 0, 2, 0, 15, 0, 15)).result, 0);
  Name right = wrong;
  right.vh = 16;
  PackPtr u2 = pack_of(tovrik_test_dir() / "upload2", {wrong.str(), right.str()});
  ASSERT_EQ(duck_texture_pack_track_upload(u2.get(), 128, 0, 16, 16, v.data(), 524288), 1);
  f = search(u2.get(), query(v, 128, 0, 2, 0, 15, 0, 15));
  ASSERT_EQ(f.result, 1);
  ASSERT_EQ(f.m.size(), 1u);
  EXPECT_EQ(f.m[0].key.vram_height, 16);
}

TEST(DuckSearch, BudgetsEndTheSearchWithOneNote) {
  Scene s;
  const std::string note = "page candidate geometry/hash budget exceeded";
  // 40 overlapping geometries of nearly a whole C16 page: more than 4 MiB to hash; no hash cache to help.
  std::vector<std::string> names;
  for (uint32_t i = 0; i < 40; i++) {
    Name n = s.c16_page(i, 0, 256 - i, 256);
    n.hash ^= 1;  // hashed, never matched
    names.push_back(n.str());
  }
  PackPtr big = pack_of(tovrik_test_dir() / "bytes", names, "MaxHashCacheEntries: 0\n");
  ASSERT_TRUE(big);
  const HdTextureDrawQuery q = query(s.v, 0, 0, 2, 0, 255, 0, 255);
  EXPECT_EQ(search(big.get(), q).result, -1);
  const uint64_t notes = info(big.get()).note_count;
  EXPECT_NE(std::string(info(big.get()).diagnostics).find(note), std::string::npos);
  EXPECT_EQ(search(big.get(), q).result, -1);
  EXPECT_EQ(info(big.get()).note_count, notes);
  names.resize(30);  // 30 of them stay below the budget
  PackPtr fits = pack_of(tovrik_test_dir() / "fits", names, "MaxHashCacheEntries: 0\n");
  EXPECT_EQ(search(fits.get(), q).result, 0);

  // 4097 P4 entries of one geometry and texture hash with their own palette hashes: 4097 candidates.
  const uint64_t texture = xxh_words(area_words(s.v, 64, 0, 4, 16));
  std::vector<std::string> many;
  for (uint32_t i = 0; i < 4097; i++) {
    Name n;
    n.format = 0, n.vw = 64, n.hash = texture, n.palette = i, n.tw = 16, n.th = 16;
    many.push_back(n.str());
  }
  PackPtr cand = pack_of(tovrik_test_dir() / "candidates", many);
  ASSERT_TRUE(cand);
  const HdTextureDrawQuery pq = query(s.v, 64, 0, 0, 0, 15, 0, 15);
  EXPECT_EQ(search(cand.get(), pq).result, -1);
  EXPECT_NE(std::string(info(cand.get()).diagnostics).find(note), std::string::npos);
  many.pop_back();
  PackPtr under = pack_of(tovrik_test_dir() / "under", many);
  EXPECT_EQ(search(under.get(), pq).result, 0);
  EXPECT_EQ(std::string(info(under.get()).diagnostics).find(note), std::string::npos);
}

TEST(DuckSearch, OrderOfPagesAndUploads) {
  Scene s;
  // A C16 upload of 32 x 32 at (0, 0), cut into two pieces by a write across rows 10..13.
  Name whole;
  whole.page = false, whole.hash = xxh_words(area_words(s.v, 0, 0, 32, 32)), whole.vw = 32, whole.vh = 32;
  whole.tw = 32, whole.th = 32;
  Name corner = whole;
  corner.tw = 8, corner.th = 8;
  const std::vector<std::string> names = {whole.str(), corner.str(), s.c16_page(0, 0, 16, 16).str(),
                                          s.c16_page(20, 20, 4, 4).str(), s.c16_page(8, 16, 8, 8).str(),
                                          s.c16_page(0, 16, 8, 8).str()};
  PackPtr p = pack_of(tovrik_test_dir(), names, "MaxVRAMWriteSplits: 4\n");
  ASSERT_EQ(duck_texture_pack_track_upload(p.get(), 0, 0, 32, 32, s.v.data(), 524288), 1);
  duck_texture_pack_invalidate(p.get(), 0, 10, 32, 4);  // VRAM unchanged, the pieces keep the source's hash
  ASSERT_EQ(p->uploads.size(), 2u);
  const Found f = search(p.get(), query(s.v, 0, 0, 2, 0, 31, 0, 31));
  ASSERT_EQ(f.result, 1);
  ASSERT_EQ(f.m.size(), 7u);
  auto id_of = [&](const Name& n) { return uint64_t(p->names.at(n.str())) + 1; };
  const uint64_t a = id_of(s.c16_page(8, 16, 8, 8)), b = id_of(s.c16_page(0, 16, 8, 8));
  struct Want {
    uint8_t kind;
    uint16_t w, h;
    uint64_t id;
    int32_t cu, cv;
  };
  const Want want[] = {
      {1, 16, 16, id_of(s.c16_page(0, 0, 16, 16)), 0, 0},
      {1, 8, 8, std::min(a, b), std::min(a, b) == a ? 8 : 0, 16},
      {1, 8, 8, std::max(a, b), std::min(a, b) == a ? 0 : 8, 16},
      {1, 4, 4, id_of(s.c16_page(20, 20, 4, 4)), 20, 20},
      {0, 32, 32, id_of(whole), 0, 0},   // the top piece
      {0, 32, 32, id_of(whole), 0, 14},  // the bottom piece
      {0, 8, 8, id_of(corner), 0, 0},
  };
  for (size_t i = 0; i < 7; i++) {
    EXPECT_EQ(f.m[i].key.kind, want[i].kind) << i;
    EXPECT_EQ(f.m[i].width, want[i].w) << i;
    EXPECT_EQ(f.m[i].entry_id, want[i].id) << i;
    EXPECT_EQ(f.m[i].cover_u, want[i].cu) << i;
    EXPECT_EQ(f.m[i].cover_v, want[i].cv) << i;
  }
  EXPECT_EQ(f.m[4].covered_height, 10);
  EXPECT_EQ(f.m[5].covered_height, 18);
}

TEST(DuckSearch, MatchCacheAndWholeBoxLookup) {
  Scene s;
  Name left = s.c16_page(0, 0, 8, 16), right = s.c16_page(8, 0, 8, 16);
  Name p4;
  const std::vector<uint16_t> pal = area_words(s.v, 0, 480, 16, 1);
  p4.format = 0, p4.vw = 64, p4.hash = xxh_words(area_words(s.v, 128, 0, 4, 16)), p4.palette = xxh_words(pal);
  p4.tw = 16, p4.th = 16;
  PackPtr p = pack_of(tovrik_test_dir(), {left.str(), right.str(), p4.str()});
  const HdTextureDrawQuery pq = query(s.v, 128, 0, 0, 0, 15, 0, 15);
  const uint64_t before = duckpack::g_search_hash_count.load();
  ASSERT_EQ(search(p.get(), pq).result, 1);
  const uint64_t cold = duckpack::g_search_hash_count.load();
  EXPECT_GT(cold, before);
  ASSERT_EQ(search(p.get(), pq).result, 1);
  EXPECT_EQ(duckpack::g_search_hash_count.load(), cold);  // answered from the cache
  // A VRAM write on the palette row drops the answer: the next search hashes again.
  s.v.at(3, 480) ^= 0x1234;
  duck_texture_pack_invalidate(p.get(), 3, 480, 1, 1);
  EXPECT_EQ(search(p.get(), pq).result, 0);
  EXPECT_GT(duckpack::g_search_hash_count.load(), cold);

  DuckTextureMatch m;
  m.entry_id = 77;
  EXPECT_EQ(duck_texture_pack_match_draw(p.get(), &pq, 0, &m), 0);
  EXPECT_EQ(m.entry_id, 0u);
  const HdTextureDrawQuery halves = query(s.v, 0, 0, 2, 0, 15, 0, 15);
  EXPECT_EQ(search(p.get(), halves).m.size(), 2u);
  EXPECT_EQ(duck_texture_pack_match_draw(p.get(), &halves, 0, &m), 0);  // two parts, none covers the box
  const HdTextureDrawQuery inside = query(s.v, 0, 0, 2, 1, 6, 2, 9);
  ASSERT_EQ(duck_texture_pack_match_draw(p.get(), &inside, 0, &m), 1);
  EXPECT_EQ(m.entry_id, uint64_t(p->names.at(left.str())) + 1);
  EXPECT_EQ(m.cover_u, 1);
  EXPECT_EQ(m.covered_width, 6);
  EXPECT_EQ(m.covered_height, 8);
  // Two parts that each cover the whole box.
  Name again = s.c16_page(0, 0, 16, 16);
  PackPtr two = pack_of(tovrik_test_dir() / "two", {left.str(), again.str()});
  EXPECT_EQ(duck_texture_pack_match_draw(two.get(), &inside, 0, &m), 2);
}

struct Decoded {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

Decoded read_png(const fs::path& path) {
  Decoded d;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return d;
  img.format = PNG_FORMAT_RGBA;
  d.rgba.resize(PNG_IMAGE_SIZE(img));
  if (png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr)) d.w = img.width, d.h = img.height;
  png_image_free(&img);
  return d;
}

// Every dump scaled 2x into "replacements"; the dumps themselves removed. The dumps' texel sizes.
std::vector<std::pair<uint32_t, uint32_t>> dumps_to_replacements(const fs::path& root) {
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  fs::create_directories(root / "replacements");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(root / "dumps")) files.push_back(e.path());
  for (const fs::path& f : files) {
    const Decoded d = read_png(f);
    std::vector<uint8_t> big(size_t(d.w) * d.h * 16);
    for (uint32_t y = 0; y < d.h * 2; y++)
      for (uint32_t x = 0; x < d.w * 2; x++)
        std::copy_n(&d.rgba[(size_t(y / 2) * d.w + x / 2) * 4], 4, &big[(size_t(y) * d.w * 2 + x) * 4]);
    EXPECT_TRUE(hdfix::write_png(root / "replacements" / f.filename(), d.w * 2, d.h * 2, big));
    sizes.emplace_back(d.w, d.h);
    fs::remove(f);
  }
  return sizes;
}

TEST(DuckSearch, DumpsRoundTripAsReplacements) {
  struct Case {
    const char* yaml;
    bool upload;
    HdTextureDrawQuery (*draw)(const hdfix::Vram&);
  };
  const Case cases[] = {
      {"", true, [](const hdfix::Vram& v) { return query(v, 64, 0, 0, 16, 47, 8, 39, 0, 480); }},
      {"DumpTexturePages: yes\n", false, [](const hdfix::Vram& v) { return query(v, 128, 256, 1, 10, 40, 5, 20, 0, 300); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    const fs::path root = tovrik_test_dir() / (c.upload ? "upload" : "page");
    fs::create_directories(root);
    if (*c.yaml) hdfix::write_text(root / "config.yaml", c.yaml);
    hdfix::Vram v;
    v.words = hdfix::upload_words(1024, 512, 21);
    // Palette indexes within the drawn texels use part of the palette, so the range is partial.
    for (uint32_t r = 0; r < 64; r++)
      for (uint32_t x = 0; x < 64; x++) v.at(64 + x, r) = uint16_t(0x4321 + ((x + r) % 5) * 0x1111) & 0x7777;
    const HdTextureDrawQuery q = c.draw(v);
    char err[256] = "";
    {
      PackPtr dumper = open(root);
      ASSERT_TRUE(dumper);
      if (c.upload) {
        ASSERT_EQ(duck_texture_pack_track_upload(dumper.get(), 64, 0, 64, 64, v.data(), 524288), 1);
      }
      ASSERT_EQ(duck_texture_pack_dump_draw(dumper.get(), &q, 0, err, sizeof(err)), 1) << err;
      ASSERT_EQ(duck_texture_pack_flush_dumps(dumper.get(), err, sizeof(err)), 1) << err;
    }
    const auto sizes = dumps_to_replacements(root);
    ASSERT_EQ(sizes.size(), 1u);
    PackPtr p = open(root);
    ASSERT_TRUE(p);
    ASSERT_EQ(info(p.get()).entry_count, 1u);
    if (c.upload) {
      ASSERT_EQ(duck_texture_pack_track_upload(p.get(), 64, 0, 64, 64, v.data(), 524288), 1);
    }
    Found f = search(p.get(), q);
    ASSERT_EQ(f.result, 1);
    ASSERT_EQ(f.m.size(), 1u);
    const DuckTextureMatch& m = f.m[0];
    EXPECT_EQ(m.key.kind, c.upload ? 0 : 1);
    EXPECT_EQ(m.cover_u, q.u_min);
    EXPECT_EQ(m.cover_v, q.v_min);
    EXPECT_EQ(m.covered_width, q.u_max - q.u_min + 1);
    EXPECT_EQ(m.covered_height, q.v_max - q.v_min + 1);
    EXPECT_EQ(m.width, sizes[0].first);
    EXPECT_EQ(m.height, sizes[0].second);
    DuckTextureMatch whole;
    EXPECT_EQ(duck_texture_pack_match_draw(p.get(), &q, 0, &whole), 1);
  }
}

}  // namespace
