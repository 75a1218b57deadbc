// The DuckStation-style pack catalogue: resolving the pack root, scanning "replacements" into the indexed
// catalogue, reading config.yaml (our own reader of the line subset packs use: flat options and an Aliases block),
// the diagnostic notes and the small queries. Created and destroyed by the texture-pack front end on its thread and
// by the launcher's pack check; the catalogue and options never change after creation.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "hdtex/duckstation_texture_pack_internal.h"
#include "hdtex/hd_texture_pack_internal.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace duckpack {

// A pack opens in one pass: open_pack resolves the folders, scan_replacements collects image
// paths, add_entry files each parsed name in the catalogue, and read_config_file then applies
// options and aliases. Aliases come last because they only fill names the scan left free. Problems
// in single names or config lines become notes and the pack still opens; exceptions thrown below
// (unreadable folders, exceeded limits) end the opening and become the error text of
// duck_texture_pack_create. The scan limits here bound directory entries visited, candidate files
// and catalogue entries.
ScanLimits g_scan_limits;

namespace {

constexpr uint64_t kConfigMaxBytes = 1ull << 20;
constexpr size_t kConfigMaxLine = 4096;
constexpr size_t kNotesMaxBytes = 2047;
constexpr uint32_t kRectHashMax = 4096;
constexpr uint32_t kCacheMiBMax = 64;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Maps an option name to its field, so option_line needs one parse path for the whole group. Names
// match exactly, including case; null passes the key on to the next group.
uint16_t* u16_option(DuckTexturePackConfig& c, const std::string& key) {
  if (key == "MaxVRAMWriteSplits") return &c.MaxVRAMWriteSplits;
  if (key == "MaxVRAMWriteCoalesceWidth") return &c.MaxVRAMWriteCoalesceWidth;
  if (key == "MaxVRAMWriteCoalesceHeight") return &c.MaxVRAMWriteCoalesceHeight;
  if (key == "DumpTextureWidthThreshold") return &c.DumpTextureWidthThreshold;
  if (key == "DumpTextureHeightThreshold") return &c.DumpTextureHeightThreshold;
  if (key == "DumpVRAMWriteWidthThreshold") return &c.DumpVRAMWriteWidthThreshold;
  if (key == "DumpVRAMWriteHeightThreshold") return &c.DumpVRAMWriteHeightThreshold;
  return nullptr;
}

uint8_t* bool_option(DuckTexturePackConfig& c, const std::string& key) {
  if (key == "DumpTexturePages") return &c.DumpTexturePages;
  if (key == "DumpFullTexturePages") return &c.DumpFullTexturePages;
  if (key == "DumpTextureForceAlphaChannel") return &c.DumpTextureForceAlphaChannel;
  if (key == "DumpVRAMWriteForceAlphaChannel") return &c.DumpVRAMWriteForceAlphaChannel;
  if (key == "DumpC16Textures") return &c.DumpC16Textures;
  if (key == "ReducePaletteRange") return &c.ReducePaletteRange;
  if (key == "ConvertCopiesToWrites") return &c.ConvertCopiesToWrites;
  if (key == "ReplacementScaleLinearFilter") return &c.ReplacementScaleLinearFilter;
  return nullptr;
}

void option_line(DuckTexturePack* pack, const std::string& key, const std::string& value) {
  if (uint16_t* u = u16_option(pack->config, key)) {
    uint32_t v;
    // A value that does not parse, or lies above 65535, leaves the field as it was, so the
    // constructor's default survives a bad line.
    if (duckpack::parse_decimal(value, 0xFFFF, &v)) *u = uint16_t(v);
    else note(pack, "invalid config.yaml integer: " + key);
    return;
  }
  if (uint8_t* b = bool_option(pack->config, key)) {
    // The value is compared without regard to ASCII case, so "True" and "ON" both count; the key
    // itself stays case-sensitive.
    const std::string v = ascii_lower(value);
    if (v == "1" || v == "on" || v == "yes" || v == "true") *b = 1;
    else if (v == "0" || v == "no" || v == "off" || v == "false") *b = 0;
    else note(pack, "invalid config.yaml boolean: " + key);
    return;
  }
  if (key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage") {
    uint32_t v;
    if (!duckpack::parse_decimal(value, 0xFFFFFFFFu, &v)) {
      note(pack, "invalid config.yaml cache limit: " + key);
    } else if (key == "MaxHashCacheEntries") {
      // Larger requests are lowered without a note: 10000 becomes 4096, while 0 stays 0.
      pack->rect_hash_capacity = std::min<uint64_t>(v, kRectHashMax);
    } else {
      // Clamped before the shift: a value of 100 becomes 64, and 64 << 20 is 67108864 bytes.
      const uint64_t bytes = std::min<uint64_t>(v, kCacheMiBMax) << 20;
      if (key == "MaxHashCacheVRAMUsageMB") {
        pack->snapshot_budget = bytes;
      } else {
        // The decode budget belongs to the worker's state, which is read and written under this
        // mutex; the snapshot budget above is not part of it and needs no lock.
        std::lock_guard<std::mutex> hold(pack->worker.mutex);
        pack->worker.decode_budget = bytes;
      }
    }
    return;
  }
  note(pack, "unsupported config.yaml option: " + key);
}

// Only plain relative paths below "replacements" with an image extension: no "..", no root, and no "C:" prefix
// (a drive letter on the systems packs are made on, which a Linux path would otherwise take as a file name).
bool alias_path_ok(const std::string& value) {
  if (value.empty()) return false;
  if (value.size() >= 2 && value[1] == ':' &&
      ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')))
    return false;
  const fs::path p(value);
  if (!p.is_relative() || p.has_root_name()) return false;
  // Whole path components are compared, so "a..b.png" passes while "sub/../b.png" is refused.
  for (const fs::path& part : p)
    if (part == "..") return false;
  return is_image_extension(ascii_lower(p.extension().string()));
}

// Handles one line of the Aliases block. `next` is the reader's cursor, already past this line; a
// block value moves it one line further. Each refusal leaves a note and no entry, and reading goes
// on.
void alias_line(DuckTexturePack* pack, const std::string& key, std::string value,
                const std::vector<std::string>& lines, size_t* next) {
  DuckTextureKey k;
  if (!duck_texture_parse_name(key.c_str(), &k)) {
    note(pack, "invalid alias key");
    return;
  }
  // With a block marker the path stands alone on the following line. Only that one line is taken.
  if (value == "|" || value == "|-" || value == ">" || value == ">-") {
    if (*next >= lines.size()) {
      note(pack, "unsupported alias block");
      return;
    }
    // The line is consumed before it is checked, so a refused one is not read again as an option
    // of its own.
    const std::string& raw = lines[(*next)++];
    size_t first = raw.find_first_not_of(" \t");
    // The path must be indented by at least 4 blanks, which sets it apart from a sibling alias
    // key. An entirely blank line gets past this test but trims to an empty path, which
    // alias_path_ok refuses.
    if (first != std::string::npos && first < 4) {
      note(pack, "unsupported alias block");
      return;
    }
    value = trim(raw);
  }
  if (!alias_path_ok(value)) {
    note(pack, "unsupported alias path");
    return;
  }
  const fs::path target = fs::path(pack->replacements_dir) / value;
  std::error_code ec;
  if (!fs::is_regular_file(target, ec) || ec) {
    note(pack, "alias target missing");
    return;
  }
  // A name already in the catalogue wins over the alias. Returning here matters, since add_entry
  // would mark the existing entry ambiguous and it would no longer be decoded.
  if (pack->names.count(stem(k))) return;
  add_entry(pack, k, target.string());
}

void read_config_file(DuckTexturePack* pack, const fs::path& path) {
  std::error_code ec;
  // The config file is optional: without one the defaults stay and nothing is noted.
  if (!fs::exists(path, ec) || ec) return;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kConfigMaxBytes) {
    note(pack, "config.yaml exceeds 1 MiB");
    return;
  }
  std::vector<uint8_t> bytes;
  std::string err;
  // A file that vanished or grew past the limit since its size was read is treated as one too large to read.
  if (!plat_read_file(path, size_t(kConfigMaxBytes), &bytes, &err)) {
    note(pack, "config.yaml exceeds 1 MiB");
    return;
  }
  read_config_text(pack, std::string(bytes.begin(), bytes.end()));
}

void scan_replacements(DuckTexturePack* pack, std::vector<fs::path>* found) {
  const fs::path dir(pack->replacements_dir);
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw std::runtime_error("cannot inspect replacement directory: " + ec.message());
  // A missing "replacements" folder is no error; the pack opens with no scanned entries.
  if (ec || !fs::is_directory(st)) return;
  const auto scan_error = [](const std::error_code& e) {
    return std::runtime_error("cannot scan replacement directory: " + e.message());
  };
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) throw scan_error(ec);
  uint64_t visited = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) throw scan_error(ec);
    // Tested before counting, so exactly the limit may be visited and the next entry throws. Every
    // entry counts, folders and unrelated files too, which bounds the time spent in a huge tree.
    if (visited == g_scan_limits.entries) throw std::runtime_error("texture replacement directory scan limit exceeded");
    visited++;
    const fs::directory_entry& e = *it;
    // Depth is 0 for entries directly in the folder. A directory met at depth 16 is noted and not
    // entered.
    if (it.depth() >= 16) {
      note(pack, "replacement nesting exceeds 16 levels");
      if (e.is_directory(ec)) it.disable_recursion_pending();
      // A failed directory query must not linger in `ec`, which the steps below and the loop test
      // again.
      ec.clear();
    }
    // A link to a file counts as that file; links to folders are never followed by the walk.
    const bool regular = e.is_regular_file(ec);
    if (ec) {
      if (ec == std::errc::no_such_file_or_directory && e.is_symlink()) {
        ec.clear();  // a dangling link: nothing to catalogue
        continue;
      }
      throw scan_error(ec);
    }
    if (!regular) continue;
    const std::string name = e.path().filename().string();
    // The prefix test runs before the extension test, so unrelated files are skipped silently and
    // only a file named like a replacement earns a note for its format.
    if (!starts_with(name, "texupload-") && !starts_with(name, "texpage-") && !starts_with(name, "vram-write-"))
      continue;
    if (!is_image_extension(ascii_lower(e.path().extension().string()))) {
      note(pack, "unsupported replacement image format");
      continue;
    }
    if (found->size() == g_scan_limits.candidates)
      throw std::runtime_error("texture replacement file limit (262144) exceeded");
    found->push_back(e.path());
  }
  // A failed increment can leave the iterator at the end, which leaves the loop before the test
  // inside it runs. Without this check a partial scan would pass for a complete one.
  if (ec) throw scan_error(ec);
}

