// The session record's accessor and the two accessors the disc reader uses. Apart from start-up and commit, so that
// a program that only reads discs pulls in the record but not the session's operations (whose cache root and plan
// fingerprint such a program may define itself). Main (guest) thread.
#include "mods/mod_runtime.h"

namespace TovrikV4 {

RuntimeMods& runtime_mods() {
  static RuntimeMods record;
  return record;
}

const std::filesystem::path& mod_runtime_root() { return runtime_mods().manager.root; }
std::filesystem::path mod_runtime_effective_disc_path() { return runtime_mods().derived_disc_path; }

}  // namespace TovrikV4
