// Disc choice, roster and verdicts: which disc image a run uses and what the launcher is told about an image the
// player chooses. Keeps a multi-disc title's selected disc consistent with the remembered path, searches the
// executable's folder for a matching image when none is configured, gives the launcher its disc verdict, checks
// the disc once more at launch (with notices), derives each disc's expected serial and netplay expectation from
// the title's per-disc tables, and supplies the callbacks through which the disc tray and the mod runtime learn
// which roster disc is in use. Main thread (launcher frames, start-up and launch, the disc tray in the host frame).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disc/disc_identity.h"
#include "disc/launch/launcher_verify.h"

// ---- Title tables the host front end fills from the game configuration before anything here runs (defined here).
// Disc key (disc_key_for_path) -> expected boot serial / netplay TOC fingerprint, from the per-disc tables.
extern std::map<std::string, std::string> g_disc_serials;
extern std::map<std::string, std::string> g_disc_netplay_fps;
// The title's default netplay disc expectation and expected boot serial.
extern TovrikV4::NetplayDiscExpect g_netplay_disc_expect;
extern std::string g_lnch_expected_serial;
// The expected whole-image CRC-32 and whether the title gives one.
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;

// ---- Session values (defined here): the TOC fingerprint offered to the netplay lobby and whether the disc meets
// the netplay expectation. Cleared whenever the launcher asks about a disc; the host front end sets them again
// for the disc it launches.
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

// The disc search's bounds: entries enumerated at most, and the first depth not entered.
inline constexpr int kDiscSearchMaxEntries = 20000;
inline constexpr int kDiscSearchMaxDepth = 6;

// The result of validate_disc_image.
struct DiscImageCheck {
  bool readable = false;
  bool ps1_data = false;
  bool serial_ok = false;
  std::string message;
};

// The disc key of a path: its stem as UTF-8, upper-cased with the ASCII rule. "Disc 1.cue" and "disc 1.BIN" are
// the same disc.
std::string disc_key_for_path(const std::filesystem::path& path);

// The disc to use for selected number `n` (1-based) of `roster`: `requested` for a roster of fewer than two
// discs or an `n` outside it; roster entry n for an empty request; else `requested` when its disc key equals
// entry n's, otherwise entry n.
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int n,
                                            const std::filesystem::path& requested);

// The 0-based index of the first roster entry with the same disc key as `path`; -1 for an empty path or none.
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& path);

// Searches the executable's folder (at most 20000 entries, at most 6 levels deep, never the top-level folders mods,
// bios, cache, saves, assets, licenses, generated, texture-packs and overlay_toolchain, never through folder
// links) for images (.cue before .chd before .bin/.iso/.img; .car never) and returns the mount path of the first
// whose boot serial matches `expected_serial`; empty when none does.
std::filesystem::path discover_disc_near(const char* argv0, const std::string& expected_serial);

// The expected boot serial of the disc at `path`: `default_serial` when g_disc_serials is empty, else the entry
// under its disc key, or empty when the key is absent (the serial is not checked then).
std::string expected_serial_for_disc(const std::filesystem::path& path, const std::string& default_serial);

// g_netplay_disc_expect, with the disc's own fingerprint from g_disc_netplay_fps when it has one.
TovrikV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& path);

extern "C" {
// The launcher's verdict on the disc image at `path` (UTF-8). Returns 0, leaving `*out` untouched, for a null or
// empty path or a null record; else zeroes and fills `*out` and returns 1. Probes synchronously: with an expected
// CRC it reads the whole image, with pinned digests it hashes it, before the launcher's next frame. Never shows a
// notice.
int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out);
}

// The probe of validate_disc_for_launch without notices.
DiscImageCheck validate_disc_image(const std::filesystem::path& path, const std::string& default_serial);

// True when the run may use the disc at `path`: false after "tovrik: <message>" on standard error when the
// required-disc check fails, false after the "Disc Image Not Found" notice when it cannot be read; true (after the
// "Disc Image Warning" notice) for a readable image that looks like the wrong game.
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& default_serial);

// The launch disc when the command line named none (step 4 of the host front end's calling order, less its --disc
// and "neither --disc nor --game" cases, which it decides itself): `requested` when it exists and passes
// validate_disc_for_launch; else the disc.cfg path when it exists and passes; else the picker (pick_runtime_file
// titled "Select <game> disc image (.cue / .bin / .img / .iso / .car / .chd)" with "--disc"), asked again until a
// pick passes (it is written to disc.cfg and returned) or the player cancels (empty path).
std::filesystem::path choose_launch_disc(const char* argv0, const std::filesystem::path& requested,
                                         const std::string& default_serial);

// For the mod runtime: the selected roster disc's path (null when out of range) and its number.
const char* host_mounted_disc_path();
int32_t host_mounted_disc_number();

// What the disc tray's host hook updates: the run's selected disc number, disc path text and disc path, and the
// settings.toml to keep in step. The pointers belong to the host front end and outlive the run.
struct HostDiscTrayContext {
  int* selected_disc = nullptr;
  std::string* disc_path_text = nullptr;
  std::filesystem::path* disc_path = nullptr;
  std::filesystem::path settings_path;
};

// The disc tray's hook after it mounted roster disc `n` (not the current one) from `path`: stores both in the
// run's values, saves [disc] selected and path into settings.toml when it loads without error (an unparsable file
// is left alone), and shows "Disc <n> inserted" for 2500 ms. `context` is a HostDiscTrayContext.
void host_disc_inserted(void* context, int32_t n, const char* path);
