// DuckStation-style replacement names: the parser and writer of the name grammar, the key validity rules, and the
// XXH3-64 hashes over VRAM words that the names carry. Called by the catalogue, the install check, tracking and
// dumping. Pure functions, any thread; nothing logs or throws out of here.
#define XXH_STATIC_LINKING_ONLY  // XXH3_state_t on the stack
#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "hdtex/duckstation_texture_pack_internal.h"

namespace {

using duckpack::parse_decimal;

constexpr size_t kMaxNameBytes = 192;
constexpr uint64_t kVramWords = 1024ull * 512;

// Texels in one VRAM word, used to convert between a name's texel sizes and its word sizes.
uint32_t texels_per_word(uint8_t format) { return format == 0 ? 4 : format == 1 ? 2 : 1; }


// Takes exactly 16 hex digits in either case and writes `out` only on success. Sixteen digits of
// four bits fill the 64 bits, so the shift cannot lose any.
bool parse_hash(std::string_view s, uint64_t* out) {
  if (s.size() != 16) return false;
  uint64_t v = 0;
  for (char c : s) {
    uint64_t d;
    if (c >= '0' && c <= '9') d = uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f') d = uint64_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = uint64_t(c - 'A' + 10);
    else return false;
    v = (v << 4) | d;
  }
  *out = v;
  return true;
}

// "<w>x<h>", both 1..65535.
bool parse_size(std::string_view s, uint16_t* w, uint16_t* h) {
  // Splits at the first "x"; a second one lands in the height and fails there, so "64x32x1" is
  // refused.
  size_t x = s.find('x');
  if (x == std::string_view::npos) return false;
  uint32_t a, b;
  if (!parse_decimal(s.substr(0, x), 0xFFFF, &a) || !parse_decimal(s.substr(x + 1), 0xFFFF, &b)) return false;
  if (a == 0 || b == 0) return false;
  *w = uint16_t(a);
  *h = uint16_t(b);
  return true;
}

// The extension as a path's file name has it (from the last ".", none when that dot begins the name or the name
// is ".."), compared lower-cased with the accepted image extensions. Called on every name a scan meets, so it
// allocates nothing.
bool image_extension(std::string_view name) {
  const size_t last = name.rfind('.');
  if (last == std::string_view::npos || last == 0 || name == "..") return false;
  const std::string_view ext = name.substr(last);
  // Five bytes include the dot, enough for ".jpeg". The check also keeps the copy below inside its
  // buffer.
  if (ext.size() > 5) return false;
  char lowered[6] = {};
  for (size_t i = 0; i < ext.size(); i++) lowered[i] = (ext[i] >= 'A' && ext[i] <= 'Z') ? char(ext[i] + 32) : ext[i];
  return duckpack::is_image_extension(std::string_view(lowered, ext.size()));
}

// Takes the name apart field by field, then lets duck_texture_key_valid judge the numbers
// together. `out` is written only when both succeed.
bool parse_name(const char* name, DuckTextureKey* out) {
  if (!name) return false;
  const size_t len = std::strlen(name);
  if (len > kMaxNameBytes) return false;
  std::string_view text(name, len);
  // Only a bare file name is accepted, never a path.
  if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos) return false;
  std::string_view stem = text;
  const size_t dot = text.find('.');
  // The stem ends at the first dot while the extension starts at the last, so "NAME.old.png"
  // parses as NAME. A name without any dot is taken as a stem.
  if (dot != std::string_view::npos) {
    if (!image_extension(text)) return false;
    stem = text.substr(0, dot);
  }
  // Splits at every dash. Empty fields are kept and fail in the parser of their field, so a
  // doubled dash is not skipped over.
  std::string_view fields[10];
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t dash = stem.find('-', start);
    // Tested before the store, so an eleventh field ends the parse instead of running past the
    // array.
    if (count == 10) return false;
    fields[count++] = stem.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // A C16 name has 7 fields; P4 and P8 add the palette hash, the lowest index and the highest
  // index to make 10.
  if (count != 7 && count != 10) return false;

