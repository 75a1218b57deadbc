// Inside the DuckStation-style pack: the pack record with its catalogue indexes, options and the members that
// upload tracking, the pack worker and texture dumping fill, shared by the pack's files and by tests that look at
// the fields. Threads: those of duckstation_texture_pack.h; only `worker` is shared with the worker thread.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hdtex/decoded_image.h"
#include "hdtex/duckstation_texture_pack.h"
#include "hdtex/hd_texture_pack_internal.h"
#include "hdtex/hdtex.h"

struct PlatThread;

namespace duckpack {

// A VRAM rectangle in words and rows; half-open on both axes.
struct Rect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

// What draws read from a source with one palette, kept until the source is finalized into dumps.
struct Observation {
  Rect rect;                  // relative to the source's rect
  uint16_t palette[256] = {};
  uint64_t palette_hash = 0;
  uint16_t palette_count = 0; // 16 (P4) or 256 (P8), fewer at the right edge of VRAM; 0 for C16
  uint16_t clut_x = 0, clut_y = 0;
  uint16_t page_x = 0, page_y = 0;
  uint8_t texture_format = 0;
  uint8_t semi_transparent = 0;
};

// One snapshot of VRAM words, shared by the uploads and page sources that stand on it.
struct Source {
  Rect rect;
  uint64_t hash = 0;
  std::vector<uint16_t> snapshot;
  std::vector<Observation> observations;
  DuckTexturePack* owner = nullptr;
  uint8_t kind = 0;  // 0 upload snapshot, 1 texture-page snapshot
  bool used = false;
  bool pending = false;
};
using SharedSource = std::shared_ptr<Source>;

struct Upload {
  SharedSource source;
  Rect rect;
  uint32_t splits = 0;
};

struct PageSource {
  SharedSource source;
  uint8_t texture_format = 0;
  uint16_t clut_x = 0, clut_y = 0;
};

struct CopyUpdate {
  Rect source_rect;
  Rect upload_rect;
  uint32_t splits = 0;
};

// A page-geometry hash of the search, valid for the VRAM it was taken from.
struct RectHash {
  Rect rect;
  uint64_t hash = 0;
  const uint16_t* vram = nullptr;
};

// One cached part-search answer, keyed by the draw it was computed for.
struct MatchCache {
  uint16_t page_x = 0, page_y = 0;
  uint16_t clut_x = 0, clut_y = 0;
  uint8_t texture_format = 0;
  uint8_t u_min = 0, u_max = 0, v_min = 0, v_max = 0;
  uint8_t semi_transparent = 0;
  const uint16_t* vram = nullptr;
  int result = 0;
  std::vector<DuckTextureMatch> matches;
};

// Names already dumped, shared by packs that carry tracking over from one another.
struct DumpHistory {
  std::mutex lock;
  std::unordered_set<std::string> names;
  std::deque<std::string> order;
};

// One queued texture dump: the final file and the picture.
struct Dump {
  std::string path;
  std::shared_ptr<const hdtex::DecodedImage> image;
};

// The pack's worker thread with its decode cache and dump queue; `mutex` guards every other field.
struct Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::unordered_map<uint64_t, hdtex::DecodeItem> decodes;  // entry id (catalogue index + 1) -> cache entry
  std::deque<uint64_t> decode_queue;
  std::deque<Dump> dump_queue;
  PlatThread* thread = nullptr;
  uint64_t decode_budget = 64ull << 20;
  uint64_t decoded_bytes = 0;
  uint64_t queued_dump_bytes = 0;
  uint64_t use_clock = 0;
  uint64_t decoded_count = 0;
  uint64_t decode_evictions = 0;
  uint64_t preloaded_count = 0;
  bool stop = false;
  bool dump_busy = false;
  std::string worker_error;
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Stops the thread, which first writes every dump still queued, and joins it; queued decodes are abandoned.
  ~Worker();
};

// Under `mutex`: starts the worker thread if it is not running. False when it cannot be started.
bool worker_ensure_started(Worker* w);
// Test seam: the worker calls it with the entry id after taking a decode and before reading its file (null: none).
extern std::atomic<void (*)(uint64_t id)> g_decode_test_hold;

struct Entry {
  DuckTextureKey key{};
  std::string path;
  bool ambiguous = false;
};

// Texture hash -> indexes into `entries`, in insertion order.
using HashIndex = std::unordered_map<uint64_t, std::vector<uint32_t>>;

struct PageGroup {
  uint32_t offset_x = 0, offset_y = 0, texel_width = 0, texel_height = 0;
  HashIndex by_hash;
};

// Accepted replacement image extensions, compared lower-cased.
bool is_image_extension(std::string_view lowered_extension);
std::string ascii_lower(std::string text);
// Digits only, consumed whole, at most `max`: the names' numbers and config.yaml's integers.
bool parse_decimal(std::string_view s, uint32_t max, uint32_t* out);
// Removes leading and trailing space, tab, CR and LF.
std::string trim(const std::string& text);
// trim, then the text between matching quotes, or the text before the first " #".
std::string unquote(const std::string& text);
// The catalogue name of a key; "" when the key cannot be formatted.
std::string stem(const DuckTextureKey& key);
// The geometry key of a texpage entry.
inline uint64_t geometry_key(const DuckTextureKey& k) {
  return (uint64_t(k.offset_x) << 48) | (uint64_t(k.offset_y) << 32) | (uint64_t(k.texel_width) << 16) |
         uint64_t(k.texel_height);
}

