// GTE side controls: field of view and display aspect, widescreen far/dome exceptions and the dome probe,
// render pose and view, the post-effect projection publication (sequence lock), the precision timeline,
// the geometry-correction grid with its checkpoints, the frame-generation source grid and diagnostic stubs.
// Set by the front end, GPU, renderers and render passes on the guest thread; the post-effect projection is
// read by the render thread.
//
// Sections: settings | fov reader | far and dome | pose and view | post-effect projection | precision timeline |
//           geometry correction | grid checkpoint | frame-generation source | diagnostics
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <toml.hpp>

#include "config/toml_precheck.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/gte_api.h"
#include "cpu/gte_internal.h"
#include "cpu/pgxp_api.h"
#include "gpu/gpu.h"
#include "host/host_values.h"

namespace Tovrik::GTE {

// Keeps the settings and side tables that GTE commands consult next to the register file. Precise
// positions go into a grid with one cell per screen pixel, and a cell counts only while its
// generation equals geom_generation, so raising that number retires the whole grid without
// touching it. Speculative runs hide the grid and postpone its invalidation, while checkpoints log
// overwritten cells so that a rollback can put them back. The post-effect projection passes
// through atomics with a sequence counter, because its reader runs on another thread; the other
// state has no locking.
GteSideSettings g_gte_side;

namespace {

// ---- Geometry-correction grid state -------------------------------------------------------------------------------
struct GeomEntry {
  int32_t x, y;  // 16.16 precise position
  // bump_generation never leaves the current number at 0, so after a bump a zero-filled cell reads
  // as not recorded.
  uint32_t generation;
  // Set once two different positions land on the same pixel within one generation; lookups then
  // refuse the cell instead of picking one.
  uint32_t ambiguous;
};
// One cell for each x and y from -1024 to 1023, which makes 4194304 cells.
constexpr size_t GRID_CELLS = 2048u * 2048u;
GeomEntry* s_geom_cache = nullptr;
uint64_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;

struct GeomLogRecord {
  GeomEntry* entry;
  GeomEntry saved;
};
// Nesting depth of checkpoints; only the outermost one takes a snapshot and restores it.
uint32_t s_gck_depth = 0;
// One bit per grid cell, set once the cell's old content is in the log.
uint64_t* s_gck_bits = nullptr;
GeomLogRecord* s_gck_log = nullptr;
size_t s_gck_n = 0, s_gck_cap = 0;
uint32_t s_gck_generation = 0;
GeomEntry* s_gck_cache = nullptr;
uint32_t s_gck_spec_depth = 0;
bool s_gck_spec_invalidated = false;
// Set when a cell was overwritten without being logged. The rollback can then no longer trust the
// grid and retires it with a new generation.
bool s_gck_lossy = false;

// ---- Frame-generation source state --------------------------------------------------------------------------------
struct FgCell {
  // first and second are sequence numbers into the ring, with 0 for none. stamp holds the frame
  // number shifted left by one, and its bit 0 says that more than two distinct points met at this
  // pixel.
  uint32_t first, second, stamp;
};
// Must stay a power of two, since sequence numbers are turned into ring slots by masking.
constexpr uint32_t FG_RING = 0x20000;
FgCell* s_fgsrc = nullptr;
GteFgSource* s_fgsrc_ring = nullptr;
uint32_t s_fgsrc_seq = 0;

// ---- Dome probe ---------------------------------------------------------------------------------------------------
struct ProbeSlot {
  // hits == 0 marks a free slot, so key 0 is usable as a key.
  uint32_t key, hits;
  int32_t max_sz;
};
ProbeSlot s_dome_probe[48];

// ---- Post-effect publication --------------------------------------------------------------------------------------
struct PostfxPublication {
  std::atomic<uint32_t> generation{0};  // bit 0: publication enabled; +2 on every change of it
  std::atomic<uint32_t> sequence{0};    // odd while a write is in progress
  std::atomic<uint32_t> published{0};
  std::atomic<uint32_t> h{0};
  std::atomic<int32_t> ofx{0}, ofy{0};
  // Writer's cache of the last publication (guest thread only).
  uint32_t cache_generation = 0, cache_h = 0;
  int32_t cache_ofx = 0, cache_ofy = 0;
};
PostfxPublication s_postfx_projection;


// Callers check the range first. (-1024,-1024) gives 0, (0,0) gives 2098176 and (1023,1023) gives
// 4194303, the last cell.
inline size_t grid_index(int sx, int sy) { return (size_t)(sy + 1024) * 2048u + (size_t)(sx + 1024); }

void bump_generation() {
  GteSideSettings& g = g_gte_side;
  // When the counter wraps, cells from long ago could match again, so the grid is wiped and
  // counting restarts at 1.
  if (++g.geom_generation == 0) {
    if (s_geom_cache) std::memset(s_geom_cache, 0, GRID_CELLS * sizeof(GeomEntry));
    g.geom_generation = 1;
  }
}

}  // namespace

void gte_side_timeline_invalidate_no_pgxp() {
  GteSideSettings& g = g_gte_side;
  // Inside a speculative run the request is only remembered; the outermost
  // gte_precision_speculative_end then raises the generation.
  if (g.speculative_depth != 0) {
    g.speculative_invalidated = true;
    return;
  }
  gte_nclip_invalidate_precise();
  bump_generation();
}

// Keys are compared as stored, and gte_ws_configure_dome_sites stores them masked to 29 bits, so
// the caller must pass a key in that form.
bool gte_side_is_dome_site(uint32_t key) {
  const GteSideSettings& g = g_gte_side;
  for (int i = 0; i < g.ws_dome_site_count; ++i)
    if (g.ws_dome_sites[i] == key) return true;
  return false;
}

void gte_side_dome_probe_hit(uint32_t key, uint32_t sz3) {
  const GteSideSettings& g = g_gte_side;
  if (!g.dome_probe_on || (int32_t)sz3 < g.dome_probe_thr) return;
  for (ProbeSlot& p : s_dome_probe) {
    // Slots fill from the front and are freed only all together, so the first free slot proves
    // that the key is new. Once all 48 are taken, further keys are dropped.
    if (p.hits != 0 && p.key != key) continue;
    p.key = key;
    ++p.hits;
    if ((int32_t)sz3 > p.max_sz) p.max_sz = (int32_t)sz3;
    return;
  }
}

void gte_side_postfx_publish(uint32_t h, int32_t ofx, int32_t ofy) {
  PostfxPublication& p = s_postfx_projection;
  const uint32_t g = p.generation.load();
  if (!(g & 1)) return;
  // An unchanged projection costs no atomic writes. The generation is part of the comparison so
  // that the same values are published again after publication was switched off and on.
  if (g == p.cache_generation && h == p.cache_h && ofx == p.cache_ofx && ofy == p.cache_ofy) return;
  // Makes the sequence odd, which tells the reader to stay away until the second increment makes
  // it even again. The value stores must remain between the two.
  p.sequence.fetch_add(1);
  p.h.exchange(h);
  p.ofx.exchange(ofx);
  p.ofy.exchange(ofy);
  // Stores the generation read on entry, so values written under an earlier enabling are rejected
  // by the reader.
  p.published.exchange(g);
  p.sequence.fetch_add(1);
  p.cache_generation = g;
  p.cache_h = h;
  p.cache_ofx = ofx;
  p.cache_ofy = ofy;
}

// gte_side_geom_record writes through the grid pointer without testing it, so this must be true
// before that call.
bool gte_side_geom_ready() { return s_geom_cache != nullptr; }

namespace {
void gck_note(GeomEntry* e) {
  // Happens when the bitmap could not be allocated or the grid came into being after the
  // checkpoint began; the bit and log positions would then have no meaning.
  if (!s_gck_bits || s_gck_cache != s_geom_cache) {
    s_gck_lossy = true;
    return;
  }
  const size_t i = (size_t)(e - s_geom_cache);
  uint64_t& word = s_gck_bits[i >> 6];
  const uint64_t bit = 1ull << (i & 63);
  // Only the content from before the checkpoint matters, so later writes to the same cell are not
  // logged.
  if (word & bit) return;
  if (s_gck_n == s_gck_cap) {
    const size_t cap = s_gck_cap ? s_gck_cap * 2 : 0x4000;
    // If growing fails, the old block stays valid and the entries logged so far can still be
    // restored.
    auto* grown = (GeomLogRecord*)std::realloc(s_gck_log, cap * sizeof(GeomLogRecord));
    if (!grown) {
      s_gck_lossy = true;
      return;
    }
    s_gck_log = grown;
    s_gck_cap = cap;
  }
  s_gck_log[s_gck_n++] = GeomLogRecord{e, *e};
  // Set only after the entry is in the log; set earlier, a failed growth would leave a cell marked
  // as saved that is not.
  word |= bit;
}
}  // namespace

// Both coordinates must lie in -1024..1023. The first record of a generation takes the cell over,
// an identical one changes nothing, and a different one makes the cell ambiguous until the
// generation changes.
void gte_side_geom_record(int sx, int sy, int64_t xs, int64_t ys) {
  GeomEntry* e = &s_geom_cache[grid_index(sx, sy)];
  // Must run before the cell is changed, because it copies the present content.
  if (s_gck_depth > 0) gck_note(e);
  const uint32_t gen = g_gte_side.geom_generation;
  if (e->generation != gen) {
    *e = GeomEntry{(int32_t)xs, (int32_t)ys, gen, 0};
  } else if (e->x != (int32_t)xs || e->y != (int32_t)ys) {
    e->ambiguous = 1;
  }
}

void gte_side_fgsrc_note(const GTEState& s, uint32_t sxy, uint32_t fn, int vertex) {
  const int sx = (int16_t)(sxy & 0xFFFF), sy = (int16_t)(sxy >> 16);
  if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return;
  const int16_t* v = s.v[vertex];
  uint32_t words[4] = {fn, (uint16_t)v[0], (uint16_t)v[1], (uint16_t)v[2]};
  // FNV-1a over sixteen bytes, low byte first: the caller address and the three model coordinates,
  // each widened to 32 bits. A result of 0 is moved to 1.
  uint32_t hash = 0x811C9DC5u;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) {
      hash ^= (w >> (8 * b)) & 0xFF;
      hash *= 0x01000193u;
    }
  if (hash == 0) hash = 1;
  // Sequence 0 means an empty link in a cell, so the counter skips it when it wraps.
  if (++s_fgsrc_seq == 0) s_fgsrc_seq = 1;
  const uint32_t seq = s_fgsrc_seq;
  // Rotation entries use 4096 for 1.0, so the translation is scaled to match before the shift.
  // With rt[0][0] = 4096 and the rest of the row 0, v[0] = 100 and tr[0] = 50 give 150.
  int32_t view[3];
  for (int c = 0; c < 3; ++c)
    view[c] = (int32_t)(((int64_t)s.tr[c] * 4096 + (int64_t)s.rt[c][0] * v[0] + (int64_t)s.rt[c][1] * v[1] +
                         (int64_t)s.rt[c][2] * v[2]) >> 12);
  s_fgsrc_ring[seq & (FG_RING - 1)] = GteFgSource{seq, hash, fn, view[0], view[1], view[2], gte_h_scaled(s)};

