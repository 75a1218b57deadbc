// The game.toml [controller] key edit: one boolean line set in place so the rest of the hand-written file, its
// comments included, stays as it was. Called by the front end after the launcher returns, on the main thread;
// keeps no state.
//
// The file is read as TOML sees it: only lines that begin outside multi-line strings, arrays and inline tables
// are headers or key lines. The edit changes only a plain [controller] header's table and a bare key line; any
// other way of writing that table or key is refused, and the edited text is written only when it loads with the
// new value and every other value unchanged.
//
// Contents: top-level lines; key paths; statements; the edit; the read-back check.
#include "config/config_read.h"
#include "config/settings_writer.h"
#include "platform/plat_file.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace TovrikV4 {
namespace {

// game.toml is a few kilobytes; a file past this bound is not one and is left alone.
constexpr size_t kMaxGameTomlBytes = 16u << 20;

// ---- top-level lines ------------------------------------------------------------------------------------------

// For each line of `text` (split at line feeds), whether it begins at the top level of the document.
std::vector<bool> top_level_lines(const std::string& text) {
  std::vector<bool> top{true};
  int depth = 0;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '#') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      const bool multi = i + 2 < n && text[i + 1] == c && text[i + 2] == c;
      i += multi ? 3 : 1;
      while (i < n) {
        const char d = text[i];
        if (d == '\\' && c == '"' && i + 1 < n && (multi || text[i + 1] != '\n')) {
          if (text[i + 1] == '\n') top.push_back(false);
          i += 2;
          continue;
        }
        if (d == '\n') {
          if (!multi) break;
          top.push_back(false);
        } else if (d == c && (!multi || (i + 2 < n && text[i + 1] == c && text[i + 2] == c))) {
          i += multi ? 3 : 1;
          break;
        }
        ++i;
      }
      continue;
    }
    if (c == '[' || c == '{') ++depth;
    if ((c == ']' || c == '}') && depth > 0) --depth;
    if (c == '\n') top.push_back(depth == 0);
    ++i;
  }
  return top;
}

// ---- key paths ------------------------------------------------------------------------------------------------

struct KeyPart {
  std::string text;  // the key as TOML reads it (escapes decoded)
  bool bare = false;
};

bool is_bare_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void skip_blanks(const std::string& s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A basic string key starting at s[i] == '"': decoded into `out`, `i` past the closing quote. False when it is
// not one this reader can decode (the caller then treats the key as unknown).
bool read_basic_key(const std::string& s, size_t& i, std::string& out) {
  ++i;
  while (i < s.size() && s[i] != '"') {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    if (++i >= s.size()) return false;
    const char e = s[i++];
    switch (e) {
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'u':
      case 'U': {
        const size_t digits = e == 'u' ? 4 : 8;
        if (s.size() - i < digits) return false;
        uint32_t cp = 0;
        for (size_t k = 0; k < digits; ++k) {
          const char h = s[i + k];
          const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
          if (v < 0) return false;
          cp = cp * 16 + static_cast<uint32_t>(v);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        put_utf8(out, cp);
        i += digits;
        break;
      }
      default:
        return false;
    }
  }
  if (i >= s.size()) return false;
  ++i;
  return true;
}

// A dotted key path starting at s[i] (blanks allowed around the dots); `i` ends after its last part. False when
// no key can be read there.
bool read_key_path(const std::string& s, size_t& i, std::vector<KeyPart>& out) {
  for (;;) {
    skip_blanks(s, i);
    KeyPart part;
    if (i < s.size() && s[i] == '"') {
      if (!read_basic_key(s, i, part.text)) return false;
    } else if (i < s.size() && s[i] == '\'') {
      const size_t close = s.find('\'', i + 1);
      if (close == std::string::npos) return false;
      part.text = s.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      const size_t b = i;
      while (i < s.size() && is_bare_char(s[i])) ++i;
      if (i == b) return false;
      part.text = s.substr(b, i - b);
      part.bare = true;
    }
    out.push_back(std::move(part));
    skip_blanks(s, i);
    if (i < s.size() && s[i] == '.') {
      ++i;
      continue;
    }
    return true;
  }
}

// ---- statements -----------------------------------------------------------------------------------------------

enum class Kind { Blank, Table, ArrayTable, KeyValue, Unknown };

// One top-level statement: its first line and the lines up to the next top-level line.
struct Statement {
  size_t first = 0, last = 0;
  Kind kind = Kind::Blank;
  std::vector<KeyPart> key;  // header name or assigned key
};

std::vector<Statement> statements(const std::vector<std::string>& lines, const std::vector<bool>& top) {
  std::vector<Statement> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i < top.size() && !top[i] && !out.empty()) {
      out.back().last = i;
      continue;
    }
    Statement st;
    st.first = st.last = i;
    const std::string& l = lines[i];
    size_t p = 0;
    skip_blanks(l, p);
    if (p == l.size() || l[p] == '#') {
      st.kind = Kind::Blank;
    } else if (l[p] == '[') {
      const bool array = p + 1 < l.size() && l[p + 1] == '[';
      p += array ? 2 : 1;
      st.kind = read_key_path(l, p, st.key) ? (array ? Kind::ArrayTable : Kind::Table) : Kind::Unknown;
    } else {
      st.kind = read_key_path(l, p, st.key) && p < l.size() && l[p] == '=' ? Kind::KeyValue : Kind::Unknown;
    }
    out.push_back(std::move(st));
  }
  return out;
}

