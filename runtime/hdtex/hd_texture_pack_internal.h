// Inside the Beetle-style pack: the pack record, the upload records with their fragments and the spatial index,
// shared by the catalogue, tracking, state and matching files (and by tests that look at the fields). Threads:
// those of hd_texture_pack.h.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hdtex/decoded_image.h"
#include "hdtex/hd_texture_pack.h"

struct PlatThread;

namespace hdtex {

constexpr uint32_t kVramWidth = 1024;
constexpr uint32_t kVramHeight = 512;
constexpr uint64_t kVramWords = uint64_t(kVramWidth) * kVramHeight;
// The index grid: 32 x 16 cells of 32 x 32 words.
constexpr uint32_t kCellShift = 5;
constexpr uint32_t kCellColumns = kVramWidth >> kCellShift;
constexpr uint32_t kCellRows = kVramHeight >> kCellShift;
constexpr uint32_t kCellCount = kCellColumns * kCellRows;

// A physical VRAM rectangle in words (never crosses an edge).
struct Rect {
  uint32_t x = 0, y = 0, w = 0, h = 0;
};

// A physical rectangle that still holds words of an upload; (src_x, src_y) is where its top-left word lies inside
// the upload.
struct Fragment {
  uint32_t x = 0, y = 0, w = 0, h = 0, src_x = 0, src_y = 0;
};

struct Upload {
  uint64_t serial = 0;               // unique, increasing, never 0
  uint32_t hash = 0;                 // CRC-32 of the uploaded words; never changes
  uint16_t width = 0;                // 1..1024
  uint16_t height = 0;               // 1..512
  Rect bounds;                       // union of the fragments, all zero once none is left
  std::vector<Fragment> fragments;   // pieces still present, never overlapping each other
  std::vector<uint16_t> cells;       // index cells the upload is entered in
};

struct EntryRecord {
  uint32_t hash = 0;
  uint32_t clut = 0;
  std::string path;
  std::string alias;
  bool ambiguous = false;
};

using UploadList = std::list<Upload>;

enum DecodeState : uint32_t { kDecodeQueued = 0, kDecodeDecoding = 1, kDecodeReady = 2, kDecodeFailed = 3 };

struct DecodeItem {
  uint32_t state = kDecodeQueued;
  std::string path;
  SharedImage image;   // set when ready
  uint64_t bytes = 0;  // size of the image's pixels when ready
  uint64_t last_use = 0;
  bool preloaded = false;
};

constexpr uint64_t kDecodeBudgetDefault = 64ull << 20;
constexpr size_t kDecodeQueueMax = 32;

// The decode cache of one pack. The lock guards every field; file reading and decoding run without it.
struct DecodeCache {
  std::mutex lock;
  std::condition_variable wake;
  std::unordered_map<uint64_t, DecodeItem> decodes;  // catalogue key -> item
  std::deque<uint64_t> decode_queue;
  PlatThread* thread = nullptr;
  uint64_t decode_budget = kDecodeBudgetDefault;
  uint64_t decoded_bytes = 0;  // ready, not preloaded
  uint64_t use_clock = 0;
  bool thread_started = false;
  bool stop = false;
  DecodeCache() = default;
  DecodeCache(const DecodeCache&) = delete;
  DecodeCache& operator=(const DecodeCache&) = delete;
  // Stops the decode thread (even with keys still queued) and joins it.
  ~DecodeCache();
};

}  // namespace hdtex

// Tracked uploads live in a list whose nodes never move, so the serial index points at them directly and an
// append or a removal changes only the entries of the uploads concerned. `tracked_bounds` therefore grows with
// every upload and is recomputed only when the whole index is rebuilt (reset, state load): it may be larger than
// what remains, which only ever costs an invalidation its early return.
struct HdTexturePack {
  std::string root;
  std::string replacement_dir;
  std::unordered_map<uint64_t, hdtex::EntryRecord> entries;
  std::unordered_set<uint32_t> texture_hashes;
  uint32_t identity = 0;
  uint64_t png_files = 0;
  uint64_t ambiguous_keys = 0;
  uint64_t hashes_ini_entries = 0;
  uint64_t next_serial = 1;
  hdtex::UploadList uploads;  // oldest first
  std::vector<uint64_t> cells[hdtex::kCellCount];
  std::unordered_map<uint64_t, hdtex::UploadList::iterator> upload_by_serial;
  hdtex::Rect tracked_bounds;
  hdtex::DecodeCache decode;
};

namespace hdtex {

inline uint64_t catalogue_key(uint32_t hash, uint32_t clut) { return (uint64_t(hash) << 32) | clut; }

// Key text "<1-8 hex digits>-<1-8 hex digits | index>" (any letter case, nothing else).
bool parse_key_text(const std::string& text, uint32_t* hash, uint32_t* clut);
// A file name whose extension is ".png" (any case) and whose stem is a key text.
bool parse_png_filename(const std::string& filename, uint32_t* hash, uint32_t* clut);
// The annotations of a Hashes.ini file by catalogue key (none for a file that cannot be read or is too large).
std::unordered_map<uint64_t, std::string> hashes_ini_read(const std::string& path);
std::string trim(const std::string& text);
void write_error(char* buf, size_t cap, const char* text);

// (x, y, w, h) split at the VRAM edges, with the source of each piece inside the rectangle; empty for w outside
// 1..1024 or h outside 1..512.
// Writes the pieces (at most 4) into `out` and returns their number.
int physical_fragments(int64_t x, int64_t y, uint32_t w, uint32_t h, Fragment out[4]);
std::vector<Rect> physical_rects(int64_t x, int64_t y, uint32_t w, uint32_t h);
bool rects_overlap(const Rect& a, const Rect& b);
bool fragment_overlaps(const Fragment& f, const Rect& r);
// Appends to `out` what is left of `f` outside `r` (f itself when they do not overlap): top, bottom, left, right.
void subtract_fragment(const Fragment& f, const Rect& r, std::vector<Fragment>* out);
Rect fragments_union(const std::vector<Fragment>& fragments);
void grow_bounds(Rect* bounds, const Rect& r);

void upload_index_clear(HdTexturePack* pack);
void upload_index_rebuild(HdTexturePack* pack);
void upload_index_add(HdTexturePack* pack, UploadList::iterator it);
void upload_index_remove(HdTexturePack* pack, Upload* upload);
// Serials of the uploads entered in any cell the rectangles touch, ascending, each once.
std::vector<uint64_t> upload_index_collect(const HdTexturePack* pack, const std::vector<Rect>& rects);
// The same into `out` (replacing its contents), for callers that keep the storage between calls.
void upload_index_collect_into(const HdTexturePack* pack, const Rect* rects, size_t count, std::vector<uint64_t>* out);

// The uploads of a valid HDT1 block (bounds set, cells empty) and its next serial; false when the block is invalid.
bool parse_tracking_state(const uint8_t* data, size_t size, UploadList* uploads, uint64_t* next_serial);
void append_u32_le(std::vector<uint8_t>* out, uint32_t v);

// Under the cache lock: evicts least recently used on-demand images until `incoming` more bytes fit the budget
// (or nothing evictable is left).
void evict_decode_cache(DecodeCache* cache, uint64_t incoming);
// Test seam: the decode thread calls `gate(key)` after taking a key and before reading its file (null: none).
void decode_set_test_gate(void (*gate)(uint64_t key));

}  // namespace hdtex
