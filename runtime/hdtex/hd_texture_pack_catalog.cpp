// The Beetle-style pack catalogue: finding and opening the pack folder, the key grammar of its file names,
// Hashes.ini annotations, the pack identity and the read-only queries. Opened and destroyed by the texture-pack
// front end on its thread; the queries read an immutable catalogue and run on any thread.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "hdtex/hd_texture_pack_internal.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace hdtex {

namespace {

// Hashes.ini is a small text file; these bound what a crafted one can make us hold.
constexpr size_t kHashesIniMaxLine = 4096;
constexpr uint64_t kHashesIniMaxBytes = 64ull << 20;

// Reads the characters from begin up to, but not including, end as hexadecimal of either case. The
// limit of eight digits is what keeps the shifts below from losing bits; "1a2B" gives 0x1A2B,
// while an empty part or a "0x" prefix is refused. The result is stored only on success.
bool parse_hex_part(const std::string& s, size_t begin, size_t end, uint32_t* out) {
  size_t n = end - begin;
  if (n < 1 || n > 8) return false;
  uint32_t v = 0;
  for (size_t i = begin; i < end; i++) {
    char c = s[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else return false;
    v = (v << 4) | d;
  }
  *out = v;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Changes ASCII letters only, whatever the locale, and leaves the bytes of UTF-8 names as they
// are.
std::string to_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Takes one "key = text" line: " 1A-index = wall=old " stores "wall=old" for hash 0x1A with the
// index CLUT. Blank lines, those starting with '#' or '[', and those with a bad key or no text are
// passed over. A key given twice keeps its last text.
void hashes_ini_line(std::string line, std::unordered_map<uint64_t, std::string>* out) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  line = trim(line);
  if (line.empty() || line[0] == '#' || line[0] == '[') return;
  // Splitting at the first '=' lets the text contain more of them.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  uint32_t hash, clut;
  if (!parse_key_text(trim(line.substr(0, eq)), &hash, &clut)) return;
  std::string value = trim(line.substr(eq + 1));
  if (value.empty()) return;
  (*out)[catalogue_key(hash, clut)] = std::move(value);
}

// Reads the annotations line by line without holding more than one line of at most kHashesIniMaxLine bytes; a
// longer line is skipped, a file over kHashesIniMaxBytes gives none. A file that cannot be opened gives none.
std::unordered_map<uint64_t, std::string> read_hashes_ini(const fs::path& path) {
  std::unordered_map<uint64_t, std::string> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  // Closes the file on each of the returns below and also when a string or map allocation throws.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
  std::string line;
  bool overlong = false;
  uint64_t total = 0;
  char chunk[65536];
  for (;;) {
    size_t n = std::fread(chunk, 1, sizeof(chunk), f);
    if (n == 0) break;
    total += n;
    if (total > kHashesIniMaxBytes) return {};
    for (size_t i = 0; i < n; i++) {
      char c = chunk[i];
      if (c == '\n') {
        if (!overlong) hashes_ini_line(std::move(line), &out);
        // The string may have been moved from, which leaves its contents unspecified; clearing it
        // makes it ready for the next line.
        line.clear();
        overlong = false;
      } else if (!overlong) {
        // Reached only when another byte follows a full line, so a line of exactly 4096 bytes is
        // kept and one of 4097 is skipped up to its newline.
        if (line.size() == kHashesIniMaxLine) {
          overlong = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.push_back(c);
        }
      }
    }
  }
  // A read error also ends the loop with a count of 0; half a file is then discarded rather than
  // used.
  if (std::ferror(f)) return {};
  // The last line may lack a newline and would otherwise be lost.
  if (!overlong && !line.empty()) hashes_ini_line(std::move(line), &out);
  return out;
}

// A folder or an entry whose type cannot be read does not count, even when its name fits the key
// grammar.
bool is_numeric_png_entry(const fs::directory_entry& e) {
  std::error_code ec;
  if (!e.is_regular_file(ec) || ec) return false;
  uint32_t h, c;
  return parse_png_filename(e.path().filename().string(), &h, &c);
}

// Layout detection: the first numeric PNG directly in `dir`; an error counts as none.
bool dir_has_numeric_png(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  while (!ec && it != end) {
    if (is_numeric_png_entry(*it)) return true;
    it.increment(ec);
  }
  return false;
}

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Savestate residency blocks store this value and are refused when it differs, so a change to the
// order, the constants or the bytes hashed makes existing blocks unusable.
uint32_t key_set_identity(const std::unordered_map<uint64_t, EntryRecord>& entries) {
  std::vector<uint64_t> keys;
  keys.reserve(entries.size());
  for (const auto& kv : entries) keys.push_back(kv.first);
  // The map's iteration order is unspecified; sorting makes the same keys give the same value on
  // every run.
  std::sort(keys.begin(), keys.end());
  uint32_t h = 0x811C9DC5u;
  for (uint64_t k : keys) {
    // Low byte first by shifting, so the result does not depend on the machine's byte order.
    for (int i = 0; i < 8; i++) {
      h ^= uint32_t((k >> (8 * i)) & 0xFF);
      h *= 0x01000193u;
    }
  }
  // 0 is what a null pack reports, so a real key set never yields it.
  return h ? h : 1;
}

// Returns null with `err` set on a refusal; throws on file-system or allocation failures.
std::unique_ptr<HdTexturePack> open_pack(const char* root_text, std::string* err) {
  std::string root_utf8 = root_text ? root_text : "";
  if (root_utf8.empty()) {
    const char* env = std::getenv("TOVRIK_HD_TEXTURE_ROOT");
    if (env) root_utf8 = env;
  }
  if (root_utf8.empty()) {
    *err = "HD asset root is unset (TOVRIK_HD_TEXTURE_ROOT)";
    return nullptr;
  }
  std::error_code ec;
  fs::path root = TovrikV4::host_absolute(plat_path_from_utf8(root_utf8), ec);
  if (!ec) {
    root = root.lexically_normal();
    // "/pack/" names the same folder as "/pack"; without the empty last element its parent is the right one.
    if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
  }
  if (ec || !fs::is_directory(root, ec) || ec) {
    *err = "HD asset root is not a directory";
    return nullptr;
  }

  fs::path replacement_dir;
  fs::path hashes_ini;
  // Two layouts are accepted: the numeric PNGs directly in the root, or a root holding Hashes.ini
  // beside one folder of replacements. In the first, Hashes.ini is optional and may also lie in
  // the parent folder.
  if (dir_has_numeric_png(root)) {
    replacement_dir = root;
    hashes_ini = regular_file_at(root / "Hashes.ini") ? root / "Hashes.ini" : root.parent_path() / "Hashes.ini";
  } else {
    if (!regular_file_at(root / "Hashes.ini")) {
      *err = "no numeric PNGs or Hashes.ini + replacement directory found";
      return nullptr;
    }
    // Lower case, because the folder names are lowered before the comparison.
    static const std::string kSuffix = "-texture-replacements";
    std::vector<fs::path> found;
    fs::directory_iterator it(root, ec), end;
    while (!ec && it != end) {
      // A separate error code keeps a failed type query on one entry from ending the whole scan.
      std::error_code dec;
      std::string name = to_lower(it->path().filename().string());
      if (it->is_directory(dec) && !dec && name.size() >= kSuffix.size() &&
          name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
        found.push_back(it->path());
      it.increment(ec);
    }
    // With none there is nothing to load, and with two or more nothing here tells which one is
    // meant.
    if (found.size() != 1) {
      *err = "pack root must contain exactly one *-texture-replacements directory";
      return nullptr;
    }
    replacement_dir = found[0].lexically_normal();
    hashes_ini = root / "Hashes.ini";
  }

  std::unordered_map<uint64_t, std::string> annotations = read_hashes_ini(hashes_ini);

  std::vector<fs::path> pngs;
  {
    fs::directory_iterator it(replacement_dir, ec), end;
    while (!ec && it != end) {
      if (is_numeric_png_entry(*it)) pngs.push_back(it->path());
      it.increment(ec);
    }
    // Unlike in the layout detection, an error here refuses the pack, since a partial list would
    // give a wrong catalogue and identity.
    if (ec) {
      *err = "failed to scan replacement directory";
      return nullptr;
    }
  }
  if (pngs.empty()) {
    *err = "replacement directory has no numeric PNGs";
    return nullptr;
  }
  // Directory order is unspecified; sorting fixes which file supplies the path when several share
  // a key.
  std::sort(pngs.begin(), pngs.end());

  auto pack = std::make_unique<HdTexturePack>();
  for (const fs::path& p : pngs) {
    pack->png_files++;
    uint32_t hash = 0, clut = 0;
    // The result needs no check: the scan kept only names this parser accepts.
    parse_png_filename(p.filename().string(), &hash, &clut);
    uint64_t key = catalogue_key(hash, clut);
    auto found = pack->entries.find(key);
    if (found != pack->entries.end()) {
      // Counts a key once however many files share it. "1-2.png", "01-2.png" and "001-2.png" give
      // three PNG files, one entry and one ambiguous key, hence no usable entry.
      if (!found->second.ambiguous) pack->ambiguous_keys++;
      found->second.ambiguous = true;
      continue;
    }
    EntryRecord e;
    e.hash = hash;
    e.clut = clut;
    e.path = plat_path_to_utf8(p.lexically_normal());
    auto ann = annotations.find(key);
    if (ann != annotations.end()) e.alias = ann->second;
    pack->entries.emplace(key, std::move(e));
    pack->texture_hashes.insert(hash);
  }
  // Counts annotations without a matching PNG too.
  pack->hashes_ini_entries = annotations.size();
  pack->identity = key_set_identity(pack->entries);
  pack->root = plat_path_to_utf8(root);
  pack->replacement_dir = plat_path_to_utf8(replacement_dir);
  pack->next_serial = 1;
  return pack;
}

}  // namespace

// Accepts exactly one dash with a hexadecimal hash before it and a CLUT hash or "index", in any
// case, after it. "1A-ffffffff" therefore names the same key as "1A-index". The outputs are
// untouched on failure.
bool parse_key_text(const std::string& text, uint32_t* hash, uint32_t* clut) {
  size_t dash = text.find('-');
  if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return false;
  uint32_t h, c;
  if (!parse_hex_part(text, 0, dash, &h)) return false;
  std::string tail = text.substr(dash + 1);
  if (to_lower(tail) == "index") {
    c = HD_TEXTURE_CLUT_INDEX;
  } else if (!parse_hex_part(text, dash + 1, text.size(), &c)) {
    return false;
  }
  *hash = h;
  *clut = c;
  return true;
}

// The last dot begins the extension, so "1A-2B.old.png" leaves "1A-2B.old" as the key text and is
// refused.
bool parse_png_filename(const std::string& filename, uint32_t* hash, uint32_t* clut) {
  size_t dot = filename.rfind('.');
  if (dot == std::string::npos || to_lower(filename.substr(dot)) != ".png") return false;
  return parse_key_text(filename.substr(0, dot), hash, clut);
}

std::unordered_map<uint64_t, std::string> hashes_ini_read(const std::string& path) {
  return read_hashes_ini(fs::path(path));
}

std::string trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) b++;
  while (e > b && is_space(text[e - 1])) e--;
  return text.substr(b, e - b);
}

