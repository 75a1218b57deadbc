// The frame loop the launcher entry runs (launcher_entry.h), apart from the entry so that a program with an entry of
// its own (the tests' scripted launcher) links the views without the real one.
#include "launcher_entry.h"

LauncherFrameLoop g_launcher_frame_loop = nullptr;
