// The in-memory form of one mod package: every record a manifest.toml declares, the enumerations and the value
// encodings they use, and the three lookups by id. Built only by the manifest reader (mod_package_manager.h), then
// kept by the catalogue and read by selection, resolution, the mod runtime and the launcher's mod provider. Plain
// value types: no record points into another. Any thread, as long as nobody changes the package meanwhile.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TovrikV4 {

// ---- Enumerations (32 bits wide, values fixed: state files and the launcher's records carry them as numbers) ----

enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2, decimal = 3 };
// main_exe: guest memory of the main executable; disc_raw: 2352-byte raw sectors; disc_user: 2048-byte user data.
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

// `ModConstraint::kind` and `ModConstraint::direction`.
inline constexpr int32_t kModConstraintOrderedInteger = 0;
inline constexpr int32_t kModConstraintRequiresFeature = 1;
inline constexpr int32_t kModDirectionNondecreasing = 0;
inline constexpr int32_t kModDirectionNonincreasing = 1;

// Bytes an encoded value occupies in a guard, and the largest value it can hold: every range check of the patch
// reader and the resolver uses these. mips_lui_ori_u32 spans a LUI/ORI instruction pair, of which only the two
// 16-bit immediates (bytes 0-1 and 4-5) carry the value.
inline constexpr int mod_encoding_width(ModValueEncoding e) {
  switch (e) {
    case ModValueEncoding::u8: return 1;
    case ModValueEncoding::u16le: return 2;
    case ModValueEncoding::u32le: return 4;
    case ModValueEncoding::mips_lui_ori_u32: return 8;
  }
  return 0;
}
inline constexpr int64_t mod_encoding_largest(ModValueEncoding e) {
  switch (e) {
    case ModValueEncoding::u8: return 0xFF;
    case ModValueEncoding::u16le: return 0xFFFF;
    case ModValueEncoding::u32le:
    case ModValueEncoding::mips_lui_ori_u32: return 0xFFFFFFFF;
  }
  return 0;
}

// Option id -> value text that must be selected for an entry to apply, sorted by key.
using ModConditions = std::map<std::string, std::string>;

// ---- Records, fields in their fixed order ----

struct ModAuthorLink {
  std::string name;  // non-empty, unique within the package
  std::string url;   // http or https
};

struct ModTarget {
  std::string game_id;      // non-empty
  std::string exe_sha256;   // empty: any
  std::string disc_sha256;  // empty: any; 64 lower-case hex digits on every target of a package with overlays
};

// A package dependency ([[dependency]]).
struct ModRequirement {
  std::string id;
  std::string version = "*";  // a requirement text for version_satisfies, stored verbatim
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string description;
  std::string group = "General";
  ModChannel channel = ModChannel::stable;
  bool default_enabled = false;
  bool hidden = false;
  bool implicit = false;  // only the "legacy" feature of a package without [[feature]]: on whenever the package is
  bool quick = false;
  bool host_only = false;  // owns a plugin whose netplay mode is host_only
  bool vsync_off = false;
};

struct ModPresetSet {
  std::string package;  // the owning package's id unless the manifest names another
  std::string feature;
  int32_t enabled = -1;  // -1 not given, 0 disable, 1 enable
  std::vector<std::pair<std::string, std::string>> values;  // option id, value text
};

struct ModChoice {
  std::string value;
  std::string label;
  std::vector<ModPresetSet> sets;  // empty for an ordinary choice
};

// `default_value` holds the manifest's `default` (a C++ keyword, so the field cannot carry that name).
struct ModOption {
  std::string feature;  // "legacy" in a package without features
  std::string id;
  std::string label;
  std::string description;
  std::string group = "General";
  ModOptionType type = ModOptionType::boolean;
  std::string default_value;  // "true"/"false", a choice value, a canonical integer or a decimal text
  int64_t min = 0;
  int64_t max = 0;
  int64_t step = 1;
  std::vector<ModChoice> choices;
  std::string disabled_by;  // a boolean option of the same feature that switches this one off, or empty
  bool presets = false;     // some choice has a `set` array
};

// `default_value` holds the manifest's `default`.
struct ModResource {
  std::string feature;
  ModConditions conditions;
  std::string id;
  std::string label;
  std::string description;
  std::string file_patterns;
  std::string file_description;
  std::string texture_game_id;
  std::string format = "file";  // file, folder, directory, n64-rom, psx-disc or psx-mode2
  bool required = false;
  int64_t size = 0;     // verified size in bytes; 0 when not verified media
  std::string sha256;   // verified digest or empty
  std::string shared_source;
  bool input_only = false;
  bool hidden = false;
  std::string default_value;  // safe package-relative file or folder, or empty
};