void open_pack(DuckTexturePack* pack, const char* root_text) {
  std::error_code ec;
  fs::path root = fs::absolute(plat_path_from_utf8(root_text), ec);
  // A root that does not exist is accepted and gives an empty catalogue; the check further down
  // refuses only one that exists and is no directory.
  if (ec) throw std::runtime_error("texture pack root is not a directory");
  root = root.lexically_normal();
  const fs::file_status st = fs::status(root, ec);
  if (fs::exists(st) && !fs::is_directory(st)) throw std::runtime_error("texture pack root is not a directory");
  fs::path replacements;
  // The caller may name either the pack folder or its "replacements" folder, in any ASCII case.
  // For the latter the parent becomes the root, so "dumps" and config.yaml are found beside it.
  if (ascii_lower(root.filename().string()) == "replacements") {
    replacements = root;
    root = root.parent_path();
  } else {
    replacements = root / "replacements";
  }
  pack->root = plat_path_to_utf8(root);
  pack->replacements_dir = plat_path_to_utf8(replacements);
  pack->dumps_dir = plat_path_to_utf8(root / "dumps");

  std::vector<fs::path> found;
  scan_replacements(pack, &found);
  // Directory order is unspecified. Sorting fixes the catalogue indexes, and with them the entry
  // ids, and decides which of several files with the same key is kept as the first.
  std::sort(found.begin(), found.end());
  for (const fs::path& p : found) {
    DuckTextureKey key;
    if (!duck_texture_parse_name(p.filename().c_str(), &key)) {
      note(pack, "invalid or unsupported replacement filename");
      continue;
    }
    add_entry(pack, key, plat_path_to_utf8(p));
  }
  read_config_file(pack, root / "config.yaml");
}

}  // namespace

