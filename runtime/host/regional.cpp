// Regional hand-off (host_regional.h): the catalog above the executable, the identification of a disc by serial,
// payload size and SHA-256, the remembered choice in europe-selection.toml, the start-up decision and the start of
// another backend. Main thread, first thing in `main` and later from the launcher's disc check and result.
//
// Contents: state; paths; the catalog (load, inside); identification; the remembered choice; start-up; picks,
// spawn and hand-off.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <toml.hpp>

#include "disc/cue_sheet.h"
#include "disc/disc_identity.h"
#include "disc/host_sha256.h"
#include "host/host_regional.h"
#include "input/memcard.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"

namespace fs = std::filesystem;

namespace TovrikV4::regional {

// ---- State -------------------------------------------------------------------------------------------------------
fs::path root;
// The running executable. Comparing it with a profile's backend decides whether this process
// carries on or another has to be started.
fs::path self;
// Stays empty when no catalog was found, which turns the regional logic off: `startup` returns -1
// and `picked` returns 0.
std::vector<Profile> profiles;
bool disc_selection_locked = false;
std::string selected_disc;
// Points into `profiles`, so it is valid only until that vector is changed. `picked` sets it
// together with `pending_disc`, and `handoff` uses the pair.
const Profile* pending = nullptr;
std::string pending_disc;
// Arguments that `startup` did not use up itself; `spawn` appends them to the other backend's
// command line.
std::vector<std::string> launch_flags;

namespace {

constexpr const char* kCatalogName = "regional-launch.toml";
constexpr const char* kSelectionName = "europe-selection.toml";

// ---- Paths -------------------------------------------------------------------------------------------------------
fs::path weakly(const fs::path& p) {
  // Resolves links in the part of the path that exists and keeps the rest, so a backend that is
  // not installed still gets a usable path. On an error the path is only tidied as text.
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

// Path equality first, then the file system's view; an error (a file that is not there) is a different file.
bool same_file(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  std::error_code ec;
  const bool eq = fs::equivalent(a, b, ec);
  return !ec && eq;
}

// Gives lower-case digits, two per byte, high half first: 0x3A becomes "3a". `identify` compares
// the text exactly, so the catalog's hashes must be lower case too.
std::string hex_lower(const uint8_t digest[32]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < 32; ++i) {
    out[size_t(i) * 2] = kDigits[digest[i] >> 4];
    out[size_t(i) * 2 + 1] = kDigits[digest[i] & 15];
  }
  return out;
}

fs::path own_executable(const std::string& argv0) {
  std::error_code ec;
  fs::path from_argv = argv0.empty() ? fs::path() : fs::absolute(plat_path_from_utf8(argv0), ec);
  fs::path out = from_argv.empty() ? fs::path() : weakly(from_argv);
  // The link names the real executable however the program was started, so it wins over argv[0],
  // which may be a bare name that was completed with the current directory.
  const fs::path proc = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !proc.empty()) out = weakly(proc);
  return out;
}

}  // namespace

// ---- The catalog -------------------------------------------------------------------------------------------------
fs::path inside(const std::string& value) {
  // Every backend lives in the package: an absolute path would let a catalog start any program on the machine.
  if (value.empty() || value[0] == '/') throw std::runtime_error("Profile backend must be relative");
  // Links and ".." are resolved before the test below, so a detour cannot hide in the middle of
  // the value. With the root /opt/game, "../x" becomes /opt/x, whose relative path starts with
  // ".." and is refused.
  const fs::path out = weakly(root / plat_path_from_utf8(value));
  const fs::path rel = out.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") throw std::runtime_error("Profile backend escapes package");
  return out;
}

