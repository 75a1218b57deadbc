// The plan fingerprint text: a canonical description of everything a plan does to the game, which netplay peers
// compare and save-state scopes key on. Host-only features stay out: the host's own tools must not make a guest's
// plan differ. Called by resolve on success; any thread, no state.
#include <cstdint>

#include "modpkg/mod_rules.h"
#include "mods/mod_resolve.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace {

bool feature_host_only(const ModResolution& plan, const std::string& package_id, const std::string& feature_id) {
  for (const ModPackage* p : plan.packages) {
    if (p->id != package_id) continue;
    const ModFeature* f = find_feature(*p, feature_id);
    if (f && f->host_only) return true;
  }
  return false;
}

}  // namespace

std::string mod_plan_fingerprint_text(const ModResolution& plan, const std::map<std::string, ModSelection>& selections,
                                      const std::string& disc_sha256) {
  std::string t = "source_disc=" + disc_sha256 + "\n";
  const ModSelection none;
  for (const ModPackage* p : plan.packages) {
    bool shared = false;
    for (const ModFeature& f : p->features) shared = shared || !f.host_only;
    if (!shared) continue;
    const auto found = selections.find(p->id);
    const ModSelection& s = found == selections.end() ? none : found->second;
    t += p->id + "@" + p->version + "\n";
    for (const ModFeature& f : p->features) {
      if (f.host_only) continue;
      // Without any selection the manifest's default stands, for the legacy feature too.
      const bool on = found == selections.end() ? f.default_enabled : effective_feature_enabled(*p, s, f);
      t += "feature:" + f.id + "=" + (on ? "enabled" : "disabled") + "\n";
      for (const ModOption& o : p->options)
        if (o.feature == f.id) t += "feature:" + f.id + ":" + o.id + "=" + effective_option_value(*p, s, f.id, o.id) + "\n";
    }
  }
  for (const ModResolution::Write& w : plan.writes) {
    if (w.fields.empty()) {
      t += std::string(mod_patch_target_name(w.target)) + "@" + mod_hex(w.address) + ":" + hex_bytes(w.expected) + ">" +
           hex_bytes(w.replacement);
    } else {
      t += "sparse_" + std::string(mod_patch_target_name(w.target)) + "@" + mod_hex(w.address) +
           ":guard=" + hex_bytes(w.expected) + ":owned=";
      for (const ModResolution::Write::Field& f : w.fields) t += mod_hex(f.offset) + "=" + hex_bytes(f.bytes) + ",";
    }
    t += ":" + w.package + ":" + w.feature + "\n";
  }
  for (const ModResolution::Overlay& o : plan.overlays)
    t += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
         mod_hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package + ":" + o.feature + "\n";
  for (const ModResolution::DerivedDisc& d : plan.derived_discs)
    t += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
         d.output_sha256 + ":" + d.package + "\n";
  for (const ModResolution::Plugin& p : plan.plugins)
    if (!p.netplay_host_only) t += "plugin:" + p.id + ":" + p.package + ":" + p.feature + "\n";
  for (const ModResolution::Resource& r : plan.resources) {
    if (feature_host_only(plan, r.package, r.feature)) continue;
    t += "resource:" + r.package + ":" + r.feature + ":" + r.id + "=";
    if (r.data)
      t += r.format + ":" + std::to_string(r.data->size()) + ":" + r.sha256;
    else
      t += plat_path_to_utf8(r.path);
    t += "\n";
  }
  return t;
}

}  // namespace TovrikV4