  FgCell& cell = s_fgsrc[grid_index(sx, sy)];
  // The added 1 keeps frame 0 apart from a zero-filled cell, and the number is cut to 31 bits
  // because the stamp gives up bit 0.
  const uint32_t now = (uint32_t)(s_frame_count + 1) & 0x7FFFFFFF;
  // A ring slot is reused after 131072 newer notes; comparing the stored sequence shows whether
  // the link still points at its own record.
  auto live = [](uint32_t q) { return q != 0 && s_fgsrc_ring[q & (FG_RING - 1)].sequence == q; };
  // Points at most 2 units apart on every view axis count as the same point.
  auto near = [&](uint32_t q) {
    const GteFgSource& r = s_fgsrc_ring[q & (FG_RING - 1)];
    return std::abs(r.view_x - view[0]) <= 2 && std::abs(r.view_y - view[1]) <= 2 &&
           std::abs(r.view_z - view[2]) <= 2;
  };
  auto hash_of = [](uint32_t q) { return s_fgsrc_ring[q & (FG_RING - 1)].vertex_hash; };
  if ((cell.stamp >> 1) != now) {
    cell = FgCell{seq, 0, now << 1};
  } else if (live(cell.first) && near(cell.first)) {
    // Of two notes for the same point the one with the lower hash is kept, so the choice rests on
    // the vertex and not on which came first.
    if (hash < hash_of(cell.first)) cell.first = seq;
  } else if (cell.second != 0) {
    // The second link is either gone from the ring or a different point, so the pixel is marked as
    // crowded and gte_fg_source_lookup refuses it until a new frame restarts the cell.
    if (!live(cell.second) || !near(cell.second)) cell.stamp |= 1;
    else if (hash < hash_of(cell.second)) cell.second = seq;
  } else {
    cell.second = seq;
  }
}

}  // namespace Tovrik::GTE

