// The gamepad binding store: one store per console spec, its load (with the repair of the direction block), the
// profile table and the write that carries over every line outside the store's sections. Called by the binding
// front end and the gamepad players. Launcher UI thread.
//
// Sections: stores and profiles - loading - writing - operations.
#include "rui_pad_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher_ini.h"
#include "launcher_sdl.h"
#include "launcher_util.h"

using namespace launcher_core;

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Stores and profiles

RuiPadStore s_stores[RUI_PAD_MAX_STORES];

constexpr size_t kTokenMax = RUI_PAD_TOKEN_CAP - 1;
constexpr size_t kSectionNameMax = 95;

int inputs(const RuiPadSpec* spec) { return int(std::min<uint32_t>(spec->count, RUI_PAD_MAX_INPUTS)); }

const char* spec_default(const RuiPadSpec* spec, int i) {
  return spec->defaults && spec->defaults[i] ? spec->defaults[i] : "";
}

int clamp_pct(int v) { return std::clamp(v, 0, 100); }

// A name is written as the value of one line: a line break inside it would add lines to the file. Its ends are
// trimmed as the reader trims a value, so that what a cut to the buffer or a NUL byte leaves there (a blank, a
// vertical tab) does not make the next load read another name.
void set_name(RuiPadProfile* p, const char* name) {
  copy_text(p->name, name);
  for (char* c = p->name; *c; ++c)
    if (*c == '\r' || *c == '\n') *c = ' ';
  const std::string_view kept = ini_trim(p->name);
  std::memmove(p->name, kept.data(), kept.size());
  p->name[kept.size()] = '\0';
}

// A guid names a section of its own ("[mapping.<guid>]") and keys a line of [gamepads]: one that the reader would
// give back as another, or that could add lines, is no key at all (a line break, "]" or "=" inside, a comment or
// section mark first, blanks at either end).
bool usable_guid(const char* guid) {
  if (empty(guid) || std::strpbrk(guid, "\r\n]=") || guid[0] == '#' || guid[0] == ';' || guid[0] == '[') return false;
  return ini_trim(guid).size() == std::strlen(guid);
}

template <class Store>
auto find_map(Store* st, const char* guid) -> decltype(&st->profiles[0]) {
  if (empty(guid)) return nullptr;
  for (auto& p : st->profiles)
    if (p.used && std::strcmp(p.guid, guid) == 0) return &p;
  return nullptr;
}

// A new profile starts from the base mapping, with the spec default wherever the base is unbound.
RuiPadProfile* alloc_map(RuiPadStore* st, const char* guid) {
  if (empty(guid)) return nullptr;
  char key[RUI_PAD_GUID_CAP];
  copy_text(key, guid);
  if (!usable_guid(key)) return nullptr;  // checked as kept: a cut may leave a blank at its end
  if (RuiPadProfile* p = find_map(st, key)) return p;
  for (RuiPadProfile& p : st->profiles) {
    if (p.used) continue;
    std::memset(&p, 0, sizeof p);
    p.used = 1;
    p.deadzone = int32_t(st->spec->default_deadzone);
    copy_text(p.guid, key);
    for (int i = 0; i < inputs(st->spec); ++i)
      copy_text(p.sources[i], st->base[i][0] ? st->base[i] : spec_default(st->spec, i));
    return &p;
  }
  return nullptr;
}

