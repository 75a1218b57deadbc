// Regional hand-off: which backend of a multi-release package plays the chosen disc. `startup` runs first in
// `main`; the rest is read by start-up (the catalog's profiles, this backend, the remembered disc) and by the
// launcher's disc check and result. Main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4::regional {

// One catalog entry: the disc a backend plays (boot serial, payload SHA-256 and size) and that backend.
struct Profile {
  std::string id;
  std::string sha256;
  int64_t size = 0;
  std::filesystem::path backend;
};

extern std::filesystem::path root;   // folder of the catalog; empty when none was found
extern std::filesystem::path self;   // this backend's executable
extern std::vector<Profile> profiles;  // empty: the hand-off is off
extern std::string selected_disc;    // the disc start-up chose for this backend (UTF-8), empty when none

// -1: start-up continues in this process; 0 or more: the process exit code (another backend took the run, or a
// probe option was answered). Prints nothing when it returns -1.
int startup(int argc, char** argv);
// Starts the backend the launcher's disc check left pending; 1 when nothing is pending or the start failed.
int handoff();

}  // namespace TovrikV4::regional
