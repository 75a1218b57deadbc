// FOOTBALL.CFS in memory: header and names parsing, the name index, and the LZ block codec (decoder, encoder and
// the re-decoding check every packing passes). Called by the team-name editor on the preparing thread.
#include "title/cfs_archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "title/title_error.h"

namespace TovrikV4::title {
namespace {

[[noreturn]] void not_an_archive() { edited_data_fail("FOOTBALL.CFS: not a CFS archive"); }

constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr size_t kMaxCandidates = 512;
constexpr size_t kMaxDistance = 65535;
constexpr size_t kMaxMatch = 128;
constexpr size_t kMaxLiteral = 127;

uint32_t key_at(const uint8_t* in, size_t q) { return uint32_t(in[q]) | uint32_t(in[q + 1]) << 8 | uint32_t(in[q + 2]) << 16; }

// Eight bytes at a time; the first differing byte is the lowest set byte of the XOR on a little-endian host.
static_assert(std::endian::native == std::endian::little);
size_t match_length(const uint8_t* in, size_t c, size_t q, size_t limit) {
  size_t len = 0;
  while (len + 8 <= limit) {
    uint64_t a, b;
    std::memcpy(&a, in + c + len, 8);
    std::memcpy(&b, in + q + len, 8);
    if (a != b) return len + size_t(__builtin_ctzll(a ^ b) >> 3);
    len += 8;
  }
  while (len < limit && in[c + len] == in[q + len]) ++len;
  return len;
}

struct Match {
  size_t length = 0;
  size_t distance = 0;
};

// Tries the candidates `next()` yields (newest first, kNoPosition at the end), up to 512 and 65535 bytes back; a
// later candidate replaces the best only when strictly longer, so among equal lengths the nearest wins.
template <class Next>
Match best_match(const uint8_t* in, size_t q, size_t limit, Next next) {
  Match best;
  size_t tried = 0;
  for (uint32_t c = next(); c != kNoPosition && tried < kMaxCandidates; c = next(), ++tried) {
    if (q - c > kMaxDistance) break;
    // A candidate that differs at the best length so far cannot be strictly longer.
    if (in[c + best.length] != in[q + best.length]) continue;
    const size_t len = match_length(in, c, q, limit);
    if (len > best.length) {
      best = {len, q - c};
      if (len == limit) break;
    }
  }
  return best;
}

// Every position with three bytes left, sorted by key and, within a key, by position: the encoder's index always
// holds exactly the positions before the one it searches at (each step indexes what it passes over, and the
// one-ahead look briefly adds the current one), so the candidates of q are the entries just before q's own in its
// key's run, newest first, read from contiguous memory. Nothing to add or remove as the encoder moves on.
struct SortedIndex {
  const uint8_t* in;
  std::vector<uint32_t> order;  // positions by (key, position)
  std::vector<uint32_t> keys;   // key of order[i]
  std::vector<uint32_t> rank;   // rank[q]: i with order[i] == q