using namespace Tovrik::GTE;

// ---- Field of view and aspect --------------------------------------------------------------------------------------

extern "C" int gte_set_fov_scale(int num, int den) {
  GteSideSettings& g = g_gte_side;
  // A bad ratio falls back to 1:1, and the function returns 1 in that case too.
  if (num <= 0 || den <= 0) num = den = 1;
  g.h_scale_num = (uint32_t)num;
  g.h_scale_den = (uint32_t)den;
  return 1;
}

extern "C" int gte_set_display_aspect(int width, int height) {
  GteSideSettings& g = g_gte_side;
  if (width <= 0 || height <= 0) {
    g.ws_xnum = g.ws_xden = 1;
    return width > 0;
  }
  // Horizontal squeeze relative to 4:3. For 16:9 this is 36/48, reduced to 3/4, and the function
  // returns 4; for 4:3 it is 12/12, reduced to 1/1.
  uint64_t num = 4ull * (uint64_t)height, den = 3ull * (uint64_t)width;
  const uint64_t d = std::gcd(num, den);
  num /= d;
  den /= d;
  // Both fit 32 bits once reduced for any int inputs but the most extreme; keep the ratio exact or neutral.
  if (num > 0xFFFFFFFFull || den > 0xFFFFFFFFull) num = den = 1;
  g.ws_xnum = (uint32_t)num;
  g.ws_xden = (uint32_t)den;
  return (int)den;
}

