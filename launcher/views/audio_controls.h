// The AUDIO section of the audio settings panel: sample rate, volume, output device, the high-quality SPU and MSU-1
// rows as the game and console allow, the LOCALIZATION section when the game has languages, and the low-latency
// audio feature's buffer slider when the mod runtime lists that feature. Main thread, inside the frame loop.
#pragma once
#include "launcher_model.h"
#include "launcher_theme.h"

// The whole section, caption first.
void draw_audio_controls(LauncherModel* m, const LauncherTheme& th);
// A buffer target in milliseconds as a 33-position slider over 20..180 ms in 5 ms steps, with a reset to 70 ms
// below it. A value outside the range sits at the nearer end and keeps its number until the player moves the
// slider. True when the value was changed in this frame, also by a reset to the value it already had.
bool draw_audio_buffer_slider(const char* id, int* value_ms);
