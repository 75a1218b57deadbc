// The package manager's shared validation rules and version ordering (contracts in mod_validate.h). Called by the
// manifest reader, the state file, selection editing, resolution and archive installation; any thread, no state
// beyond the read-only C locale object.
#include "modpkg/mod_validate.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "disc/disc_checksum.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace {

// Most functions here only judge a text and answer yes or no, and the larger checks are built from
// the smaller ones. version_satisfies goes through compare_semver to parse_semver, while integer
// options and ordering constraints both rest on parse_canonical_int64. read_conditions differs: it
// merges conditions into the caller's map, has valid_option_value judge them, and reports a broken
// rule through mod_manifest_fail instead of a result.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Byte order on unsigned bytes, a prefix first; only the sign is meaningful.
int compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// strtod must not follow the process locale: a player's decimal comma would change which option values count.
locale_t c_locale() {
  // Created on first use under the language's guard for local statics, so concurrent first calls
  // share one object. It is kept for the life of the process and never freed.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

bool valid_identifier(std::string_view text) {
  if (text.empty() || text.size() > 96) return false;
  // front() and back() are defined only because the empty text has already returned. This also
  // refuses "." and "..", while "a..b" still passes.
  if (text.front() == '.' || text.back() == '.') return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_web_url(std::string_view text) {
  return text.substr(0, 8) == "https://" || text.substr(0, 7) == "http://";
}

bool valid_lower_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

SemVer parse_semver(std::string_view text) {
  SemVer r;
  // Without a dash, find gives npos and substr takes the whole text as the core. "1.2.3-rc-1"
  // splits at the first dash into "1.2.3" and "rc-1".
  const size_t dash = text.find('-');
  const std::string_view core = text.substr(0, dash);
  int64_t numbers[3] = {0, 0, 0};
  size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    const size_t start = i;
    while (i < core.size() && is_digit(core[i])) ++i;
    if (i == start) return SemVer{};
    const auto [end, ec] = std::from_chars(core.data() + start, core.data() + i, numbers[k]);
    // A run of digits too large for int64 makes from_chars report an error, so the version becomes
    // invalid instead of wrapping.
    if (ec != std::errc() || end != core.data() + i) return SemVer{};
    if (k < 2) {
      if (i >= core.size() || core[i] != '.') return SemVer{};
      ++i;
    }
  }
  // One '.' may close the core ("1.2.3." is valid); anything more is not.
  if (i < core.size() && !(core[i] == '.' && i + 1 == core.size())) return SemVer{};
  r.major = numbers[0];
  r.minor = numbers[1];
  r.patch = numbers[2];
  // "1.2.3-" is valid with an empty pre-release text, so it compares equal to "1.2.3".
  if (dash != std::string_view::npos) r.prerelease = std::string(text.substr(dash + 1));
  r.valid = true;
  return r;
}

int compare_semver(std::string_view a, std::string_view b) {
  const SemVer va = parse_semver(a);
  const SemVer vb = parse_semver(b);
  // One invalid side is enough to drop the numeric order. "1.10.0" ranks above "1.9.0" by number,
  // but "1.10" has no patch and ranks below "1.9.0", because the byte '1' is less than '9'.
  if (!va.valid || !vb.valid) return compare_bytes(a, b);
  if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
  if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
  if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
  const bool pa = !va.prerelease.empty();
  const bool pb = !vb.prerelease.empty();
  if (pa != pb) return pa ? -1 : 1;
  // Digits inside the pre-release text are not read as numbers: "rc.10" sorts before "rc.9".
  return compare_bytes(va.prerelease, vb.prerelease);
}

bool version_satisfies(std::string_view version, std::string_view requirement) {
  if (requirement.empty() || requirement == "*") return true;
  // The two-character operators must be tested before '>' and '<'. Otherwise ">=1.0.0" would
  // compare against "=1.0.0", which is not a valid version, and fall back to byte order.
  if (requirement.substr(0, 2) == ">=") return compare_semver(version, requirement.substr(2)) >= 0;
  if (requirement.substr(0, 2) == "<=") return compare_semver(version, requirement.substr(2)) <= 0;
  if (requirement.front() == '>') return compare_semver(version, requirement.substr(1)) > 0;
  if (requirement.front() == '<') return compare_semver(version, requirement.substr(1)) < 0;
  if (requirement.front() == '^') {
    const std::string_view rest = requirement.substr(1);
    const SemVer want = parse_semver(rest);
    const SemVer have = parse_semver(version);
    // "^1.2.0" accepts 1.9.0 but neither 2.0.0 nor 1.2.0-rc, which ranks below 1.2.0. Major 0 gets
    // no special treatment, so "^0.2.0" accepts 0.9.0.
    return want.valid && have.valid && want.major == have.major && compare_semver(version, rest) >= 0;
  }
  return version == requirement;
}

bool parse_canonical_int64(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  // The longest rendering, "-9223372036854775808", has 20 characters, so 24 bytes are enough
  // without a terminator.
  char buf[24];
  const auto [bend, bec] = std::to_chars(buf, buf + sizeof buf, v);
  // Writing the number back and comparing enforces the canonical form: "007" parses as 7 but
  // renders as "7", and "-0" renders as "0", so both are refused.
  if (bec != std::errc() || std::string_view(buf, static_cast<size_t>(bend - buf)) != text) return false;
  out = v;
  return true;
}

bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    // Separators are dropped before the digits are paired, so one may even split a byte: "1_2 3F"
    // becomes "123F" and gives 0x12, 0x3F.
    if (c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Decoding goes into a local vector, so a bad digit halfway leaves `out` empty rather than
  // partly filled.
  std::vector<uint8_t> bytes(digits.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = nibble(digits[2 * i]);
    const int lo = nibble(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  out = std::move(bytes);
  return true;
}

bool parse_value_encoding(std::string_view text, ModValueEncoding& out) {
  if (text == "u8") {
    out = ModValueEncoding::u8;
  } else if (text == "u16le") {
    out = ModValueEncoding::u16le;
  } else if (text == "u32le") {
    out = ModValueEncoding::u32le;
  } else if (text == "mips_lui_ori_u32") {
    out = ModValueEncoding::mips_lui_ori_u32;
  } else {
    // `out` keeps the caller's value when the text is unknown.
    return false;
  }
  return true;
}

bool safe_archive_name(std::string_view text) {
  if (text.empty() || text.size() > 512) return false;
  if (text[0] == '/' || text[0] == '\\') return false;
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') return false;
  // Backslashes become '/' first, so that "a\..\..\b" is split into components as well; a path
  // whose only separator is '/' would take it as one harmless-looking name.
  std::string slashed(text);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  // Normalisation works on the text alone and never consults the file system. "a/../b" becomes "b"
  // and passes, "a/../../b" becomes "../b" and fails, and "dir/" ends in an empty component and
  // fails.
  const std::filesystem::path normal = std::filesystem::path(slashed).lexically_normal();
  for (const std::filesystem::path& part : normal) {
    const std::string& s = part.native();
    if (s.empty() || s == "." || s == "..") return false;
  }
  return true;
}

bool valid_option_value(const ModOption& option, std::string_view value) {
  switch (option.type) {
    case ModOptionType::boolean: return value == "true" || value == "false";
    case ModOptionType::choice:
      for (const ModChoice& c : option.choices)
        if (c.value == value) return true;
      return false;
    case ModOptionType::integer: {
      int64_t v = 0;
      if (!parse_canonical_int64(value, v)) return false;
      // Refusing a step below 1 also keeps the remainder below from dividing by zero.
      if (v < option.min || v > option.max || option.step < 1) return false;
      // min <= v, so the unsigned difference is exact even where the signed one would overflow.
      const uint64_t span = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
      // The grid starts at min, not at zero. With min -10 and step 5, the value 5 has span 15 and
      // passes, while 7 has span 17, leaves 2 and fails.
      return span % static_cast<uint64_t>(option.step) == 0;
    }
    case ModOptionType::decimal: {
      if (value == "default") return option.default_value == "default";
      // The 32-byte limit leaves room for the terminator in buf. The leading digit keeps out forms
      // strtod would take, such as signs, leading white space, "inf", "nan" and ".5".
      if (value.empty() || value.size() > 32 || !is_digit(value[0])) return false;
      char buf[33];
      value.copy(buf, value.size());
      buf[value.size()] = '\0';
      char* end = nullptr;
      const double d = strtod_l(buf, &end, c_locale());
      // strtod stops at the first character it cannot use, so "1,5" ends early and is refused.
      // "1e999" is read whole but overflows to infinity, which isfinite rejects.
      if (end != buf + value.size() || !std::isfinite(d)) return false;
      return d >= static_cast<double>(option.min) && d <= static_cast<double>(option.max);
    }
  }
  return false;
}

void read_conditions(const ModManifestValue& entry, const std::vector<ModOption>& options, const std::string& feature,
                     const std::string& name, ModConditions& out) {
  using namespace manifest_toml;
  const std::string when_option = opt_text(entry, "when_option", "");
  const std::string when_value = opt_text(entry, "when_value", "");
  // An empty text counts the same as a missing key here.
  if (when_option.empty() != when_value.empty())
    mod_manifest_fail(name + " condition requires both when_option and when_value");
  // This assignment replaces a condition already in `out` under the same key, whereas the `when`
  // table below may only repeat an existing value, not change it.
  if (!when_option.empty()) out[when_option] = when_value;
  if (has(entry, "when")) {
    for (const auto& [key, value] : toml::find(entry, "when").as_table()) {
      const std::string text = value.as_string().str;
      const auto it = out.find(key);
      if (it == out.end()) {
        out.emplace(key, text);
      } else if (it->second != text) {
        mod_manifest_fail(name + " has conflicting conditions for " + key);
      }
    }
  }
  // The check runs after merging and covers all of `out`, including conditions the caller had put
  // there before the call.
  for (const auto& [key, value] : out) {
    const ModOption* option = nullptr;
    for (const ModOption& o : options)
      if (o.feature == feature && o.id == key) {
        option = &o;
        break;
      }
    // The next line dereferences `option`, so this depends on mod_manifest_fail raising rather
    // than returning.
    if (!option) mod_manifest_fail(name + " references unknown option");
    if (!valid_option_value(*option, value)) mod_manifest_fail(name + " condition has invalid option value");
  }
}

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueLookup& lookup,
                          std::string* error) {
  if (constraint.kind != kModConstraintOrderedInteger) return false;
  if (constraint.options.size() < 2) return true;
  auto label = [&](const std::string& id) {
    const ModOption* o = find_option(package, constraint.feature, id);
    return o ? o->label : id;
  };
  // Checking neighbours is enough because the order is transitive. For nondecreasing values 1, 3,
  // 2 the pair (1, 3) passes and (3, 2) fails. Writing i + 1 < size avoids subtracting from an
  // unsigned size.
  for (size_t i = 0; i + 1 < constraint.options.size(); ++i) {
    const std::string& first = constraint.options[i];
    const std::string& second = constraint.options[i + 1];
    int64_t a = 0, b = 0;
    if (!parse_canonical_int64(lookup(first), a) || !parse_canonical_int64(lookup(second), b)) {
      if (error) *error = "constraint references a non-integer value";
      return false;
    }
    // Any direction other than nonincreasing is checked as nondecreasing. Equal neighbours pass
    // either way.
    const bool down = constraint.direction == kModDirectionNonincreasing;
    if (down ? a < b : a > b) {
      if (error)
        *error = label(first) + (down ? " must be greater than or equal to " : " must be less than or equal to ") +
                 label(second);
      return false;
    }
  }
  return true;
}

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail("cannot open " + plat_path_to_utf8(path));
  // Declared only after fopen has succeeded, so the destructor closes a real handle on each return
  // below.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  // A failed length query (-1) reads as a huge length and is caught by the same limit.
  const off_t length = std::fseek(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
  if (length < 0 || static_cast<uint64_t>(length) > kModReadFileLimit) return fail("archive is too large");
  if (std::fseek(f, 0, SEEK_SET) != 0) return fail("cannot read " + plat_path_to_utf8(path));
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // An empty file skips fread and succeeds with no bytes. A file that shrinks after its length was
  // taken gives a short read and fails, and `out` is then left as it was.
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
    return fail("cannot read " + plat_path_to_utf8(path));
  out = std::move(bytes);
  return true;
}

std::string fingerprint_text(std::string_view bytes) {
  uint8_t digest[32];
  psx_sha256_compute(bytes.data(), bytes.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < 32; ++i) {
    // The high half of the byte comes first: 0x3F is written as "3f".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace TovrikV4