namespace {
void fov_warn(const std::string& why) {
  std::fprintf(stderr, "tovrik: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", why.c_str());
}
}  // namespace

extern "C" double psx_projection_scale_load_config(const char* path) {
  if (!path) return 1.0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 1.0;  // no settings file yet: the faithful default, nothing to report
  try {
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    // text.str() copies the buffer without consuming it, so the parser below still reads from the
    // start.
    if (!TovrikV4::toml_precheck(text.str(), &why)) {
      fov_warn(why);
      return 1.0;
    }
    const toml::value root = toml::parse(text, path);
    if (!root.is_table() || !root.contains("video")) return 1.0;
    const toml::value& video = root.at("video");
    if (!video.is_table() || !video.contains("fov_scale")) return 1.0;
    const toml::value& v = video.at("fov_scale");
    double scale;
    if (v.is_integer()) scale = (double)v.as_integer();
    else if (v.is_floating()) scale = v.as_floating();
    else {
      fov_warn("must be a number");
      return 1.0;
    }
    // Rejects NaN and infinities as well as values outside the range; 8.0 itself is accepted. A
    // missing section or key, by contrast, gives 1.0 without a warning.
    if (!std::isfinite(scale) || !(scale > 0.0) || scale > 8.0) {
      fov_warn("must be > 0 and <= 8");
      return 1.0;
    }
    return scale;
  } catch (const std::exception& e) {
    // Parser messages span several lines; the log keeps one line per event.
    std::string why = e.what();
    for (char& c : why)
      if (c == '\n' || c == '\r') c = ' ';
    fov_warn(why);
    return 1.0;
  }
}

