// The rules the whole package manager shares: the identifier rule, semantic versions and their ordering, version
// requirements, canonical integers, web links, safe package-relative paths, hexadecimal bytes, value encodings,
// option values, entry conditions, ordered-integer constraints, whole-file reads and text fingerprints. Called by
// the manifest reader, the state file, selection editing, resolution and archive installation. No state; any
// thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "modpkg/manifest_toml.h"
#include "modpkg/mod_package.h"

namespace TovrikV4 {

// Largest file read_file reads whole (256 MiB): manifests, overlay payloads and archives.
inline constexpr uint64_t kModReadFileLimit = 268435456;

// The identifier rule of package, feature, option, resource, plugin, media-preparer and resolver ids: 1 to 96 bytes
// of a-z, 0-9, '-', '.' and '_', neither starting nor ending with '.'.
bool valid_identifier(std::string_view text);

// True when `text` starts with "https://" or "http://" (case-sensitive; the rest is not examined).
bool valid_web_url(std::string_view text);

// True when `text` is 64 characters of 0-9 and a-f: the only form of a content digest in a manifest.
bool valid_lower_sha256(std::string_view text);

// A version text split into its numbers and pre-release text. `valid` only when the text before the first '-' is
// three '.'-separated runs of digits (leading zeros allowed) that fit int64, optionally followed by one '.'.
struct SemVer {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  std::string prerelease;  // everything after the first '-' (any bytes, possibly none)
  bool valid = false;
};
SemVer parse_semver(std::string_view text);

// Orders two version texts: negative, zero or positive (only the sign counts). Valid versions compare major, minor
// and patch as numbers, then a version without pre-release text ranks above one with it, then pre-release texts
// byte by byte. When either text is not a valid version, the whole texts compare byte by byte (a prefix first).
int compare_semver(std::string_view a, std::string_view b);

// Whether `version` meets `requirement`: "" and "*" always; ">=", "<=", ">", "<" compare with the rest of the text
// (no white space skipped); "^v" needs both valid, the same major and version >= v; anything else is an exact
// text match.
bool version_satisfies(std::string_view version, std::string_view requirement);

// The whole text as a signed 64-bit decimal only when it is the value's canonical rendering: no '+', no leading
// zeros, no white space, no "-0". Never throws; `out` is written only on success.
bool parse_canonical_int64(std::string_view text, int64_t& out);

// Hexadecimal bytes, '_' and white space ignored; an odd digit count or any other character fails. `out` is
// cleared first; a text of only separators gives no bytes and succeeds.
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& out);

// "u8", "u16le", "u32le", "mips_lui_ori_u32" (exact) set `out`; any other text answers false.
bool parse_value_encoding(std::string_view text, ModValueEncoding& out);

// A relative path that stays inside its folder: 1 to 512 bytes, no leading '/' or '\', no drive letter, and after
// lexical normalisation ('/' and '\' both separate) no empty, "." or ".." component (so no leading "..", no "."
// result, no trailing separator).
bool safe_archive_name(std::string_view text);

// Whether `value` is a value the option may take: "true"/"false" for boolean; one of the choice values; a canonical
// integer within min..max on the step grid; for decimal "default" exactly when the option's default is "default",
// else 1 to 32 bytes starting with a digit that strtod (C locale) reads whole as a finite number within min..max.
bool valid_option_value(const ModOption& option, std::string_view value);

// The conditions of a manifest entry: `when_option`/`when_value` (both or neither) and the `when` table of texts,
// checked against the options of `feature` in `options`. Messages begin with `name` ("resource", "patch", ...).
// Raises ModManifestError for a broken rule and lets the TOML library's failures through, like the reader.
void read_conditions(const ModManifestValue& entry, const std::vector<ModOption>& options, const std::string& feature,
                     const std::string& name, ModConditions& out);

// Value lookup of constraint_satisfied: option id -> the value text to check.
using ModValueLookup = std::function<std::string(const std::string& option_id)>;

// Checks an ordered_integer constraint over the values `lookup` gives: each neighbouring pair must be canonical
// integers in the constraint's direction. False with a message in `*error` (when given) on the first broken pair:
// "constraint references a non-integer value", or "<label> must be less than or equal to <label>" (nondecreasing)
// / "... must be greater than or equal to ..." (nonincreasing), a label being the option's `label` in the
// constraint's feature or, for an undeclared option, its id. Another kind is false without a message; fewer than
// two options is true.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueLookup& lookup,
                          std::string* error);

// Reads the whole file. False with `*error` (when given) "cannot open <path>", "cannot read <path>" or, for a file
// over kModReadFileLimit bytes (or whose length cannot be found), "archive is too large".
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string fingerprint_text(std::string_view bytes);

}  // namespace TovrikV4
