// The translation tables: the module's state, the language choice at start-up and after the launcher, and the load
// of every ".toml" file of the tables folder into message, in-place, label, glyph-patch and separator tables.
// Called by start-up, the front end after the launcher and the "xlate" reload; the tables change only under g_mtx.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "config/toml_precheck.h"
#include "platform/plat_file.h"
#include "title/text_xlate.h"
#include "title/text_xlate_state.h"

namespace TovrikV4::title::xlate {

std::mutex g_mtx;
std::string g_lang = "en", g_dir;
std::unordered_map<uint64_t, TableEntry> g_table;
std::vector<MsgInplace> g_msg_inplace;
std::vector<GlyphLabel> g_glyph_labels;
std::vector<VramPatch> g_vram_patches;
std::vector<NulSep> g_msg_seps;
std::unordered_map<uint64_t, CapturedString> g_inv;
std::atomic<int32_t> g_glyph_pending{0}, g_msg_inplace_pending{0}, g_msg_sep_pending{0}, g_vram_patch_n{0};
std::atomic<bool> g_capture_on{false}, g_apply_armed{false};
std::atomic<uint64_t> g_calls{0}, g_hits{0};
bool g_allow_nul = false, g_le = false;

namespace {

namespace fs = std::filesystem;

constexpr size_t kTableFileMaxBytes = 64u << 20;

// One load's result, built aside so that a failed load leaves the tables in use as they were.
struct Tables {
  std::unordered_map<uint64_t, TableEntry> table;
  std::vector<MsgInplace> inplace;
  std::vector<GlyphLabel> labels;
  std::vector<VramPatch> patches;
  std::vector<NulSep> seps;
  size_t entries = 0, files = 0;
};

// Keys of another TOML type count as absent.
bool get_string(const toml::value& t, const char* key, std::string* out) {
  if (!t.contains(key)) return false;
  const toml::value& v = t.at(key);
  if (!v.is_string()) return false;
  *out = v.as_string().str;
  return true;
}
// Integers are read as 64-bit and keep their low 32 bits.
bool get_u32(const toml::value& t, const char* key, uint32_t* out) {
  if (!t.contains(key)) return false;
  const toml::value& v = t.at(key);
  if (!v.is_integer()) return false;
  *out = uint32_t(uint64_t(v.as_integer()));
  return true;
}
int32_t get_i32(const toml::value& t, const char* key, int32_t def) {
  uint32_t v = 0;
  return get_u32(t, key, &v) ? int32_t(v) : def;
}

// The translation of a record: the key named after the language, else "en", else nothing.
std::string text_of(const toml::value& t, const std::string& lang) {
  std::string s;
  if (t.contains(lang)) return get_string(t, lang.c_str(), &s) ? s : std::string();
  return get_string(t, "en", &s) ? s : std::string();
}

// Parser messages span several lines and carry art; the log keeps one line per event.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = std::isspace(static_cast<unsigned char>(c));
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

[[noreturn]] void file_fail(const fs::path& file, const std::string& why) {
  throw std::runtime_error(plat_path_to_utf8(file) + ": " + why);
}

// The tables of `name` in the file's root, in file order, each with its number from 1; an element that is no table
// fails the load. A key of that name that is no array is ignored.
template <class Each>
void each_table(const toml::value& root, const char* name, const fs::path& file, Each each) {
  if (!root.contains(name) || !root.at(name).is_array()) return;
  const auto& items = root.at(name).as_array();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_table()) file_fail(file, "[[" + std::string(name) + "]] element " + std::to_string(i + 1) + " is not a table");
    each(items[i], i + 1);
  }
}

// Why the `len` bytes at `addr` (`len_name` says which key gave the length) do not lie inside guest RAM as it is
// now; empty when they do. A record that fails this is refused at load, before anything is built for it: the
// passes write nowhere but its span, and a length of gigabytes must cost nothing.
std::string span_fault(const char* addr_key, uint32_t addr, const char* len_name, uint64_t len) {
  char why[160];
  const uint32_t ram_mib = (g_psx_ram_mask + 1) >> 20;
  if (!in_ram(addr))
    std::snprintf(why, sizeof why, "%s 0x%08X is not in guest RAM", addr_key, addr);
  else if (!span_in_ram(addr, len))
    std::snprintf(why, sizeof why, "%s 0x%08X + %s %llu runs past the end of guest RAM (%u MiB)", addr_key, addr,
                  len_name, static_cast<unsigned long long>(len), ram_mib);
  else
    return {};
  return why;
}