  SortedIndex(const uint8_t* data, size_t n) : in(data) {
    if (n < 3) return;
    const size_t m = n - 2;
    // Two stable counting passes of 12 key bits each.
    std::vector<uint32_t> low(m);
    order.resize(m);
    std::vector<uint32_t> count(4097);
    for (size_t q = 0; q < m; ++q) ++count[(key_at(in, q) & 0xFFF) + 1];
    for (size_t d = 1; d <= 4096; ++d) count[d] += count[d - 1];
    for (size_t q = 0; q < m; ++q) low[count[key_at(in, q) & 0xFFF]++] = uint32_t(q);
    std::fill(count.begin(), count.end(), 0);
    for (size_t q = 0; q < m; ++q) ++count[(key_at(in, q) >> 12) + 1];
    for (size_t d = 1; d <= 4096; ++d) count[d] += count[d - 1];
    for (const uint32_t q : low) order[count[key_at(in, q) >> 12]++] = q;
    keys = std::move(low);
    rank.resize(m);
    for (size_t i = 0; i < m; ++i) {
      keys[i] = key_at(in, order[i]);
      rank[order[i]] = uint32_t(i);
    }
  }
  Match search(size_t q, size_t limit) const {
    const uint32_t key = keys[rank[q]];
    size_t i = rank[q];
    return best_match(in, q, limit, [&] { return i > 0 && keys[i - 1] == key ? order[--i] : kNoPosition; });
  }
  Match search_ahead(size_t q, size_t limit) const { return search(q + 1, limit); }
  void passed(size_t, size_t) {}
};

// The position lists of every key in one ordered map, kept as the encoder moves on.
struct OrderedIndex {
  const uint8_t* in;
  size_t n;
  std::map<uint32_t, std::vector<uint32_t>> lists;
  OrderedIndex(const uint8_t* data, size_t size) : in(data), n(size) {}
  void add(size_t q) {
    if (n - q >= 3) lists[key_at(in, q)].push_back(uint32_t(q));
  }
  Match search(size_t q, size_t limit) const {
    const auto it = lists.find(key_at(in, q));
    if (it == lists.end()) return {};
    const std::vector<uint32_t>& list = it->second;
    size_t at = list.size();
    return best_match(in, q, limit, [&] { return at > 0 ? list[--at] : kNoPosition; });
  }
  Match search_ahead(size_t q, size_t limit) {
    add(q);
    const Match m = search(q + 1, limit);
    lists[key_at(in, q)].pop_back();
    return m;
  }
  void passed(size_t q, size_t count) {
    for (size_t i = 0; i < count; ++i) add(q + i);
  }
};

// The packed stream being written: block room and padding rules shared by literals and references.
struct Packer {
  std::vector<uint8_t> out;
  uint8_t pending[kMaxLiteral];
  size_t pending_n = 0;

