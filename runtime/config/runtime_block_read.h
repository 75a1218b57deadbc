// Value readers of the runtime block (private to runtime/config): optional keys that overwrite a member only when
// present, with the block's range and enumeration rules. Messages are single lines without a file path; a key of
// the wrong TOML type fails with the library's type error. Main thread, no state.
#pragma once
#include "config/runtime_config.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace TovrikV4 {

// One word of an enumerated string key and the code it stores.
struct RbWord {
  const char* text;
  int32_t code;
};

// The parts of parse_runtime_block, one per group of tables, in reading order.
void rb_read_localization_and_runtime(const toml::value& root, const std::filesystem::path& project_root,
                                      RuntimeConfig& rc);
void rb_read_velloq_and_timing(const toml::value& root, RuntimeConfig& rc);
void rb_read_video(const toml::value& root, const std::filesystem::path& project_root, RuntimeConfig& rc);
void rb_read_launcher_audio_controller(const toml::value& root, RuntimeConfig& rc);

// The section named `name` of `root`, or nullptr; a present non-table is the library's type error.
const toml::value* rb_section(const toml::value& root, const char* name);

// Present bool/string keys overwrite `member` (and set `*has`).
void rb_bool(const toml::value& t, const char* key, bool& member, bool* has = nullptr);
void rb_string(const toml::value& t, const char* key, std::string& member, bool* has = nullptr);

// An integer key that must lie in lo..hi compared as unsigned 64-bit values, so a negative number is outside every
// range. Outside, throws `message` with its "{}" replaced by the value in decimal. Returns whether it was present.
bool rb_unsigned(const toml::value& t, const char* key, uint64_t lo, uint64_t hi, const char* message,
                 uint64_t& out);
template <class T>
bool rb_unsigned_member(const toml::value& t, const char* key, uint64_t lo, uint64_t hi, const char* message,
                        T& member, bool* has = nullptr) {
  uint64_t v = 0;
  if (!rb_unsigned(t, key, lo, hi, message, v)) return false;
  member = static_cast<T>(v);
  if (has) *has = true;
  return true;
}

// An integer key for a signed 32-bit member that must lie in lo..hi; the whole 64-bit value is compared, so a
// value that only fits after narrowing is refused too.
void rb_signed(const toml::value& t, const char* key, int64_t lo, int64_t hi, const char* message, int32_t& member);

// An integer key whose low 32 bits are stored without a range test.
void rb_low32(const toml::value& t, const char* key, uint32_t& member);

// A string key that must equal one of `words` exactly; otherwise throws `message` with "{}" replaced by the text.
void rb_enum(const toml::value& t, const char* key, std::initializer_list<RbWord> words, const char* message,
             int32_t& member);

// A number key (float or integer) that must be finite and lie in lo..hi; otherwise throws `message` with "{}"
// replaced by the shortest text that reads back to the same double. Returns whether it was present.
bool rb_number(const toml::value& t, const char* key, double lo, double hi, const char* message, double& out);

// Throws std::runtime_error with `message`, "{}" replaced by `arg`.
[[noreturn]] void rb_fail(const char* message, const std::string& arg);

}  // namespace TovrikV4
