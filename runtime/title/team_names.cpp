// Team names into FOOTBALL.CFS: the game's name encoding, the edit of the entries that hold names, the placement of
// the six team-name lists and the changed blocks. Called by the edited-data preparer on the preparing thread.
#include "title/team_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>

#include "title/cfs_archive.h"
#include "title/title_error.h"

namespace TovrikV4::title {
namespace {

constexpr size_t kSlot = 32;       // a name slot
constexpr size_t kShortSlot = 4;   // a short-name slot
constexpr size_t kRecord = 6 * kSlot;
constexpr size_t kTeamFileMin = kRecord + kShortSlot;

// The game's languages in slot order, and the letter of each one's team-name list.
constexpr std::array<const char*, 6> kLanguages = {"EN", "FR", "DE", "IT", "ES", "NL"};
constexpr std::array<char, 6> kListLetter = {'e', 'f', 'g', 'i', 's', 'd'};
// The order in which the lists take their new content and are placed, as indices into kLanguages.
constexpr std::array<size_t, 6> kPriority = {0, 2, 1, 3, 4, 5};

constexpr const char* kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .'-()/&";

// The game's codes of the accented capitals it can show; 0 for a Latin-1 letter it cannot.
struct Accents {
  uint8_t code[256] = {};
  constexpr Accents() {
    const uint16_t pairs[][2] = {{0xC0, 0x60}, {0xC1, 0x61}, {0xC2, 0x62}, {0xC3, 0x63}, {0xC4, 0x64}, {0xC5, 0x65},
                                 {0xC6, 0x66}, {0xC7, 0x67}, {0xC8, 0x68}, {0xC9, 0x69}, {0xCA, 0x6A}, {0xCB, 0x6B},
                                 {0xCD, 0x6D}, {0xCE, 0x6E}, {0xD1, 0x71}, {0xD3, 0x73}, {0xD5, 0x75}, {0xD6, 0x76},
                                 {0xD8, 0x77}, {0xDA, 0x79}, {0xDC, 0x7B}};
    for (const auto& p : pairs) code[p[0]] = uint8_t(p[1]);
  }
};
constexpr Accents kAccents;

const std::string& name_in(const Team& club, const char* language) {
  const auto it = club.neu.find(language);
  if (it == club.neu.end())
    edited_data_fail(std::string("no ") + language + " name for team " + std::to_string(club.nr));
  return it->second;
}

void put(std::vector<uint8_t>& content, size_t at, const std::vector<uint8_t>& bytes) {
  std::memcpy(content.data() + at, bytes.data(), bytes.size());
}

// The six names of `club` into the six slots from `at`.
void put_names(std::vector<uint8_t>& content, size_t at, const Team& club) {
  for (size_t j = 0; j < kLanguages.size(); ++j) put(content, at + kSlot * j, encode_name(name_in(club, kLanguages[j]), kSlot));
}

bool is_team_file(const std::string& lower) {
  return lower.starts_with("stats\\") && lower.find("\\tm") != std::string::npos && lower.ends_with(".dat");
}

// The number between a team file's last "\tm" and its ".dat", read as a decimal integer (leading white space and a
// sign allowed, anything after the digits ignored).
int32_t team_file_number(const std::string& stored, const std::string& lower) {
  const size_t tm = lower.rfind("\\tm") + 3, dat = lower.size() - 4;
  const std::string text = tm <= dat ? lower.substr(tm, dat - tm) : std::string();
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
    edited_data_fail("FOOTBALL.CFS: no team number in " + stored);
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t(INT32_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) edited_data_fail("FOOTBALL.CFS: team number out of range in " + stored);
  return int32_t(value);
}

size_t blocks_of(size_t bytes) { return (bytes + kCfsBlockBytes - 1) / kCfsBlockBytes; }

// Every full block of the area at `offset` gets its trailer: the block's number on the disc, kept to 16 bits.
void write_trailers(std::vector<uint8_t>& archive, size_t offset, size_t length) {
  for (size_t k = 0; k < length / kCfsBlockBytes; ++k)
    cfs_put_u16(archive, offset + kCfsBlockBytes * k + kCfsTokenBytes, uint16_t(offset / kCfsBlockBytes + k));
}

struct Region {
  size_t start = 0, end = 0;  // bytes cleared
  size_t capacity = 0;        // blocks the lists may take from `start`
  size_t used = 0;            // bytes the placed lists take
};

// A region of [start, end): its blocks (a partial one counting whole) as far as whole blocks fit in the archive.
Region region(size_t start, size_t end, size_t archive_size) {
  Region r{start, std::max(start, end), 0, 0};
  if (end > start) r.capacity = std::min(blocks_of(end - start), (archive_size - start) / kCfsBlockBytes);
  return r;
}

void check_overlap(const CfsArchive& cfs, const std::vector<const CfsEntry*>& lists, size_t from, size_t to) {
  for (const CfsEntry& e : cfs.entries()) {
    if (std::find(lists.begin(), lists.end(), &e) != lists.end() || e.packed_size == 0) continue;
    if (e.data_offset < to && size_t(e.data_offset) + e.packed_size > from)
      edited_data_fail("list region overlaps " + e.name);
  }
}

}  // namespace

std::vector<uint8_t> encode_name(const std::string& name, size_t width) {
  std::vector<uint8_t> out;
  out.reserve(width);
  for (uint32_t cp : code_points(name)) {
    if (cp >= 'a' && cp <= 'z') cp -= 0x20;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) cp -= 0x20;
    if (cp < 256 && kAccents.code[cp]) {
      out.push_back(kAccents.code[cp]);
    } else if (cp != 0 && cp <= 0x7F && std::strchr(kAllowed, int(cp))) {
      out.push_back(uint8_t(cp));
    } else {
      edited_data_fail("character not supported by the game in: " + name);
    }
  }
  if (out.size() + 1 > width) edited_data_fail("name too long: " + name);
  out.resize(width, 0);
  return out;
}

