// The manifest's last families: [[overlay]] (disc byte ranges from a package file, checked against its digest at
// every read, or from a slice of a verified resource), [[plugin]] with its netplay role, the legacy
// [[derived_disc]], and the closing check that a host_only feature contributes nothing that changes the game.
// Called by read_manifest after the patches; any thread.
#include <string>
#include <string_view>
#include <vector>

#include "modpkg/manifest_reader.h"
#include "modpkg/mod_validate.h"

namespace TovrikV4::manifest_reader {

using namespace manifest_toml;

namespace {

// The mod runtime indexes disc changes by 32-bit sector number: an overlay must end inside that index, in the
// sector size of its own address space.
bool overlay_range_ok(const ModOverlay& o) {
  // The sum is done unsigned, so a huge size wraps to a smaller number and is caught by the
  // comparison instead of being undefined. read_overlays has already refused a negative offset, so
  // the cast keeps the value.
  const uint64_t begin = static_cast<uint64_t>(o.offset);
  const uint64_t size = static_cast<uint64_t>(o.size);
  if (size == 0 || begin + size < begin) return false;
  const uint64_t sector = o.target == ModPatchTarget::disc_raw ? 2352 : 2048;
  // The test uses the last byte, not the end, so an overlay may fill the final sector completely.
  // With 2048-byte sectors, offset 8796093020160 and size 2048 end in sector 4294967295 and pass;
  // one more byte lands in sector 4294967296 and fails.
  return (begin + size - 1) / sector < (1ull << 32);
}

// Fills in only the path. The size stays unset until read_overlays has read the file and compared
// its digest, so the range check must not run before that. The name is checked before the join
// because joining an absolute path would discard the package folder.
void read_file_payload(const Context& c, const ModManifestValue& entry, ModOverlay& o) {
  const std::string file = req_text(entry, "file");
  if (!safe_archive_name(file)) mod_manifest_fail("overlay file path is unsafe");
  o.file_path = c.package.folder / file;
}

// Takes the slice from a resource that read_resources has already put in the package, so resources
// must be read before overlays. No payload bytes are read here; the bounds are checked against the
// size recorded for the resource.
void read_resource_slice(const Context& c, const ModManifestValue& entry, ModOverlay& o) {
  gate(c, 10, "resource overlays require format_version 10");
  o.resource = req_text(entry, "resource");
  const ModResource* r = find_resource(c.package, o.feature, o.resource);
  if (!r || r->input_only || r->format != "file" || r->size == 0 || !valid_lower_sha256(r->sha256))
    mod_manifest_fail("overlay requires a verified same-feature file resource");
  o.resource_offset = len_int(entry, "resource_offset", 0);
  o.size = req_int(entry, "size");
  // The length is compared with what remains after the offset, because adding offset and size
  // could overflow. The offset is tested against the resource size first, which keeps the
  // subtraction from going negative. For a 100-byte resource and offset 90, size 10 passes and 11
  // fails.
  if (o.resource_offset < 0 || o.size < 1 || o.resource_offset > r->size || o.size > r->size - o.resource_offset)
    mod_manifest_fail("overlay resource slice is out of bounds");
}

}  // namespace

// Each entry is built in a local and appended only once it has passed its checks. Features,
// options, resources and targets must be in the package beforehand, since the entries are checked
// against them.
void read_overlays(Context& c) {
  ModPackage& p = c.package;
  if (!has(c.root, "overlay")) return;
  if (!c.feature_style) mod_manifest_fail("disc overlays require explicit [[feature]] ownership");
  // Default for the order key. It counts entries whether or not they set their own order: if the
  // second of three entries says order 10, the third still defaults to 2.
  int64_t index = 0;
  for (const ModManifestValue* entry : table_array(c.root, "overlay")) {
    ModOverlay o;
    o.feature = req_text(*entry, "feature");
    if (!find_feature(p, o.feature)) mod_manifest_fail("overlay references unknown feature");
    const std::string target = req_text(*entry, "target");
    if (target == "disc_raw") {
      o.target = ModPatchTarget::disc_raw;
    } else if (target == "disc_user") {
      o.target = ModPatchTarget::disc_user;
    } else {
      mod_manifest_fail("overlay target must be disc_raw or disc_user");
    }
    o.offset = req_int(*entry, "offset");
    if (o.offset < 0) mod_manifest_fail("overlay offset is negative");
    const bool is_file = has(*entry, "file");
    // Equal answers mean both keys are present or both are missing, so this one comparison rejects
    // the two cases.
    if (is_file == has(*entry, "resource")) mod_manifest_fail("overlay requires exactly one file or resource");
    if (is_file) {
      read_file_payload(c, *entry, o);
    } else {
      read_resource_slice(c, *entry, o);
    }
    // For a file this digest is compared with the bytes below. For a resource slice only its form
    // is checked during this read.
    o.sha256 = req_text(*entry, "sha256");
    o.expected_sha256 = opt_text(*entry, "expected_sha256", "");
    if (!valid_lower_sha256(o.sha256) || (!o.expected_sha256.empty() && !valid_lower_sha256(o.expected_sha256)))
      mod_manifest_fail("overlay hashes must be lowercase SHA-256");
    if (!is_file) {
      // A file overlay may leave out the digest of what it replaces; a slice may not.
      if (o.expected_sha256.empty()) mod_manifest_fail("resource overlay requires expected_sha256");
    } else {
      // Only the size and digest are kept: the runtime reads the payload again when it lays the overlay.
      std::vector<uint8_t> payload;
      std::string why;
      if (!read_file(o.file_path, payload, &why)) mod_manifest_fail(why);
      if (payload.empty()) mod_manifest_fail("overlay payload is empty");
      const std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
      // Both sides are text, so the comparison is sensitive to letter case; the form check above
      // has already limited the manifest's side to lowercase.
      if (fingerprint_text(bytes) != o.sha256) mod_manifest_fail("overlay payload checksum failed");
      // The length comes from the file itself. A size key is read only for resource slices, so the
      // manifest cannot disagree with the payload.
      o.size = static_cast<int64_t>(payload.size());
    }
    // This has to follow both branches, since only now is the size known for a file as well as for
    // a slice.
    if (!overlay_range_ok(o)) mod_manifest_fail("overlay range overflows");
    o.order = len_int(*entry, "order", index);
    read_conditions(*entry, p.options, o.feature, "overlay", o.conditions);
    if (has(*entry, "when_feature")) {
      gate(c, 4, "overlay when_feature requires format_version 4");
      // The as_table call below throws when the value is not a table; its result is not needed.
      const ModManifestValue& t = toml::find(*entry, "when_feature");
      (void)t.as_table();
      only_keys(t, {"package", "feature", "enabled"}, "overlay when_feature");
      o.has_when_feature = true;
      o.when_feature_package = req_text(t, "package");
      o.when_feature_feature = req_text(t, "feature");
      o.when_feature_enabled = req_bool(t, "enabled");
      // Only the form of the two ids is checked. The condition names a package as well as a
      // feature, so it is not looked up among this package's features.
      if (!valid_identifier(o.when_feature_package) || !valid_identifier(o.when_feature_feature))
        mod_manifest_fail("overlay when_feature references an invalid id");
    }
    p.overlays.push_back(std::move(o));
    ++index;
  }
  // An overlay key holding an empty array ends up here and puts no demand on the targets.
  if (p.overlays.empty()) return;
  // read_targets accepts a target without a disc digest, but a byte range only has meaning on one
  // exact disc image, so a single overlay makes the digest mandatory for all targets. This relies
  // on read_targets having filled the list; an empty one would pass unchecked.
  for (const ModTarget& t : p.targets)
    if (!valid_lower_sha256(t.disc_sha256))
      mod_manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// The netplay text becomes at most one of four flags, which check_host_only_features reads later.
// Options must already be loaded, because the conditions are resolved against them.
void read_plugins(Context& c) {
  ModPackage& p = c.package;
  if (!has(c.root, "plugin")) return;
  if (!c.feature_style) mod_manifest_fail("plugins require explicit [[feature]] ownership");
  gate(c, 5, "plugins require format_version 5");
  int64_t index = 0;
  for (const ModManifestValue* entry : table_array(c.root, "plugin")) {
    ModPlugin plugin;
    plugin.feature = req_text(*entry, "feature");
    if (!find_feature(p, plugin.feature)) mod_manifest_fail("plugin references unknown feature");
    plugin.id = req_text(*entry, "id");
    if (!valid_identifier(plugin.id)) mod_manifest_fail("invalid plugin id");
    plugin.order = len_int(*entry, "order", index);
    // A missing key and an empty string mean the same: all four flags stay unset. Other unknown
    // text is an error.
    const std::string netplay = len_text(*entry, "netplay", "");
    if (netplay == "local_view") {
      plugin.netplay_local_view = true;
    } else if (netplay == "input") {
      plugin.netplay_input = true;
    } else if (netplay == "host_output") {
      plugin.netplay_host_output = true;
    } else if (netplay == "host_only") {
      // This role has its own gate on top of the one for plugins, so a version 5 manifest can use
      // the other three roles but not this one.
      gate(c, 11, "plugin netplay = \"host_only\" requires format_version 11");
      plugin.netplay_host_only = true;
    } else if (!netplay.empty()) {
      mod_manifest_fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
    }
    read_conditions(*entry, p.options, plugin.feature, "plugin", plugin.conditions);
    p.plugins.push_back(std::move(plugin));
    ++index;
  }
}

// Reads the form open only to packages without explicit features. Digests and output size are
// checked for shape alone; the patch file must exist, but it is not opened or hashed here.
void read_derived_discs(Context& c) {
  ModPackage& p = c.package;
  if (!has(c.root, "derived_disc")) return;
  if (c.feature_style)
    mod_manifest_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
  for (const ModManifestValue* entry : table_array(c.root, "derived_disc")) {
    ModDerivedDisc d;
    d.kind = len_text(*entry, "kind", "vcdiff");
    const std::string patch = req_text(*entry, "patch");
    d.patch_sha256 = req_text(*entry, "patch_sha256");
    d.output_size = req_int(*entry, "output_size");
    d.output_sha256 = req_text(*entry, "output_sha256");
    if (d.kind != "vcdiff") mod_manifest_fail("derived_disc kind must be vcdiff");
    if (!safe_archive_name(patch)) mod_manifest_fail("derived_disc patch path is unsafe");
    if (!valid_lower_sha256(d.patch_sha256) || !valid_lower_sha256(d.output_sha256))
      mod_manifest_fail("derived_disc hashes must be lowercase SHA-256");
    if (d.output_size < 1) mod_manifest_fail("derived_disc output_size must be positive");
    read_conditions(*entry, p.options, "legacy", "derived_disc", d.conditions);
    // The first condition is also copied into the single option and value pair. With several
    // conditions the pair holds just one of them, so the conditions member is the complete record.
    if (!d.conditions.empty()) {
      d.when_option = d.conditions.begin()->first;
      d.when_value = d.conditions.begin()->second;
    }
    d.patch_path = p.folder / patch;
    // With an error code the file test returns false instead of throwing, so a path that cannot be
    // examined is reported as missing too.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(d.patch_path, ec))
      mod_manifest_fail("derived_disc patch asset is missing: " + patch);
    p.derived_discs.push_back(std::move(d));
  }
}

// Must run after the other families, because it searches the finished lists. Derived discs need no
// test: they are refused in packages with explicit features, and plugins are refused in packages
// without them.
void check_host_only_features(Context& c) {
  ModPackage& p = c.package;
  for (ModFeature& f : p.features) {
    bool host_only = false, other_plugin = false;
    for (const ModPlugin& plugin : p.plugins) {
      // One pass sorts the feature's plugins into two facts. A feature with a host_only plugin and
      // a second one without a role sets both flags and fails below.
      if (plugin.feature != f.id) continue;
      (plugin.netplay_host_only ? host_only : other_plugin) = true;
    }
    // Features without such a plugin are left alone, whatever they contribute.
    if (!host_only) continue;
    bool ok = !other_plugin;
    for (const ModPatch& x : p.patches) ok = ok && x.feature != f.id;
    for (const ModOverlay& x : p.overlays) ok = ok && x.feature != f.id;
    for (const ModFeatureRequirement& x : p.requirements) ok = ok && x.feature != f.id;
    // Resources are the one family allowed here, and only as plain files that are not marked
    // input_only.
    for (const ModResource& x : p.resources) ok = ok && (x.feature != f.id || (x.format == "file" && !x.input_only));
    if (!ok)
      mod_manifest_fail("feature " + f.id +
                        ": a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and "
                        "local files");
    f.host_only = true;
  }
}

}  // namespace TovrikV4::manifest_reader