void load(const std::string& argv0) {
  profiles.clear();
  root.clear();
  disc_selection_locked = false;
  self = own_executable(argv0);
  fs::path dir = self.parent_path();
  fs::path catalog;
  // Looks in the executable's own directory and up to three above it. The count is what ends the
  // search at the top, since the parent of "/" is "/" again.
  for (int i = 0; i < 4 && !dir.empty(); ++i, dir = dir.parent_path()) {
    std::error_code ec;
    if (fs::is_regular_file(dir / kCatalogName, ec)) {
      catalog = dir / kCatalogName;
      break;
    }
  }
  // No catalog is a normal outcome and leaves `profiles` empty, while a catalog with an error in
  // it throws.
  if (catalog.empty()) return;
  // Must be set before the profiles are read, because `inside` resolves each backend against it.
  root = weakly(catalog.parent_path());
  const toml::value doc = toml::parse(catalog);
  if (doc.contains("disc_selection_locked") && doc.at("disc_selection_locked").is_boolean())
    disc_selection_locked = doc.at("disc_selection_locked").as_boolean();
  // Collected apart and moved into `profiles` only after the last check, so a throw on the way
  // leaves the public list empty.
  std::vector<Profile> read;
  for (const toml::value& t : toml::find(doc, "profile").as_array()) {
    Profile p;
    p.id = toml::find<std::string>(t, "id");
    p.sha256 = toml::find<std::string>(t, "sha256");
    p.size = toml::find<int64_t>(t, "size");
    p.backend = inside(toml::find<std::string>(t, "backend"));
    if (p.id.empty() || p.sha256.size() != 64 || p.size == 0) throw std::runtime_error("Invalid regional identity");
    // Ids must differ, and so must backends, compared as files: two spellings or links that lead
    // to one executable count as a duplicate.
    for (const Profile& q : read)
      if (q.id == p.id || same_file(q.backend, p.backend)) throw std::runtime_error("Duplicate regional profile");
    read.push_back(std::move(p));
  }
  bool declared = false;
  for (const Profile& p : read) declared = declared || same_file(p.backend, self);
  // `startup` starts whichever backend matches and recognises itself by the same comparison, so
  // the running build has to be in the list.
  if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
  profiles = std::move(read);
}

// ---- Identification ----------------------------------------------------------------------------------------------
const Profile* identify(const fs::path& disc, bool need_backend) {
  const DiscPathResolution res = resolve_disc_path(disc);
  const DiscIdentity id = identify_disc(disc, "", 0, false, false, nullptr);
  if (!id.readable || !id.is_ps1_disc || res.fell_back_to_image) return nullptr;
  std::error_code ec;
  const uintmax_t size = fs::file_size(res.data_path, ec);
  if (ec) return nullptr;
  for (const Profile& p : profiles) {
    // Serial and size are compared first because they are cheap, and the whole payload is hashed
    // only when both fit. The sign is tested before the cast, which would turn -1 into a huge
    // size.
    if (id.boot_serial != p.id || p.size < 0 || size != uintmax_t(p.size)) continue;
    // Hashed again for each profile that gets this far: catalogs hold one profile per serial in practice.
    uint8_t digest[32];
    // A read failure ends the search, since the other profiles would need the hash of the same
    // file.
    if (psx_sha256_file(res.data_path, digest) != 0) return nullptr;
    if (hex_lower(digest) != p.sha256) continue;
    if (need_backend && !fs::is_regular_file(p.backend, ec)) continue;
    return &p;
  }
  return nullptr;
}

// ---- The remembered choice ---------------------------------------------------------------------------------------
void remember(const Profile& profile, const std::string& disc) {
  toml::value table(toml::table{{"profile", profile.id}, {"disc", disc}});
  const std::string text = toml::format(table, 0, 17);
  const fs::path tmp = root / ("europe-selection-" + std::to_string(::getpid()) + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // Flushing first brings a full disk or similar write error into the stream's state, where the
    // next line can see it.
    out.flush();
    if (!out) throw std::runtime_error("Cannot save regional selection");
  }
  // The rename must not land before the bytes do, or a crash leaves an empty choice behind.
  const int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) throw std::runtime_error("Cannot save regional selection");
  std::error_code ec;
  fs::rename(tmp, root / kSelectionName, ec);
  if (ec) throw std::runtime_error("Cannot commit regional selection");
}