struct ModConstraint {
  std::string feature;
  int32_t kind = kModConstraintOrderedInteger;
  int32_t direction = kModDirectionNondecreasing;
  std::vector<std::string> options;  // ordered_integer: integer options of `feature`
  std::string requires_feature;      // requires_feature: a feature of this package
  std::string requires_option;
  std::string requires_value;
};

// A feature's need for a feature of another package ([[requirement]]).
struct ModFeatureRequirement {
  std::string feature;
  std::string package;
  std::string version = "*";
  std::string requires_feature;
  ModConditions conditions;
};

struct ModPatchField {
  int64_t offset = 0;          // inside the guard
  std::vector<uint8_t> replace;  // literal bytes; empty for a dynamic field
  std::string option;            // integer option; empty for a literal field
  ModValueEncoding encoding = ModValueEncoding::u8;
  int64_t addend = 0;
};

// Exactly one of `replace` (non-empty), `option` (non-empty, the replace_from form) or `fields` (non-empty) is set.
struct ModPatch {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::main_exe;
  int64_t address = 0;  // guest address (main_exe) or byte offset in the target's disc address space
  std::vector<uint8_t> expected;
  std::vector<uint8_t> replace;
  std::string option;
  ModValueEncoding encoding = ModValueEncoding::u8;
  int64_t offset = 0;
  int64_t addend = 0;
  bool omit_when_default = false;
  std::string when_option;  // the first (smallest-key) condition, kept apart for quick tests
  std::string when_value;
  ModConditions conditions;
  bool has_when_integer = false;
  std::string when_integer_option;
  ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
  int64_t when_integer_value = 0;
  std::vector<ModPatchField> fields;
  int64_t order = 0;
};

struct ModOverlay {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::disc_raw;  // disc_raw or disc_user only
  int64_t offset = 0;
  std::filesystem::path file_path;  // package folder joined with `file`; empty for a resource overlay
  std::string resource;
  int64_t resource_offset = 0;
  std::string sha256;
  std::string expected_sha256;
  int64_t size = 0;
  ModConditions conditions;
  bool has_when_feature = false;
  std::string when_feature_package;
  std::string when_feature_feature;
  bool when_feature_enabled = true;
  int64_t order = 0;
};

// At most one of the four netplay flags is set; none means no netplay role given.
struct ModPlugin {
  std::string feature;
  std::string id;
  ModConditions conditions;
  int64_t order = 0;
  bool netplay_local_view = false;
  bool netplay_input = false;
  bool netplay_host_output = false;
  bool netplay_host_only = false;
};

// A legacy whole-disc VCDIFF patch.
struct ModDerivedDisc {
  std::string kind = "vcdiff";
  std::filesystem::path patch_path;  // package folder joined with `patch`
  std::string patch_sha256;
  int64_t output_size = 0;
  std::string output_sha256;
  std::string when_option;
  std::string when_value;
  ModConditions conditions;  // options of the feature "legacy"
};

// A fresh package is what the reader starts from; `origin` and `also_bundled` belong to the catalogue scan.
struct ModPackage {
  int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::vector<ModAuthorLink> author_links;
  std::string description;
  std::string license;
  std::string source_name;
  std::string source_url;
  std::string resolver = "declarative";
  std::string prepare;
  std::string save_compatibility = "shared";
  ModChannel channel = ModChannel::stable;
  ModPackageOrigin origin = ModPackageOrigin::installed;
  bool also_bundled = false;
  std::filesystem::path folder;  // holds manifest.toml
  std::vector<ModTarget> targets;
  std::vector<ModRequirement> dependencies;
  std::vector<std::string> conflicts;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModConstraint> constraints;
  std::vector<ModFeatureRequirement> requirements;
  std::vector<ModPatch> patches;
  std::vector<ModOverlay> overlays;
  std::vector<ModPlugin> plugins;
  std::vector<ModResource> resources;
  std::vector<ModDerivedDisc> derived_discs;
};

// ---- Lookups: linear scans in list order, exact byte comparison; null when absent. The pointers stay valid
// until the package changes or goes. ----

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id);
const ModOption* find_option(const ModPackage& package, const std::string& feature_id, const std::string& option_id);
const ModResource* find_resource(const ModPackage& package, const std::string& feature_id,
                                 const std::string& resource_id);

// "experimental" for 1, "developer" for 2, "stable" for every other value.
const char* mod_channel_name(ModChannel channel);
// "stable", "experimental", "developer" (exact) set `out` and answer true; any other text leaves it and answers
// false.
bool mod_channel_from_name(const std::string& name, ModChannel& out);

}  // namespace TovrikV4
