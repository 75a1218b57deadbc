// What the launch layer (disc and BIOS choice, cached paths, disc preparation) asks of the host front end, which
// stands above it and fills this table in when it starts (host_attach): a notice to the player and the regional
// hand-off's verdict on a disc. While a member is null the layer does what is true without the front end: the
// notice goes to standard error only (no message box), and no regional catalog claims a disc. Main thread.
#pragma once
#include <string>

// The icon of a notice's message box.
enum class HostNoticeIcon { warning, information };

struct LaunchHostHooks {
  // "%s: %s\n" (title, text) on standard error and, unless the run is headless or its window hidden, a modal
  // message box with that title, text and icon that waits for the player.
  void (*host_notice)(HostNoticeIcon icon, const std::string& title, const std::string& text);
  // 0 when no regional catalog is loaded or the image at `disc_path` (UTF-8) belongs to this executable's own
  // profile; 1 when another profile's executable claims it (it becomes the pending hand-off); -1 when the catalog
  // identifies no profile for it or an error was reported as "regional selection: %s".
  int (*regional_picked)(const std::string& disc_path);
};
extern LaunchHostHooks g_launch_host_hooks;
