// The launcher shell's parts that draw_ui calls in order: the footer with PLAY and the confirmation modals. Main
// thread, inside the frame loop.
#pragma once
#include <cstddef>

#include "launcher_model.h"
#include "launcher_theme.h"

// The strip under the body: its rule, the page's left control, QUIT GAME or NETPLAY, and PLAY (or RESUME), which
// ends the launcher through launch_action. The float is unused (the footer's height is fixed).
void draw_footer(LauncherModel* m, const LauncherTheme& th, float);
// Why PLAY is not enabled, the first reason that applies, into `out` (always terminated): 1 the named BIOS is
// missing, 2 no usable BIOS, 3 no readable disc, 4 the disc is not verified, 5 a setup job runs, 6 the disc has a note
// (`out` holds its headline; the note goes under it), 7 none of these. Returns that number.
int footer_play_reason(const LauncherModel* m, char* out, size_t out_size);
// The modals that answer the model's pending questions, before the netplay ones: "Switch BIOS?", "BIOS not ready to
// Play", "Optimize FMV Playback?", "Apply FMV Timing Opt?", "Skip the launcher on boot?".
void draw_shell_modals(LauncherModel* m, const LauncherTheme& th);
// The last modal, after the netplay ones: "Restore default settings?".
void draw_restore_modal(LauncherModel* m, const LauncherTheme& th);
// Each of the modals above stays begun, so that the next one pending opens inside it and stacks over it; this ends
// them all, before the launcher window ends.
void end_shell_modals();
