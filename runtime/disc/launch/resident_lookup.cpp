// Read-only lookups on a finished resident pack, the guest-memory digest check, the event ring of code that serves
// data from a pack, and the status and events JSON the debug server hands out. Main thread; nothing here locks,
// and recording an event allocates nothing.
#include "disc/launch/resident_model.h"
#include "mods/psx_mod_plugin.h"

#include "core/psx_devices.h"
#include "disc/disc_checksum.h"
#include "psx_contract.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using TovrikV4::resident::records;

// One slot of the event ring. It has a fixed size and owns nothing, so overwriting an old event
// needs no cleanup.
struct Event {
  uint64_t seq;
  uint64_t frame;
  uint64_t cycle;
  const char* op;  // kept, not copied: static texts only
  int32_t file;
  uint32_t lba;
  uint32_t bytes;
  uint32_t served;
};

constexpr uint32_t kEventCapacity = 0x2000;
Event g_events[kEventCapacity];
// Counts all events ever recorded, not those held. The next event takes this value as its seq and
// goes to slot seq % kEventCapacity.
uint64_t g_event_total = 0;

void json_string(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof(esc), "\\u%04x", c);
      out += esc;
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += char(c);
    }
  }
  out += '"';
}

template <typename... A>
void append(std::string& out, const char* fmt, A... args) {
  char buf[160];
  const int n = std::snprintf(buf, sizeof(buf), fmt, args...);
  // snprintf returns the length it wanted, which may exceed the buffer, so the count is held to
  // the 159 characters really there. Texts of open length therefore go through json_string
  // instead.
  if (n > 0) out.append(buf, size_t(std::min(n, int(sizeof(buf)) - 1)));
}

// The terminating zero needs room too: a text of 100 bytes requires a capacity of 101. When it
// does not fit, `out` is left untouched rather than given a cut JSON text.
int hand_out(const std::string& text, char* out, uint32_t capacity) {
  if (!out || text.size() >= capacity) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace

extern "C" {

uint32_t psx_resident_file_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->files.size()) : 0; }

// The pointer leads into the pack's own storage and is good only while the pack lives. `bytes` and
// `stored` may be null and are not written when the index is out of range.
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* bytes, uint32_t* stored) {
  if (!pack || index >= pack->files.size()) return nullptr;
  const PSXResidentPack::FileRec& f = pack->files[index];
  if (bytes) *bytes = f.bytes;
  if (stored) *stored = f.stored;
  return pack->blob_bytes(f.blob);
}

// 0 is also the answer for a null pack or an index past the end; psx_resident_file_count gives the
// valid range.
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index) {
  return pack && index < pack->files.size() ? pack->files[index].lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index) {
  return pack && index < pack->files.size() ? pack->files[index].stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* pack) { return pack ? pack->modified : 0; }

const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t byte_count, uint32_t* file) {
  if (!pack || pack->files.empty()) return nullptr;
  // The last file whose first sector is not above `lba`; only that one is considered.
  auto it = std::upper_bound(pack->lba_index.begin(), pack->lba_index.end(), lba,
                             [&](uint32_t sector, uint32_t i) { return sector < pack->files[i].lba; });
  // `lba` lies before the first sector of every file.
  if (it == pack->lba_index.begin()) return nullptr;
  const uint32_t index = *(it - 1);
  const PSXResidentPack::FileRec& f = pack->files[index];
  // Widened before the multiplication, which would wrap 32 bits from 2097152 sectors on. For a
  // file at sector 100 with 4096 stored bytes, sector 101 gives offset 2048 and leaves room for
  // 2048 bytes.
  const uint64_t offset = uint64_t(lba - f.lba) * 2048;
  // The offset is tested first so the subtraction cannot wrap. The limit is the stored size, so
  // the padding of the last sector can be read, but a request never runs on into the next file.
  if (offset > f.stored || f.stored - offset < byte_count) return nullptr;
  if (file) *file = index;
  return pack->blob_bytes(f.blob) + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->derived.size()) : 0; }

// Works like psx_resident_file, with every output optional; `tag16` needs room for 16 bytes. The
// size comes from the blob record, as a derived record holds none.
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* id,
                                    uint8_t* tag16, uint32_t* size) {
  if (!pack || index >= pack->derived.size()) return nullptr;
  const PSXResidentPack::DerivedRec& d = pack->derived[index];
  if (file) *file = d.file;
  if (id) *id = d.id;
  if (tag16) std::memcpy(tag16, d.tag, 16);
  if (size) *size = pack->blobs[d.blob].size;
  return pack->blob_bytes(d.blob);
}

