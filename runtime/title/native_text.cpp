// The native-text catalogue, its strict UTF-8 decoder and the encoder of one message into the title's character
// codes (native_text.h). No caller in the runtime; any thread.
#include "title/native_text.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace TovrikV4 {

namespace {

constexpr size_t kCatalogMaxBytes = 8u << 20;
constexpr size_t kIdMaxBytes = 160;
constexpr size_t kMaxCodes = 65536 / 2;  // the title's message buffer, in 16-bit codes

bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

bool is_lower_hex_digest(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The string value of `key` in `object`, or empty for a missing key or another type.
std::string text_of(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Decodes into a local list and hands it over only at the end, so out_scalars is empty after any
// failure.
bool native_text_utf8(std::string_view text, std::vector<uint32_t>& out_scalars, std::string& error) {
  error.clear();
  out_scalars.clear();
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    size_t length;
    uint32_t value, smallest;
    // NUL is outside this range and fails as invalid text, as do 0xC0 and 0xC1, which could only
    // begin overlong forms.
    if (b >= 0x01 && b <= 0x7F) {
      out.push_back(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2, value = b & 0x1Fu, smallest = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, value = b & 0x0Fu, smallest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, value = b & 0x07u, smallest = 0x10000;
    } else {
      return fail(error, "Invalid UTF-8 text");
    }
    if (text.size() - i < length) return fail(error, "Truncated UTF-8 text");
    for (size_t k = 1; k < length; ++k) {
      const uint8_t c = uint8_t(text[i + k]);
      if (c < 0x80 || c > 0xBF) return fail(error, "Invalid UTF-8 continuation");
      // Adds six bits per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      value = value << 6 | (c & 0x3Fu);
    }
    // The lead byte alone does not settle the range: E0 80 AF decodes to 0x2F, below its smallest
    // 0x800, and F4 90 80 80 to 0x110000, above the last code point.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      return fail(error, "Invalid Unicode scalar");
    out.push_back(value);
    i += length;
  }
  out_scalars = std::move(out);
  return true;
}

// Clears the catalogue first and fills it only after the last entry has passed, so a failed load
// leaves it empty, with neither its earlier nor partial content.
bool NativeTextCatalog::load(std::string_view json_text, std::string_view language, std::string& error) {
  entries.clear();
  error.clear();
  if (json_text.size() > kCatalogMaxBytes) return fail(error, "Translation catalog exceeds 8 MiB");
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception& e) {
    return fail(error, e.what());
  }
  // For a root that is no object, end() is only a placeholder; the condition below tests is_object
  // first and so never reads through it.
  const auto schema = root.is_object() ? root.find("schema") : root.end();
  const std::string lang = root.is_object() ? text_of(root, "language") : std::string();
  const auto list = root.is_object() ? root.find("entries") : root.end();
  if (!root.is_object() || schema == root.end() || !schema->is_number() || schema->get<double>() != 1.0 ||
      lang.empty() || (!language.empty() && lang != language) || list == root.end() || !list->is_array())
    return fail(error, "Expected native-text schema 1 and the selected language");

  std::map<std::string, NativeTextEntry> loaded;
  std::vector<uint32_t> scalars;
  for (const nlohmann::json& item : *list) {
    NativeTextEntry e;
    const bool object = item.is_object();
    if (object) {
      e.id = text_of(item, "id");
      e.original = text_of(item, "original");
      e.translation = text_of(item, "translation");
      e.source_sha256 = text_of(item, "source_sha256");
    }
    // Looked up again because text_of gives the same empty string for a missing, a wrongly typed
    // and an empty value: an empty translation is accepted, the other two are not.
    const auto translation = object ? item.find("translation") : item.end();
    if (!object || e.id.empty() || e.id.size() > kIdMaxBytes || e.original.empty() || translation == item.end() ||
        !translation->is_string() || loaded.count(e.id))
      return fail(error, "Invalid or duplicate translation ID: " + e.id);
    if (!is_lower_hex_digest(e.source_sha256)) return fail(error, "Missing source SHA-256: " + e.id);
    std::string why;
    if (!native_text_utf8(e.original, scalars, why) || !native_text_utf8(e.translation, scalars, why))
      return fail(error, e.id + ": " + why);
    // The key needs its own copy, because moving e into the map takes e.id with it.
    std::string id = e.id;
    loaded.emplace(std::move(id), std::move(e));
  }
  entries = std::move(loaded);
  return true;
}

// The pointer refers into entries, so it is good only until the next load, which clears them.
const NativeTextEntry* NativeTextCatalog::find(std::string_view id) const {
  const auto it = entries.find(std::string(id));
  return it == entries.end() ? nullptr : &it->second;
}

// Breaks lines greedily at spaces. Ends of lines, pages and the message are not codes of their own
// but bits set on the last code emitted, so an empty line or page cannot be expressed and fails.
// With line_width 5 and page_lines 2, "AB CD EF" emits AB, a space and CD (2 + 1 + 2 = 5); before
// EF, 5 + 1 + 2 is too wide, so D takes the line-end bits, the second space vanishes and EF starts
// a new line.
bool native_text_encode(std::string_view text, const NativeGlyphMap& glyphs, const NativeTextLayout& layout,
                        std::vector<uint16_t>& out_codes, std::string& error) {
  error.clear();
  out_codes.clear();
  if (layout.line_width < 1 || layout.line_width > 1024 || layout.page_lines < 1 || layout.page_lines > 128)
    return fail(error, "Invalid native text layout");
  std::vector<uint32_t> s;
  if (!native_text_utf8(text, s, error)) return false;
  if (s.empty()) return fail(error, "Empty translated message");

  const uint16_t every = uint16_t(layout.code_bits_a | layout.code_bits_b);
  std::vector<uint16_t> out;
  uint32_t column = 0, lines = 0;
  // A line ends on the last code emitted: a page when it is the page's last line.
  auto end_line = [&] {
    // Needs a code in out, which callers ensure by testing column first. With page_lines 1 a line
    // ended here ends its page too.
    if (++lines >= layout.page_lines) {
      out.back() |= layout.page_end_bits;
      lines = 0;
    } else {
      out.back() |= layout.line_end_bits;
    }
    column = 0;
  };
  auto emit = [&](uint16_t code) {
    out.push_back(uint16_t(code | every));
    ++column;
    return out.size() <= kMaxCodes;
  };
  auto is_break = [](uint32_t c) { return c == ' ' || c == 0x0A || c == 0x0C; };

  for (size_t i = 0; i < s.size(); ++i) {
    const uint32_t c = s[i];
    if (c == 0x0A || c == 0x0C) {
      if (out.empty() || column == 0) return fail(error, "Empty translated line/page");
      if (c == 0x0C) {
        out.back() |= layout.page_end_bits;
        lines = 0;
        column = 0;
      } else {
        end_line();
      }
    } else if (c == ' ') {
      uint32_t word = 0;
      // Looks ahead to the next word's length; a second space or a break right after gives 0.
      for (size_t k = i + 1; k < s.size() && !is_break(s[k]); ++k) ++word;
      if (word > layout.line_width) return fail(error, "A translated word exceeds the native line width");
      // Drops spaces at the start of a line, so a wrap leaves no indent.
      if (column == 0) continue;
      if (uint64_t(column) + 1 + word > layout.line_width) {
        end_line();
        continue;
      }
      if (!emit(layout.space_code)) return fail(error, "Translated message exceeds native buffer limit");
    } else {
      // Catches what the look-ahead cannot: the first word, or one right after a line or page
      // break, has no space before it.
      if (column >= layout.line_width) return fail(error, "A translated word exceeds the native line width");
      const auto g = glyphs.find(c);
      if (g == glyphs.end()) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", c);
        return fail(error, std::string("Unsupported native glyph ") + name);
      }
      if (!emit(g->second)) return fail(error, "Translated message exceeds native buffer limit");
    }
  }
  // Also catches text of spaces only, which emits nothing.
  if (out.empty() || column == 0) return fail(error, "Translation ends with an empty line/page");
  out.back() |= uint16_t(layout.page_end_bits | layout.message_end_bits);
  out_codes = std::move(out);
  return true;
}

}  // namespace TovrikV4
