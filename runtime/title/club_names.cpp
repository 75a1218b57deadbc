// The club-name file's JSON reader, the UTF-8 decoder of its names and the clubs it yields. Called by the
// edited-data preparer on the preparing thread.
#include "title/club_names.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "title/title_error.h"

namespace TovrikV4::title {
namespace {

// Parses the whole file into a tree of Json values by recursive descent, then walks its "teams"
// array and builds one Team per element. The parser's methods share the read position `pos_`: each
// starts at it and leaves it just past what it consumed. Strings stay UTF-8 bytes through parsing;
// only the `alt_en_roh` name is decoded further, down to one byte per character. Any problem ends
// the read through edited_data_fail, so no partial list is returned.
constexpr const char* kFile = "gorsk_vereinsnamen.json: ";
// Bounds the recursion and with it the stack use. The root is at depth 0, so 64 containers may be
// nested and the 65th is refused.
constexpr int kMaxDepth = 64;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Numbers read the same whatever locale the program runs in.
locale_t c_locale() {
  // Created once on first use and kept for the life of the program. Under a locale with a decimal
  // comma, plain strtod would stop at the point in "1.5".
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// Null and values of another type read as empty text, not as an error. The reference points into
// the tree or at the shared empty string, so it must not outlive the tree.
const std::string& text_of(const Json* v) {
  static const std::string empty;
  return v && v->type == JsonType::string ? v->string : empty;
}

}  // namespace

// The first of several equal keys wins. A value that is not an object has no members and gives
// null, so a root array ends up as "no teams".
const Json* Json::member(const std::string& key) const {
  for (const JsonMember& m : object)
    if (m.key == key) return &m.value;
  return nullptr;
}

void JsonParser::fail() const { edited_data_fail(std::string(kFile) + "syntax error near byte " + std::to_string(pos_)); }

void JsonParser::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
}

Json JsonParser::value() { return value_at_depth(0); }

Json JsonParser::value_at_depth(int depth) {
  skip_space();
  if (pos_ >= text_.size()) fail();
  Json v;
  const char c = text_[pos_];
  if (c == '{' || c == '[') {
    if (depth >= kMaxDepth) edited_data_fail(std::string(kFile) + "nesting too deep near byte " + std::to_string(pos_));
    ++pos_;
    skip_space();
    const char close = c == '{' ? '}' : ']';
    v.type = c == '{' ? JsonType::object : JsonType::array;
    // An empty container is accepted only here, before the loop. After a comma an item must
    // follow, so "[1,]" fails when ']' is read as a number.
    if (pos_ < text_.size() && text_[pos_] == close) {
      ++pos_;
      return v;
    }
    for (;;) {
      if (c == '{') {
        skip_space();
        JsonMember m;
        m.key = str();
        skip_space();
        if (pos_ >= text_.size() || text_[pos_] != ':') fail();
        ++pos_;
        m.value = value_at_depth(depth + 1);
        v.object.push_back(std::move(m));
      } else {
        v.array.push_back(value_at_depth(depth + 1));
      }
      skip_space();
      if (pos_ >= text_.size()) fail();
      // The position moves on before the character is checked, so a syntax error reported from
      // here names the byte after the wrong one.
      const char next = text_[pos_++];
      if (next == close) return v;
      if (next != ',') fail();
    }
  }
  if (c == '"') {
    v.type = JsonType::string;
    v.string = str();
    return v;
  }
  const std::string_view rest(text_.data() + pos_, text_.size() - pos_);
  // Only the prefix is compared; in "[truex]" the word is taken and the enclosing loop then fails
  // on the 'x'.
  if (rest.starts_with("true")) {
    v.type = JsonType::boolean;
    v.number = 1.0;
    pos_ += 4;
  } else if (rest.starts_with("false")) {
    v.type = JsonType::boolean;
    pos_ += 5;
  } else if (rest.starts_with("null")) {
    pos_ += 4;
  } else {
    char* end = nullptr;
    // Reading stops at the latest at the terminating zero of c_str(). No progress means the text
    // is not a number at all.
    const double d = strtod_l(text_.c_str() + pos_, &end, c_locale());
    if (end == text_.c_str() + pos_) fail();
    v.type = JsonType::number;
    v.number = d;
    pos_ = size_t(end - text_.c_str());
  }
  return v;
}

// Expects `pos_` on the opening quote and leaves it after the closing one; it serves both keys and
// values. Unescaped bytes are copied as they are.
std::string JsonParser::str() {
  if (pos_ >= text_.size() || text_[pos_] != '"') fail();
  ++pos_;
  std::string out;
  for (;;) {
    if (pos_ >= text_.size()) fail();
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c != '\\') {
      out += c;
      ++pos_;
      continue;
    }
    if (pos_ + 1 >= text_.size()) fail();
    const char e = text_[pos_ + 1];
    switch (e) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'u': {
        if (pos_ + 6 > text_.size()) fail();
        // The leading hexadecimal digits of the four bytes; the escape is four bytes long whatever they hold.
        uint32_t cp = 0;
        int digits = 0;
        for (int d; digits < 4 && (d = hex_digit(text_[pos_ + 2 + size_t(digits)])) >= 0; ++digits) cp = cp << 4 | uint32_t(d);
        if (digits == 0) fail();
        append_utf8(out, cp);
        pos_ += 6;
        // Goes straight to the next character, because the two-byte step after the switch would
        // skip too much.
        continue;
      }
      default: fail();
    }
    pos_ += 2;
  }
}

