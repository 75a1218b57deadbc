// BIOS verdicts, preparation and the launch choice. Compiled BIOS code works only with the exact image it came
// from, so every BIOS image the player offers is identified by size and CRC-32 against the registered backends:
// the built-in one (our kernel, the bundled backend) or a BIOS module built once from a recognised retail image.
// The launcher gets verdicts (ae_bios_verify) and a preparation action (ae_bios_prepare, on its job thread); the
// host front end resolves the BIOS once after the launcher (resolve_bios_for_runtime, with first-run dialogs) and
// validates it again before loading it (validate_bios_for_launch). Main thread except where noted.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "disc/launch/launcher_verify.h"
#include "psx_bios_backend.h"

// ---- Values the host front end sets before the launcher runs (defined here).
// The program path (argv[0]); null counts as an empty text.
extern const char* g_lnch_argv0;
// True when the launcher offers Generate & rebuild, or when no BIOS backend is registered.
extern bool g_lnch_can_regen;
// The title allows the built-in OpenBIOS; true until the game configuration says otherwise.
extern bool s_openbios_allowed;
// The title's display name for dialogs; "Tovrik" until the game configuration gives one.
extern std::string s_picker_game_name;

// ---- Values of the BIOS choice.
// "bios/openbios.bin": where the built-in image ships, relative to the executable's folder.
extern const char s_bundled_bios_rel[];
// The executable's folder as text: stored by every resolve_bios_for_runtime call, read by
// validate_bios_for_launch and bios_accepted_images; empty before the first call.
extern std::string s_bios_exe_dir;
// Exactly this many bytes make a BIOS image.
inline constexpr long long kBiosImageBytes = 524288;

// The file name the player's BIOS usually has, fixed for the build: ".BIN".
const char* psx_expected_bios_label();
// The BIOS this build pins, fixed for the build: the built-in image's name; empty without one.
const char* psx_pinned_bios_name();

// The first registered backend (in registry order) whose image has the file's size and CRC-32, or null. The file
// is streamed in 1 MiB pieces whatever its size, so a disc image picked by mistake costs time, not memory. The
// size (when the file opens) and the CRC-32 (when the whole file was read) are stored through the pointers given;
// nothing is stored for a file that does not open.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc32_out = nullptr,
                                            uint64_t* size_out = nullptr);

// The images this build accepts, for the player: every registered module backend ("NAME (512 KB)"), then, when
// BIOS modules can be built in s_bios_exe_dir, every known retail image not named yet ("SCPH-1001 (512 KB, built
// on first use)"), separated by ", "; "(this build ships its own BIOS)" when there is none.
std::string bios_accepted_images();

extern "C" {
// The launcher's verdict on the BIOS file at `path` (UTF-8; null or empty: the BIOS field is clear). Zeroes and
// fills `*out`; returns 0 only for a null `out`, else 1. Never throws: a failure inside is a "BIOS check failed"
// verdict. Main thread.
int ae_bios_verify(const char* path, RecompLauncherCBiosVerify* out);

// Builds and registers a BIOS module for the image at `path`, reporting the module builder's progress through
// `progress` (may be null) and 1.0 with "BIOS ready." at the end. Returns 1 when a backend for the image is
// registered; 0 with the reason in `err` (when given with a non-zero size; "No BIOS selected." for an empty path).
// Runs on the launcher's job thread, one preparation at a time (the builder's progress hook is process-wide).
int ae_bios_prepare(const char* path, char* err, size_t err_size, RecompLauncherCProgressFn progress, void* user);
}

// The (callback, user) pair a preparation hands the module builder.
struct AeBiosPrepareProgress {
  RecompLauncherCProgressFn progress = nullptr;
  void* user = nullptr;
};
// The module builder's progress hook: calls pair->progress(pair->user, fraction, text) when the pair and its
// callback are set.
void ae_bios_prepare_progress(void* pair, float fraction, const char* text);

// The BIOS image to boot, or an empty path when none can be used (after the notice that says why). `bios_arg` is
// the command line's or the player's settings' BIOS when `explicit_choice` is true (UTF-8, may be null); with
// false bios.cfg decides. Tries the chosen or cached image, then the built-in image beside the executable, then
// the first-run dialog (pick_runtime_file with "--bios", repeated until a pick validates or is cancelled; an
// accepted pick is written to bios.cfg). The image returned has its backend activated. Called once after the
// launcher.
std::filesystem::path resolve_bios_for_runtime(const char* bios_arg, const char* argv0, bool explicit_choice);

// True when a backend for the image at `path` has been activated: a registered one, else a BIOS module acquired
// (built when needed, after the "Preparing your BIOS" notice) for a known retail image. Otherwise false after the
// "BIOS Not Prepared" or "BIOS Mismatch" notice. Called again just before the BIOS is loaded into guest memory.
bool validate_bios_for_launch(const std::filesystem::path& path);