// ---- Widescreen far and dome controls ------------------------------------------------------------------------------

extern "C" bool gte_ws_set_suppress(bool on) {
  // Returns the former setting so that a caller can put it back afterwards.
  const bool was = g_gte_side.ws_suppress;
  g_gte_side.ws_suppress = on;
  return was;
}
extern "C" void gte_ws_set_far_threshold(int32_t sz) { g_gte_side.ws_far_threshold = sz; }
extern "C" int32_t gte_ws_get_far_threshold(void) { return g_gte_side.ws_far_threshold; }

extern "C" void gte_ws_get_sz_stats(int32_t* min, int32_t* max, uint32_t* n, uint32_t* far) {
  GteSideSettings& g = g_gte_side;
  // Reading also resets the statistics, so each call covers the time since the previous one. The
  // minimum rests at 0x7FFFFFFF while there are no samples and is reported as 0 then.
  if (min) *min = g.ws_sz_n ? g.ws_sz_min : 0;
  if (max) *max = g.ws_sz_max;
  if (n) *n = g.ws_sz_n;
  if (far) *far = g.ws_sz_far;
  g.ws_sz_min = 0x7FFFFFFF;
  g.ws_sz_max = 0;
  g.ws_sz_n = 0;
  g.ws_sz_far = 0;
}

extern "C" void gte_ws_set_dome_expand(bool on, int32_t w, int32_t h) {
  GteSideSettings& g = g_gte_side;
  g.ws_dome_on = on;
  // True only for displays wider than 4:3. For 16:9, 36 < 48 gives the factor 48/36; for 4:3, 12 <
  // 12 fails and the factor stays 1/1.
  if (w > 0 && h > 0 && 4ll * h < 3ll * w) {
    g.ws_dome_num = 3u * (uint32_t)w;
    g.ws_dome_den = 4u * (uint32_t)h;
  } else {
    g.ws_dome_num = g.ws_dome_den = 1;
  }
}

extern "C" void gte_ws_configure_dome_sites(const uint32_t* sites, int n) {
  GteSideSettings& g = g_gte_side;
  if (!sites || n < 0) n = 0;
  // Sites beyond the 32nd are dropped silently. The mask below removes the segment bits, so
  // 0x80012345 is stored as 0x00012345.
  if (n > 32) n = 32;
  for (int i = 0; i < n; ++i) g.ws_dome_sites[i] = sites[i] & 0x1FFFFFFF;
  g.ws_dome_site_count = n;
}

extern "C" void gte_dome_probe(bool on, int32_t threshold) {
  GteSideSettings& g = g_gte_side;
  g.dome_probe_on = on;
  // A threshold of zero or less keeps the previous one. Switching the probe on clears old hits,
  // while switching it off leaves them for the dump.
  if (threshold > 0) g.dome_probe_thr = threshold;
  if (on)
    for (ProbeSlot& p : s_dome_probe) p = ProbeSlot{};
}

extern "C" int gte_dome_probe_dump(uint32_t* keys, uint32_t* hits, int32_t* max_sz, int max) {
  int n = 0;
  for (const ProbeSlot& p : s_dome_probe) {
    if (n >= max) break;
    if (p.hits == 0) continue;
    if (keys) keys[n] = p.key;
    if (hits) hits[n] = p.hits;
    if (max_sz) max_sz[n] = p.max_sz;
    ++n;
  }
  return n;
}

// ---- Render pose and view ------------------------------------------------------------------------------------------

extern "C" void gte_render_pose_set(const GteRenderPose* pose) {
  if (!pose) return;
  GteSideSettings& g = g_gte_side;
  g.pose = *pose;
  const int32_t* r = pose->rotation;
  // 4096 stands for 1.0. An enabled pose with an identity rotation leaves render_rotate off.
  const bool identity = r[0] == 4096 && r[4] == 4096 && r[8] == 4096 && r[1] == 0 && r[2] == 0 && r[3] == 0 &&
                        r[5] == 0 && r[6] == 0 && r[7] == 0;
  g.render_rotate = pose->enable != 0 && !identity;
  g.view = GteRenderView{pose->view[0], pose->view[1], pose->view[2]};
}

