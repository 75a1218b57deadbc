// The manifest's [[resource]] entries: plain files and folders, verified media with their size and digest, and
// the source bindings a media preparer consumes. Called by read_manifest after the options; any thread.
#include <string>

#include "modpkg/manifest_reader.h"
#include "modpkg/mod_validate.h"

namespace TovrikV4::manifest_reader {

using namespace manifest_toml;

namespace {

// 450,000 sectors of 2336 bytes for a Mode 2 image; 512 MiB for every other verified format.
constexpr int64_t kMaxMode2Bytes = 1051200000;
constexpr int64_t kMaxMediaBytes = 536870912;

// These formats take the verified branch of read_resources even when the entry gives neither size
// nor sha256, so leaving one of them out is an error and not a silent plain resource.
bool is_media_format(const std::string& f) { return f == "psx-mode2" || f == "psx-disc" || f == "n64-rom"; }
bool is_plain_format(const std::string& f) { return f == "file" || f == "folder" || f == "directory"; }

}  // namespace

// Each entry is checked in full before it is appended, so the lookups see only earlier entries.
// Options, features and p.prepare must already be in the package: conditions, feature names and
// source inputs are checked against them.
void read_resources(Context& c) {
  ModPackage& p = c.package;
  if (!has(c.root, "resource")) return;
  gate(c, 5, "resources require format_version 5");
  for (const ModManifestValue* entry : table_array(c.root, "resource")) {
    ModResource r;
    // An entry of a manifest without feature keys belongs to the feature "legacy", which must
    // exist in the package or the unknown-feature check below refuses it.
    r.feature = c.feature_style ? req_text(*entry, "feature") : "legacy";
    r.id = req_text(*entry, "id");
    r.label = req_text(*entry, "label");
    r.description = len_text(*entry, "description", "");
    r.file_patterns = len_text(*entry, "file_patterns", "");
    r.file_description = len_text(*entry, "file_description", "");
    r.texture_game_id = len_text(*entry, "texture_game_id", "");
    // A format that is not a string silently becomes "file", while an unknown string is kept and
    // refused further down.
    r.format = len_text(*entry, "format", "file");
    r.required = len_bool(*entry, "required", false);
    read_conditions(*entry, p.options, r.feature, "resource", r.conditions);
    if (!r.conditions.empty()) gate(c, 10, "conditional resources require format_version 10");

    // One of the three is enough. A plain file with only a sha256 enters here and fails on the
    // required size, so size and digest come as a pair.
    if (has(*entry, "size") || has(*entry, "sha256") || is_media_format(r.format)) {
      gate(c, 8, "verified media requires format_version 8");
      r.size = req_int(*entry, "size");
      r.sha256 = req_text(*entry, "sha256");
      const int64_t largest = r.format == "psx-mode2" ? kMaxMode2Bytes : kMaxMediaBytes;
      // A folder that declares a size or digest also gets here and is refused, since only
      // single-file formats are listed.
      const bool format_ok = r.format == "psx-disc" || r.format == "n64-rom" || r.format == "file" ||
                             r.format == "psx-mode2";
      if (r.size < 1 || r.size > largest || !valid_lower_sha256(r.sha256) || !format_ok)
        mod_manifest_fail("invalid verified media identity or format");
    }

    r.shared_source = len_text(*entry, "shared_source", "");
    r.input_only = len_bool(*entry, "input_only", false);
    r.hidden = len_bool(*entry, "hidden", false);
    r.default_value = len_text(*entry, "default", "");
    if (!r.default_value.empty() &&
        (!safe_archive_name(r.default_value) || r.input_only || !r.shared_source.empty() || !is_plain_format(r.format)))
      mod_manifest_fail("resource default must be a safe package-relative file or folder");
    if (r.input_only || r.hidden || !r.shared_source.empty())
      gate(c, 9, "source bindings require format_version 9");
    // The rule runs one way: a shared_source needs input_only, but input_only without a
    // shared_source passes.
    if (!r.shared_source.empty() && (!r.input_only || !valid_identifier(r.shared_source)))
      mod_manifest_fail("shared_source requires an input resource and valid id");
    if (r.input_only && p.prepare.empty()) mod_manifest_fail("source inputs require a trusted preparer");
    if (!find_feature(p, r.feature)) mod_manifest_fail("resource references unknown feature");
    // Ids are unique per feature, so two features may each have a resource "disc".
    if (!valid_identifier(r.id) || find_resource(p, r.feature, r.id))
      mod_manifest_fail("invalid or duplicate resource id");
    if (r.label.empty()) mod_manifest_fail("resource label is empty");
    if (!is_plain_format(r.format) && !is_media_format(r.format)) mod_manifest_fail("unsupported resource format");
    p.resources.push_back(std::move(r));
  }
}

}  // namespace TovrikV4::manifest_reader