std::vector<uint32_t> code_points(const std::string& s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    // The lead byte decides the length: 0xC3 0xBC becomes 3 << 6 | 0x3C = 0xFC. A sequence cut off
    // by the end, a stray continuation byte and a lead byte from 0xF0 up all end in the error
    // branch.
    const uint8_t b0 = b[i];
    if (b0 < 0x80) {
      out.push_back(b0);
      i += 1;
    } else if ((b0 & 0xE0) == 0xC0 && n - i >= 2) {
      out.push_back(uint32_t(b0 & 0x1F) << 6 | (b[i + 1] & 0x3F));
      i += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF && n - i >= 3) {
      out.push_back(uint32_t(b0 & 0x0F) << 12 | uint32_t(b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
      i += 3;
    } else {
      edited_data_fail(std::string(kFile) + "invalid UTF-8");
    }
  }
  return out;
}

std::vector<Team> read_club_names(const std::vector<uint8_t>& bytes) {
  JsonParser parser(std::string(bytes.begin(), bytes.end()));
  const Json root = parser.value();
  const Json* teams = root.member("teams");
  if (!teams || teams->type != JsonType::array) edited_data_fail(std::string(kFile) + "no teams");
  std::vector<Team> out;
  out.reserve(teams->array.size());
  for (const Json& club : teams->array) {
    const Json* nr = club.member("nr");
    const Json* roh = club.member("alt_en_roh");
    const Json* neu = club.member("neu");
    const Json* kuerzel = club.member("kuerzel");
    if (!nr || !roh || !neu || !kuerzel) edited_data_fail(std::string(kFile) + "incomplete team");
    Team t;
    const double whole = std::trunc(nr->number);
    // strtod also accepts "inf" and "nan", and turns 1e999 into infinity. Converting such a value,
    // or one outside the 32-bit range, to int32_t would be undefined. The fraction is dropped
    // first, so 2147483647.9 still passes.
    if (!std::isfinite(whole) || whole < -2147483648.0 || whole > 2147483647.0)
      edited_data_fail(std::string(kFile) + "team number out of range");
    t.nr = int32_t(whole);
    for (uint32_t cp : code_points(text_of(roh))) {
      // Each code point must fit one byte, since the name is stored as Latin-1: "ü" arrives as two
      // UTF-8 bytes and is kept as 0xFC. The other names stay UTF-8.
      if (cp >= 256) edited_data_fail("name outside Latin-1: " + text_of(roh));
      t.alt_en_roh += char(cp);
    }
    for (const JsonMember& m : neu->object) t.neu[m.key] = text_of(&m.value);
    t.kuerzel = text_of(kuerzel);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace TovrikV4::title
