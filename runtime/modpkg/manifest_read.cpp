// read_manifest: the whole read of one manifest.toml (file, pre-check, TOML parse, the families in their fixed
// order) and the package-level keys: top-level scalars, [[author_link]], [[target]], [[dependency]], conflicts.
// Called by the catalogue scan, archive installation and the plugin audit; any thread, no state.
#include <cstdint>
#include <limits>
#include <sstream>

#include "config/toml_precheck.h"
#include "modpkg/manifest_reader.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace {

using namespace manifest_toml;
using manifest_reader::Context;

// Names must be unique, compared exactly, so two that differ in case are distinct. The same URL
// may appear under several names.
void read_author_links(Context& c) {
  if (!has(c.root, "author_link")) return;
  for (const ModManifestValue* entry : table_array(c.root, "author_link")) {
    ModAuthorLink link;
    link.name = req_text(*entry, "name");
    link.url = req_text(*entry, "url");
    bool duplicate = false;
    for (const ModAuthorLink& earlier : c.package.author_links)
      if (earlier.name == link.name) duplicate = true;
    if (link.name.empty() || duplicate) mod_manifest_fail("empty or duplicate author link name");
    if (!valid_web_url(link.url)) mod_manifest_fail("author link URL must use http or https");
    c.package.author_links.push_back(std::move(link));
  }
}

// Mostly copies text and defaults; check_package_rules judges the values afterwards. Links and the
// channel are checked at once.
void read_scalars(Context& c) {
  ModPackage& p = c.package;
  // Stored as 32 bits: a value outside that range must not wrap into a supported version.
  const int64_t format = req_int(c.root, "format_version");
  // 4294967297 would become 1 if cut to 32 bits. It is stored as 0 instead, which
  // check_package_rules refuses.
  p.format_version = format >= std::numeric_limits<int32_t>::min() && format <= std::numeric_limits<int32_t>::max()
                         ? static_cast<int32_t>(format)
                         : 0;
  p.id = req_text(c.root, "id");
  p.version = req_text(c.root, "version");
  p.name = req_text(c.root, "name");
  p.author = opt_text(c.root, "author", "");
  read_author_links(c);
  p.description = opt_text(c.root, "description", "");
  p.license = opt_text(c.root, "license", "");
  p.source_name = opt_text(c.root, "source_name", "");
  p.source_url = opt_text(c.root, "source_url", "");
  // The fallback label is given only when there is a link to show.
  if (!p.source_url.empty()) {
    if (!valid_web_url(p.source_url)) mod_manifest_fail("source URL must use http or https");
    if (p.source_name.empty()) p.source_name = "Project page";
  }
  p.resolver = opt_text(c.root, "resolver", "declarative");
  p.save_compatibility = opt_text(c.root, "save_compatibility", "shared");
  // Without the key, the channel keeps the value a fresh ModPackage has.
  if (has(c.root, "channel") && !mod_channel_from_name(req_text(c.root, "channel"), p.channel))
    mod_manifest_fail("channel must be stable, experimental or developer");
}

// Runs before the family readers, so they only see a package whose format version is one of the
// supported ones.
void check_package_rules(Context& c) {
  ModPackage& p = c.package;
  if (p.format_version < 1 || p.format_version > 11) mod_manifest_fail("unsupported format_version");
  if (!valid_identifier(p.id)) mod_manifest_fail("invalid package id");
  if (!parse_semver(p.version).valid) mod_manifest_fail("invalid semantic version");
  if (p.name.empty()) mod_manifest_fail("package name is empty");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
    mod_manifest_fail("resolver must be declarative or builtin:<id>");
  if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
    mod_manifest_fail("save_compatibility must be shared or isolated");
  // Read here rather than with the other scalars because it is judged together with the format
  // version.
  p.prepare = len_text(c.root, "prepare", "");
  if (!p.prepare.empty() && (p.format_version < 9 || !valid_identifier(p.prepare)))
    mod_manifest_fail("media preparation requires format_version 9 and a valid provider id");
}

