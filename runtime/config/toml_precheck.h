// The check every TOML text passes before the TOML library reads it. The library (toml11 3.7.1, the version
// Debian ships) reads past the end of its buffer on invalid UTF-8 inside literal strings, and recurses once per
// level of nested arrays, inline tables and dotted keys, so a small hostile file overruns the stack. Every TOML
// loader of the program (configuration, settings, GTE side tables, later manifests) calls this first. Any thread,
// no state.
#pragma once
#include <string>
#include <string_view>

namespace TovrikV4 {

// Nesting allowed by toml_precheck: far above what any real file of the program needs, far below what the
// library's recursion survives (about a thousand levels under AddressSanitizer).
inline constexpr int kTomlMaxNesting = 64;

// True when `text` may be given to the TOML library. False with the reason in `*why` (when given):
// "not valid UTF-8 at byte N" (N the offset of the first byte that starts no valid sequence, from 0), or
// "nested deeper than 64 levels". Nesting counts, outside strings and comments, the open brackets and braces plus
// the tables that the dotted keys of the current header and statements open, so it is never below the depth the
// library reaches.
bool toml_precheck(std::string_view text, std::string* why);

}  // namespace TovrikV4