// The limits of the replacement scan, lowered only by tests.
struct ScanLimits {
  uint64_t entries = 1048576;    // directory entries visited
  uint64_t candidates = 262144;  // replacement files collected
  uint64_t catalogue = 262144;   // catalogue entries
};
extern ScanLimits g_scan_limits;

}  // namespace duckpack

struct DuckTexturePack {
  std::string root;
  std::string notes;
  std::string info_text;
  std::string replacements_dir;
  std::string dumps_dir;
  std::vector<duckpack::Entry> entries;
  duckpack::HashIndex upload_index[3];
  std::unordered_map<uint64_t, duckpack::PageGroup> page_index[3];
  std::unordered_map<std::string, uint32_t> names;
  std::vector<duckpack::Upload> uploads;
  std::vector<duckpack::PageSource> page_sources;
  std::deque<duckpack::SharedSource> sources;
  std::vector<duckpack::CopyUpdate> copy_updates;
  duckpack::Rect copy_rect;
  bool copy_pending = false;
  std::vector<duckpack::RectHash> rect_hashes;
  std::vector<duckpack::MatchCache> match_cache;
  std::shared_ptr<duckpack::DumpHistory> dump_history = std::make_shared<duckpack::DumpHistory>();
  DuckTexturePackConfig config{};
  uint64_t snapshot_bytes = 0;
  uint64_t observation_count = 0;
  uint64_t dumps_queued = 0;
  uint64_t snapshot_budget = 64ull << 20;
  uint64_t rect_hash_capacity = 256;
  uint64_t revision = 1;
  std::string last_error;
  uint64_t note_count = 0;
  uint64_t ambiguous_count = 0;
  bool page_budget_noted = false;
  uint32_t draw_counter = 0;
  std::chrono::steady_clock::time_point next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  duckpack::Worker worker;

  DuckTexturePack();
};

namespace duckpack {

// Counts the note and appends it while `notes` is at most 2047 bytes long.
void note(DuckTexturePack* pack, const std::string& text);
// Adds a key with its file to the catalogue (or marks the name's first entry ambiguous). Throws
// std::runtime_error past the catalogue limit.
void add_entry(DuckTexturePack* pack, const DuckTextureKey& key, const std::string& path);
// Tracking (duckstation_texture_pack_tracking.cpp).
constexpr size_t kMaxUploads = 8192;
constexpr size_t kMaxSources = 8192;
bool rects_intersect(const Rect& a, const Rect& b);
// A new snapshot of `rect` (inside VRAM) appended to `sources`, evicting the oldest sources to make room; null
// when it cannot fit (with `last_error` set when it exceeds the whole budget).
SharedSource capture_source(DuckTexturePack* pack, const Rect& rect, const uint16_t* vram, uint8_t kind);
// Finalizes and lets go every source no upload or page source refers to.
void retire_unused(DuckTexturePack* pack);
// Hands a source's observations over to dumping; true when every one was handled (always for a source without
// observations or of another pack).
bool finalize_source(DuckTexturePack* pack, Source& source, bool keep);
// Finalizes every source, discarding the observations, and waits for the queued dumps; true when all went well.
bool flush_sources(DuckTexturePack* pack);

// Dumping (duckstation_texture_pack_dump.cpp).
constexpr size_t kMaxObservations = 8192;
constexpr size_t kDumpHistoryMax = 8192;
constexpr size_t kDumpQueueJobs = 8;
constexpr uint64_t kDumpQueueBytes = 32ull << 20;
// The draw rectangle of a usable query (texture page, format, UV box); false when the query is not usable.
bool query_rect(const HdTextureDrawQuery& q, Rect* out);
// The worker's dump job: writes one PNG through a temporary file; "" on success, else the failure's message.
std::string write_dump(const Dump& dump);
// The dump file's bytes for an RGBA8 picture (the chunk layout of the presentation's PNG writer, colour type 6).
bool encode_dump_png(std::FILE* f, const hdtex::DecodedImage& image);
// Test seams: `hold` runs on the worker before each dump is written (null: none); `fail_write` makes the PNG
// write fail. Atomic because tests set them while the worker runs.
extern std::atomic<void (*)()> g_dump_test_hold;
extern std::atomic<bool> g_dump_test_fail_write;

// Part search (duckstation_texture_pack_match.cpp).
constexpr size_t kMatchCacheMax = 256;
// Test seam: VRAM hashes (page geometries and palettes) computed by searches. Atomic: read from test threads.
extern std::atomic<uint64_t> g_search_hash_count;

// Applies config.yaml text (options and aliases; alias targets are looked up under `replacements_dir`).
void read_config_text(DuckTexturePack* pack, const std::string& text);

}  // namespace duckpack