extern "C" void gte_render_pose_get(GteRenderPose* out) {
  if (out) *out = g_gte_side.pose;
}

extern "C" void gte_render_view_set(const GteRenderView* view) {
  if (!view) return;
  GteSideSettings& g = g_gte_side;
  // The view is held both in the pose and on its own; both setters write the two copies so that
  // they stay equal.
  g.pose.view[0] = view->x;
  g.pose.view[1] = view->y;
  g.pose.view[2] = view->z;
  g.view = *view;
}

extern "C" void gte_render_view_get(GteRenderView* out) {
  if (out) *out = g_gte_side.view;
}

// ---- Post-effect projection ----------------------------------------------------------------------------------------

extern "C" uint32_t gte_postfx_projection_enable(bool on) {
  std::atomic<uint32_t>& gen = s_postfx_projection.generation;
  uint32_t g = gen.load();
  for (;;) {
    if ((g & 1) == (on ? 1u : 0u)) return g;
    // Each real change adds 2 beside the enable bit, so no two enablings share a number: from 0,
    // on gives 3, off gives 4, on again gives 7. The caller receives the value from before the
    // change.
    const uint32_t next = ((g & ~1u) | (on ? 1u : 0u)) + 2;
    if (gen.compare_exchange_weak(g, next)) return g;
  }
}

extern "C" bool gte_postfx_projection_read(GtePostfxProjection* out) {
  if (!out) return false;
  PostfxPublication& p = s_postfx_projection;
  const uint32_t g = p.generation.load();
  if (!(g & 1)) return false;
  // Gives up after three tries instead of waiting for the writer; *out is written only on success.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const uint32_t s = p.sequence.load();
    if (s & 1) continue;
    const uint32_t pg = p.published.load();
    const uint32_t h = p.h.load();
    const int32_t ofx = p.ofx.load(), ofy = p.ofy.load();
    const uint32_t s2 = p.sequence.load();
    // Accepts the values only if no write began while they were read and they belong to the
    // generation that is still enabled.
    if (pg == g && s2 == s && p.generation.load() == g) {
      *out = GtePostfxProjection{h, ofx, ofy};
      return true;
    }
  }
  return false;
}

// ---- Precision timeline --------------------------------------------------------------------------------------------

extern "C" void gte_precision_timeline_invalidate(void) {
  pgxp_invalidate_all();
  gte_side_timeline_invalidate_no_pgxp();
}

extern "C" uint32_t gte_precision_speculative_begin(void) {
  GteSideSettings& g = g_gte_side;
  // Only the outermost begin clears the pending invalidation; a nested one must not lose a request
  // already made.
  if (g.speculative_depth++ == 0) g.speculative_invalidated = false;
  pgxp_suppress_begin();
  return g.speculative_depth;
}

extern "C" void gte_precision_speculative_end(void) {
  GteSideSettings& g = g_gte_side;
  // A surplus end is ignored, which keeps the depth from wrapping and the suppress calls paired.
  if (g.speculative_depth == 0) return;
  pgxp_suppress_end();
  if (--g.speculative_depth == 0 && g.speculative_invalidated) {
    bump_generation();
    g.speculative_invalidated = false;
  }
}

extern "C" bool gte_precision_speculative_active(void) { return g_gte_side.speculative_depth != 0; }
extern "C" void gte_precision_tracking_set(bool on) { pgxp_set_enabled(on); }

extern "C" void gte_precision_store_word(uint32_t address, uint32_t reg) {
  if (reg >= 12 && reg <= 15 && !g_gte_replay_sandbox) pgxp_store_gte_reg(address, reg);
}

extern "C" void gte_precision_invalidate_word(void) {}

extern "C" bool gte_precision_load_word(uint32_t address, uint32_t value, int32_t* x, int32_t* y, uint16_t* z) {
  if (g_gte_side.speculative_depth != 0) return false;
  return pgxp_load_precise_word(address, value, x, y, z);
}

