// The post-load probe (post_load_probe.cpp): a per-frame trace for 300 vblanks after a savestate load, switched on by
// PSX_POST_LOAD_PROBE=1 (read once). Main (guest) thread.
#pragma once

// After every successful load: takes the baselines and prints "armed" when the probe is on; otherwise switches the
// core's cycle diagnostics off.
void post_load_probe_arm(void);
// Vblanks still to report (0 when idle).
int post_load_probe_left(void);
// Forgets the switch and every count (tests only).
void post_load_probe_reset_for_test(void);

extern "C" {
// One probe step at the end of every host frame body, with the frame's turbo flag and whether it reached the present
// stage; nothing while no probe runs.
void post_load_probe_frame_end(bool turbo, bool reached);
}
