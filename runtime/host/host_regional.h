// Regional hand-off: which backend of a multi-release package plays the chosen disc. A catalog,
// regional-launch.toml, in the executable's folder or one of the three above it, names each backend with the disc
// it plays (boot serial, payload size and SHA-256). `startup` runs first in `main`; the rest is read by start-up
// (the catalog's profiles, this backend, the remembered disc), by the launcher's disc check (`picked`) and by the
// launcher's regional result (`handoff`). Main thread; nothing here is called once the window exists.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4::regional {

// One catalog entry: the disc a backend plays (boot serial, payload SHA-256 in 64 lower-case hexadecimal digits,
// payload size in bytes, never 0) and that backend (absolute, weakly canonical, inside `root`).
struct Profile {
  std::string id;
  std::string sha256;
  int64_t size = 0;
  std::filesystem::path backend;
};

extern std::filesystem::path root;     // folder of the catalog; empty when none was found
extern std::filesystem::path self;     // this backend's executable, weakly canonical
extern std::vector<Profile> profiles;  // in catalog order; empty: the hand-off is off
extern bool disc_selection_locked;     // the catalog's flag, handed to the launcher
extern std::string selected_disc;      // the disc start-up chose for this backend (UTF-8), empty when none
extern const Profile* pending;         // the backend the launcher's pick left for `handoff`, or null
extern std::string pending_disc;       // its disc (UTF-8)
extern std::vector<std::string> launch_flags;  // arguments passed on to a started backend, in order

// -1: start-up continues in this process; 0 or more: the process exit code (another backend took the run, a
// probe option was answered, or the catalog or the remembered choice failed: "regional launcher: %s" on standard
// error, 1). Prints nothing when no catalog lies above the executable.
int startup(int argc, char** argv);
// Loads the catalog above the program `argv0` names (this process's own executable wins over `argv0`): fills
// `self`, `root`, `disc_selection_locked` and `profiles` (cleared first; empty when no catalog is found). Throws
// std::runtime_error for a catalog it refuses, and the TOML reader's error for a syntax error, a missing key or a
// value of the wrong type.
void load(const std::string& argv0);
// The backend path a catalog `backend` value names, weakly canonical below `root`. Throws "Profile backend must be
// relative" (empty, or beginning with "/") and "Profile backend escapes package".
std::filesystem::path inside(const std::string& value);
// The first profile whose serial, payload size and payload SHA-256 match the disc at `disc` (and whose backend
// file exists, with `need_backend`); null when none does, when the image is no readable PS1 data disc, or when
// its cue sheet was unusable and the resolver fell back to a bare image. Hashes the payload once per profile that
// passes serial and size.
const Profile* identify(const std::filesystem::path& disc, bool need_backend);
// Writes europe-selection.toml in `root` (profile id, disc text) through a temporary file, synced before it
// replaces the old one. Throws "Cannot save regional selection" or "Cannot commit regional selection".
void remember(const Profile& profile, const std::string& disc);
// The launcher picked the disc at `disc_path` (UTF-8): 0 no catalog, or this backend's disc (remembered); 1
// another backend's (`pending` and `pending_disc` set); -1 no profile matches, or an error ("regional selection:
// %s" on standard error).
int picked(const std::string& disc_path);
// Starts `profile`'s backend with "--disc", `disc` and `launch_flags`, byte for byte, standard streams inherited,
// not waited for. 0 when it started (the choice is then remembered; that failure throws), 1 when it did not.
int spawn(const Profile& profile, const std::string& disc);
// Starts the backend the launcher's pick left pending: 1 when nothing is pending, else `spawn`'s answer; an
// exception prints "regional handoff: %s" and gives 1.
int handoff();

}  // namespace TovrikV4::regional
