// The BIOS image a request names: a bare relative name, a file in a "bios" sub-folder, a dump of the same model
// under another prefix, or a path below a "tovrik-v4" folder above the executable. Never opens or checks the
// image (the verdicts in bios_choice.h do). Called by the BIOS verdicts and launch choice and by the host front end
// for the BIOS path it shows in the launcher; main thread or the launcher's job thread.
#pragma once
#include <filesystem>

// The path of an existing image for `requested` (UTF-8; null or empty gives an empty path), first success wins:
// the request itself when it exists (from the current folder; made absolute); a same-model dump beside it or in
// its "bios" sub-folder (made absolute); for an absolute request, the request unchanged; the request below the
// executable's folder or any parent; a same-model dump in those folders or their "bios" sub-folders; the request
// below a "tovrik-v4" folder of the executable's folder or any parent; else the request unchanged, which the
// caller then reports as missing. `argv0` locates the executable (exe_dir_from_argv).
std::filesystem::path resolve_bios_path(const char* requested, const char* argv0);
