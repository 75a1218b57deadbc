// A session whose committed plan names one plugin (feature "main"), as plugin activation finds it after a commit;
// the disc tests and benchmarks set their disc and resources on top. Main thread.
#pragma once
#include <string>

#include "mods/mod_runtime.h"

namespace mods_test {

inline TovrikV4::RuntimeMods& plan_with_plugin(const std::string& id, const std::string& package) {
  TovrikV4::RuntimeMods& m = TovrikV4::runtime_mods();
  m.initialized = true;
  m.plan = TovrikV4::ModResolution{};
  m.plan.ok = true;
  TovrikV4::ModResolution::Plugin p;
  p.id = id;
  p.package = package;
  p.feature = "main";
  m.plan.plugins = {p};
  return m;
}

}  // namespace mods_test