bool has_text(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t') return true;
  return false;
}

// ---- the read-back check --------------------------------------------------------------------------------------

// Values compare as the file means them: a NaN equals a NaN, so an untouched `nan` does not count as a change.
bool same_value(const toml::value& a, const toml::value& b) {
  if (a.type() != b.type()) return false;
  if (a.is_table()) {
    const toml::table& ta = a.as_table();
    const toml::table& tb = b.as_table();
    if (ta.size() != tb.size()) return false;
    for (const auto& [k, v] : ta) {
      auto it = tb.find(k);
      if (it == tb.end() || !same_value(v, it->second)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    const toml::array& xa = a.as_array();
    const toml::array& xb = b.as_array();
    if (xa.size() != xb.size()) return false;
    for (size_t i = 0; i < xa.size(); ++i)
      if (!same_value(xa[i], xb[i])) return false;
    return true;
  }
  if (a.is_floating()) {
    const double x = a.as_floating(), y = b.as_floating();
    return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
  }
  return a == b;
}

// `doc` without [controller] `key`, and without the [controller] table itself when that leaves it empty and
// `drop_empty` is set (the edit created it).
toml::value without_key(toml::value doc, const std::string& key, bool drop_empty) {
  toml::table& root = doc.as_table();
  auto it = root.find("controller");
  if (it != root.end() && it->second.is_table()) {
    it->second.as_table().erase(key);
    if (drop_empty && it->second.as_table().empty()) root.erase(it);
  }
  return doc;
}

// True when `edited` loads, holds `value` at [controller] `key` and equals `before` in everything else.
bool reads_back(const std::string& edited, const toml::value& before, const std::string& key, bool value,
                std::string* why) {
  toml::value after;
  std::string detail;
  if (!cfg_parse_text(edited, "game.toml", &after, &detail)) {
    *why = "the edited game.toml would not load (" + detail + ")";
    return false;
  }
  const toml::table& root = after.as_table();
  auto c = root.find("controller");
  const toml::value* v = nullptr;
  if (c != root.end() && c->second.is_table()) {
    auto k = c->second.as_table().find(key);
    if (k != c->second.as_table().end()) v = &k->second;
  }
  if (!v || !v->is_boolean() || v->as_boolean() != value) {
    *why = "the edited game.toml would not read back [controller] " + key + " = " + (value ? "true" : "false");
    return false;
  }
  const bool had_table = before.as_table().count("controller") != 0;
  if (!same_value(without_key(before, key, false), without_key(after, key, !had_table))) {
    *why = "the edit would change other values of game.toml";
    return false;
  }
  return true;
}

// ---- the edit -------------------------------------------------------------------------------------------------

bool bare_key(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!is_bare_char(c)) return false;
  return true;
}

std::string line_ref(const Statement& st) { return "line " + std::to_string(st.first + 1); }

// The edited text, or false with the reason when the file writes the table or the key in a form this edit does
// not change.
bool edit_text(const std::string& text, const std::string& key, bool value, std::string& out, std::string* why) {
  const std::string new_line = key + " = " + (value ? "true" : "false");
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  const std::vector<Statement> sts = statements(lines, top_level_lines(text));

  const Statement* header = nullptr;  // the plain [controller] header
  const Statement* target = nullptr;  // its bare key line
  size_t section_end = lines.size();  // first line after the [controller] table
  enum { Root, Controller, Other } where = Root;
  const std::string refuse_tail = "; the edit changes only a plain [controller] table and a bare " + key + " line";
  for (const Statement& st : sts) {
    if (st.kind == Kind::Unknown && where != Other) {
      *why = "cannot tell what " + line_ref(st) + " of game.toml sets" + refuse_tail;
      return false;
    }
    if (st.kind == Kind::Table || st.kind == Kind::ArrayTable) {
      if (where == Controller) section_end = st.first;
      where = Other;
      const bool names_controller = !st.key.empty() && st.key[0].text == "controller";
      if (!names_controller) continue;
      if (st.key.size() == 1 && st.kind == Kind::ArrayTable) {
        *why = "[[controller]] on " + line_ref(st) + " makes it an array of tables" + refuse_tail;
        return false;
      }
      if (st.key.size() == 1 && !st.key[0].bare) {
        *why = "the [controller] header on " + line_ref(st) + " is quoted" + refuse_tail;
        return false;
      }
      if (st.key.size() >= 2 && st.key[1].text == key) {
        *why = "the header on " + line_ref(st) + " makes " + key + " a table" + refuse_tail;
        return false;
      }
      if (st.key.size() == 1 && !header) {
        header = &st;
        where = Controller;
      }
      continue;
    }
    if (st.kind != Kind::KeyValue) continue;
    if (where == Root && st.key[0].text == "controller") {
      *why = "controller is set on " + line_ref(st) + " as an inline table or dotted key" + refuse_tail;
      return false;
    }
    if (where == Controller && st.key[0].text == key) {
      if (st.key.size() != 1 || !st.key[0].bare) {
        *why = key + " is written as a quoted or dotted key on " + line_ref(st) + refuse_tail;
        return false;
      }
      if (!target) target = &st;
    }
  }

  if (!header) {
    out = text;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "\n[controller]\n" + new_line + "\n";
    return true;
  }
  if (target) {
    // The whole statement goes, a value that spans several lines included.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(target->first + 1),
                lines.begin() + static_cast<std::ptrdiff_t>(target->last + 1));
    lines[target->first] = new_line;
  } else {
    size_t last_filled = header->first;
    for (size_t i = header->first + 1; i < section_end; ++i)
      if (has_text(lines[i])) last_filled = i;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_filled + 1), new_line);
  }
  out.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || (!text.empty() && text.back() == '\n')) out += '\n';
  }
  return true;
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value, std::string* err) {
  std::string scratch;
  if (!err) err = &scratch;
  if (!key || !bare_key(key)) {
    *err = "not a bare TOML key";
    return false;
  }
  std::string text;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() != fs::file_type::not_found) {
    // Editing an unreadable file as empty text would replace the title description by the table alone.
    std::vector<uint8_t> bytes;
    if (!plat_read_file(path, kMaxGameTomlBytes, &bytes, err)) return false;
    text.assign(bytes.begin(), bytes.end());
    // CR LF line ends read as LF, as a text-mode read would give them.
    std::string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    text = std::move(lf);
  }
  toml::value before;
  std::string why;
  if (!cfg_parse_text(text, "game.toml", &before, &why)) {
    *err = "game.toml does not load (" + why + "), so it is left as it is";
    return false;
  }
  std::string edited;
  if (!edit_text(text, key, value, edited, err)) return false;
  if (!reads_back(edited, before, key, value, err)) return false;
  return plat_atomic_replace(path, edited, err);
}

}  // namespace TovrikV4
