// The title's netplay profile: its registration rules, the process-wide netplay state beside it (aspect, active
// session, loading choice, options identity) and the readers the host, the savestate layer, the renderer and the
// launcher ask. Main thread; the record never changes once registered, the state digest is read on the guest thread
// only while a session runs.
#include <atomic>
#include <cstring>
#include <string>

#include "modpkg/mod_validate.h"
#include "mods/mod_runtime.h"
#include "mods/mod_snapshot.h"
#include "mods/psx_mod_plugin.h"

namespace {

// Only the pointer is kept, so the plugin's record and its strings must live as long as the
// process uses them.
std::atomic<const PSXModNetplayProfile*> title_profile{nullptr};
// 0, 1 or 2, matching a bit of the profile's aspect_mask; it stays 0 when the mask is empty.
int32_t profile_aspect = 0;
std::atomic<int32_t> profile_active{0};
int32_t profile_loading = 0;
// Either empty or exactly 64 lower-case hex digits.
std::string options_identity;

bool present(const char* s) { return s != nullptr; }
bool filled(const char* s) { return s && *s; }
const char* text(const char* s) { return s ? s : ""; }

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Changes only A to F; callers check hex_digit first.
char lower(char c) { return c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c; }

// The seven rule groups, in order; true when the record is acceptable.
bool acceptable(const PSXModNetplayProfile* p) {
  // The version may have at most 63 characters, which leaves room for a NUL in 64 bytes.
  if (!p || !filled(p->simulation_plugin) || !filled(p->version) || std::strlen(p->version) >= 64) return false;
  if (p->aspect_mask > 7) return false;
  // Null means that an optional text is absent; a text that is present but empty is refused, here
  // and in the rules below.
  if (present(p->renderer_plugin) && !*p->renderer_plugin) return false;
  if (present(p->settings_package) != present(p->settings_feature)) return false;
  if (present(p->settings_package) && (!*p->settings_package || !*p->settings_feature)) return false;
  if (present(p->renderer_option) != present(p->renderer_option_value)) return false;
  // A renderer option needs a renderer plugin to switch on and a settings package to hold the
  // option.
  if (present(p->renderer_option) && (!*p->renderer_option || !present(p->renderer_plugin) ||
                                      !present(p->settings_package) || !*p->renderer_option_value))
    return false;
  // Loading and settings exclude each other, so a profile uses at most one of the two. A loading
  // package also brings its feature and plugin, which lets other code test one of the three and
  // use the rest.
  if (present(p->loading_package) &&
      (!*p->loading_package || !filled(p->loading_feature) || !present(p->loading_plugin) ||
       present(p->settings_package) || !*p->loading_plugin))
    return false;
  if (!present(p->loading_package) && (present(p->loading_feature) || present(p->loading_plugin))) return false;
  return true;
}

// The NUL after each text keeps neighbouring fields apart: "ab" then "c" hashes differently from
// "a" then "bc". A null text counts as empty.
void append_text(std::string& out, const char* s) {
  out += text(s);
  out += '\0';
}

}  // namespace

extern "C" {

int psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile) {
  if (!acceptable(profile)) return 0;
  const PSXModNetplayProfile* stored = title_profile.load();
  // Registering the same record again succeeds; a different record is refused even if its contents
  // are equal.
  if (stored) return stored == profile ? 1 : 0;
  const uint32_t mask = profile->aspect_mask;
  // The starting aspect is the lowest one the mask offers: mask 6 gives 1, mask 4 gives 2, and
  // masks 0 and 5 give 0.
  profile_aspect = (mask == 0 || (mask & 1)) ? 0 : (mask & 2) ? 1 : 2;
  // Stored after the aspect, so a reader that sees the profile also finds its starting aspect set.
  title_profile.store(profile);
  return 1;
}

const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return title_profile.load(); }

const char* psx_mod_netplay_version(const char* fallback) {
  const PSXModNetplayProfile* p = title_profile.load();
  return p ? p->version : fallback;
}

int psx_mod_netplay_savestates_supported(void) {
  const PSXModNetplayProfile* p = title_profile.load();
  // Savestates are refused only while a profiled session is active; outside it the answer is 1
  // whatever the profile says.
  return (profile_active.load() && p && p->savestates_supported == 0) ? 0 : 1;
}

// Without a registered profile the flag stays 0, so netplay of a title without one does not count
// as active here.
void psx_mod_netplay_set_active(int active) { profile_active.store(active && title_profile.load() ? 1 : 0); }
int psx_mod_netplay_is_active(void) { return profile_active.load(); }

// An FNV-1a hash of the version, and of the aspect and loading choice where the profile has them,
// is XORed into base. Peers that start from the same base but differ in one of these get different
// ids, barring a hash collision.
uint32_t psx_mod_netplay_session_id(uint32_t base) {
  const PSXModNetplayProfile* p = title_profile.load();
  if (!p) return base;
  constexpr uint32_t kPrime = 16777619u;
  uint32_t h = 2166136261u;
  for (const char* c = p->version; *c; ++c) h = (h ^ uint8_t(*c)) * kPrime;
  if (p->aspect_mask) h = (h ^ uint32_t(profile_aspect)) * kPrime;
  if (p->loading_plugin) h = (h ^ uint32_t(profile_loading)) * kPrime;
  return base ^ h;
}

