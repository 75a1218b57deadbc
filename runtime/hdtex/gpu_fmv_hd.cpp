// HD movie frame replacement. The first lookup reads the movie list and each movie's signature index under the
// root; every movie picture presented as a CPU frame is then reduced to a few luma cells per movie and compared
// with the source frames the stream position of its decode allows, a local pass around the current match first and a global pass over every movie and
// a few vertical offsets when that fails. The HD frame for the match and the time since it began is requested with
// the 27 after it from a ring of 32 decode slots that six threads fill; the newest ready frame at or before the
// wanted one is copied out. Lookup, reset and shutdown run on the thread presenting CPU frames; the decoders share
// only the ring, the clock, the decoded-bytes budget, the stop flag and the shown copy, under one mutex, and never
// hold it while reading or decoding a file. Nothing is logged.
#include "hdtex/gpu_fmv_hd.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "hdtex/gpu_fmv_hd_internal.h"
#include "hdtex/texture_image_stb.h"
#include "platform/plat_file.h"
#include "platform/plat_thread.h"

namespace fmvhd {

std::atomic<void (*)(int32_t movie, int32_t frame)> g_decode_test_hold{nullptr};

namespace {

constexpr size_t kListMax = 64ull << 20;
constexpr size_t kIndexFileMax = 64ull << 20;
constexpr size_t kFrameFileMax = 64ull << 20;
constexpr uint64_t kDecodedBudget = 0x10000000;  // 256 MiB of decoded frames
constexpr int kRing = 32;
constexpr int kWorkers = 6;
constexpr int kPrefetch = 28;
constexpr double kCyclesPerSecond = 33868800.0;
constexpr int kDys[7] = {0, -8, 8, -16, 16, -4, 4};
constexpr uint32_t kNone = 0xFFFFFFFFu;

enum State : int32_t { kEmpty = 0, kRequested = 1, kReady = 2, kFailed = 3, kDecoding = 4 };

struct Request {
  int32_t movie = -1, frame = -1;
  int32_t state = kEmpty;
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  uint64_t stamp = 0;
  uint64_t bytes = 0;
};

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Module state. The lookup thread owns the movies, the tracking, the previous query and the counters; the
// counters and flags the debug writer reads without a lock are atomics.
std::atomic<int> s_init{0};
std::atomic<int> s_enabled{0};
std::atomic<int> s_nmovies{0};
Movie s_movies[kMaxMovies];
uint64_t s_index_bytes = 0;

std::mutex s_mutex;
std::condition_variable s_cond;
bool s_stopping = false;
PlatThread* s_workers[kWorkers] = {};
Request s_ring[kRing];
uint64_t s_clock = 0;
uint64_t s_decoded_bytes = 0;
std::vector<uint8_t> s_shown;
int32_t s_shown_w = 0, s_shown_h = 0;
int32_t s_shown_movie = -1, s_shown_frame = -1;
uint64_t s_shown_serial = 0;

std::atomic<int32_t> s_cur_movie{-1}, s_cur_src{-1};
uint64_t s_cur_since = 0;
// Which stream position the picture on screen was decoded at. A streaming read runs ahead of the pictures: while
// one is shown the drive already delivers the next one's sectors, and the LBA delivered now would name the frame
// after the one on screen. The LBA noted when a decode was reported is taken up once the picture changes (the
// decoded picture shows a present or more after its decode, as double buffering has it); until then, and while
// the same picture stays, the window stays where it was. Lookup thread only.
struct DecodeWindow {
  bool have = false;     // a window LBA is known
  int32_t lba = 0;
  bool pending = false;  // a decode was reported whose picture has not shown yet
  int32_t pending_lba = 0;
  bool have_picture = false;
  uint64_t picture = 0;  // hash of the last query picture
};
DecodeWindow s_window;
FmvHdQuery s_last_timeline{};
bool s_have_timeline = false;
std::atomic<uint64_t> s_queries{0}, s_hd_frames{0}, s_misses{0};
std::atomic<int32_t> s_dbg_src_w{0}, s_dbg_src_h{0}, s_dbg_frame{-1};
std::atomic<uint32_t> s_dbg_best{kNone};
// The last query's fields as the debug writer shows them.
std::atomic<uint64_t> s_dbg_cycle{0}, s_dbg_epoch{0}, s_dbg_generation{0};
std::atomic<int32_t> s_dbg_stream_lba{0}, s_dbg_delivered_lba{0}, s_dbg_decode_serial{0};

// Exactly "1": the first-character helpers would also take "10" or "1x".
bool legacy_enabled() {
  const char* v = std::getenv("PSX_FMV_HD_LEGACY");
  return v && std::strcmp(v, "1") == 0;
}

bool read_whole(const std::string& path, size_t max, std::vector<uint8_t>* out) {
  std::string err;
  return plat_read_file(plat_path_from_utf8(path), max, out, &err) && !out->empty();
}

void load_movie(const std::string& name, const std::string& root) {
  if (s_nmovies.load() >= int(kMaxMovies)) return;
  const std::string path = root + "/" + name;
  if (path.size() > 1023) return;
  std::vector<uint8_t> bytes;
  if (!read_whole(path + "/index.bin", kIndexFileMax, &bytes)) return;
  Movie& m = s_movies[s_nmovies.load()];
  uint64_t added = 0;
  try {
    if (!load_index(bytes.data(), bytes.size(), legacy_enabled(), s_index_bytes, &m, &added)) {
      m = Movie{};
      return;
    }
    m.path = path;
  } catch (const std::bad_alloc&) {
    m = Movie{};
    return;
  }
  s_index_bytes += added;
  s_nmovies.fetch_add(1);
}

// With the mutex held: the ring slot of (movie, frame), requesting it when `request` and none holds it.
int slot_for(int32_t movie, int32_t frame, bool request) {
  for (int i = 0; i < kRing; i++)
    if (s_ring[i].movie == movie && s_ring[i].frame == frame) {
      s_ring[i].stamp = ++s_clock;
      return i;
    }
  if (!request) return -1;
  int victim = -1;
  for (int i = 0; i < kRing; i++) {
    const Request& r = s_ring[i];
    if (r.state == kRequested || r.state == kDecoding) continue;
    if (victim < 0 || r.stamp < s_ring[victim].stamp) victim = i;
  }
  if (victim < 0) return -1;
  Request& r = s_ring[victim];
  texture_stb_free(r.pixels);
  s_decoded_bytes -= r.bytes;
  r = Request{};
  r.movie = movie;
  r.frame = frame;
  r.state = kRequested;
  r.stamp = ++s_clock;
  s_cond.notify_one();
  return victim;
}

std::string frame_path(int32_t movie, int32_t frame, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof(name), "/frames/%06d.%s", frame, ext);
  return s_movies[movie].path + name;
}

void decode_loop(void*) {
  std::unique_lock<std::mutex> lk(s_mutex);
  for (;;) {
    int slot = -1;
    for (;;) {
      if (s_stopping) return;
      for (int i = 0; i < kRing && slot < 0; i++)
        if (s_ring[i].state == kRequested) slot = i;
      if (slot >= 0) break;
      s_cond.wait(lk);
    }
    s_ring[slot].state = kDecoding;
    const int32_t movie = s_ring[slot].movie, frame = s_ring[slot].frame;
    // The movie records do not change while the decoders run: shutdown joins them before clearing anything.
    const std::string jpg = frame_path(movie, frame, "jpg"), png = frame_path(movie, frame, "png");
    lk.unlock();
    if (void (*hold)(int32_t, int32_t) = g_decode_test_hold.load()) hold(movie, frame);

    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    uint64_t reserved = 0;
    std::vector<uint8_t> file;
    std::FILE* probe = std::fopen(jpg.c_str(), "rb");
    const std::string& chosen = probe ? jpg : png;
    if (probe) std::fclose(probe);
    bool ok = false;
    try {
      ok = read_whole(chosen, kFrameFileMax, &file);
    } catch (...) {
      ok = false;
    }
    if (ok && texture_stb_info(file.data(), file.size(), kTextureStbAny, &w, &h) && w >= 1 && h >= 1 && w <= 8192 &&
        h <= 8192) {
      const uint64_t need = uint64_t(w) * uint64_t(h) * 4;
      lk.lock();
      if (!s_stopping && s_decoded_bytes + need <= kDecodedBudget) {
        s_decoded_bytes += need;
        reserved = need;
      }
      lk.unlock();
      if (reserved) {
        int dw = 0, dh = 0;
        pixels = texture_stb_load_rgba(file.data(), file.size(), texture_stb_alloc_ceiling(uint32_t(w), uint32_t(h)),
                                       &dw, &dh);
        if (pixels && (dw != w || dh != h)) {
          texture_stb_free(pixels);
          pixels = nullptr;
        }
      }
    }
    file = std::vector<uint8_t>();

    lk.lock();
    Request& r = s_ring[slot];
    if (s_stopping || r.movie != movie || r.frame != frame || r.state != kDecoding) {
      texture_stb_free(pixels);
      s_decoded_bytes -= reserved;
    } else {
      if (!pixels) {
        s_decoded_bytes -= reserved;
        reserved = 0;
      }
      r.pixels = pixels;
      r.width = pixels ? w : 0;
      r.height = pixels ? h : 0;
      r.bytes = reserved;
      r.state = pixels ? kReady : kFailed;
    }
  }
}

// FNV-1a 64 over the picture's visible pixels: a changed picture is a new one.
uint64_t picture_hash(const uint32_t* pixels, int32_t width, int32_t height, int32_t visible) {
  uint64_t h = 0x14650fb0739d0383ull;
  for (int32_t y = 0; y < height; y++) {
    const uint32_t* row = pixels + size_t(y) * size_t(width);
    for (int32_t x = 0; x < visible; x++) h = (h ^ row[x]) * 0x100000001b3ull;
  }
  return h;
}

// The LBA whose frame the picture on screen can be: see DecodeWindow.
// `decoded`: a decode was reported since the last lookup, from the stream position `decode_lba`; `now_lba` is the
// position delivered now.
int32_t window_lba(const uint32_t* pixels, int32_t width, int32_t height, int32_t visible, int32_t now_lba,
                   bool decoded, int32_t decode_lba) {
  DecodeWindow& w = s_window;
  const uint64_t hash = picture_hash(pixels, width, height, visible);
  const bool changed = !w.have_picture || hash != w.picture;
  w.picture = hash;
  w.have_picture = true;
  if (decoded) w.pending = true, w.pending_lba = decode_lba;
  if (w.pending && (changed || !w.have)) {
    w.have = true;
    w.lba = w.pending_lba;
    w.pending = false;
  }
  if (!w.have) w.have = true, w.lba = now_lba;
  return w.lba;
}

void reset_tracking() {
  s_cur_movie = -1;
  s_cur_src = -1;
  s_cur_since = 0;
  std::lock_guard<std::mutex> hold(s_mutex);
  s_shown_movie = -1;
  s_shown_frame = -1;
}

void initialise() {
  s_init = 1;
  std::string root;
  const char* env = std::getenv("PSX_FMV_HD_DIR");
  if (!env || !*env) {
    std::string base = plat_exe_dir().string();
    if (!base.empty() && base.back() != '/') base += '/';
    root = base + "fmv_hd";
  } else if (std::strcmp(env, "0") == 0) {
    return;
  } else {
    root = env;
  }
  if (root.size() >= 1024) return;
  std::vector<uint8_t> list;
  try {
    if (!read_whole(root + "/liste.txt", kListMax, &list)) return;
    walk_list(list.data(), list.size(), [&](const std::string& name) {
      load_movie(name, root);
      return s_nmovies.load() < int(kMaxMovies);
    });
  } catch (const std::bad_alloc&) {
  }
  if (s_nmovies.load() == 0) return;
  {
    std::lock_guard<std::mutex> hold(s_mutex);
    for (Request& r : s_ring) r = Request{};
    s_stopping = false;
  }
  for (int i = 0; i < kWorkers; i++) {
    std::string err;
    s_workers[i] = plat_thread_start("psx-fmv-hd", &decode_loop, nullptr, &err);
    if (!s_workers[i]) {
      gpu_fmv_hd_shutdown();
      s_init = 1;
      return;
    }
  }
  s_enabled = 1;
}

// The lumas of the query picture as row prefix sums, so a cell costs one subtraction per row. Reused between
// lookups; pictures too large for it are summed directly.
std::vector<uint32_t> s_prefix;
uint32_t s_prefix_stride = 0;
constexpr uint64_t kPrefixMaxPixels = 16ull << 20;

uint32_t luma(uint32_t p) { return (77 * ((p >> 16) & 255) + 150 * ((p >> 8) & 255) + 29 * (p & 255)) >> 8; }

struct Picture {
  const uint32_t* pixels;
  int32_t width, height, l;
  bool prefix;
  uint64_t cell_sum(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const {
    uint64_t sum = 0;
    for (int32_t y = y0; y < y1; y++) {
      if (prefix) {
        const uint32_t* row = &s_prefix[size_t(y) * s_prefix_stride];
        sum += row[x1] - row[x0];
      } else {
        const uint32_t* row = pixels + size_t(y) * size_t(width);
        for (int32_t x = x0; x < x1; x++) sum += luma(row[x]);
      }
    }
    return sum;
  }
};

// The query's signature for movie `m` at vertical offset dy, in `cells`; false when the offset is not tried.
bool signature(const Picture& p, const Movie& m, int32_t dy, std::vector<uint8_t>* cells) {
  const Header& h = m.h;
  const int64_t l = p.l, height = p.height;
  const int64_t rw = h.ref_w ? h.ref_w : l, rh = h.ref_h ? h.ref_h : height;
  int64_t G = int64_t(h.region_w) * l / rw;
  if (G <= 0 || G >= l) G = l;
  int64_t E = int64_t(h.region_h) * height / rh;
  if (E <= 0 || E >= height) E = height;
  int64_t x0 = h.region_x >= 0 ? int64_t(h.region_x) * l / rw : (l - G) / 2;
  if (x0 + G > l) x0 = l - G;
  const int64_t ry = h.region_y >= 0 ? int64_t(h.region_y) : (rh - int64_t(h.region_h)) / 2;
  const int64_t y0 = (ry + dy) * height / rh;
  if (y0 < 0 || y0 + E > height) return false;
  const uint32_t sw = h.sig_w, sh = h.sig_h;
  cells->resize(size_t(sw) * sh);
  for (uint32_t j = 0; j < sh; j++) {
    const int64_t ya = y0 + E * j / sh, yb = y0 + E * (j + 1) / sh;
    for (uint32_t i = 0; i < sw; i++) {
      const int64_t xa = x0 + G * i / sw, xb = x0 + G * (i + 1) / sw;
      const uint64_t n = uint64_t(yb - ya) * uint64_t(xb - xa);
      (*cells)[size_t(j) * sw + i] =
          n ? uint8_t(p.cell_sum(int32_t(xa), int32_t(xb), int32_t(ya), int32_t(yb)) / n) : 0;
    }
  }
  return true;
}

uint32_t distance(const std::vector<uint8_t>& cells, const Movie& m, uint32_t frame) {
  const size_t n = cells.size();
  const uint8_t* s = &m.signatures[size_t(frame) * n];
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i++) sum += uint32_t(std::abs(int(cells[i]) - int(s[i])));
  return sum / uint32_t(n);
}

bool candidate(const Movie& m, uint32_t f, int32_t delivered) {
  if (!m.v3) return true;
  const int64_t d = delivered;
  if (d < int64_t(m.lbas[f])) return false;
  return f + 1 == m.h.frames || d < int64_t(m.lbas[f + 1]);
}

struct Best {
  uint32_t dist = kNone;
  int32_t frame = -1;
  int32_t dy = 0;
};

// The best candidate of one movie over frames [f0, f1] at offset dy, replacing `best` only when strictly closer.
void scan(const Picture& p, const Movie& m, int32_t dy, uint32_t f0, uint32_t f1, int32_t delivered,
          std::vector<uint8_t>* cells, Best* best) {
  if (!signature(p, m, dy, cells)) return;
  for (uint32_t f = f0; f <= f1; f++) {
    if (!candidate(m, f, delivered)) continue;
    const uint32_t d = distance(*cells, m, f);
    if (best->dist == kNone || d < best->dist) *best = Best{d, int32_t(f), dy};
  }
}

// The newest lookups for the debug server: the host frame, the HD frame shown (-1: the emulated picture), the
// source frame matched (-1: none) and the query picture's cells for the movie matched (else the first one), when
// they fit. Written by the lookup, read by the debug writer, under their own lock.
struct Recent {
  uint64_t frame = 0;
  int32_t shown = -1, source = -1;
  uint32_t sig_w = 0, sig_h = 0;
  uint8_t sig[256] = {};
};
constexpr int kRecent = 64;
Recent s_recent[kRecent];
uint64_t s_recent_n = 0;
std::mutex s_recent_mutex;

void note_recent(const Picture& p, const FmvHdQuery& q, int movie, int32_t source, int32_t shown,
                 std::vector<uint8_t>* cells) {
  Recent e;
  e.frame = q.frame_count;
  e.shown = shown;
  e.source = source;
  if (movie < s_nmovies.load()) {
    const Movie& m = s_movies[movie];
    if (m.h.sig_w * m.h.sig_h <= sizeof e.sig && signature(p, m, m.dy, cells)) {
      e.sig_w = m.h.sig_w, e.sig_h = m.h.sig_h;
      std::memcpy(e.sig, cells->data(), cells->size());
    }
  }
  std::lock_guard<std::mutex> hold(s_recent_mutex);
  s_recent[s_recent_n++ % kRecent] = e;
}

}  // namespace