// ---- Start-up ----------------------------------------------------------------------------------------------------
int startup(int argc, char** argv) {
  try {
    load(argc > 0 && argv[0] ? argv[0] : "");
    if (profiles.empty()) return -1;
    std::string disc;
    bool disc_given = false, probe = false, select_only = false, exec_probe = false, ui_route = false;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--disc" && i + 1 < argc) {
        disc = argv[++i];
        disc_given = true;
      } else if (a == "--regional-probe") {
        probe = true;
      } else if (a == "--regional-select-only") {
        select_only = true;
      } else if (a == "--regional-exec-probe") {
        exec_probe = true;
        launch_flags.push_back(a);
      } else if (a == "--regional-ui-route-probe") {
        exec_probe = ui_route = true;
        // The other backend gets the plain exec probe in place of this flag, so it reports that it
        // was entered and does not go through the hand-off route again.
        launch_flags.push_back("--regional-exec-probe");
      } else if (a == "--game" && i + 1 < argc) {
        // The option and its value are both dropped and do not reach another backend.
        ++i;
      } else {
        launch_flags.push_back(a);
      }
    }
    // A disc named on the command line, or a probe, must fail visibly with 1. A remembered disc
    // that no longer matches gives -1, and the start goes on without it.
    const int fallback = disc_given || probe || select_only ? 1 : -1;
    if (disc.empty() && !disc_given) {
      std::error_code ec;
      if (fs::exists(root / kSelectionName, ec)) {
        try {
          const toml::value sel = toml::parse(root / kSelectionName);
          disc = toml::find<std::string>(sel, "disc");
        } catch (const std::exception&) {
          std::fputs("Ignoring unreadable European selection record\n", stderr);
          disc.clear();
        }
      }
    }
    if (disc.empty()) return probe || select_only ? 1 : -1;
    std::error_code ec;
    fs::path abs = fs::absolute(plat_path_from_utf8(disc), ec);
    if (ec) abs = plat_path_from_utf8(disc);
    // The path is stored and handed to another process, so it must not depend on the current
    // directory: from /games, "a/../b.cue" becomes /games/b.cue.
    disc = plat_path_to_utf8(abs.lexically_normal());
    const Profile* p = identify(plat_path_from_utf8(disc), true);
    if (!p) {
      std::fputs("Unsupported European disc or missing backend\n", stderr);
      return fallback;
    }
    if (probe || select_only) {
      if (select_only) remember(*p, disc);
      std::printf("regional profile=%s backend=%s\n", p->id.c_str(), plat_path_to_utf8(p->backend.filename()).c_str());
      std::fflush(stdout);
      return 0;
    }
    // This test ends the chain: the backend started by `spawn` gets the same disc, finds itself
    // here and carries on instead of starting another process.
    if (same_file(p->backend, self)) {
      if (exec_probe) {
        std::printf("regional entered=%s\n", p->id.c_str());
        std::fflush(stdout);
        return 0;
      }
      selected_disc = disc;
      remember(*p, disc);
      return -1;
    }
    // Takes the launcher's two steps, pick and then hand-off, in place of the direct spawn. The
    // backend is known to be another one here, so the expected result of the pick is 1.
    if (ui_route) return picked(disc) == 1 ? handoff() : 1;
    return spawn(*p, disc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "regional launcher: %s\n", e.what());
    return 1;
  }
}

// ---- Picks, spawn and hand-off -----------------------------------------------------------------------------------
int picked(const std::string& disc_path) {
  if (profiles.empty()) return 0;
  try {
    const Profile* p = identify(plat_path_from_utf8(disc_path), true);
    if (!p) return -1;
    if (same_file(p->backend, self)) {
      remember(*p, disc_path);
      return 0;
    }
    pending = p;
    pending_disc = disc_path;
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "regional selection: %s\n", e.what());
    return -1;
  }
}

int spawn(const Profile& profile, const std::string& disc) {
  std::vector<std::string> args = {plat_path_to_utf8(profile.backend), "--disc", disc};
  args.insert(args.end(), launch_flags.begin(), launch_flags.end());
  // Pending output goes out before the other process starts, so its lines do not appear ahead of
  // these.
  std::fflush(stdout);
  std::fflush(stderr);
  memcard_release_all();  // the other build takes the cards up while this one is still ending
  std::string err;
  if (plat_process_start_detached(args, &err) < 0) {
    std::fprintf(stderr, "regional launcher: %s\n", err.c_str());
    return 1;
  }
  // Recorded only after the process has started, so a failed start keeps the previous choice.
  remember(profile, disc);
  return 0;
}

int handoff() {
  if (!pending) return 1;
  try {
    return spawn(*pending, pending_disc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "regional handoff: %s\n", e.what());
    return 1;
  }
}

}  // namespace TovrikV4::regional
