// The launch layer's calls to the host front end above it, by the names the front end gives them, each through the
// table it fills in (disc/launch/launch_hooks.h) and, while its member is null, answered as without the front end.
// Included only by the launch layer's sources and its tests: the front end defines these names for real, so its
// sources never see these forwarders. Main thread.
#pragma once
#include <cstdio>
#include <string>

#include "disc/launch/launch_hooks.h"

// A notice to the player outside the launcher; without the front end on standard error only.
static inline void host_notice(HostNoticeIcon icon, const std::string& title, const std::string& text) {
  if (g_launch_host_hooks.host_notice) return g_launch_host_hooks.host_notice(icon, title, text);
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

namespace TovrikV4::regional {
// The regional hand-off's verdict on a disc; without the front end no catalog claims it: 0.
static inline int picked(const std::string& disc_path) {
  return g_launch_host_hooks.regional_picked ? g_launch_host_hooks.regional_picked(disc_path) : 0;
}
}  // namespace TovrikV4::regional