// An empty identity clears the stored one even without a profile. Any other must be 64 hex digits
// and needs a profile with settings or loading.
int psx_mod_netplay_set_options_identity(const char* identity) {
  if (!identity) return 0;
  if (!*identity) {
    options_identity.clear();
    return 1;
  }
  const PSXModNetplayProfile* p = title_profile.load();
  if (std::strlen(identity) != 64 || !p || (!p->settings_package && !p->loading_plugin)) return 0;
  // Checked and lower-cased in a copy, so a refused identity leaves the stored one as it was.
  std::string value(identity);
  for (char& c : value) {
    if (!hex_digit(c)) return 0;
    c = lower(c);
  }
  options_identity = value;
  return 1;
}

// out must hold 65 bytes. base may be null, empty or 64 hex digits. Without a profile base comes
// back lower-cased; with one the result is a digest over base, the profile and the current aspect,
// loading and options state, so those must be set beforehand.
int psx_mod_netplay_content_identity(const char* base, char* out) {
  const std::string given = text(base);
  if ((!given.empty() && given.size() != 64) || !out) return 0;
  std::string normal = given;
  for (char& c : normal) {
    if (!hex_digit(c)) return 0;
    c = lower(c);
  }
  const PSXModNetplayProfile* p = title_profile.load();
  if (!p) {
    std::memcpy(out, normal.c_str(), normal.size() + 1);
    return 1;
  }
  std::string pieces;
  append_text(pieces, "psx-trusted-netplay-profile-v1");
  append_text(pieces, normal.c_str());
  append_text(pieces, p->simulation_plugin);
  append_text(pieces, p->version);
  const uint8_t mask = uint8_t(p->aspect_mask & 0xFF);
  pieces += char(mask);
  // An empty mask writes 0, so a profile without aspects does not depend on the aspect state.
  pieces += char(mask ? uint8_t(profile_aspect) : 0);
  pieces += char(p->rollback_supported != 0);
  pieces += char(p->savestates_supported != 0);
  pieces += char(p->netplay_fast_boot != 0);
  pieces += char(p->requires_texture_banks != 0);
  // The field is written even when the aspect is 0, as an empty text, so the fields after it keep
  // their meaning.
  append_text(pieces, profile_aspect ? p->renderer_plugin : "");
  if (p->settings_package) {
    append_text(pieces, p->settings_package);
    append_text(pieces, p->settings_feature);
    append_text(pieces, options_identity.c_str());
    // The renderer plugin is written again here because the renderer option can call for it at
    // aspect 0, where the field above is empty.
    append_text(pieces, p->renderer_plugin);
    append_text(pieces, p->renderer_option);
    append_text(pieces, p->renderer_option_value);
  }
  if (p->loading_plugin) {
    pieces += char(profile_loading ? 1 : 0);
    append_text(pieces, p->loading_package);
    append_text(pieces, p->loading_feature);
    append_text(pieces, p->loading_plugin);
    append_text(pieces, options_identity.c_str());
  }
  const std::string digest = TovrikV4::fingerprint_text(pieces);
  std::memcpy(out, digest.c_str(), 65);
  return 1;
}

int psx_mod_netplay_set_aspect(uint32_t aspect) {
  const PSXModNetplayProfile* p = title_profile.load();
  // Mask 5 admits aspects 0 and 2 and refuses 1; mask 0 refuses every aspect. The range test comes
  // first and keeps the shift within the mask.
  if (!p || aspect >= 3 || !(p->aspect_mask & (1u << aspect))) return 0;
  profile_aspect = int32_t(aspect);
  return 1;
}

int psx_mod_netplay_aspect(void) { return profile_aspect; }

int psx_mod_netplay_requires_texture_banks(void) {
  const PSXModNetplayProfile* p = title_profile.load();
  return p && p->requires_texture_banks != 0;
}

int psx_mod_netplay_renderer_allowed(int renderer) {
  const PSXModNetplayProfile* p = title_profile.load();
  // When the profile requires texture banks, only renderer 1 is allowed.
  return !p || renderer == 1 || p->requires_texture_banks == 0;
}

int psx_mod_netplay_loading_feature(const char* package_id, const char* feature_id) {
  // loading_feature needs no null test, because registration refuses a loading package without
  // one.
  const PSXModNetplayProfile* p = title_profile.load();
  return package_id && feature_id && p && p->loading_package && std::strcmp(package_id, p->loading_package) == 0 &&
         std::strcmp(feature_id, p->loading_feature) == 0;
}

void psx_mod_netplay_set_loading(int on) { profile_loading = on ? 1 : 0; }
int psx_mod_netplay_loading(void) { return profile_loading; }

}  // extern "C"

namespace TovrikV4 {

std::string netplay_profile_loading_plugin() {
  const PSXModNetplayProfile* p = title_profile.load();
  return p ? text(p->loading_plugin) : std::string();
}

std::string netplay_profile_loading_package() {
  const PSXModNetplayProfile* p = title_profile.load();
  return p ? text(p->loading_package) : std::string();
}

bool psx_mod_netplay_loading_feature(const std::string& package, const std::string& feature) {
  // The leading :: is needed: without it the name would find this overload again and the call
  // would recurse.
  return ::psx_mod_netplay_loading_feature(package.c_str(), feature.c_str()) != 0;
}

// Empty unless a profiled session is active, so a caller need not ask for the flag separately.
std::string netplay_profile_active_simulation_plugin() {
  const PSXModNetplayProfile* p = title_profile.load();
  return profile_active.load() && p ? std::string(p->simulation_plugin) : std::string();
}

}  // namespace TovrikV4