// Expects the extension with its dot and already in lower case; callers pass it through
// ascii_lower.
bool is_image_extension(std::string_view e) {
  return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".webp";
}

// Changes A to Z only and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// Carriage returns count as blanks, which is what lets config lines ending in CR LF read like
// those ending in LF.
std::string trim(const std::string& text) {
  const char* const kBlank = " \t\r\n";
  const size_t b = text.find_first_not_of(kBlank);
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(kBlank) - b + 1);
}

// Removes one matching pair of quotes, or else a trailing comment. Text inside the pair is kept
// whole: "a #b" in quotes gives a #b, while 16 # note gives 16. A # with no space before it stays
// part of the value.
std::string unquote(const std::string& text) {
  std::string t = trim(text);
  if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0]) return t.substr(1, t.size() - 2);
  const size_t comment = t.find(" #");
  if (comment != std::string::npos) return trim(t.substr(0, comment));
  return t;
}

// The canonical name of a key, without extension, used as the key of `names`. Files that differ
// only in folder or image extension therefore share one name. Empty when the key cannot be
// formatted.
std::string stem(const DuckTextureKey& key) {
  char buf[192];
  return duck_texture_format_name(&key, buf, sizeof(buf)) ? std::string(buf) : std::string();
}

void note(DuckTexturePack* pack, const std::string& text) {
  // Counted before the length test, so note_count keeps rising after the text has stopped growing.
  pack->note_count++;
  if (pack->notes.size() > kNotesMaxBytes) return;
  if (!pack->notes.empty()) pack->notes += "; ";
  pack->notes += text;
}