int ready_frames() {
  std::lock_guard<std::mutex> hold(s_mutex);
  int n = 0;
  for (const Request& r : s_ring) n += r.state == kReady;
  return n;
}

void walk_list(const uint8_t* data, size_t size, const std::function<bool(const std::string&)>& visit) {
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && data[end] != '\r' && data[end] != '\n') end++;
    const std::string line(reinterpret_cast<const char*>(data) + at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#' || line == "." || line == "..") continue;
    if (line.find_first_of("/\\:") != std::string::npos) continue;
    if (!visit(line)) return;
  }
}

bool load_index(const uint8_t* data, size_t size, bool legacy, uint64_t index_bytes_used, Movie* out,
                uint64_t* bytes) {
  if (!data || size < 56) return false;
  bool v3;
  if (std::memcmp(data, "FMVHD003", 8) == 0) {
    if (size < 64) return false;
    v3 = true;
  } else if (std::memcmp(data, "FMVHD002", 8) == 0 && legacy) {
    v3 = false;
  } else {
    return false;
  }
  Header h;
  h.frames = le32(data + 8), h.sig_w = le32(data + 12), h.sig_h = le32(data + 16), h.hd_per_src = le32(data + 20);
  h.rate_num = le32(data + 24), h.rate_den = le32(data + 28);
  h.region_w = le32(data + 32), h.region_h = le32(data + 36), h.ref_w = le32(data + 40), h.ref_h = le32(data + 44);
  h.region_x = int32_t(le32(data + 48)), h.region_y = int32_t(le32(data + 52));
  if (v3) h.first_lba = int32_t(le32(data + 56)), h.last_lba = int32_t(le32(data + 60));
  if (h.frames < 1 || h.sig_w < 1 || h.sig_w > 64 || h.sig_h < 1 || h.sig_h > 64) return false;
  if (h.hd_per_src < 1 || h.hd_per_src > 0x3FFFFFFF || uint64_t(h.frames) * h.hd_per_src > 0x7FFFFFDF) return false;
  if (h.region_w > 8192 || h.region_h > 8192 || h.ref_w > 8192 || h.ref_h > 8192) return false;
  if (h.region_x < -1 || h.region_x > 8192 || h.region_y < -1 || h.region_y > 8192) return false;
  if (v3 && (h.first_lba < 0 || h.last_lba < h.first_lba)) return false;
  // In 64 bits: with 32-bit sizes a huge frame count wraps S and T to small values and the reads run past the file.
  const uint64_t header = v3 ? 64 : 56;
  const uint64_t S = uint64_t(h.sig_w) * h.sig_h * h.frames;
  const uint64_t T = v3 ? 4ull * h.frames : 0;
  if (header + S + T > kIndexBudget || size < header + S + T || index_bytes_used + S + T > kIndexBudget) return false;
  std::vector<uint32_t> lbas;
  if (v3) {
    lbas.resize(h.frames);
    const uint8_t* t = data + header + S;
    for (uint32_t f = 0; f < h.frames; f++) {
      lbas[f] = le32(t + size_t(f) * 4);
      if (lbas[f] > 0x40000000u || (f > 0 && lbas[f] <= lbas[f - 1])) return false;
    }
  }
  Movie m;
  std::memcpy(m.header_copy, data, std::min<size_t>(64, size));
  m.h = h;
  m.v3 = v3;
  m.signatures.assign(data + header, data + header + S);
  m.lbas = std::move(lbas);
  m.path = std::move(out->path);
  *out = std::move(m);
  *bytes = S + T;
  return true;
}

}  // namespace fmvhd

