// Value readers of the configuration files: hex text, typed TOML lookups, lists and paths.
// Called by every configuration reader on the main thread; keeps no state.
#include "config/config_read.h"

#include "config/toml_precheck.h"
#include "platform/plat_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace TovrikV4 {

// Gives 0 to 15, or -1 for any other character, which parse_hex takes as the end of the number.
// Plain comparisons keep it independent of the locale.
static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips leading white space, takes one optional sign and an optional "0x", then reads digits up to
// the first other character; text after that is ignored, so "12 zz" gives 0x12. `label` serves
// only the error message. `fail` always throws; its return type merely lets it stand in a return
// statement.
uint32_t parse_hex(const std::string& text, const std::string& label) {
  auto fail = [&](const char* reason) -> uint32_t {
    throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' ({})", label, text, reason));
  };
  size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // "0x" counts as a prefix only when a digit follows; otherwise the "0" is the number (strtoul's reading).
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hex_digit(text[i + 2]) >= 0)
    i += 2;
  // The 64-bit accumulator has room for one digit past the limit, so the check after each step
  // cannot miss an overflow: "100000000" reaches 0x100000000 and is refused. The value is tested,
  // not the digit count, so leading zeros do no harm.
  uint64_t magnitude = 0;
  bool any = false, overflow = false;
  for (; i < text.size(); ++i) {
    int d = hex_digit(text[i]);
    if (d < 0) break;
    any = true;
    if (!overflow) {
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
      if (magnitude > 0xFFFFFFFFull) overflow = true;
    }
  }
  // Catches empty text, a lone sign and text such as "zz". A bare "0x" passes as 0, because its
  // "0" counts as a digit.
  if (!any) return fail("no hexadecimal digits to convert");
  if (overflow) return fail("value out of range for 32 bits");
  uint32_t v = static_cast<uint32_t>(magnitude);
  // A minus sign wraps modulo 2^32: "-1" gives 0xFFFFFFFF.
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

// Only the last four characters are lowered for the comparison, so the stem keeps its case:
// "Game.BIN" gives "Game". The name ".bin" gives an empty stem.
std::string derive_out_stem(const std::string& name) {
  if (name.size() >= 4) {
    std::string tail = ascii_lower(name.substr(name.size() - 4));
    if (tail == ".bin" || tail == ".exe") return name.substr(0, name.size() - 4);
  }
  return name;
}

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Null means the key is absent; a `table` that is no table throws the library's type error. The
// pointer refers into `table` and lasts only as long as that value does.
const toml::value* cfg_find(const toml::value& table, const std::string& key) {
  const toml::table& t = table.as_table();
  auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

// The as_table() call is there for its type check: a key that holds something else throws instead
// of looking absent.
const toml::value* cfg_table(const toml::value& table, const std::string& key) {
  const toml::value* v = cfg_find(table, key);
  if (v) (void)v->as_table();
  return v;
}

// The fallback covers only a missing key. A value of another type throws, as in the other typed
// readers below.
std::string cfg_string(const toml::value& table, const std::string& key, const std::string& fallback) {
  const toml::value* v = cfg_find(table, key);
  return v ? toml::get<std::string>(*v) : fallback;
}

bool cfg_bool(const toml::value& table, const std::string& key, bool fallback) {
  const toml::value* v = cfg_find(table, key);
  return v ? v->as_boolean() : fallback;
}

int64_t cfg_int(const toml::value& table, const std::string& key, int64_t fallback) {
  const toml::value* v = cfg_find(table, key);
  return v ? static_cast<int64_t>(v->as_integer()) : fallback;
}

// A missing key throws the library's not-found error. The reference points into `table`.
const toml::value& cfg_require(const toml::value& table, const std::string& key) { return toml::find(table, key); }

std::string cfg_require_string(const toml::value& table, const std::string& key) {
  return toml::get<std::string>(cfg_require(table, key));
}

int64_t cfg_require_int(const toml::value& table, const std::string& key) {
  return static_cast<int64_t>(cfg_require(table, key).as_integer());
}

// The value must be a quoted string; an unquoted TOML integer such as 0x80010000 throws a type
// error.
uint32_t cfg_hex(const toml::value& table, const std::string& key, const std::string& label, uint32_t fallback) {
  const toml::value* v = cfg_find(table, key);
  return v ? parse_hex(toml::get<std::string>(*v), label) : fallback;
}

uint32_t cfg_require_hex(const toml::value& table, const std::string& key, const std::string& label) {
  return parse_hex(cfg_require_string(table, key), label);
}

// Adds behind what `out` already holds, keeping file order and duplicates. If an element is bad,
// those before it have already been added when the exception leaves.
void cfg_append_hex_list(const toml::value& table, const std::string& key, const std::string& label,
                         std::vector<uint32_t>& out) {
  const toml::value* v = cfg_find(table, key);
  if (!v) return;
  for (const toml::value& e : v->as_array()) out.push_back(parse_hex(toml::get<std::string>(e), label));
}

std::vector<uint32_t> cfg_hex_list(const toml::value& table, const std::string& key, const std::string& label) {
  std::vector<uint32_t> out;
  cfg_append_hex_list(table, key, label, out);
  return out;
}

std::vector<std::string> cfg_string_list(const toml::value& table, const std::string& key) {
  std::vector<std::string> out;
  const toml::value* v = cfg_find(table, key);
  if (!v) return out;
  for (const toml::value& e : v->as_array()) out.push_back(toml::get<std::string>(e));
  return out;
}

// The pointers refer into `table`, which must outlive the result. Each element is checked to be a
// table first, so callers can look up keys in it directly.
std::vector<const toml::value*> cfg_table_array(const toml::value& table, const std::string& key) {
  std::vector<const toml::value*> out;
  const toml::value* v = cfg_find(table, key);
  if (!v) return out;
  for (const toml::value& e : v->as_array()) {
    (void)e.as_table();
    out.push_back(&e);
  }
  return out;
}

fs::path cfg_resolve(const fs::path& root, const std::string& text) {
  return host_resolve(root, plat_path_from_utf8(text));
}

// `path` is what gets opened, while `path_text` only names the file in messages. A file that is
// missing, one that cannot be read and one that does not parse each give their own message.
toml::value cfg_parse_file(const fs::path& path, const std::string& path_text, size_t max_bytes,
                           const char* not_found_prefix) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // With an error code passed in, status() reports a failure as type `none` instead of throwing,
  // so a path whose status cannot be taken also ends up here.
  if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
    throw std::runtime_error(fmt::format("{}: {}", not_found_prefix, path_text));
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path, max_bytes, &bytes, &err)) throw std::runtime_error(err);
  toml::value root;
  if (!cfg_parse_text(std::string(bytes.begin(), bytes.end()), path_text, &root, &err))
    throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", path_text, err));
  return root;
}

