// Plugin snapshots toward the savestate code and the netplay profile: which package names take part in the running
// session. The registry and the blob functions are in psx_mod_plugin.h. Main (guest) thread.
#pragma once
#include <string>

extern "C" {
// 1 when `name` is a package of the plan in force (not a netplay view plan), or, while a profiled netplay session is
// active, the profile's simulation plugin id; 0 for null.
int mod_runtime_snapshot_package_active(const char* name);
}

namespace TovrikV4 {
// The simulation plugin id of the netplay profile while a profiled netplay session is active; empty otherwise.
std::string netplay_profile_active_simulation_plugin();
}  // namespace TovrikV4