std::vector<uint8_t> edit_archive(const std::vector<uint8_t>& disc, const std::vector<Team>& clubs) {
  std::map<int32_t, const Team*> by_nr;
  std::map<std::string, const Team*> by_english;
  for (const Team& t : clubs) {
    by_nr[t.nr] = &t;
    by_english[t.alt_en_roh] = &t;
  }
  const CfsArchive cfs(disc);

  // New contents of the entries packed in place, by stored name (so in ascending byte order).
  std::map<std::string, std::vector<uint8_t>> in_place;
  for (const CfsEntry& e : cfs.entries()) {
    const std::string lower = cfs_lower(e.name);
    if (!is_team_file(lower)) continue;
    const auto club = by_nr.find(team_file_number(e.name, lower));
    if (club == by_nr.end()) continue;
    std::vector<uint8_t> content = cfs_decompress_entry(disc, e);
    if (content.size() < kTeamFileMin) edited_data_fail(e.name + " too short for team names");
    put_names(content, 0, *club->second);
    put(content, kRecord, encode_name(club->second->kuerzel, kShortSlot));
    in_place[e.name] = std::move(content);
  }

  std::array<const CfsEntry*, 6> list_entry{};
  std::array<std::vector<uint8_t>, 6> list_content;
  for (size_t j = 0; j < kLanguages.size(); ++j) {
    const std::string name = std::string("text\\tnames_") + kListLetter[j] + ".txt";
    list_entry[j] = &cfs.find(name);
    std::vector<uint8_t>& content = list_content[j] = cfs_decompress_entry(disc, *list_entry[j]);
    for (const Team& club : clubs) {
      if (club.nr < 0 || kSlot * size_t(club.nr) + kSlot > content.size())
        edited_data_fail("team " + std::to_string(club.nr) + " has no slot in " + name);
      put(content, kSlot * size_t(club.nr), encode_name(name_in(club, kLanguages[j]), kSlot));
    }
  }

  const CfsEntry& names = cfs.find("stats\\names.dat");
  const CfsEntry& snames = cfs.find("stats\\snames.dat");
  std::vector<uint8_t> names_content = cfs_decompress_entry(disc, names);
  std::vector<uint8_t> snames_content = cfs_decompress_entry(disc, snames);
  for (size_t l = 0; l < names_content.size() / kRecord; ++l) {
    const uint8_t* en = names_content.data() + kRecord * l;
    const std::string english(reinterpret_cast<const char*>(en), strnlen(reinterpret_cast<const char*>(en), kSlot));
    const auto club = by_english.find(english);
    if (club == by_english.end()) continue;
    put_names(names_content, kRecord * l, *club->second);
    if (snames_content.size() >= kShortSlot * l + kShortSlot)
      put(snames_content, kShortSlot * l, encode_name(club->second->kuerzel, kShortSlot));
  }
  in_place[names.name] = std::move(names_content);
  in_place[snames.name] = std::move(snames_content);

  std::vector<uint8_t> out = disc;
  for (const auto& [stored, content] : in_place) {
    const CfsEntry& e = cfs.find(cfs_lower(stored));
    std::vector<uint8_t> packed = cfs_compress(content);
    if (packed.size() > e.packed_size) edited_data_fail(stored + " does not fit packed");
    packed.resize(e.packed_size, 0);
    std::memcpy(out.data() + e.data_offset, packed.data(), packed.size());
    write_trailers(out, e.data_offset, packed.size());
  }

  const CfsEntry& vss = cfs.find("text\\vssver.scc");
  const CfsEntry& custom_vss = cfs.find("customt\\custeams\\vssver.scc");
  std::array<Region, 2> regions = {
      region(list_entry[5]->data_offset, size_t(vss.data_offset) + vss.packed_size, disc.size()),
      region(custom_vss.data_offset, size_t(custom_vss.data_offset) + custom_vss.packed_size, disc.size())};
  std::vector<const CfsEntry*> placed(list_entry.begin(), list_entry.end());
  placed.push_back(&vss);
  placed.push_back(&custom_vss);
  for (const Region& r : regions) check_overlap(cfs, placed, r.start, r.end);
  for (const Region& r : regions) std::fill(out.begin() + ptrdiff_t(r.start), out.begin() + ptrdiff_t(r.end), 0);

  // Both forms of each list, in priority order.
  std::array<std::vector<uint8_t>, 6> fresh, as_read;
  for (size_t p = 0; p < kPriority.size(); ++p) {
    const CfsEntry& e = *list_entry[kPriority[p]];
    fresh[p] = cfs_compress(list_content[kPriority[p]]);
    as_read[p].assign(disc.begin() + e.data_offset, disc.begin() + e.data_offset + e.packed_size);
  }
  // The most lists in their new form, then the first assignment (bit 5 - p set: region B) that fits both regions.
  int fresh_count = -1;
  unsigned assignment = 0;
  for (int k = 6; k >= 0 && fresh_count < 0; --k) {
    for (unsigned i = 0; i < 64; ++i) {
      size_t need[2] = {0, 0};
      for (size_t p = 0; p < 6; ++p) need[i >> (5 - p) & 1] += blocks_of((int(p) < k ? fresh[p] : as_read[p]).size());
      if (need[0] <= regions[0].capacity && need[1] <= regions[1].capacity) {
        fresh_count = k;
        assignment = i;
        break;
      }
    }
  }
  if (fresh_count < 0) edited_data_fail("team name lists do not fit");

  for (size_t p = 0; p < 6; ++p) {
    Region& r = regions[assignment >> (5 - p) & 1];
    std::vector<uint8_t> form = int(p) < fresh_count ? std::move(fresh[p]) : std::move(as_read[p]);
    form.resize(blocks_of(form.size()) * kCfsBlockBytes, 0);
    const size_t at = r.start + r.used;
    std::memcpy(out.data() + at, form.data(), form.size());
    write_trailers(out, at, form.size());
    const size_t record = kCfsHeaderBytes + kCfsEntryBytes * list_entry[kPriority[p]]->index;
    cfs_put_u32(out, record + 4, uint32_t(form.size()));
    cfs_put_u32(out, record + 8, uint32_t(at));
    r.used += form.size();
  }
  // A partial last block of a region is written whole: nothing else may lie in the rest of it either.
  for (const Region& r : regions)
    if (r.start + r.used > r.end) check_overlap(cfs, placed, r.end, r.start + r.used);
  return out;
}

std::vector<uint8_t> changed_blocks(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::vector<uint8_t> out;
  for (size_t at = 0; at < after.size(); at += kCfsBlockBytes) {
    const size_t n = std::min(kCfsBlockBytes, after.size() - at);
    if (std::memcmp(before.data() + at, after.data() + at, n) != 0)
      out.insert(out.end(), after.begin() + ptrdiff_t(at), after.begin() + ptrdiff_t(at + n));
  }
  return out;
}

std::vector<uint8_t> build_changed_ranges(const std::vector<uint8_t>& archive, const std::vector<Team>& clubs) {
  return changed_blocks(archive, edit_archive(archive, clubs));
}

}  // namespace TovrikV4::title
