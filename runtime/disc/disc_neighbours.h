// What the launch layer needs of its neighbours: the host front end's notices and regional hand-off (above it,
// through the table it fills in: disc/launch/launch_hooks.h), the executable's folder (platform/plat_file.h), the
// window state and the on-screen display (host/host_values.h, host/osd.h) and the mod runtime's substituted disc
// (mods/mod_runtime.h). Included only by the launch layer's sources and its tests. Main thread.
#pragma once
#include <cstdio>
#include <string>

#include "disc/launch/launch_hooks.h"
#include "host/host_values.h"
#include "host/osd.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"

// A notice to the player outside the launcher (launch_hooks.h); without the front end on standard error only.
static inline void host_notice(HostNoticeIcon icon, const std::string& title, const std::string& text) {
  if (g_launch_host_hooks.host_notice) return g_launch_host_hooks.host_notice(icon, title, text);
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

namespace TovrikV4::regional {
// The regional hand-off's verdict on a disc (launch_hooks.h); without the front end no catalog claims it: 0.
static inline int picked(const std::string& disc_path) {
  return g_launch_host_hooks.regional_picked ? g_launch_host_hooks.regional_picked(disc_path) : 0;
}
}  // namespace TovrikV4::regional