// Adds a key to the catalogue, or marks the entry already holding its name as ambiguous. The
// second path is dropped, and the count rises once per name: three files with one key leave one
// entry and add 1 to ambiguous_count.
void add_entry(DuckTexturePack* pack, const DuckTextureKey& key, const std::string& path) {
  std::string name = stem(key);
  auto found = pack->names.find(name);
  if (found != pack->names.end()) {
    Entry& first = pack->entries[found->second];
    if (!first.ambiguous) {
      first.ambiguous = true;
      pack->ambiguous_count++;
    }
    return;
  }
  if (pack->entries.size() >= g_scan_limits.catalogue)
    throw std::runtime_error("texture replacement entry limit (262144) exceeded");
  // The index is the position the push_back at the end will fill, so nothing may be added to
  // `entries` in between.
  const uint32_t index = uint32_t(pack->entries.size());
  pack->names.emplace(std::move(name), index);
  if (key.kind == 1) {
    const uint64_t g = geometry_key(key);
    // Page entries are grouped first by geometry and then by texture hash. The first entry of a
    // group records the offset and size, which later ones with the same geometry share.
    auto [it, fresh] = pack->page_index[key.texture_format].try_emplace(g);
    if (fresh) {
      it->second.offset_x = key.offset_x;
      it->second.offset_y = key.offset_y;
      it->second.texel_width = key.texel_width;
      it->second.texel_height = key.texel_height;
    }
    it->second.by_hash[key.texture_hash].push_back(index);
  } else {
    // Uploads are found by format and texture hash alone; entries that differ in palette or area
    // share a list.
    pack->upload_index[key.texture_format][key.texture_hash].push_back(index);
  }
  pack->entries.push_back(Entry{key, path, false});
}

// Reads the options and the Aliases block line by line. Indentation alone decides whether a line
// is nested, and a nested line is accepted only inside the Aliases block.
void read_config_text(DuckTexturePack* pack, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  bool in_aliases = false;
  for (size_t i = 0; i < lines.size();) {
    // The cursor moves on before the line is handled, so alias_line receives the index of the line
    // after it.
    const std::string& raw = lines[i++];
    const std::string line = trim(raw);
    // Blank and comment lines leave first, so an overlong comment is not noted, and raw[0] below
    // is known to exist.
    if (line.empty() || line[0] == '#') continue;
    if (raw.size() > kConfigMaxLine) {
      note(pack, "oversized config.yaml line");
      continue;
    }
    // Split at the first colon; later colons stay in the value.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      note(pack, "unsupported config.yaml syntax");
      continue;
    }
    const std::string key = unquote(line.substr(0, colon));
    const std::string value = unquote(line.substr(colon + 1));
    if (raw[0] == ' ' || raw[0] == '\t') {
      if (in_aliases) {
        alias_line(pack, key, value, lines, &i);
      } else {
        note(pack, "unsupported nested config.yaml option: " + key);
      }
      continue;
    }
    if (key == "Aliases") {
      in_aliases = true;
      continue;
    }
    option_line(pack, key, value);
    // The next top-level option closes the block, so indented lines after it are noted as
    // unsupported.
    in_aliases = false;
  }
}

}  // namespace duckpack

