// The TOML side of manifest reading: the document type (ordered tables, so iteration order and therefore the first
// fault reported is reproducible), the rule failure the reader raises, and the three reading modes every key
// family uses. Used by the manifest reader's files and by read_conditions; any thread, no state.
#pragma once
#include <toml.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace TovrikV4 {

using ModManifestValue = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// A broken manifest rule; what() is the rule's message. Raised inside the reader and turned into its error text at
// the reader's boundary, like the TOML library's own failures.
class ModManifestError : public std::runtime_error {
 public:
  explicit ModManifestError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void mod_manifest_fail(const std::string& message) { throw ModManifestError(message); }

namespace manifest_toml {

inline bool has(const ModManifestValue& table, const char* key) { return table.contains(key); }

// Required: absent or of another TOML type, the library's failure propagates.
inline std::string req_text(const ModManifestValue& t, const char* key) { return toml::find<std::string>(t, key); }
inline int64_t req_int(const ModManifestValue& t, const char* key) { return toml::find<int64_t>(t, key); }
inline bool req_bool(const ModManifestValue& t, const char* key) { return toml::find<bool>(t, key); }

// Optional: absent gives the default; present with another TOML type, the library's failure propagates.
inline std::string opt_text(const ModManifestValue& t, const char* key, const std::string& fallback) {
  return has(t, key) ? toml::find<std::string>(t, key) : fallback;
}
inline int64_t opt_int(const ModManifestValue& t, const char* key, int64_t fallback) {
  return has(t, key) ? toml::find<int64_t>(t, key) : fallback;
}
inline bool opt_bool(const ModManifestValue& t, const char* key, bool fallback) {
  return has(t, key) ? toml::find<bool>(t, key) : fallback;
}

// Lenient: absent or of another TOML type gives the default, silently (a TOML float never reads as an integer).
inline std::string len_text(const ModManifestValue& t, const char* key, const std::string& fallback) {
  return std::string(toml::find_or(t, key, fallback));
}
inline int64_t len_int(const ModManifestValue& t, const char* key, int64_t fallback) {
  const toml::integer fb = fallback;
  return toml::find_or(t, key, fb);
}
inline bool len_bool(const ModManifestValue& t, const char* key, bool fallback) {
  const toml::boolean fb = fallback;
  return toml::find_or(t, key, fb);
}

// The array at `key` (the library's failure when it is no array), each element required to be a table (the
// library's failure otherwise).
inline std::vector<const ModManifestValue*> table_array(const ModManifestValue& t, const char* key) {
  std::vector<const ModManifestValue*> out;
  const auto& array = toml::find(t, key).as_array();
  out.reserve(array.size());
  for (const ModManifestValue& entry : array) {
    (void)entry.as_table();
    out.push_back(&entry);
  }
  return out;
}

// Every key of `table` must be one of `allowed`, else `what` + " has unknown field: " + the first other key in the
// table's (sorted) order.
inline void only_keys(const ModManifestValue& table, std::initializer_list<const char*> allowed, const char* what) {
  for (const auto& [key, value] : table.as_table()) {
    (void)value;
    bool known = false;
    for (const char* a : allowed)
      if (key == a) known = true;
    if (!known) mod_manifest_fail(std::string(what) + " has unknown field: " + key);
  }
}

}  // namespace manifest_toml
}  // namespace TovrikV4