using namespace fmvhd;

extern "C" {

void gpu_fmv_hd_reset_tracking(void) {
  reset_tracking();
  s_window = DecodeWindow{};
}

int32_t gpu_fmv_hd_lookup(const uint32_t* pixels, int32_t width, int32_t height, int32_t visible_width,
                          const FmvHdQuery* query, FmvHdFrame* out) {
  if (!s_init.load()) initialise();
  if (!out || !pixels || !query || width < 1 || width > 16384 || height < 1 || height > 16384 || !s_enabled.load())
    return 0;
  const FmvHdQuery& q = *query;
  bool decode_changed = true;
  // Where the stream stood when the newest decode was reported: now, unless the stream started again meanwhile (a
  // movie looping back to its first sector in the frame it decoded its last picture), when the decode came from
  // the old stream's sectors, delivered by the last lookup.
  int32_t decode_lba = q.delivered_lba;
  if (s_have_timeline) {
    const FmvHdQuery& p = s_last_timeline;
    const bool rewound = q.epoch != p.epoch || q.guest_cycle < p.guest_cycle || q.frame_count < p.frame_count;
    if (rewound || q.stream_generation != p.stream_generation) reset_tracking();
    // A new stream (the movie started again from its first sector) leaves the picture on screen as it was decoded
    // from the old one, until the first picture of the new one shows; a rewound timeline leaves nothing.
    if (rewound) s_window = DecodeWindow{};
    decode_changed = q.decode_serial != p.decode_serial;
    if (!rewound && q.stream_generation != p.stream_generation) decode_lba = p.delivered_lba;
  }
  s_last_timeline = q;
  s_have_timeline = true;
  s_queries.fetch_add(1);
  s_dbg_src_w = width;
  s_dbg_src_h = height;
  s_dbg_best = kNone;
  s_dbg_cycle = q.guest_cycle, s_dbg_epoch = q.epoch, s_dbg_generation = q.stream_generation;
  s_dbg_stream_lba = q.stream_lba, s_dbg_delivered_lba = q.delivered_lba, s_dbg_decode_serial = q.decode_serial;

  Picture pic{pixels, width, height, visible_width > 0 && visible_width < width ? visible_width : width, false};
  const int32_t window = window_lba(pixels, width, height, pic.l, q.delivered_lba, decode_changed, decode_lba);
  if (uint64_t(pic.l) * uint64_t(height) <= kPrefixMaxPixels) {
    try {
      s_prefix_stride = uint32_t(pic.l) + 1;
      s_prefix.resize(size_t(s_prefix_stride) * size_t(height));
      for (int32_t y = 0; y < height; y++) {
        uint32_t* row = &s_prefix[size_t(y) * s_prefix_stride];
        const uint32_t* src = pixels + size_t(y) * size_t(width);
        row[0] = 0;
        for (int32_t x = 0; x < pic.l; x++) row[x + 1] = row[x] + luma(src[x]);
      }
      pic.prefix = true;
    } catch (const std::bad_alloc&) {
      pic.prefix = false;
    }
  }

  const int nmovies = s_nmovies.load();
  std::vector<uint8_t> cells;
  int32_t match_movie = -1, match_src = -1;
  uint32_t accepted = kNone;
  uint32_t seen = kNone;
  auto consider = [&](int movie, const Best& b, uint32_t threshold) {
    if (b.dist == kNone) return;
    if (seen == kNone || b.dist < seen) {
      seen = b.dist;
      s_dbg_best = b.dist;
      s_dbg_frame = b.frame;
    }
    if (b.dist <= threshold && (accepted == kNone || b.dist < accepted)) {
      accepted = b.dist;
      match_movie = movie;
      match_src = b.frame;
      s_movies[movie].dy = b.dy;
    }
  };
  auto in_stream = [&](const Movie& m) {
    return !m.v3 || (q.stream_lba >= m.h.first_lba && q.stream_lba <= m.h.last_lba);
  };
  const int32_t cur_movie = s_cur_movie.load(), cur_src = s_cur_src.load();
  if (cur_movie >= 0 && cur_src >= 0 && cur_movie < nmovies && in_stream(s_movies[cur_movie])) {
    const Movie& m = s_movies[cur_movie];
    Best b;
    const uint32_t f0 = uint32_t(std::max(cur_src - 3, 0));
    const uint32_t f1 = uint32_t(std::min<int64_t>(int64_t(cur_src) + 16, int64_t(m.h.frames) - 1));
    scan(pic, m, m.dy, f0, f1, window, &cells, &b);
    consider(cur_movie, b, 14);
  }
  if (match_movie < 0) {
    for (int mi = 0; mi < nmovies; mi++) {
      const Movie& m = s_movies[mi];
      if (!in_stream(m)) continue;
      Best b;
      const int32_t stored = m.dy;
      for (int k = 0; k < 7; k++) {
        if (k == 1 && b.dist != kNone && b.dist > 27) break;
        if (k >= 2 && b.dist != kNone && b.dist <= 4) break;
        scan(pic, m, stored + kDys[k], 0, m.h.frames - 1, window, &cells, &b);
      }
      consider(mi, b, 9);
    }
  }
  // What this lookup saw and did, for the debug server's list of recent lookups.
  auto noted = [&](int32_t shown) {
    note_recent(pic, q, match_movie >= 0 ? match_movie : 0, match_src, shown, &cells);
    return shown >= 0 ? 1 : 0;
  };
  if (match_movie < 0) {
    s_misses.fetch_add(1);
    reset_tracking();
    return noted(-1);
  }
  if (match_movie != s_cur_movie.load() || match_src != s_cur_src.load() || decode_changed) {
    s_cur_movie = match_movie;
    s_cur_src = match_src;
    s_cur_since = q.guest_cycle;
    std::lock_guard<std::mutex> hold(s_mutex);
    s_shown_movie = -1;
    s_shown_frame = -1;
  }
  const Header& h = s_movies[match_movie].h;
  const uint32_t K = h.hd_per_src;
  uint32_t sub = 0;
  if (K >= 2 && h.rate_num != 0) {
    const double elapsed = double(q.guest_cycle - s_cur_since) / kCyclesPerSecond;
    const double x = double(h.rate_num) * elapsed / (h.rate_den ? double(h.rate_den) : 1.0) * double(K);
    sub = x >= double(K) ? K - 1 : x > 0 ? uint32_t(x) : 0;
  }
  const int64_t n = int64_t(match_src) * K + sub;
  const int64_t total = int64_t(h.frames) * K;

  std::lock_guard<std::mutex> hold(s_mutex);
  for (int64_t f = n; f < std::min<int64_t>(n + kPrefetch, total); f++) slot_for(match_movie, int32_t(f), true);
  int ready = -1;
  for (int64_t back = 0; back <= 2 * int64_t(K) && n - back >= 0; back++) {
    const int slot = slot_for(match_movie, int32_t(n - back), false);
    if (slot >= 0 && s_ring[slot].state == kReady) {
      ready = slot;
      break;
    }
  }
  if (ready < 0) return noted(-1);
  const Request& r = s_ring[ready];
  if (!(r.movie == s_shown_movie && r.frame == s_shown_frame && !s_shown.empty())) {
    const size_t need = size_t(r.width) * size_t(r.height) * 4;
    try {
      if (s_shown.size() < need) s_shown.resize(need);
    } catch (const std::bad_alloc&) {
      return noted(-1);
    }
    std::memcpy(s_shown.data(), r.pixels, need);
    s_shown_w = r.width;
    s_shown_h = r.height;
    s_shown_movie = r.movie;
    s_shown_frame = r.frame;
    s_shown_serial++;
  }
  out->pixels = s_shown.data();
  out->width = s_shown_w;
  out->height = s_shown_h;
  out->serial = s_shown_serial;
  s_hd_frames.fetch_add(1);
  return noted(s_shown_frame);
}

int32_t gpu_fmv_hd_available(void) {
  if (!s_init.load()) initialise();
  return s_enabled.load() ? 1 : 0;
}

int32_t gpu_fmv_hd_recent_json(char* buffer, uint64_t size) {
  std::lock_guard<std::mutex> hold(s_recent_mutex);
  std::string out = "\"recent\":[";
  const uint64_t first = s_recent_n > uint64_t(kRecent) ? s_recent_n - kRecent : 0;
  for (uint64_t i = first; i < s_recent_n; i++) {
    const Recent& e = s_recent[i % kRecent];
    char head[96];
    std::snprintf(head, sizeof head, "%s[%llu,%d,%d,\"", i > first ? "," : "", (unsigned long long)e.frame, e.shown,
                  e.source);
    out += head;
    static const char kHex[] = "0123456789abcdef";
    for (uint32_t c = 0; c < e.sig_w * e.sig_h; c++) out += kHex[e.sig[c] >> 4], out += kHex[e.sig[c] & 15];
    out += "\"]";
  }
  out += "]";
  if (buffer && size) std::snprintf(buffer, size_t(size), "%s", out.c_str());
  return int32_t(out.size());
}

void gpu_fmv_hd_shutdown(void) {
  s_enabled = 0;
  {
    std::lock_guard<std::mutex> hold(s_mutex);
    s_stopping = true;
  }
  s_cond.notify_all();
  for (PlatThread*& t : s_workers)
    if (t) {
      plat_thread_join(t);
      t = nullptr;
    }
  {
    std::lock_guard<std::mutex> hold(s_mutex);
    for (Request& r : s_ring) {
      texture_stb_free(r.pixels);
      r = Request{};
    }
    s_shown = std::vector<uint8_t>();
    s_shown_w = s_shown_h = 0;
    s_shown_movie = s_shown_frame = -1;
    s_shown_serial = 0;
    s_clock = 0;
    s_decoded_bytes = 0;
    s_stopping = false;
  }
  for (Movie& m : s_movies) m = Movie{};
  s_nmovies = 0;
  s_index_bytes = 0;
  s_cur_movie = -1;
  s_cur_src = -1;
  s_cur_since = 0;
  s_have_timeline = false;
  s_last_timeline = FmvHdQuery{};
  s_window = DecodeWindow{};
  s_prefix = std::vector<uint32_t>();
  s_init = 0;
}

void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses) {
  if (hd_frames) *hd_frames = s_hd_frames.load();
  if (queries) *queries = s_queries.load();
  if (misses) *misses = s_misses.load();
}

