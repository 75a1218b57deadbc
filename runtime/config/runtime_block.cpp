// The runtime block reader of game.toml: the order of its tables and the value readers they share.
// Called once by load_game_config on the main thread; keeps no state.
#include "config/config_read.h"
#include "config/runtime_block_read.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace TovrikV4 {

// Starts from a default RuntimeConfig and passes it through four readers in a fixed order, then
// supplies the key readers that those four share. The shared readers look a key up and write the
// target member only when the key is present, so absent keys keep their defaults. Range and word
// failures meet in rb_fail, which throws, so a caller never receives a half-filled config. When
// several values are bad, the reading order decides which one is reported.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root) {
  RuntimeConfig rc;
  rb_read_localization_and_runtime(root, project_root, rc);
  rb_read_velloq_and_timing(root, rc);
  rb_read_video(root, project_root, rc);
  rb_read_launcher_audio_controller(root, rc);
  return rc;
}

void rb_fail(const char* message, const std::string& arg) {
  // The text is known only at run time, so fmt::runtime is needed to bypass the compile-time
  // format check. A message without "{}" is fine, because fmt ignores a surplus argument.
  throw std::runtime_error(fmt::format(fmt::runtime(message), arg));
}

const toml::value* rb_section(const toml::value& root, const char* name) { return cfg_table(root, name); }

void rb_bool(const toml::value& t, const char* key, bool& member, bool* has) {
  const toml::value* v = cfg_find(t, key);
  if (!v) return;
  member = v->as_boolean();
  if (has) *has = true;
}

void rb_string(const toml::value& t, const char* key, std::string& member, bool* has) {
  const toml::value* v = cfg_find(t, key);
  if (!v) return;
  member = toml::get<std::string>(*v);
  if (has) *has = true;
}

bool rb_unsigned(const toml::value& t, const char* key, uint64_t lo, uint64_t hi, const char* message,
                 uint64_t& out) {
  const toml::value* v = cfg_find(t, key);
  if (!v) return false;
  const int64_t raw = static_cast<int64_t>(v->as_integer());
  // A raw value of -1 wraps to 18446744073709551615 and fails the upper bound, while the message
  // still prints -1.
  const uint64_t u = static_cast<uint64_t>(raw);
  if (u < lo || u > hi) rb_fail(message, std::to_string(raw));
  out = u;
  return true;
}

void rb_signed(const toml::value& t, const char* key, int64_t lo, int64_t hi, const char* message, int32_t& member) {
  const toml::value* v = cfg_find(t, key);
  if (!v) return;
  const int64_t raw = static_cast<int64_t>(v->as_integer());
  if (raw < lo || raw > hi) rb_fail(message, std::to_string(raw));
  // The cast is lossless only while callers keep lo and hi within the int32_t range.
  member = static_cast<int32_t>(raw);
}

void rb_low32(const toml::value& t, const char* key, uint32_t& member) {
  const toml::value* v = cfg_find(t, key);
  if (v) member = static_cast<uint32_t>(static_cast<int64_t>(v->as_integer()));
}

void rb_enum(const toml::value& t, const char* key, std::initializer_list<RbWord> words, const char* message,
             int32_t& member) {
  const toml::value* v = cfg_find(t, key);
  if (!v) return;
  const std::string text = toml::get<std::string>(*v);
  for (const RbWord& w : words) {
    if (text == w.text) {
      member = w.code;
      return;
    }
  }
  rb_fail(message, text);
}

bool rb_number(const toml::value& t, const char* key, double lo, double hi, const char* message, double& out) {
  if (!cfg_has(t, key)) return false;
  const double v = toml_number(t, key);
  // Written so that NaN fails the test; infinities fall outside every finite range.
  if (!(v >= lo && v <= hi)) rb_fail(message, fmt::format("{}", v));
  out = v;
  return true;
}

// The key must be present, since toml::find throws otherwise; rb_number checks that first.
double toml_number(const toml::value& table, const std::string& key) {
  const toml::value& v = toml::find(table, key);
  // Accepts "bloom = 1" as well as "bloom = 1.0"; as_floating alone would raise a type error on
  // the integer.
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  return v.as_floating();
}

}  // namespace TovrikV4
