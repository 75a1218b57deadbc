// The check every TOML text passes before the TOML library reads it. The library (toml11 3.7.1, the version
// Debian ships) reads past the end of its buffer on invalid UTF-8 inside literal strings, and recurses once per
// level of nested arrays, inline tables and dotted keys, so a small hostile file overruns the stack. Every TOML
// loader of the program (configuration, settings, GTE side tables, later manifests) calls this first. Header-only,
// so loaders outside the configuration library need no link dependency on it. Any thread, no state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TovrikV4 {

// Nesting allowed by toml_precheck: far above what any real file of the program needs, far below what the
// library's recursion survives (about a thousand levels under AddressSanitizer).
inline constexpr int kTomlMaxNesting = 64;

namespace toml_precheck_detail {

// Offset of the first byte that does not begin a well-formed UTF-8 sequence (no overlong forms, no surrogates,
// nothing above U+10FFFF), or npos.
inline size_t first_bad_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
    i += len;
  }
  return std::string_view::npos;
}

// One open bracket or brace, with the dotted-key tables counted inside it so far.
struct Level {
  char kind;  // 0 the document, '[' an array or a header, '{' an inline table
  int dots;
};

// Scans `s` (valid UTF-8) and returns false as soon as the estimated nesting exceeds the limit. Strings end at a
// line end whether or not they are closed there (the library refuses an unclosed one on that line), so no
// bracket can hide from the count behind a quote the library would not honour.
inline bool nesting_ok(std::string_view s) {
  Level stack[kTomlMaxNesting + 2];
  int level = 0;
  stack[0] = {0, 0};
  int base = 0;          // tables opened by the current [header]
  int dots_total = 0;    // sum of stack[..].dots
  bool key_ctx = true;   // a key may be read here (so a '.' opens a table)
  bool in_header = false;
  int header_dots = 0;
  bool header_array = false;
  auto too_deep = [&] { return level + base + dots_total > kTomlMaxNesting; };

  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '#') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      const bool multi = i + 2 < n && s[i + 1] == c && s[i + 2] == c;
      i += multi ? 3 : 1;
      while (i < n) {
        const char d = s[i];
        if (d == '\\' && c == '"') {
          // An escape never ends the string; in a single-line string it does not carry it past the line end.
          if (i + 1 < n && (multi || s[i + 1] != '\n')) ++i;
          ++i;
          continue;
        }
        if (d == '\n' && !multi) break;
        if (d == c && (!multi || (i + 2 < n && s[i + 1] == c && s[i + 2] == c))) {
          i += multi ? 3 : 1;
          break;
        }
        ++i;
      }
      continue;
    }
    switch (c) {
      case '\n':
        if (level == 0) {
          dots_total -= stack[0].dots;
          stack[0].dots = 0;
          key_ctx = true;
        }
        break;
      case '[':
      case '{':
        if (c == '[' && level == 0 && key_ctx) {
          in_header = true;
          header_dots = 0;
          header_array = false;
          base = 0;
        } else if (c == '[' && in_header && level == 1 && s[i - 1] == '[') {
          header_array = true;
        }
        if (level + 1 > kTomlMaxNesting) return false;
        ++level;
        stack[level] = {c, 0};
        key_ctx = c == '{' || in_header;
        if (too_deep()) return false;
        break;
      case ']':
      case '}':
        if (level == 0) break;
        dots_total -= stack[level].dots;
        --level;
        key_ctx = false;
        if (in_header && level == 0) {
          in_header = false;
          base = header_dots + 1 + (header_array ? 1 : 0);
          if (too_deep()) return false;
        }
        break;
      case '.':
        if (!key_ctx) break;
        ++stack[level].dots;
        ++dots_total;
        if (in_header) ++header_dots;
        if (too_deep()) return false;
        break;
      case '=':
        key_ctx = false;
        break;
      case ',':
        if (stack[level].kind == '{') {
          dots_total -= stack[level].dots;
          stack[level].dots = 0;
          key_ctx = true;
        } else {
          key_ctx = in_header;
        }
        break;
      default:
        break;
    }
    ++i;
  }
  return true;
}

}  // namespace toml_precheck_detail

// True when `text` may be given to the TOML library. False with the reason in `*why` (when given):
// "not valid UTF-8 at byte N" (N the offset of the first byte that starts no valid sequence, from 0), or
// "nested deeper than 64 levels". Nesting counts, outside strings and comments, the open brackets and braces plus
// the tables that the dotted keys of the current header and statements open, so it is never below the depth the
// library reaches.
inline bool toml_precheck(std::string_view text, std::string* why) {
  const size_t bad = toml_precheck_detail::first_bad_utf8(text);
  if (bad != std::string_view::npos) {
    if (why) *why = "not valid UTF-8 at byte " + std::to_string(bad);
    return false;
  }
  if (!toml_precheck_detail::nesting_ok(text)) {
    if (why) *why = "nested deeper than " + std::to_string(kTomlMaxNesting) + " levels";
    return false;
  }
  return true;
}

}  // namespace TovrikV4
