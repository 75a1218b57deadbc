// The plugin audit behind "--audit-mod-plugins": reads every manifest below the given package roots with the
// package manager's manifest reader and lists the registered plugin ids that no manifest declares (a plugin no
// package can switch on never runs). Called by the host front end's audit mode; main thread.
#include <set>
#include <system_error>

#include "mods/mod_registry.h"
#include "modpkg/mod_package_manager.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace TovrikV4 {

namespace {

// Reads one manifest into the audit. The reader's message already begins with the manifest's path and ": ".
void audit_manifest(const fs::path& manifest, std::set<std::string>& declared, ModPluginAudit& audit) {
  ModPackage package;
  std::string error;
  if (!ModPackageManager::read_manifest(manifest, package, &error)) {
    const std::string prefix = plat_path_to_utf8(manifest) + ": ";
    audit.errors.push_back(error.compare(0, prefix.size(), prefix) == 0 ? error : prefix + error);
    return;
  }
  ++audit.manifests;
  for (const ModPlugin& p : package.plugins) declared.insert(p.id);
}

void audit_root(const fs::path& root, std::set<std::string>& declared, ModPluginAudit& audit) {
  const std::string name = plat_path_to_utf8(root);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    audit.errors.push_back(name + ": not a directory");
    return;
  }
  // The default options follow no directory link: a link cannot make the walk leave the root or go round.
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->path().filename() == "manifest.toml" && it->is_regular_file(type_ec))
      audit_manifest(it->path(), declared, audit);
  }
  if (ec) audit.errors.push_back(name + ": " + ec.message());
}

}  // namespace

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path>& roots) {
  ModPluginAudit audit;
  std::set<std::string> declared;
  for (const fs::path& root : roots) audit_root(root, declared, audit);
  audit.declared.assign(declared.begin(), declared.end());
  for (const std::string& id : mod_registered_plugin_ids())
    if (!declared.count(id)) audit.undeclared.push_back(id);
  return audit;
}

}  // namespace TovrikV4
