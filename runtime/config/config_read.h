// Value readers of the configuration files (private to runtime/config): hexadecimal text, typed lookups in a
// parsed TOML table, hex and string lists, paths against the project root. Every reader lets the TOML library's
// own type errors through unchanged. Main thread, no state.
#pragma once
#include <toml.hpp>

#include <stdexcept>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4 {

// Hexadecimal text to a 32-bit value, as strtoul in base 16 would read it on a 32-bit host: leading white space,
// an optional sign (a minus negates modulo 2^32), an optional "0x"/"0X", digits up to the first other character
// (the rest is ignored). No digits, or a magnitude above 0xFFFFFFFF, throws std::runtime_error
// "config field '<label>': expected hex string, got '<text>' (<reason>)".
uint32_t parse_hex(const std::string& text, const std::string& label);

// The code generator's default output stem: `name` without one trailing ".bin" or ".exe" (any case).
std::string derive_out_stem(const std::string& name);

// ASCII lower-casing byte by byte; other bytes (UTF-8 included) are kept.
std::string ascii_lower(std::string text);

// The address with its segment bits cleared: the KUSEG, KSEG0 and KSEG1 forms of one location compare equal.
inline constexpr uint32_t phys_addr(uint32_t address) { return address & 0x1FFFFFFFu; }

// The value at `key` of `table`, or nullptr when absent. A `table` that is no table throws the library's type
// error. The pointer lives as long as the parsed document.
const toml::value* cfg_find(const toml::value& table, const std::string& key);
inline bool cfg_has(const toml::value& table, const std::string& key) { return cfg_find(table, key) != nullptr; }

// The sub-table at `key`, or nullptr when absent; a present value that is no table throws the library's type error.
const toml::value* cfg_table(const toml::value& table, const std::string& key);

// Typed reads: the key's value, or `fallback` when absent. A present key of another TOML type throws the library's
// type error.
std::string cfg_string(const toml::value& table, const std::string& key, const std::string& fallback = {});
bool cfg_bool(const toml::value& table, const std::string& key, bool fallback);
int64_t cfg_int(const toml::value& table, const std::string& key, int64_t fallback);

// Required reads: an absent key throws the library's not-found error.
const toml::value& cfg_require(const toml::value& table, const std::string& key);
std::string cfg_require_string(const toml::value& table, const std::string& key);
int64_t cfg_require_int(const toml::value& table, const std::string& key);

// A hex value: the key must hold a string (a TOML integer is a type error), read by parse_hex with `label`.
uint32_t cfg_hex(const toml::value& table, const std::string& key, const std::string& label, uint32_t fallback);
uint32_t cfg_require_hex(const toml::value& table, const std::string& key, const std::string& label);

// A hex list: every element a string read by parse_hex with `label`, appended to `out` in file order; an absent
// key leaves `out` untouched.
void cfg_append_hex_list(const toml::value& table, const std::string& key, const std::string& label,
                         std::vector<uint32_t>& out);
std::vector<uint32_t> cfg_hex_list(const toml::value& table, const std::string& key, const std::string& label);

// A string list in file order; absent gives an empty list.
std::vector<std::string> cfg_string_list(const toml::value& table, const std::string& key);

// The array at `key` as an array of tables (every element must be a table), or an empty list when absent.
std::vector<const toml::value*> cfg_table_array(const toml::value& table, const std::string& key);

// The TOML document of the file at `path` (already absolute, `path_text` its UTF-8 form for messages). A missing
// file throws "<not_found_prefix>: <path>"; a file over `max_bytes`, or one that cannot be read, throws the
// platform's read error; a file the TOML pre-check refuses, a syntax error and any other failure of the library
// while parsing throw "TOML syntax error in <path>: <detail>" (detail "not valid UTF-8 at byte N", "nested deeper
// than 64 levels" or the library's text).
toml::value cfg_parse_file(const std::filesystem::path& path, const std::string& path_text, size_t max_bytes,
                           const char* not_found_prefix);

// Where cfg_parse_text found a text unreadable, for a message that takes the player to the place: the line (from
// 1; 0 when the reason has none, as for nesting too deep) and the reason in a few words ("byte 0xE9 at column 12 is
// not UTF-8", or the library's own, such as "missing key-value separator `=`").
struct CfgParseFailure {
  uint32_t line = 0;
  std::string reason;
};

// The TOML document of `text` (`name` for the library's messages) after the pre-check: false with the reason in
// `*why` (and, when given, its place in `*where`) instead of throwing, whatever the library throws.
bool cfg_parse_text(const std::string& text, const std::string& name, toml::value* out, std::string* why,
                    CfgParseFailure* where = nullptr);

// Runs `read` (a loader's work on a parsed document), letting through the error kinds the loaders document:
// std::runtime_error, the library's type error and std::out_of_range from its not-found lookups. Any other
// exception becomes std::runtime_error "<path_text>: <what>", so a caller never meets a kind it does not expect.
template <class F>
auto cfg_guard(const std::string& path_text, F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::runtime_error&) {
    throw;
  } catch (const toml::type_error&) {
    throw;
  } catch (const std::out_of_range&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(path_text + ": " + e.what());
  }
}

// A path key resolved against `root`: absolute text is used unchanged, relative text is joined to `root` (and
// made absolute against the current directory when still relative).
std::filesystem::path cfg_resolve(const std::filesystem::path& root, const std::string& text);

}  // namespace TovrikV4