int32_t gpu_fmv_hd_debug_json(char* buffer, uint64_t size) {
  const int32_t cur = s_cur_movie.load();
  const int32_t dy = cur >= 0 && cur < s_nmovies.load() ? s_movies[cur].dy : 0;
  return int32_t(std::snprintf(
      buffer, size_t(size),
      "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%llu,\"hd_frames\":%llu,\"misses\":%llu,"
      "\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,"
      "\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,\"stream_lba\":%d,\"delivered_lba\":%d,"
      "\"decode_serial\":%u",
      s_init.load(), s_enabled.load(), s_nmovies.load(), static_cast<unsigned long long>(s_queries.load()),
      static_cast<unsigned long long>(s_hd_frames.load()), static_cast<unsigned long long>(s_misses.load()),
      s_dbg_src_w.load(), s_dbg_src_h.load(), s_dbg_best.load(), s_dbg_frame.load(), s_cur_src.load(), dy,
      static_cast<unsigned long long>(s_dbg_cycle.load()), static_cast<unsigned long long>(s_dbg_epoch.load()),
      static_cast<unsigned long long>(s_dbg_generation.load()), s_dbg_stream_lba.load(), s_dbg_delivered_lba.load(),
      uint32_t(s_dbg_decode_serial.load())));
}

}  // extern "C"