  DuckTextureKey key{};
  if (fields[0] == "texpage") key.kind = 1;
  else if (fields[0] == "texupload") key.kind = 0;
  else return false;
  std::string_view format = fields[1];
  // The mark is glued to the format, as in "STP8". A bare "ST" stays whole and fails as an unknown
  // format.
  if (format.size() > 2 && format.substr(0, 2) == "ST") {
    key.semi_transparent = 1;
    format.remove_prefix(2);
  }
  if (format == "P4") key.texture_format = 0;
  else if (format == "P8") key.texture_format = 1;
  else if (format == "C16") key.texture_format = 2;
  else return false;
  if (!parse_hash(fields[2], &key.texture_hash)) return false;
  // `f` walks the remaining fields. The count checks below make it end exactly at the last one:
  // index 6 for C16, index 9 with a palette.
  size_t f = 3;
  if (key.texture_format == 2) {
    if (count != 7) return false;
  } else {
    if (count != 10) return false;
    if (!parse_hash(fields[f++], &key.palette_hash)) return false;
  }
  if (!parse_size(fields[f++], &key.vram_width, &key.vram_height)) return false;
  uint32_t ox, oy;
  if (!parse_decimal(fields[f++], 0xFFFF, &ox) || !parse_decimal(fields[f++], 0xFFFF, &oy)) return false;
  key.offset_x = uint16_t(ox);
  key.offset_y = uint16_t(oy);
  if (!parse_size(fields[f++], &key.texel_width, &key.texel_height)) return false;
  // Only the lower index carries the "P": "P0-15" arrives as the fields "P0" and "15".
  if (key.texture_format != 2) {
    std::string_view first = fields[f++];
    if (first.empty() || first[0] != 'P') return false;
    uint32_t pmin, pmax;
    if (!parse_decimal(first.substr(1), 255, &pmin) || !parse_decimal(fields[f++], 255, &pmax)) return false;
    key.palette_min = uint8_t(pmin);
    key.palette_max = uint8_t(pmax);
  }
  if (!duck_texture_key_valid(&key)) return false;
  *out = key;
  return true;
}

}  // namespace