// The first source of a stored list (its first non-empty item, trimmed).
std::string_view first_source(std::string_view list) {
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view item = ini_trim(list.substr(0, comma));
    if (!item.empty() || comma == std::string_view::npos) return item;
    list.remove_prefix(comma + 1);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

// The runtime reads a comma list of sources, so the whole list is kept as written (the file is rewritten at every
// change and before every game start): cut to the token size only between two sources, lower-cased.
void parse_mapping_line(const RuiPadSpec* spec, char (*sources)[RUI_PAD_TOKEN_CAP], std::string_view key,
                        std::string_view value) {
  const std::string k = ini_lower(key, 31);
  int input = -1;
  for (int i = 0; i < inputs(spec) && input < 0; ++i)
    if (k == spec->keys[i]) input = i;
  if (input < 0) return;
  // Kept as a C string: what follows a NUL byte is not part of it, and "None" must be known as such before it.
  value = value.substr(0, value.find('\0'));
  if (value.size() > kTokenMax) {
    const size_t comma = value.rfind(',', kTokenMax);
    value = value.substr(0, comma == std::string_view::npos ? kTokenMax : comma);
  }
  std::string token = ini_lower(ini_trim(value));
  if (token == "none" || token == "disabled") token.clear();
  copy_text(sources[input], token.c_str());
}

// A direction moved onto another direction's default while that direction still holds it goes back to its own.
int heal_cardinals(const RuiPadSpec* spec, char (*sources)[RUI_PAD_TOKEN_CAP]) {
  const int first = std::max(spec->cardinal_first, 0);
  const int end = std::min({inputs(spec), first + spec->cardinal_count, int(RUI_PAD_MAX_INPUTS)});
  int changed = 0;
  for (int i = first; i < end; ++i) {
    if (!sources[i][0] || std::strcmp(sources[i], spec_default(spec, i)) == 0) continue;
    for (int k = first; k < end; ++k) {
      if (k == i || std::strcmp(spec_default(spec, k), sources[i]) != 0) continue;
      if (std::strcmp(sources[k], spec_default(spec, k)) != 0) continue;
      copy_text(sources[i], spec_default(spec, i));
      changed = 1;
      break;
    }
  }
  return changed;
}

// The section name of a line that opens one: up to "]", at most 95 characters, lower-cased.
bool section_name(std::string_view line, std::string* name) {
  line = ini_skip_blanks(line);
  if (line.empty() || line[0] != '[') return false;
  line.remove_prefix(1);
  *name = ini_lower(line.substr(0, line.find(']')), kSectionNameMax);
  return true;
}

bool managed_section(const std::string& name) {
  return name == "mapping" || name.compare(0, 8, "mapping.") == 0 || name == "gamepads";
}

void write_ini(RuiPadStore* st);

void load(RuiPadStore* st, const char* path) {
  const RuiPadSpec* spec = st->spec;
  copy_text(st->path, path ? path : "input.ini");
  std::memset(st->base, 0, sizeof st->base);
  for (int i = 0; i < inputs(spec); ++i) copy_text(st->base[i], spec_default(spec, i));
  std::memset(st->profiles, 0, sizeof st->profiles);

  std::vector<std::string> lines;
  const bool opened = ini_read_lines(st->path, &lines);
  std::string section, guid;
  bool probe_found = false;
  for (const std::string& raw : lines) {
    const std::string_view lead = ini_skip_blanks(raw);
    if (spec->legacy_probe)
      for (const char* const* p = spec->legacy_probe; *p && !probe_found; ++p)
        probe_found = lead.compare(0, std::strlen(*p), *p) == 0;
    const std::string_view line = ini_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (section_name(line, &section)) {
      guid.clear();
      if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) {
        char key[RUI_PAD_GUID_CAP];
        copy_text(key, section.c_str() + 8);
        guid = key;
        alloc_map(st, key);
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = ini_trim(line.substr(0, eq));
    const std::string_view value = ini_skip_blanks(line.substr(eq + 1));
    if (section == "mapping") {
      parse_mapping_line(spec, st->base, key, value);
    } else if (!guid.empty()) {
      RuiPadProfile* p = find_map(st, guid.c_str());
      if (!p) continue;
      const std::string k = ini_lower(key, 31);
      const std::string v(value);
      if (k == "deadzone") p->deadzone = clamp_pct(std::atoi(v.c_str()));
      else if (k == "name_custom") p->name_custom = std::atoi(v.c_str()) != 0;
      else if (k == "name") {
        if (!p->name[0]) set_name(p, v.c_str());
      } else parse_mapping_line(spec, p->sources, key, value);
    } else if (section == "gamepads") {
      const std::string g = ini_lower(key, RUI_PAD_GUID_CAP - 1);
      if (RuiPadProfile* p = alloc_map(st, g.c_str())) set_name(p, std::string(value).c_str());
    }
  }
  int healed = heal_cardinals(spec, st->base);
  for (RuiPadProfile& p : st->profiles)
    if (p.used) healed |= heal_cardinals(spec, p.sources);
  const bool legacy = spec->legacy_probe && spec->legacy_probe[0] && !probe_found;
  if (!opened || healed || legacy) write_ini(st);
  st->loaded = 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

// "key = value" with the key padded to `width` columns.
void append_line(std::string& out, std::string_view key, int width, std::string_view value) {
  out.append(key);
  if (int(key.size()) < width) out.append(size_t(width) - key.size(), ' ');
  out.append(" = ").append(value).append("\n");
}

void append_inputs(std::string& out, const RuiPadSpec* spec, int width, const char (*sources)[RUI_PAD_TOKEN_CAP]) {
  for (int i = 0; i < inputs(spec); ++i) append_line(out, spec->keys[i], width, sources[i][0] ? sources[i] : "none");
}

void write_ini(RuiPadStore* st) {
  const RuiPadSpec* spec = st->spec;
  int width = spec->key_width;
  if (width <= 0) {
    width = 11;  // "name_custom"
    for (int i = 0; i < inputs(spec); ++i) width = std::max(width, int(std::strlen(spec->keys[i])));
  }
  std::string text;
  ini_read_text(st->path, &text);

  std::string out, name;
  bool carried = false, managed = false;
  for (const std::string& line : ini_split_lines(text, std::string::npos)) {
    if (section_name(line, &name)) managed = managed_section(name);
    if (managed || ini_trim(line).empty()) continue;
    out += line;
    out += '\n';
    carried = true;
  }
  if (!carried && spec->seed) out += spec->seed;

  bool named = false;
  for (const RuiPadProfile& p : st->profiles) named |= p.used && p.name[0];
  if (named) {
    out += "[gamepads]\n";
    for (const RuiPadProfile& p : st->profiles) {
      if (!p.used || !p.name[0]) continue;
      out.append(p.guid).append(" = ").append(p.name).append("\n");
    }
    out += '\n';
  }
  out += "[mapping]\n";
  append_inputs(out, spec, width, st->base);
  out += '\n';
  for (const RuiPadProfile& p : st->profiles) {
    if (!p.used) continue;
    out.append("[mapping.").append(p.guid).append("]\n");
    append_line(out, "deadzone", width, std::to_string(clamp_pct(p.deadzone)));
    append_line(out, "name_custom", width, p.name_custom ? "1" : "0");
    append_inputs(out, spec, width, p.sources);
    out += '\n';
  }
  ini_write_file(st->path, out);
}

// The spec's store, bound to the first free one at the spec's first use; null when all are bound to other specs.
RuiPadStore* bind_store(const RuiPadSpec* spec) {
  if (!spec) return nullptr;
  RuiPadStore* st = nullptr;
  for (RuiPadStore& s : s_stores)
    if (s.spec == spec) st = &s;
  for (RuiPadStore& s : s_stores)
    if (!st && !s.spec) {
      std::memset(&s, 0, sizeof s);
      s.spec = spec;
      st = &s;
    }
  if (!st) {
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \u2014 raise RUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
  }
  return st;
}

RuiPadStore* ensure_init(const RuiPadSpec* spec, const char* path) {
  RuiPadStore* st = bind_store(spec);
  if (!st) return nullptr;
  if (st->loaded && path && st->path[0] && std::strcmp(st->path, path) == 0) return st;
  load(st, path);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Operations

extern "C" {

void rui_pad_binds_init(const RuiPadSpec* spec, const char* path) {
  if (RuiPadStore* st = bind_store(spec)) {
    st->loaded = 0;
    load(st, path);
  }
}

void rui_pad_binds_label(const RuiPadSpec* spec, const char* path, const char* guid, int32_t index, char* dst,
                         int32_t dst_len) {
  if (!dst || dst_len <= 0) return;
  const RuiPadStore* st = ensure_init(spec, path);
  std::string_view token;
  if (st && index >= 0 && index < inputs(spec)) {
    const RuiPadProfile* p = find_map(st, guid);
    if (p && p->sources[index][0]) token = first_source(p->sources[index]);
    else if (st->base[index][0]) token = first_source(st->base[index]);
    else token = spec_default(spec, index);
  }
  const std::string text = token.empty() ? "(unbound)" : std::string(token);
  copy_text(dst, size_t(dst_len), text.c_str());
}

void rui_pad_binds_set(const RuiPadSpec* spec, const char* path, const char* guid, int32_t index, int32_t kind,
                       int32_t code, int32_t direction) {
  if (empty(guid)) return;
  RuiPadStore* st = ensure_init(spec, path);
  if (!st || index < 0 || index >= inputs(spec)) return;
  RuiPadProfile* p = alloc_map(st, guid);
  if (!p) return;
  char token[RUI_PAD_TOKEN_CAP] = "";
  if (kind == 1) {
    copy_text(token, lsdl_pad_button_name(code));
  } else if (kind == 2) {
    const char* axis = lsdl_pad_axis_name(code);
    std::snprintf(token, sizeof token, "%s%c", *axis ? axis : "axis", direction < 0 ? '-' : '+');
  }
  copy_text(p->sources[index], token);
  write_ini(st);
}

void rui_pad_binds_reset(const RuiPadSpec* spec, const char* path, const char* guid) {
  RuiPadStore* st = ensure_init(spec, path);
  RuiPadProfile* p = st ? alloc_map(st, guid) : nullptr;
  if (!p) return;
  for (int i = 0; i < inputs(spec); ++i) copy_text(p->sources[i], spec_default(spec, i));
  write_ini(st);
}

void rui_pad_binds_remember(const RuiPadSpec* spec, const char* path, const char* guid, const char* name,
                            int32_t deadzone) {
  if (empty(guid)) return;
  RuiPadStore* st = ensure_init(spec, path);
  RuiPadProfile* p = st ? alloc_map(st, guid) : nullptr;
  if (!p) return;
  if (!empty(name) && std::strcmp(name, "Gamepad") != 0 && (!p->name_custom || !p->name[0])) set_name(p, name);
  if (deadzone >= 0) p->deadzone = std::min(deadzone, 100);
  write_ini(st);
}

void rui_pad_binds_save_profile(const RuiPadSpec* spec, const char* path, const char* guid, const char* name,
                                int32_t custom, int32_t deadzone) {
  RuiPadStore* st = ensure_init(spec, path);
  RuiPadProfile* p = st ? alloc_map(st, guid) : nullptr;
  if (!p) return;
  if (!empty(name)) set_name(p, name);
  p->name_custom = custom != 0;
  p->deadzone = clamp_pct(deadzone < 0 ? int(spec->default_deadzone) : deadzone);
  write_ini(st);
}

void rui_pad_binds_rename(const RuiPadSpec* spec, const char* path, const char* guid, const char* name) {
  if (empty(guid) || empty(name)) return;
  RuiPadStore* st = ensure_init(spec, path);
  RuiPadProfile* p = st ? alloc_map(st, guid) : nullptr;
  if (!p) return;
  set_name(p, name);
  p->name_custom = 1;
  write_ini(st);
}

void rui_pad_binds_delete(const RuiPadSpec* spec, const char* path, const char* guid) {
  RuiPadStore* st = ensure_init(spec, path);
  RuiPadProfile* p = st ? find_map(st, guid) : nullptr;
  if (!p) return;
  std::memset(p, 0, sizeof *p);
  write_ini(st);
}

int32_t rui_pad_binds_known_count(const RuiPadSpec* spec, const char* path) {
  const RuiPadStore* st = ensure_init(spec, path);
  if (!st) return 0;
  int32_t n = 0;
  for (const RuiPadProfile& p : st->profiles) n += p.used ? 1 : 0;
  return n;
}

int32_t rui_pad_binds_known_at(const RuiPadSpec* spec, const char* path, int32_t i, char* guid_out, int32_t guid_len,
                               char* label_out, uint32_t label_len) {
  const RuiPadStore* st = ensure_init(spec, path);
  if (!st || i < 0) return 0;
  for (const RuiPadProfile& p : st->profiles) {
    if (!p.used || i-- > 0) continue;
    if (guid_out && guid_len > 0) copy_text(guid_out, size_t(guid_len), p.guid);
    if (label_out && label_len > 0) {
      const size_t n = std::strlen(p.guid);
      std::string label;
      if (p.name[0] && std::strcmp(p.name, "Gamepad") != 0) label = p.name;
      else if (n > 7) label = "Controller \u2026" + std::string(p.guid + n - 8);
      else label = "Controller";
      copy_text(label_out, label_len, label.c_str());
    }
    return 1;
  }
  return 0;
}

void rui_pad_binds_name(const RuiPadSpec* spec, const char* path, const char* guid, char* dst, int32_t dst_len) {
  if (!dst || dst_len <= 0) return;
  RuiPadStore* st = ensure_init(spec, path);
  const RuiPadProfile* p = st ? find_map(st, guid) : nullptr;
  copy_text(dst, size_t(dst_len), p ? p->name : "");
}

int32_t rui_pad_binds_name_is_custom(const RuiPadSpec* spec, const char* path, const char* guid) {
  RuiPadStore* st = ensure_init(spec, path);
  const RuiPadProfile* p = st ? find_map(st, guid) : nullptr;
  return p && p->name_custom ? 1 : 0;
}

int32_t rui_pad_binds_deadzone(const RuiPadSpec* spec, const char* path, const char* guid) {
  if (!spec) return 0;
  RuiPadStore* st = ensure_init(spec, path);
  const RuiPadProfile* p = st ? find_map(st, guid) : nullptr;
  return p ? clamp_pct(p->deadzone) : int32_t(spec->default_deadzone);
}

void rui_pad_binds_sibling_path(const char* path, const char* file_name, char* dst, uint32_t dst_len) {
  if (!dst || dst_len == 0) return;
  if (empty(file_name)) {
    dst[0] = '\0';
    return;
  }
  const std::string p = or_empty(path);
  const size_t sep = p.find_last_of("/\\");
  const std::string out = sep == std::string::npos ? std::string(file_name) : p.substr(0, sep + 1) + file_name;
  copy_text(dst, dst_len, out.c_str());
}

}  // extern "C"