extern "C" uint32_t gte_precision_generation(void) { return g_gte_side.geom_generation; }

// ---- Geometry correction -------------------------------------------------------------------------------------------

extern "C" void gte_geometry_correction_set(bool on) {
  GteSideSettings& g = g_gte_side;
  g.geom_enabled = on;
  s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
  // The grid stays allocated when correction is switched off. Switching it on again reuses it, and
  // the generation bump below retires whatever it still holds.
  if (on && !s_geom_cache) {
    s_geom_cache = (GeomEntry*)std::calloc(GRID_CELLS, sizeof(GeomEntry));
    if (!s_geom_cache) g.geom_enabled = false;
  }
  bump_generation();
  gpu_pgxp_rederive_enable();
}

extern "C" bool gte_geometry_correction_enabled(void) { return g_gte_side.geom_enabled; }
extern "C" uint64_t gte_geometry_correction_hits(void) { return s_geom_hits; }

extern "C" void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* stale,
                                              uint64_t* ambiguous) {
  if (lookups) *lookups = s_geom_lookups;
  if (hits) *hits = s_geom_hits;
  // Covers cells never recorded as well as those left from an older generation.
  if (stale) *stale = s_geom_miss_unrec;
  if (ambiguous) *ambiguous = s_geom_miss_ambig;
}

namespace {
bool geom_lookup(uint32_t sxy, int32_t* x, int32_t* y, bool count) {
  const GteSideSettings& g = g_gte_side;
  // During a speculative run the grid gives no answers; such a refusal, like a point off the grid,
  // is not counted as a lookup. Counted lookups therefore split into hits, unrecorded and
  // ambiguous.
  if (!s_geom_cache || !g.geom_enabled || g.speculative_depth != 0) return false;
  const int sx = (int16_t)(sxy & 0xFFFF), sy = (int16_t)(sxy >> 16);
  if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return false;
  if (count) ++s_geom_lookups;
  const GeomEntry& e = s_geom_cache[grid_index(sx, sy)];
  if (e.generation != g.geom_generation) {
    if (count) ++s_geom_miss_unrec;
    return false;
  }
  if (e.ambiguous) {
    if (count) ++s_geom_miss_ambig;
    return false;
  }
  if (x) *x = e.x;
  if (y) *y = e.y;
  if (count) ++s_geom_hits;
  return true;
}
}  // namespace

extern "C" bool gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) {
  return geom_lookup(sxy, x, y, true);
}
extern "C" bool gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y) {
  return geom_lookup(sxy, x, y, false);
}

// ---- Grid checkpoint -----------------------------------------------------------------------------------------------

extern "C" void gte_precision_checkpoint_begin(void) {
  // Called at every nesting level, as its counterpart is in the rollback, while the grid's own
  // snapshot is taken only at the outermost one.
  pgxp_checkpoint_begin();
  if (s_gck_depth++ != 0) return;
  // If this allocation fails, the first grid write marks the checkpoint as lossy and the rollback
  // retires the grid instead.
  if (s_geom_cache && !s_gck_bits) s_gck_bits = (uint64_t*)std::calloc(GRID_CELLS / 64, sizeof(uint64_t));
  s_gck_n = 0;
  s_gck_lossy = false;
  s_gck_generation = g_gte_side.geom_generation;
  s_gck_cache = s_geom_cache;
  s_gck_spec_depth = g_gte_side.speculative_depth;
  s_gck_spec_invalidated = g_gte_side.speculative_invalidated;
}