  size_t room() const {
    const size_t used = out.size() % kCfsBlockBytes;
    return used > kCfsTokenBytes ? 0 : kCfsTokenBytes - used;
  }
  void fill_block() {
    const size_t used = out.size() % kCfsBlockBytes;
    if (used) out.resize(out.size() + (kCfsBlockBytes - used), 0);
  }
  void flush() {
    size_t at = 0;
    while (at < pending_n) {
      if (room() <= 1) fill_block();
      const size_t k = std::min({pending_n - at, kMaxLiteral, room() - 1});
      out.push_back(uint8_t(k));
      out.insert(out.end(), pending + at, pending + at + k);
      at += k;
    }
    pending_n = 0;
  }
  void literal(uint8_t byte) {
    pending[pending_n++] = byte;
    if (pending_n == kMaxLiteral) flush();
  }
  void reference(size_t length, size_t distance) {
    flush();
    if (room() <= 2) fill_block();
    out.push_back(uint8_t(256 - length));
    out.push_back(uint8_t(distance));
    out.push_back(uint8_t(distance >> 8));
  }
};

}  // namespace

uint32_t cfs_get_u32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void cfs_put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void cfs_put_u16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

std::string cfs_lower(const std::string& name) {
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

CfsArchive::CfsArchive(const std::vector<uint8_t>& b) {
  if (b.size() < kCfsHeaderBytes || std::memcmp(b.data(), "CFS ", 4) != 0) not_an_archive();
  const uint64_t names_end = cfs_get_u32(b, 32), count = cfs_get_u32(b, 36), names_start = cfs_get_u32(b, 40);
  if (kCfsHeaderBytes + kCfsEntryBytes * count > b.size() || names_end > b.size()) not_an_archive();
  entries_.resize(size_t(count));
  for (size_t i = 0; i < entries_.size(); ++i) {
    const size_t at = kCfsHeaderBytes + kCfsEntryBytes * i;
    CfsEntry& e = entries_[i];
    e.unpacked_size = cfs_get_u32(b, at);
    e.packed_size = cfs_get_u32(b, at + 4);
    e.data_offset = cfs_get_u32(b, at + 8);
    e.index = i;
    if (uint64_t(e.data_offset) + e.packed_size > b.size()) not_an_archive();
  }
  uint64_t p = names_start;
  for (CfsEntry& e : entries_) {
    uint64_t end = p;
    while (end < names_end && b[size_t(end)] != 0) ++end;
    if (end > p) e.name.assign(reinterpret_cast<const char*>(b.data()) + p, size_t(end - p));
    p = std::max(end, p) + 1;
  }
  for (const CfsEntry& e : entries_) by_name_[cfs_lower(e.name)] = e.index;
}

const CfsEntry* CfsArchive::lookup(const std::string& lower_name) const {
  const auto it = by_name_.find(lower_name);
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

const CfsEntry& CfsArchive::find(const std::string& lower_name) const {
  const CfsEntry* e = lookup(lower_name);
  if (!e) edited_data_fail("FOOTBALL.CFS: missing " + lower_name);
  return *e;
}

std::vector<uint8_t> cfs_decompress(const uint8_t* data, size_t packed, size_t unpacked) {
  std::vector<uint8_t> out;
  // A reference of 3 bytes makes at most 128, so the packed size bounds what can be produced; a forged unpacked
  // size then fails as "data ends early" instead of allocating what it claims.
  out.reserve(std::min<uint64_t>(unpacked, (uint64_t(packed) / 3 + 1) * kMaxMatch));
  if (unpacked == 0) return out;
  for (size_t start = 0; out.size() < unpacked; start += kCfsBlockBytes) {
    if (start >= packed) edited_data_fail("FOOTBALL.CFS: data ends early");
    const size_t limit = std::min(start + kCfsTokenBytes, packed);
    size_t p = start;
    while (p < limit && out.size() < unpacked) {
      const uint8_t t = data[p];
      if (t == 0) {
        ++p;
      } else if (t < 128) {
        if (p + 1 + t > limit) edited_data_fail("FOOTBALL.CFS: literal past byte 2046");
        out.insert(out.end(), data + p + 1, data + p + 1 + t);
        p += 1 + size_t(t);
      } else {
        if (p + 3 > limit) edited_data_fail("FOOTBALL.CFS: reference past byte 2046");
        const size_t d = size_t(data[p + 1]) | size_t(data[p + 2]) << 8;
        if (d == 0 || d > out.size()) edited_data_fail("FOOTBALL.CFS: bad back reference");
        for (size_t k = 0, from = out.size() - d; k < size_t(256 - t); ++k, ++from) out.push_back(out[from]);
        p += 3;
      }
    }
  }
  out.resize(unpacked);
  return out;
}

std::vector<uint8_t> cfs_decompress_entry(const std::vector<uint8_t>& archive, const CfsEntry& e) {
  return cfs_decompress(archive.data() + e.data_offset, e.packed_size, e.unpacked_size);
}

namespace {

// Greedy matching with one step of lazy evaluation over either index; both give the same bytes.
template <class Index>
std::vector<uint8_t> pack(const std::vector<uint8_t>& input) {
  const uint8_t* in = input.data();
  const size_t n = input.size();
  Index index(in, n);
  Packer pk;
  pk.out.reserve(n + n / 64 + 16);
  size_t q = 0;
  while (q < n) {
    const Match m = n - q >= 3 ? index.search(q, std::min(kMaxMatch, n - q)) : Match{};
    bool take = m.length >= 3;
    if (take && m.length < kMaxMatch) {
      const Match ahead = n - q >= 4 ? index.search_ahead(q, std::min(kMaxMatch, n - q - 1)) : Match{};
      take = ahead.length <= m.length + 1;
    }
    if (take) {
      pk.reference(m.length, m.distance);
      index.passed(q, m.length);
      q += m.length;
    } else {
      pk.literal(in[q]);
      index.passed(q++, 1);
    }
  }
  pk.flush();
  if (cfs_decompress(pk.out.data(), pk.out.size(), n) != input) edited_data_fail("internal LZ round-trip error");
  return std::move(pk.out);
}

}  // namespace

std::vector<uint8_t> cfs_compress(const std::vector<uint8_t>& input) { return pack<SortedIndex>(input); }
std::vector<uint8_t> cfs_compress_ordered_index(const std::vector<uint8_t>& input) { return pack<OrderedIndex>(input); }

}  // namespace TovrikV4::title
