// The first-run setup wizard: the "First-run setup" window with its toolchain step and media step, and the
// addresses its links open. Main thread, inside the frame loop.
#pragma once
#include "launcher_model.h"
#include "launcher_theme.h"

// The console family the wizard's texts follow, from the platform label (ASCII case ignored): "PLAYSTATION",
// "PSX" or "PS1" anywhere is the PlayStation; "GAME BOY ADVANCE" or "GBA" the Game Boy Advance; "SUPER NINTENDO"
// or "SNES" the Super Nintendo; anything else (null too) the generic family.
enum class SetupFamily { generic, playstation, gba, snes };
SetupFamily setup_family(const char* platform_label);

// The pages the wizard's links open. An empty address draws its label as plain text.
struct SetupLinks {
  const char* toolchain_repo_name;  // the link label of the toolchain's repository
  const char* toolchain_repo;       // its page
  const char* toolchain_releases;   // its releases page
  const char* disc_dumper;          // the disc-dumping tool's page ("Open redumper")
};
extern const SetupLinks kSetupLinks;

// The hover text of a disabled continue button, the first reason that applies; null when none does.
const char* setup_continue_blocker(const LauncherModel* m);
