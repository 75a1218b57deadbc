// The configuration hash: one 32-bit FNV-1a digest of every game.toml value that changes generated overlay code.
// It names the overlay cache folder, so it must be exact, independent of the order the file lists entries in, and
// the same on every machine. Called by the front end once after game.toml is loaded; main thread, no state.
#pragma once
#include "config/game_config.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TovrikV4 {

// The running FNV-1a state over the hash's byte stream, and the encodings the sections are made of.
class ConfigHash {
 public:
  static constexpr uint32_t kSeed = 0x8FA669A6;

  void byte(uint8_t b) { state_ = (state_ ^ b) * 0x01000193u; }
  void tag(const char* text);              // the text's bytes, then one zero byte
  void word(uint32_t w);                   // four bytes, least significant first
  void flag(bool f) { word(f ? 1u : 0u); }
  void phys(uint32_t address) { word(address & 0x1FFFFFFFu); }
  void half(uint16_t v) { word(v); }
  void count(size_t n) { word(static_cast<uint32_t>(n)); }
  // The tag, then the values sorted ascending with duplicates removed: their count and each value.
  void words(const char* tag_text, std::vector<uint32_t> values);

  uint32_t value() const { return state_; }

 private:
  uint32_t state_ = kSeed;
};

// The hash of `config`: only the code-changing lists and switches enter it, never names, paths, identity values
// or the runtime block. `config` is not changed.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

// The canonical orders in which record lists are hashed: the keys that identify a site first (physical addresses
// for packed_x, masked_reject, mod immediates and patches; the address as written for the rest), then the rest of
// the record, so that equal keys never leave the order to the input.
bool config_hash_less(const WidescreenPackedXSite& a, const WidescreenPackedXSite& b);
bool config_hash_less(const WidescreenMaskedRejectSite& a, const WidescreenMaskedRejectSite& b);
bool config_hash_less(const ModImmediateSite& a, const ModImmediateSite& b);
bool config_hash_less(const WidescreenSignedBoundSite& a, const WidescreenSignedBoundSite& b);
bool config_hash_less(const WidescreenCullKeepSite& a, const WidescreenCullKeepSite& b);
bool config_hash_less(const WidescreenSxyCullSite& a, const WidescreenSxyCullSite& b);
bool config_hash_less(const WidescreenCullScaleSite& a, const WidescreenCullScaleSite& b);
bool config_hash_less(const WidescreenAngleSite& a, const WidescreenAngleSite& b);
bool config_hash_less(const WidescreenAspectConeSite& a, const WidescreenAspectConeSite& b);
bool config_hash_less(const RecompilerPatch& a, const RecompilerPatch& b);

}  // namespace TovrikV4