// A record left out with its reason: the translator sees which one and why, and the title runs on.
void refuse(const fs::path& file, const char* array, size_t number, const std::string& why) {
  std::fprintf(stderr, "[xlate] %s: [[%s]] %zu refused: %s\n", plat_path_to_utf8(file).c_str(), array, number,
               why.c_str());
}

void read_file(const fs::path& file, const std::string& lang, bool translating, Tables& t) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!plat_read_file(file, kTableFileMaxBytes, &bytes, &why)) file_fail(file, "cannot be read");
  const std::string text(bytes.begin(), bytes.end());
  if (!toml_precheck(text, &why)) file_fail(file, why);
  toml::value root;
  try {
    std::istringstream in(text);
    root = toml::parse(in, plat_path_to_utf8(file));
  } catch (const std::exception& e) {
    file_fail(file, one_line(e.what()));
  }

  each_table(root, "entry", file, [&](const toml::value& e, size_t number) {
    std::string hex, term;
    if (!get_string(e, "src_hex", &hex)) return;
    std::vector<uint8_t> src = hex_to_bytes(hex);
    const std::string text_ = text_of(e, lang);
    if (src.empty() || text_.empty()) return;
    uint32_t kind = kTermNul;
    if (get_string(e, "term", &term)) kind = term == "ffff" || term == "FFFF" ? kTermFfff : term == "none" ? kTermNone : kTermNul;
    uint32_t ram_addr = 0;
    if (get_u32(e, "ram_addr", &ram_addr) && ram_addr != 0) {
      const std::string why = span_fault("ram_addr", ram_addr, "source bytes", src.size());
      if (!why.empty()) return refuse(file, "entry", number, why);
      t.inplace.push_back({ram_addr, src, text_, kind, false, inplace_output(text_, src.size(), kind)});
    }
    t.table[xlate_hash(src.data(), src.size())] = {text_, kind};
    ++t.entries;
  });
  if (translating) {
    each_table(root, "glyph_label", file, [&](const toml::value& e, size_t number) {
      GlyphLabel l;
      std::string hex;
      if (!get_u32(e, "addr", &l.addr) || l.addr == 0 || !get_string(e, "src_hex", &hex)) return;
      l.src = hex_to_bytes(hex);
      l.text = text_of(e, lang);
      if (l.src.empty() || l.text.empty()) return;
      if (!get_u32(e, "width", &l.width)) l.width = uint32_t(l.src.size());
      if (l.width == 0 || l.width < l.src.size()) return;
      const std::string why = span_fault("addr", l.addr, "width", l.width);
      if (!why.empty()) return refuse(file, "glyph_label", number, why);
      l.out = glyph_output(l.text, l.width);
      t.labels.push_back(std::move(l));
    });
    each_table(root, "vram_patch", file, [&](const toml::value& e, size_t) {
      VramPatch p;
      p.x = get_i32(e, "x", -1);
      p.y = get_i32(e, "y", -1);
      p.w = get_i32(e, "w", 0);
      p.h = get_i32(e, "h", 0);
      std::string src, dst;
      if (p.x < 0 || p.y < 0 || p.w <= 0 || p.h <= 0 || int64_t(p.x) + p.w > 1024 || int64_t(p.y) + p.h > 512) return;
      if (!get_string(e, "src_hex", &src)) return;
      const std::string own = lang + "_hex";
      if (e.contains(own) ? !get_string(e, own.c_str(), &dst) : !get_string(e, "en_hex", &dst)) dst.clear();
      p.src = hex_to_halfwords(src);
      p.dst = hex_to_halfwords(dst);
      const size_t n = size_t(p.w) * size_t(p.h);
      if (p.src.size() != n || p.dst.size() != n) return;
      t.patches.push_back(std::move(p));
    });
    each_table(root, "msg_sep", file, [&](const toml::value& e, size_t number) {
      uint32_t addr = 0;
      if (!get_u32(e, "addr", &addr) || addr == 0) return;
      const std::string why = span_fault("addr", addr, "separator bytes", 2);
      if (!why.empty()) return refuse(file, "msg_sep", number, why);
      t.seps.push_back({addr, false});
    });
  }
  ++t.files;
}

// Every regular file (links followed) directly in `dir` named "*.toml", in listing order.
Tables read_folder(const fs::path& dir, const std::string& lang, bool translating) {
  Tables t;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) file_fail(dir, ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) file_fail(dir, ec.message());
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->path().extension() != ".toml") continue;
    read_file(it->path(), lang, translating, t);
  }
  if (ec) file_fail(dir, ec.message());
  return t;
}