// Both digests are optional at this point; read_overlays later insists on the disc digest if the
// package has overlays.
void read_targets(Context& c) {
  if (has(c.root, "target")) {
    for (const ModManifestValue* entry : table_array(c.root, "target")) {
      ModTarget t;
      t.game_id = req_text(*entry, "game_id");
      t.exe_sha256 = opt_text(*entry, "exe_sha256", "");
      t.disc_sha256 = opt_text(*entry, "disc_sha256", "");
      if (t.game_id.empty()) mod_manifest_fail("target game_id is empty");
      c.package.targets.push_back(std::move(t));
    }
  }
  // Catches a missing key and an empty array alike.
  if (c.package.targets.empty()) mod_manifest_fail("package has no [[target]] entries");
}

void read_dependencies(Context& c) {
  if (!has(c.root, "dependency")) return;
  for (const ModManifestValue* entry : table_array(c.root, "dependency")) {
    ModRequirement d;
    d.id = req_text(*entry, "id");
    // A dependency without a version gets "*".
    d.version = opt_text(*entry, "version", "*");
    if (!valid_identifier(d.id)) mod_manifest_fail("invalid dependency id");
    c.package.dependencies.push_back(std::move(d));
  }
}

void read_conflicts(Context& c) {
  if (!has(c.root, "conflicts")) return;
  // This is a plain array of strings, not of tables. An element of another type makes as_string
  // throw, and read_manifest turns that into an error.
  for (const ModManifestValue& entry : toml::find(c.root, "conflicts").as_array()) {
    std::string id = entry.as_string().str;
    if (!valid_identifier(id)) mod_manifest_fail("invalid conflict id");
    c.package.conflicts.push_back(std::move(id));
  }
}

}  // namespace

// Fills the caller's package in place and returns true only when the last check has passed. After
// a false return the package may be empty or partly filled, so its contents must not be used.
bool ModPackageManager::read_manifest(const std::filesystem::path& manifest_path, ModPackage& package,
                                      std::string* error) {
  const std::string path_text = plat_path_to_utf8(manifest_path);
  // The error pointer may be null; the result is then just false.
  auto fail = [&](const std::string& message) {
    if (error) *error = path_text + ": " + message;
    return false;
  };
  package = ModPackage{};
  // The readers report problems by throwing, so they need no return codes; the handlers below turn
  // each exception into a message and a false return.
  try {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_file(manifest_path, bytes, &why)) return fail(why);
    const std::string text(bytes.begin(), bytes.end());
    bytes = {};
    // The TOML library reads past its buffer on invalid UTF-8 and recurses without limit: anyone can write a
    // manifest, so it sees only text the pre-check let through.
    if (!toml_precheck(text, &why)) return fail(why);
    std::istringstream in(text);
    const ModManifestValue root = toml::parse<toml::discard_comments, std::map, std::vector>(in, path_text);
    // Whether the root has a feature key decides the package's style. The readers use it to choose
    // between explicit ownership and the legacy forms.
    Context c{root, package, root.contains("feature")};
    read_scalars(c);
    package.folder = manifest_path.parent_path();
    // The folder set just above is needed later, when overlay and derived disc paths are built
    // from it.
    check_package_rules(c);
    read_targets(c);
    read_dependencies(c);
    read_conflicts(c);
    // Features come first because the later families look up their owner. Options and resources
    // must precede patches, overlays and plugins, whose conditions and slices refer to them.
    manifest_reader::read_features(c);
    manifest_reader::read_options(c);
    manifest_reader::read_resources(c);
    manifest_reader::read_constraints(c);
    manifest_reader::read_requirements(c);
    manifest_reader::read_patches(c);
    manifest_reader::read_overlays(c);
    manifest_reader::read_plugins(c);
    manifest_reader::read_derived_discs(c);
    // Stays last: a family read after it would escape the check.
    manifest_reader::check_host_only_features(c);
    return true;
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    // Something other than a standard exception carries no text to pass on, so a fixed message is
    // used.
    return fail("unexpected failure while reading the manifest");
  }
}

}  // namespace TovrikV4