// Defaults are in place before open_pack reads config.yaml, so only options the file names with a
// valid value replace them.
DuckTexturePack::DuckTexturePack() {
  config.DumpTextureWidthThreshold = 16;
  config.DumpTextureHeightThreshold = 16;
  config.DumpVRAMWriteWidthThreshold = 128;
  config.DumpVRAMWriteHeightThreshold = 128;
  config.DumpVRAMWriteForceAlphaChannel = 1;
  config.ReducePaletteRange = 1;
}

using namespace duckpack;

extern "C" {

int duck_texture_pack_create(const char* root, DuckTexturePack** out_pack, char* err, size_t err_size) {
  // Both outputs are cleared before anything can fail, so a failed call never leaves a stale pack
  // or message behind.
  if (out_pack) *out_pack = nullptr;
  if (err && err_size) err[0] = '\0';
  if (!out_pack || !root || !root[0]) {
    hdtex::write_error(err, err_size, "texture pack root is unset");
    return 0;
  }
  DuckTexturePack* pack = nullptr;
  try {
    // `pack` is declared outside the try block so that the handlers can free a partly opened pack;
    // it is still null if the allocation itself threw.
    pack = new DuckTexturePack();
    open_pack(pack, root);
  } catch (const std::exception& e) {
    delete pack;
    hdtex::write_error(err, err_size, e.what());
    return 0;
  } catch (...) {
    delete pack;
    hdtex::write_error(err, err_size, "texture pack allocation failed");
    return 0;
  }
  *out_pack = pack;
  return 1;
}

void duck_texture_pack_destroy(DuckTexturePack* pack) {
  if (!pack) return;
  // Flushing needs the worker alive, since it waits for the queued dumps to be written; it must
  // come before the delete.
  duck_texture_pack_flush_dumps(pack, nullptr, 0);
  delete pack;  // the worker stops and joins with it
}

void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info) {
  if (!info) return;
  *info = DuckTexturePackInfo{};
  if (!pack) return;
  // The text is rebuilt in a string the pack owns, because `info` carries plain pointers. The next
  // call rewrites it, so callers must copy what they want to keep.
  pack->info_text = pack->notes;
  if (!pack->last_error.empty()) pack->info_text += "; " + pack->last_error;
  {
    // These counters and the error belong to the worker thread's state; one lock gives a
    // consistent set.
    std::lock_guard<std::mutex> hold(pack->worker.mutex);
    if (!pack->worker.worker_error.empty()) pack->info_text += "; " + pack->worker.worker_error;
    info->decoded_images = pack->worker.decoded_count;
    info->decode_evictions = pack->worker.decode_evictions;
    info->decoded_bytes = pack->worker.decoded_bytes;
  }
  info->root = pack->root.c_str();
  // Taken only after the last append, since growing the string may move its buffer.
  info->diagnostics = pack->info_text.c_str();
  info->entry_count = pack->entries.size();
  info->ambiguous_count = pack->ambiguous_count;
  info->note_count = pack->note_count;
  info->dumps_queued = pack->dumps_queued;
  for (const SharedSource& s : pack->sources) {
    // Sources are shared pointers and may name another pack as owner; those are left out, as are
    // sources with nothing observed.
    if (s->owner == pack && s->pending && !s->observations.empty()) {
      info->pending_sources++;
      info->pending_observations += s->observations.size();
    }
  }
  info->snapshot_bytes = pack->snapshot_bytes;
}

void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTexturePackConfig* config) {
  if (!config) return;
  *config = pack ? pack->config : DuckTexturePackConfig{};
}

int duck_texture_pack_linear_filter(const DuckTexturePack* pack) {
  return pack && pack->config.ReplacementScaleLinearFilter ? 1 : 0;
}

uint64_t duck_texture_pack_revision(const DuckTexturePack* pack) { return pack ? pack->revision : 0; }

}  // extern "C"
