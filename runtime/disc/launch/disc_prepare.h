// Disc preparation for the launcher: a dump with 2448 bytes per sector (2352 of sector data, 96 of subchannel)
// is converted into a MODE2/2352 cue sheet and track file by tools/prepare_disc.py, run by python3, and the
// launcher is handed the converted image. The host front end offers it as the "Convert 2448-byte dump…" action
// when find_upward finds the script from the executable's folder. Runs on the launcher's job thread; reads only
// g_lnch_argv0 of the shared state.
#pragma once
#include <cstddef>

// The script below the base folder, the output folder beside it and the base name of the two files it writes;
// the script (tools/prepare_disc.py) writes the same names.
inline constexpr const char* kPrepareDiscScript = "tools/prepare_disc.py";
inline constexpr const char* kPrepareDiscOutDir = "prepared-disc";
inline constexpr const char* kPrepareDiscBaseName = "prepared";

extern "C" {
// Converts the dump at `source` (UTF-8). 1 with the launch path of the converted image (cue sheet, else track
// file) in `out`; 0 without writing anything for a null or empty source, a null out buffer or an out size of 0;
// otherwise 0 with one sentence in `err` (when given with a non-zero size): the source is missing, the script is
// not near the executable, python3 cannot start, the script failed (its exit status), it wrote no image, or the
// path does not fit `out`. Blocks its thread while the script runs.
int ae_prepare_disc(const char* source, char* out, size_t out_size, char* err, size_t err_size);
}