// Hashes the ranges in the order given as one unbroken stream, with `end` exclusive, so the
// expected digest depends on that order. An empty range adds nothing; one that ends before it
// begins makes the answer 0.
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* expected) {
  if (!ranges || !expected || count == 0) return 0;
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  uint8_t chunk[256];
  for (uint32_t r = 0; r < count; ++r) {
    if (ranges[r].end < ranges[r].begin) return 0;
    for (uint32_t a = ranges[r].begin; a < ranges[r].end;) {
      // The last piece is shortened to the range's end: 600 bytes are read as 256, 256 and 88.
      const uint32_t n = std::min<uint32_t>(sizeof(chunk), ranges[r].end - a);
      for (uint32_t k = 0; k < n; ++k) chunk[k] = psx_mod_read_byte(a + k);
      psx_sha256_update(&ctx, chunk, n);
      a += n;
    }
  }
  ResidentDigest d;
  psx_sha256_final(&ctx, d.data());
  // The comparison is exact in case, so an expected digest in upper-case digits does not match.
  return std::strlen(expected) == 64 && TovrikV4::resident::hex_digest(d) == expected;
}

int psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served) {
  const uint64_t seq = g_event_total++;
  // Once the ring is full this overwrites the oldest event: seq 8192 lands in slot 0 again. A null
  // or empty op becomes "?", so the events JSON can read op without a check.
  g_events[seq % kEventCapacity] = Event{seq,      s_frame_count, psx_get_cycle_count(), op && *op ? op : "?",
                                         file,     lba,           bytes,                 served ? 1u : 0u};
  return served ? 1 : 0;
}

int psx_resident_events_json(char* out, uint32_t capacity, uint64_t frame_lo, uint64_t frame_hi, uint32_t limit) {
  try {
    // Newest first up to `limit`, then written oldest first.
    const uint64_t held = std::min<uint64_t>(g_event_total, kEventCapacity);
    std::vector<const Event*> picked;
    // `limit` counts matching events, not slots visited. With 10000 events recorded, k = 0 is seq
    // 9999 in slot 1807 and the last step, k = 8191, is seq 1808, the oldest still held.
    for (uint64_t k = 0; k < held && picked.size() < limit; ++k) {
      const Event& e = g_events[(g_event_total - 1 - k) % kEventCapacity];
      if (e.frame >= frame_lo && e.frame <= frame_hi) picked.push_back(&e);
    }
    std::string s;
    s.reserve(64 + picked.size() * 128);
    append(s, "{\"total\":%" PRIu64 ",\"capacity\":%u,\"entries\":[", g_event_total, kEventCapacity);
    // Walking the picked list backwards restores the order of recording; k is 0 at the newest
    // event, which gets no comma after it.
    for (size_t k = picked.size(); k-- > 0;) {
      const Event& e = *picked[k];
      append(s, "{\"seq\":%" PRIu64 ",\"frame\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"op\":", e.seq, e.frame, e.cycle);
      json_string(s, e.op);
      append(s, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}", e.file, e.lba, e.bytes, e.served);
      if (k) s += ',';
    }
    s += "]}";
    return hand_out(s, out, capacity);
  } catch (const std::bad_alloc&) {
    // Running out of memory gives the same 0 as a buffer that is too small, and the exception does
    // not pass through the C interface.
    return 0;
  }
}

int psx_resident_status_json(char* out, uint32_t capacity) {
  try {
    std::string s = "[";
    bool first = true;
    for (const auto& r : records()) {
      if (!first) s += ',';
      first = false;
      s += "{\"title\":";
      json_string(s, r.title);
      s += ",\"format\":";
      json_string(s, r.format);
      s += ",\"state\":";
      json_string(s, r.state);
      s += ",\"error\":";
      json_string(s, r.error);
      s += ",\"path\":";
      json_string(s, r.path);
      // A record without a pack is still listed, with its state and error and zeros for the pack's
      // counts and bytes.
      const PSXResidentPack* p = r.pack.get();
      append(s, ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%" PRIu64 ",\"ms\":%.1f}",
             p ? uint32_t(p->files.size()) : 0u, p ? p->modified : 0u, p ? uint32_t(p->derived.size()) : 0u,
             p ? uint32_t(p->blobs.size()) : 0u, p ? p->area_size() : uint64_t(0), r.ms);
    }
    s += ']';
    return hand_out(s, out, capacity);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // extern "C"
