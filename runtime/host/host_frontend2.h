// The launcher hand-over, the overlay set-up worker and the game session, as start-up calls them once the
// title's configuration and the player's settings are in force. Main thread.
#pragma once
#include <string>

struct HostStartup;

// Runs the launcher with the live settings and returns its result: 0 play (its choices applied and saved),
// 1 quit (settings saved), 2 launcher unavailable (nothing changed), 3 play after a rebuild (the relaunch was
// attempted and did not start), 4 regional hand-off pending.
int host_launcher_run(HostStartup& ctx);
// Starts the overlay set-up worker when the title's overlay cache is on; joins it and returns the text of an
// exception it kept (empty when none, or when no worker ran). Joining twice is harmless.
void host_overlay_worker_start(HostStartup& ctx);
std::string host_overlay_worker_join();
// Disc, mod and BIOS choice, the video configuration, devices, window and presenters (host_session.h):
// kHostContinue, or the exit code of a refusal.
int host_session_start(HostStartup& ctx);
// Runs the guest from the BIOS reset vector until it stops and shuts the runtime down; returns main's exit code.
int host_session_run(HostStartup& ctx);