namespace {

// The reason in the library's message: its first line without "[error] " and the name of the function that
// failed ("[error] toml::parse_table: invalid line format" gives "invalid line format").
std::string library_reason(const std::string& what) {
  std::string first = what.substr(0, what.find('\n'));
  if (first.rfind("[error] ", 0) == 0) first.erase(0, 8);
  // The search needs a colon followed by a space, so the "::" inside the function name does not
  // match.
  const size_t colon = first.find(": ");
  if (first.rfind("toml::", 0) == 0 && colon != std::string::npos) first.erase(0, colon + 2);
  return first;
}

// The place of a byte that begins no UTF-8 sequence: its line and column (from 1) and the byte itself.
CfgParseFailure bad_utf8_place(const std::string& text, size_t at) {
  const size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t column = line_start == std::string::npos || at == 0 ? at + 1 : at - line_start;
  CfgParseFailure f;
  f.line = uint32_t(1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
  f.reason = fmt::format("byte 0x{:02X} at column {} is not UTF-8", unsigned(uint8_t(text[at])), column);
  return f;
}

}  // namespace

// Returns false instead of throwing when the parser fails, and `out` is then left unassigned.
// `why` and `where` may be null; `out` may not.
bool cfg_parse_text(const std::string& text, const std::string& name, toml::value* out, std::string* why,
                    CfgParseFailure* where) {
  std::string reason;
  // Text that fails the precheck never reaches the library.
  if (!toml_precheck(text, &reason)) {
    if (where) {
      const size_t bad = toml_precheck_detail::first_bad_utf8(text);
      *where = bad != std::string_view::npos ? bad_utf8_place(text, bad) : CfgParseFailure{0, reason};
    }
    // Moving `reason` empties it, so this has to follow the block above, which may copy it.
    if (why) *why = std::move(reason);
    return false;
  }
  try {
    std::istringstream in(text);
    *out = toml::parse(in, name);
    return true;
  } catch (const toml::exception& e) {
    // This handler must precede the std::exception one, its base class, because only the library's
    // own type carries a location. `why` gets the full text and `where` the shortened reason.
    if (why) *why = e.what();
    if (where) *where = CfgParseFailure{uint32_t(e.location().line()), library_reason(e.what())};
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    if (where) *where = CfgParseFailure{0, library_reason(e.what())};
  } catch (...) {
    if (why) *why = "the TOML reader failed";
    if (where) *where = CfgParseFailure{0, "the TOML reader failed"};
  }
  return false;
}

}  // namespace TovrikV4