void write_error(char* buf, size_t cap, const char* text) {
  if (buf && cap) std::snprintf(buf, cap, "%s", text);
}

}  // namespace hdtex

using namespace hdtex;

extern "C" int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* err, size_t err_cap) {
  if (out_pack) *out_pack = nullptr;
  if (err && err_cap) err[0] = 0;
  if (!out_pack) {
    write_error(err, err_cap, "out_pack is null");
    return 0;
  }
  // Opening may throw from file-system calls or allocations; everything is caught here so that no
  // exception crosses the C interface.
  try {
    std::string why;
    std::unique_ptr<HdTexturePack> pack = open_pack(root, &why);
    if (!pack) {
      write_error(err, err_cap, why.c_str());
      return 0;
    }
    *out_pack = pack.release();
    return 1;
  } catch (const std::exception& e) {
    write_error(err, err_cap, e.what());
  } catch (...) {
    write_error(err, err_cap, "unknown error");
  }
  return 0;
}

extern "C" void hd_texture_pack_destroy(HdTexturePack* pack) { delete pack; }

extern "C" int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t hash, uint32_t clut,
                                      HdTexturePackEntry* out) {
  if (out) *out = HdTexturePackEntry{};
  if (!pack) return -1;
  auto it = pack->entries.find(catalogue_key(hash, clut));
  if (it == pack->entries.end()) return 0;
  if (it->second.ambiguous) return 2;
  // The texts point into the pack's own strings, so the caller must neither free them nor use them
  // after the pack is destroyed.
  if (out) *out = HdTexturePackEntry{it->second.hash, it->second.clut, it->second.path.c_str(),
                                     it->second.alias.c_str()};
  return 1;
}

extern "C" int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t hash) {
  // Entries are keyed by hash and CLUT together, so a texture hash alone is looked up in its own
  // set.
  return pack && pack->texture_hashes.count(hash) ? 1 : 0;
}

extern "C" uint32_t hd_texture_pack_identity(const HdTexturePack* pack) { return pack ? pack->identity : 0; }

extern "C" void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out) {
  if (!out) return;
  *out = HdTexturePackInfo{};
  if (!pack) return;
  out->root = pack->root.c_str();
  out->replacement_dir = pack->replacement_dir.c_str();
  out->png_files = pack->png_files;
  // Ambiguous keys stay in the map, so they are subtracted: 10 keys of which 2 are ambiguous leave
  // 8.
  out->usable_entries = pack->entries.size() - pack->ambiguous_keys;
  out->ambiguous_keys = pack->ambiguous_keys;
  out->hashes_ini_entries = pack->hashes_ini_entries;
}