extern "C" {

// Every parsed or formatted key passes through here, and the search counts on these rules when it
// turns texels into words. The sums are taken in 32 bits so that 16-bit fields cannot wrap.
int duck_texture_key_valid(const DuckTextureKey* key) {
  if (!key) return 0;
  const DuckTextureKey& k = *key;
  if (k.kind > 1 || k.texture_format > 2 || k.semi_transparent > 1) return 0;
  if (k.vram_width < 1 || k.vram_width > 1024 || k.vram_height < 1 || k.vram_height > 512) return 0;
  if (k.texel_width < 1 || k.texel_height < 1) return 0;
  const uint32_t tpw = texels_per_word(k.texture_format);
  // Offsets and widths must start and end on whole words, else the division by texels per word
  // would drop a remainder. A P4 offset of 6 is refused, 8 is fine.
  if (k.texture_format < 2 && (k.offset_x % tpw != 0 || k.texel_width % tpw != 0)) return 0;
  // The replaced part must lie inside the hashed area, whose width is in words: 64 words of P4
  // hold 256 texels.
  if (uint32_t(k.offset_x) + k.texel_width > uint32_t(k.vram_width) * tpw) return 0;
  if (uint32_t(k.offset_y) + k.texel_height > k.vram_height) return 0;
  if (k.kind == 1) {
    // A texture page is 256x256 texels, so its width is 64 words for P4, 128 for P8 and 256 for
    // C16.
    if (k.vram_height != 256 || k.vram_width != 256 / tpw) return 0;
    if (uint32_t(k.offset_x) + k.texel_width > 256) return 0;
  }
  // C16 has no palette, so its palette fields must be zero; the search's palette hash for C16 is 0
  // and is compared with this one.
  if (k.texture_format < 2) {
    if (k.palette_min > k.palette_max) return 0;
    if (k.texture_format == 0 && k.palette_max > 15) return 0;
  } else if (k.palette_hash != 0 || k.palette_min != 0 || k.palette_max != 0) {
    return 0;
  }
  return 1;
}

// string_view::substr can throw, and no exception may leave a C function. A failed parse leaves
// `key` as it was.
int duck_texture_parse_name(const char* name, DuckTextureKey* key) {
  if (!key) return 0;
  try {
    return parse_name(name, key) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int duck_texture_format_name(const DuckTextureKey* key, char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  // An invalid key thus leaves an empty string.
  out[0] = '\0';
  if (!duck_texture_key_valid(key)) return 0;
  const DuckTextureKey& k = *key;
  static const char* const kFormats[3] = {"P4", "P8", "C16"};
  const char* kind = k.kind ? "texpage" : "texupload";
  const char* mark = k.semi_transparent ? "ST" : "";
  int n;
  if (k.texture_format == 2) {
    n = std::snprintf(out, out_size, "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", kind, mark, kFormats[2],
                      static_cast<unsigned long long>(k.texture_hash), unsigned(k.vram_width),
                      unsigned(k.vram_height), unsigned(k.offset_x), unsigned(k.offset_y), unsigned(k.texel_width),
                      unsigned(k.texel_height));
  } else {
    n = std::snprintf(out, out_size, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", kind, mark,
                      kFormats[k.texture_format], static_cast<unsigned long long>(k.texture_hash),
                      static_cast<unsigned long long>(k.palette_hash), unsigned(k.vram_width),
                      unsigned(k.vram_height), unsigned(k.offset_x), unsigned(k.offset_y), unsigned(k.texel_width),
                      unsigned(k.texel_height), unsigned(k.palette_min), unsigned(k.palette_max));
  }
  // snprintf returns the length it needed without the terminator, so a value equal to `out_size`
  // already means the text was cut. The cut text stays in `out`; callers must check the result.
  return n >= 0 && size_t(n) < out_size ? 1 : 0;
}

// VRAM words sit in memory low byte first on every host we build for, so the bytes hash as they lie.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "VRAM words are hashed in little-endian byte order");

uint64_t duck_texture_hash_words_le(const uint16_t* words, uint64_t count) {
  // Returns 0 for a null pointer with a count or for more words than VRAM has. The limit also
  // keeps the byte count from overflowing.
  if (count > kVramWords || (!words && count != 0)) return 0;
  return XXH3_64bits(count ? static_cast<const void*>(words) : "", size_t(count) * 2);
}

// Hashes the rectangle's rows from top to bottom as one stream, which XXH3 defines to equal
// hashing them packed together. The result therefore agrees with duck_texture_hash_words_le over a
// snapshot of the same area. A bad rectangle or short buffer gives 0.
uint64_t duck_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height) {
  if (!vram || vram_words < kVramWords || width == 0 || height == 0) return 0;
  if (uint32_t(x) + width > 1024 || uint32_t(y) + height > 512) return 0;
  // Full-width rows lie next to each other in memory, so one call does; x must be 0 here, as x +
  // 1024 has passed the bound.
  if (width == 1024) return XXH3_64bits(vram + size_t(y) * 1024, size_t(height) * 1024 * 2);
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  for (uint32_t row = 0; row < height; row++)
    XXH3_64bits_update(&state, vram + size_t(y + row) * 1024 + x, size_t(width) * 2);
  return XXH3_64bits_digest(&state);
}

}  // extern "C"

namespace duckpack {
// Leading zeros are accepted, so "007" is 7. `out` is written only on success.
bool parse_decimal(std::string_view s, uint32_t max, uint32_t* out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
    // Checked after each digit, so the value never grows past ten times a 32-bit limit plus nine
    // and a long run of digits cannot overflow 64 bits.
    if (v > max) return false;
  }
  *out = uint32_t(v);
  return true;
}
}  // namespace duckpack