extern "C" void gte_precision_checkpoint_rollback(void) {
  if (s_gck_depth != 0 && --s_gck_depth == 0) {
    GteSideSettings& g = g_gte_side;
    for (size_t i = s_gck_n; i-- > 0;) {
      GeomLogRecord& r = s_gck_log[i];
      *r.entry = r.saved;
      // Clearing just the logged bits leaves the bitmap empty for the next checkpoint without
      // wiping all of it.
      const size_t idx = (size_t)(r.entry - s_gck_cache);
      s_gck_bits[idx >> 6] &= ~(1ull << (idx & 63));
    }
    s_gck_n = 0;
    g.speculative_depth = s_gck_spec_depth;
    g.speculative_invalidated = s_gck_spec_invalidated;
    // The old generation may return only if every overwritten cell was restored, the grid is the
    // same block and the counter has not wrapped. Otherwise cells from the abandoned run could
    // pass as current, so a new generation is started.
    if (!s_gck_lossy && s_gck_cache == s_geom_cache && g.geom_generation >= s_gck_generation) {
      g.geom_generation = s_gck_generation;
    } else {
      s_gck_lossy = false;
      gte_nclip_invalidate_precise();
      bump_generation();
    }
  }
  pgxp_checkpoint_rollback();
}

// ---- Frame-generation source ---------------------------------------------------------------------------------------

extern "C" void gte_fg_source_set(bool on) {
  if (on) {
    if (s_fgsrc) return;
    s_fgsrc = (FgCell*)std::calloc(GRID_CELLS, sizeof(FgCell));
    s_fgsrc_ring = (GteFgSource*)std::calloc(FG_RING, sizeof(GteFgSource));
    // Both blocks are needed. If only one could be allocated, control falls through to the release
    // code, which frees it and leaves the feature off.
    if (s_fgsrc && s_fgsrc_ring) {
      g_gte_side.fgsrc_allocated = true;
      return;
    }
  }
  std::free(s_fgsrc);
  std::free(s_fgsrc_ring);
  s_fgsrc = nullptr;
  s_fgsrc_ring = nullptr;
  g_gte_side.fgsrc_allocated = false;
}

extern "C" bool gte_fg_source_enabled(void) { return g_gte_side.fgsrc_allocated; }

extern "C" int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]) {
  if (!s_fgsrc || !out) return 0;
  const int sx = (int16_t)(sxy & 0xFFFF), sy = (int16_t)(sxy >> 16);
  if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
  const FgCell& cell = s_fgsrc[grid_index(sx, sy)];
  // An empty or crowded cell gives no answer, since the source could not be told apart.
  if (cell.first == 0 || (cell.stamp & 1)) return 0;
  const uint32_t now = (uint32_t)(s_frame_count + 1) & 0x7FFFFFFF;
  // Accepts cells up to 4 frames old: a stamp of 100 is good at 104 and refused at 105. The mask
  // keeps the difference right when the 31-bit frame number wraps.
  if (((now - (cell.stamp >> 1)) & 0x7FFFFFFF) > 4) return 0;
  int n = 0;
  for (uint32_t q : {cell.first, cell.second}) {
    if (q == 0) continue;
    const GteFgSource& r = s_fgsrc_ring[q & (FG_RING - 1)];
    // Skips a link whose ring slot has been reused, so the result can be 0, 1 or 2 sources.
    if (r.sequence == q) out[n++] = r;
  }
  return n;
}

// ---- Diagnostics ---------------------------------------------------------------------------------------------------

namespace {
int empty_json(char* buf, uint32_t size) {
  // Leaves a terminated empty string when there is room for one; a null buffer or zero size is
  // accepted.
  if (buf && size) buf[0] = '\0';
  return 0;
}
}  // namespace

extern "C" uint32_t gte_rtp_ring_total(void) { return 0; }
extern "C" uint32_t gte_latch_total(void) { return 0; }
extern "C" uint32_t gte_intpl_ring_total(void) { return 0; }
extern "C" int gte_rtp_ring_dump_json(char* buf, uint32_t size, uint32_t, int) { return empty_json(buf, size); }
extern "C" int gte_intpl_ring_dump_json(char* buf, uint32_t size, uint32_t, int) { return empty_json(buf, size); }
extern "C" int gte_latch_dump_json(char* buf, uint32_t size, uint32_t) { return empty_json(buf, size); }
extern "C" int gte_fstat_dump_json(char* buf, uint32_t size, uint32_t) { return empty_json(buf, size); }