// The language code after PSX_LANG, which wins whenever it is set and not empty.
std::string chosen_language(const char* wanted) {
  const char* env = std::getenv("PSX_LANG");
  if (env && *env) return env;
  return wanted ? wanted : "";
}

bool env_starts_with_1(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '1';
}

}  // namespace

void update_watch() { g_text_xlate_dispatch_watch = g_capture_on.load() || g_apply_armed.load() ? 1 : 0; }

void load_tables_locked() {
  const bool untranslated = g_lang.empty() || g_lang == "off" || g_lang == "jp";
  std::error_code ec;
  const bool present = !g_dir.empty() && fs::exists(plat_path_from_utf8(g_dir), ec);
  Tables t;
  if (present) t = read_folder(plat_path_from_utf8(g_dir), g_lang, !untranslated);

  g_table = std::move(t.table);
  g_msg_inplace = std::move(t.inplace);
  g_glyph_labels = std::move(t.labels);
  g_vram_patches = std::move(t.patches);
  g_msg_seps = std::move(t.seps);
  g_glyph_pending = int32_t(g_glyph_labels.size());
  g_vram_patch_n = int32_t(g_vram_patches.size());
  g_msg_inplace_pending = int32_t(g_msg_inplace.size());
  g_msg_sep_pending = int32_t(g_msg_seps.size());
  for (auto& [key, s] : g_inv) s.xl = g_table.count(key) != 0;
  if (!present || untranslated) {
    g_apply_armed = false;
  } else {
    const bool nothing = g_table.empty() && g_msg_inplace.empty() && g_vram_patches.empty() && g_glyph_labels.empty();
    g_apply_armed = !nothing || !g_msg_seps.empty();
  }
  update_watch();
  if (!present) return;
  std::fprintf(stderr,
               "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) in "
               "%s (lang=%s apply=%s)\n",
               t.entries, g_glyph_labels.size(), g_vram_patches.size(), g_msg_inplace.size(), t.files, g_dir.c_str(),
               g_lang.c_str(), g_apply_armed ? "on" : "off");
}

uint64_t xlate_hash(const uint8_t* bytes, size_t n) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

std::vector<uint8_t> hex_to_bytes(std::string_view text) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::vector<uint8_t> out;
  if (text.size() < 2) return out;
  for (char c : text)
    if (digit(c) < 0) return {};
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(digit(text[i]) << 4 | digit(text[i + 1])));
  return out;
}

std::vector<uint16_t> hex_to_halfwords(std::string_view text) {
  const std::vector<uint8_t> b = hex_to_bytes(text);
  std::vector<uint16_t> out;
  if (b.empty() || b.size() % 2) return out;
  out.reserve(b.size() / 2);
  for (size_t i = 0; i < b.size(); i += 2) out.push_back(uint16_t(b[i] | b[i + 1] << 8));
  return out;
}

}  // namespace TovrikV4::title::xlate

using namespace TovrikV4::title::xlate;

extern "C" void text_xlate_init(const char* dir, const char* default_lang) {
  std::lock_guard<std::mutex> lock(g_mtx);
  const char* env = std::getenv("PSX_LANG");
  if (env && *env)
    g_lang = env;
  else if (default_lang && *default_lang)
    g_lang = default_lang;
  if (dir && *dir) g_dir = plat_path_to_utf8(plat_path_from_utf8(dir) / "translations");
  if (const char* capture = std::getenv("PSX_XLATE_CAPTURE")) {
    if (capture[0] == '0') g_capture_on = false;
    if (capture[0] == '1') g_capture_on = true;
  }
  g_allow_nul = env_starts_with_1("PSX_XLATE_ALLOW_NUL");
  g_le = env_starts_with_1("PSX_XLATE_LE");
  update_watch();
  load_tables_locked();
}

extern "C" void text_xlate_set_language(const char* lang) {
  std::lock_guard<std::mutex> lock(g_mtx);
  const std::string code = chosen_language(lang);
  if (code == g_lang) return;
  const std::string before = g_lang;
  g_lang = code;
  try {
    load_tables_locked();
  } catch (const std::exception& e) {
    // The tables and the language they were read for stay as they were.
    g_lang = before;
    std::fprintf(stderr, "[xlate] reload failed: %s\n", e.what());
  }
}
