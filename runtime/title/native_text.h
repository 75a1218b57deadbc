// The native-text path of the title: a JSON catalogue of translated messages by id, the encoder that turns one
// message into the title's 16-bit character codes with its line, page and end marks, and the font composer that
// draws accented letters into free cells of the title's 4-bit font atlas from existing glyphs. An interface for
// tools: nothing in the runtime calls it. Any thread; the functions share no state.
//
// Every operation clears `error` first and, when it returns false, leaves one line there and its output cleared (a
// catalogue is empty after a failed load) or, for the composer, the atlas unchanged. Nothing is thrown for bad input.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace TovrikV4 {

struct NativeTextEntry {
  std::string id;
  std::string original;
  std::string translation;
  std::string source_sha256;  // 64 lower-case hexadecimal digits
};

// A catalogue file: {"schema": 1, "language": "<code>", "entries": [{"id", "original", "translation",
// "source_sha256"}, ...]}; other keys are ignored.
struct NativeTextCatalog {
  std::map<std::string, NativeTextEntry> entries;

  // Replaces the entries with those of `json_text` (at most 8 MiB). `language` empty accepts any non-empty
  // "language". Messages: "Translation catalog exceeds 8 MiB", the JSON reader's parse message, "Expected native-text
  // schema 1 and the selected language", "Invalid or duplicate translation ID: <id>", "Missing source SHA-256: <id>",
  // "<id>: <decoder message>".
  bool load(std::string_view json_text, std::string_view language, std::string& error);
  // The entry with that id, or null; valid until the next load.
  const NativeTextEntry* find(std::string_view id) const;
};

// How the title lays out one message: characters per line (1..1024), lines per page (1..128), the code of a space,
// the marks ORed into the last code of a line, of a page and of the message, and two masks ORed into every code.
struct NativeTextLayout {
  uint32_t line_width = 0;
  uint32_t page_lines = 0;
  uint16_t space_code = 0;
  uint16_t line_end_bits = 0;
  uint16_t page_end_bits = 0;
  uint16_t message_end_bits = 0;
  uint16_t code_bits_a = 0;
  uint16_t code_bits_b = 0;
};

// Unicode scalar -> the title's glyph code.
using NativeGlyphMap = std::map<uint32_t, uint16_t>;

// 4 bits a pixel, row by row over the whole atlas: pixel n is the low half of byte n/2 when n is even, the high half
// when odd; 0 is background. Cell c sits at column c mod (width/cell_width), row c / (width/cell_width).
struct NativeFontAtlas {
  uint32_t width = 0, height = 0;
  uint32_t cell_width = 0, cell_height = 0;
  std::vector<uint8_t> pixels;
};

// Values outside the list draw like diaeresis.
enum class NativeGlyphMark : int32_t {
  acute = 0,
  tilde = 1,
  diaeresis = 2,
  inverted = 3,
  grave = 4,
  circumflex = 5,
  cedilla = 6,
};

// Strict UTF-8 into scalars: no NUL, no overlong form, no surrogate, nothing above U+10FFFF. Messages: "Invalid
// UTF-8 text" (a byte that cannot start a scalar, NUL included), "Truncated UTF-8 text", "Invalid UTF-8
// continuation", "Invalid Unicode scalar".
bool native_text_utf8(std::string_view text, std::vector<uint32_t>& out_scalars, std::string& error);

// One translated message into codes. Line feed ends a line (a page after `page_lines` lines), form feed a page; a
// space that would not fit with its following word ends the line instead and is dropped, as is a space at the start
// of a line. Messages: "Invalid native text layout", the decoder's, "Empty translated message", "Empty translated
// line/page", "A translated word exceeds the native line width", "Unsupported native glyph U+XXXX", "Translated
// message exceeds native buffer limit" (more than 32768 codes), "Translation ends with an empty line/page".
bool native_text_encode(std::string_view text, const NativeGlyphMap& glyphs, const NativeTextLayout& layout,
                        std::vector<uint16_t>& out_codes, std::string& error);

// Draws the glyph of `source_cell` with `mark` into the empty `dest_cell`; `clear_top_rows` rows at the top of the
// copy are blanked first (an accent replacing one the source carries). The accent takes the glyph's most frequent
// colour. Messages: "Invalid native font atlas", "Glyph cell outside native atlas", "Destination glyph cell is
// occupied", "Source font glyph is blank", "No native-font room for cedilla", "Native cell too small for an accent",
// "No native-font headroom for accent".
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_cell, uint16_t dest_cell, NativeGlyphMark mark,
                         std::string& error, uint32_t clear_top_rows = 0);

}  // namespace TovrikV4
