// Keeping the portable toolchain usable: repairing broken packs, installing a pack from a zip (read in-process,
// every entry checked so nothing lands outside the staging folder), downloading one from the configured release
// server (checked against its published SHA-256 before use), linking the cache and the project to it, pruning old
// versions and the update check. The launcher's job thread, one job at a time; the readiness, update and note
// callbacks whenever the launcher asks.
//
// Sections: folder operations, zip extraction, installation, download, readiness and ensure, update check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/host_sha256.h"
#include "overlay/codegen_host/codegen_host.h"
#include "platform/plat_process.h"

namespace fs = std::filesystem;

namespace codegen_host {

// Serves as the asset name in the release address, as the local file name and, with ".sha256"
// appended, as the name of the checksum file. A change here must match what the release server
// publishes.
static const char kAsset[] = "cmake-clang-v1-linux-x64.zip";

static void set_err(char* err, size_t cap, const char* fmt, ...) {
  // Callers may pass no buffer at all, and a message longer than cap is cut and still terminated
  // by vsnprintf.
  if (!err || cap == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(err, cap, fmt, ap);
  va_end(ap);
}

static void progress(HostProgressFn fn, void* user, float f, const char* text) {
  if (fn) fn(user, f, text);
}

static std::string env_text(const char* name) {
  std::string keep;
  // The result is an owned string, and an unset variable looks the same as an empty one, which is
  // how the callers below treat it.
  const char* v = host_getenv(name, &keep);
  return v ? v : "";
}

// ---- folder operations (in-process: links are removed as links, never followed) ----

int remove_tree(const char* path) {
  if (!path || !path[0]) return 0;
  std::error_code ec;
  // symlink_status looks at the name itself, so a dangling link still counts as present and gets
  // removed. A path that is already gone counts as success, which lets callers clear a place
  // without testing it first.
  if (!fs::exists(fs::symlink_status(path, ec))) return 1;
  fs::remove_all(path, ec);
  return !ec;
}

static int is_link(const char* path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// Merges into an existing target, replacing files of the same name and recreating links as links.
// Callers that need an exact copy must clear the target first.
int copy_tree(const char* from, const char* to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
           ec);
  return !ec;
}

// On one file system the rename moves the whole tree in a single step. After a copy, failing to
// delete the source does not turn the result into 0, because the target is complete by then.
int move_tree(const char* from, const char* to) {
  if (::rename(from, to) == 0) return 1;
  // Another file system: copy, and remove the source only once the copy is whole.
  if (!copy_tree(from, to)) return 0;
  remove_tree(from);
  return 1;
}

static int holds_pack(const char* folder) {
  char root[kBinCap];
  return folder && folder[0] && unwrap_toolchain_pack_root(folder, root);
}

// Returns 1 at once when the place already holds a pack, even if that is a different one from
// target. A caller that wants the link to follow a new pack must remove the old link first, as
// host_install_toolchain_from_zip does.
int junction_dir(const char* link, const char* target) {
  if (!dir_exists(target)) return 0;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(link, ec))) {
    if (holds_pack(link)) return 1;
    // Only a link or an empty folder gives way: a folder of the player's own stays.
    if (is_link(link) || (dir_exists(link) && fs::is_empty(link, ec) && !ec)) {
      if (!remove_tree(link)) return 0;
    } else {
      return 0;
    }
  }
  char parent[kBinCap];
  if (!parent_dir(parent, sizeof parent, link) || !mkdir_p(parent)) return 0;
  if (::symlink(target, link) != 0) return 0;
  // symlink stores the target as plain text without checking it. This test follows the new link
  // and confirms that it leads to a folder.
  return dir_exists(link);
}

// The base that receives installs, chosen by the same rule as in shared_toolchain_latest_dir, so
// that versions and "latest" sit side by side.
static int shared_base(char* out) {
  char bases[kMaxCacheBases][kBinCap];
  int n = collect_toolchain_cache_bases(bases);
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i)
    if (std::strstr(bases[i], "ondrel")) return copy_fit(out, kBinCap, bases[i]);
  return copy_fit(out, kBinCap, bases[0]);
}

// Tells the host's own cache folders from a pack the player configured elsewhere. Readiness sets
// aside or deletes packs from the first group and leaves the second alone.
static int path_in_cache_bases(const char* path) {
  char bases[kMaxCacheBases][kBinCap];
  int n = collect_toolchain_cache_bases(bases);
  for (int i = 0; i < n; ++i)
    if (path_is_under_dir(path, bases[i])) return 1;
  return 0;
}

// Drops the pinned bin, the active bin, cmake and the project's stamp together. If the pin or the
// stamp stayed, resolve_toolchain_bin could return the same pack ahead of the cache. The
// environment variables set by activation are not touched here.
static void forget_active_pack() {
  char stamp[kBinCap];
  if (g_project_root[0] && join_path(stamp, sizeof stamp, g_project_root, "toolchain/.tovrik-bin"))
    ::unlink(stamp);
  g_toolchain_bin[0] = g_cli_toolchain_bin[0] = g_cmake[0] = 0;
}

// Acts when the older tovrik location holds a pack and the shared one does not, so repeated calls
// change nothing once the first has succeeded. The legacy folder stays in place, because the new
// link may point into it.
void migrate_legacy_tovrik_toolchain() {
  std::string lad = env_text("LOCALAPPDATA");
  if (lad.empty()) return;
  char legacy[kBinCap], shared[kBinCap], parent[kBinCap];
  if (!join_path(legacy, sizeof legacy, lad.c_str(), "tovrik/toolchains/cmake-clang-v1/latest") ||
      !holds_pack(legacy) || !shared_toolchain_latest_dir(shared) || holds_pack(shared))
    return;
  if (!parent_dir(parent, sizeof parent, shared)) return;
  mkdir_p(parent);
  if (junction_dir(shared, legacy)) return;
  // Copying is the fallback where a link cannot be made, and solely into a missing or empty place,
  // so existing content is not mixed with the pack.
  if (!fs::exists(fs::symlink_status(shared)) || (dir_exists(shared) && fs::is_empty(shared))) copy_tree(legacy, shared);
}

// Examines the "latest" entry of each base; versioned folders are not tested here. An entry that
// passes costs a full compile and link of the probe, so this is not a cheap call.
void heal_broken_toolchain_pointers() {
  char bases[kMaxCacheBases][kBinCap];
  int n = collect_toolchain_cache_bases(bases);
  bool broken = false;
  for (int i = 0; i < n; ++i) {
    char latest[kBinCap], bin[kBinCap];
    // The unfollowed status lets a dangling "latest" link through to the checks below, where it
    // counts as broken. A normal existence test would skip it.
    if (!join_path(latest, sizeof latest, bases[i], "latest") || !fs::exists(fs::symlink_status(latest))) continue;
    if (resolve_toolchain_bin_under(latest, bin, sizeof bin) && toolchain_bin_is_healthy(bin)) continue;
    broken = true;
    // For a link this removes the link alone and the pack behind it stays. A real folder, such as
    // the copy made where linking failed, goes with its contents.
    if (dir_exists(latest) || is_link(latest)) remove_tree(latest);
  }
  if (!broken) return;
  // Comes after the removals because the globals and the stamp may still name a folder that has
  // just been deleted.
  forget_active_pack();
  copy_fit(g_tc_repair_note, sizeof g_tc_repair_note,
           "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the latest "
           "pack to continue.");
}

// Looks for a pack below the private LocalCache of a Store Python. With copy 0 the pack is
// activated where it lies; with copy 1 it is first linked or copied into the shared cache and
// linked into the project. Returns what activate_installed_pack_root says, or 0 when nothing is
// found.
int harvest_store_python_toolchain(int copy) {
  std::string lad = env_text("LOCALAPPDATA");
  if (lad.empty()) return 0;
  std::string packages = lad + "/Packages";
  std::error_code ec;
  std::string find;
  for (fs::directory_iterator it(packages, ec), end; !ec && it != end && find.empty(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind("PythonSoftwareFoundation.Python.", 0) != 0) continue;
    // Within one package the ondrel folders are tried before the tovrik ones, and "latest" before
    // "offline". The outer loop stops at the first package that yields a pack.
    for (const char* rel : {"LocalCache/Local/ondrel/toolchains/cmake-clang-v1/latest",
                            "LocalCache/Local/ondrel/toolchains/cmake-clang-v1/offline",
                            "LocalCache/Local/tovrik/toolchains/cmake-clang-v1/latest",
                            "LocalCache/Local/tovrik/toolchains/cmake-clang-v1/offline"}) {
      std::string cand = packages + "/" + name + "/" + rel;
      if (cand.size() >= kBinCap) continue;
      if (pack_root_has_cmake_direct(cand.c_str())) {
        find = cand;
        break;
      }
      char bin[kBinCap], root[kBinCap];
      if (dir_exists(cand.c_str()) && resolve_toolchain_bin_under(cand.c_str(), bin, sizeof bin) &&
          parent_dir(root, sizeof root, bin)) {
        find = root;
        break;
      }
    }
  }
  if (find.empty()) return 0;
  char shared[kBinCap];
  if (!copy || !shared_toolchain_latest_dir(shared)) return activate_installed_pack_root(find.c_str());
  // Reached with a pack already chosen: if it can be neither linked nor copied to the shared
  // place, it is activated from where it was found, so a full or read-only cache does not lose it.
  if (!junction_dir(shared, find.c_str()) && !holds_pack(shared)) {
    char parent[kBinCap];
    if (parent_dir(parent, sizeof parent, shared)) mkdir_p(parent);
    if (is_link(shared) || (dir_exists(shared) && fs::is_empty(shared, ec))) remove_tree(shared);
    if (!copy_tree(find.c_str(), shared) || !holds_pack(shared)) return activate_installed_pack_root(find.c_str());
  }
  char proj[kBinCap];
  // The project's own toolchain folder is linked when it has no pack yet; one that already holds a
  // pack is kept.
  if (g_project_root[0] && join_path(proj, sizeof proj, g_project_root, "toolchain") && !holds_pack(proj))
    junction_dir(proj, holds_pack(shared) ? shared : find.c_str());
  return activate_installed_pack_root(holds_pack(shared) ? shared : find.c_str());
}

// ---- zip extraction ----

// An entry may only name a path below the staging folder: no absolute name, no ".." component, no link.
static bool entry_name_safe(const char* name) {
  if (!name || !name[0] || name[0] == '/' || name[0] == '\\') return false;
  std::string s = name;
  size_t at = 0;
  // Both slash and backslash separate components, and the comparison is with a whole component:
  // "a/../b" and "a\..\b" are refused, "a..b/c" is accepted.
  while (at <= s.size()) {
    size_t sep = s.find_first_of("/\\", at);
    std::string part = s.substr(at, sep == std::string::npos ? std::string::npos : sep - at);
    if (part == "..") return false;
    if (sep == std::string::npos) break;
    at = sep + 1;
  }
  return true;
}

// Works in two passes over the archive, judging and then writing. When the second pass fails,
// files already written stay in dest, and the caller is expected to clear the folder. On a 0
// return why holds the reason, so it must not be null.
int extract_zip_safely(const char* zip_path, const char* dest, std::string* why) {
  int zerr = 0;
  zip_t* za = zip_open(zip_path, ZIP_RDONLY, &zerr);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, zerr);
    *why = zip_error_strerror(&e);
    zip_error_fini(&e);
    return 0;
  }
  zip_int64_t n = zip_get_num_entries(za, 0);
  struct Entry {
    std::string name;
    mode_t mode;
    bool dir;
  };
  std::vector<Entry> entries;
  // Every entry is judged before anything is written, so a refused archive leaves the staging folder empty.
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!entry_name_safe(name)) {
      *why = std::string("unsafe entry name ") + (name ? name : "(none)");
      zip_close(za);
      return 0;
    }
    zip_uint8_t os = 0;
    zip_uint32_t attr = 0;
    mode_t mode = 0;
    // Archives made on Unix keep the file mode in the upper 16 bits: 0x81ED0000 shifted gives
    // octal 100755, a regular file with 0755. This is what keeps bin/cmake executable. Entries
    // from other systems keep mode 0 and get a default further down.
    if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &os, &attr) == 0 &&
        os == ZIP_OPSYS_UNIX)
      mode = static_cast<mode_t>(attr >> 16);
    // A link in the staging folder could send a later entry of the same archive somewhere else, so
    // an archive containing one is refused as a whole.
    if (S_ISLNK(mode)) {
      *why = std::string("link entry ") + name;
      zip_close(za);
      return 0;
    }
    // Reading the last character is valid because entry_name_safe has already refused empty names.
    bool dir = name[std::strlen(name) - 1] == '/' || S_ISDIR(mode);
    entries.push_back({name, static_cast<mode_t>(mode & 0777), dir});
  }
  for (zip_int64_t i = 0; i < n; ++i) {
    // The first pass pushed exactly one element per archive index, so the same i addresses both
    // the vector and the archive.
    const Entry& e = entries[static_cast<size_t>(i)];
    fs::path out = fs::path(dest) / e.name;
    std::error_code ec;
    if (e.dir) {
      fs::create_directories(out, ec);
      // Owner rights are added whatever the archive says, since the files below this folder still
      // have to be created in it.
      if (!ec && e.mode) ::chmod(out.c_str(), e.mode | 0700);
      if (ec) {
        *why = "cannot create " + out.string();
        zip_close(za);
        return 0;
      }
      continue;
    }
    fs::create_directories(out.parent_path(), ec);
    // The file stays private at 0600 until its contents are complete, and O_NOFOLLOW makes the
    // open fail if the last component is a link.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    bool ok = fd >= 0 && zf;
    char buf[65536];
    while (ok) {
      // zip_fread returns a negative value on error, 0 at the end and otherwise the byte count. A
      // short write is treated as a failure as well, so a full disk cannot leave a cut file that
      // counts as extracted.
      zip_int64_t got = zip_fread(zf, buf, sizeof buf);
      if (got < 0) ok = false;
      if (got <= 0) break;
      if (::write(fd, buf, static_cast<size_t>(got)) != got) ok = false;
    }
    if (zf) zip_fclose(zf);
    // Runs on failure too, so the descriptor is released either way. The archive's mode is applied
    // now, with 0644 where it gave none, and an error reported by close counts as a failed
    // extraction.
    if (fd >= 0) {
      ::fchmod(fd, e.mode ? e.mode : 0644);
      if (::close(fd) != 0) ok = false;
    }
    if (!ok) {
      *why = "cannot extract " + e.name;
      zip_close(za);
      return 0;
    }
  }
  // Ends the read without attempting to write anything back to the archive.
  zip_discard(za);
  return 1;
}

// ---- installation ----

std::string sanitize_tag(const std::string& version) {
  // The tag becomes a folder name in the cache base: "v1.0/15 b" turns into "v1.0_15_b", cut to 63
  // characters. "latest" is replaced by "offline" because that name belongs to the link beside the
  // versions.
  std::string v = version.substr(0, 63);
  for (char& c : v)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_')) c = '_';
  if (v.empty() || v == "latest") return "offline";
  return v;
}

// Differs from read_pack_version in requiring the closing quote and in having a fallback: a
// missing file, key or quote gives "offline", so an unversioned pack still gets a folder that
// resolve_toolchain_bin searches by name.
static std::string pack_tag(const char* pack_root) {
  char path[kBinCap];
  if (!join_path(path, sizeof path, pack_root, "ondrel-toolchain.json")) return "offline";
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return "offline";
  char buf[2048];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* k = std::strstr(buf, "\"version\"");
  const char* q = k ? std::strchr(k + 9, '"') : nullptr;
  const char* end = q ? std::strchr(q + 1, '"') : nullptr;
  if (!end) return "offline";
  return sanitize_tag(std::string(q + 1, end));
}

// A suffix for error messages, left out when the gate is off so that the player is not sent after
// a version limit that does not apply.
static std::string min_gate_note() {
  std::string v = env_text("ONDREL_TOOLCHAIN_MIN_VERSION");
  bool off = !v.empty() && (v == "0" || text_ieq(v.c_str(), "off") || text_ieq(v.c_str(), "none"));
  return off ? "" : " (or is below ONDREL_TOOLCHAIN_MIN_VERSION)";
}

// Does nothing unless keep lies in the shared base, so activating a pack from elsewhere cannot
// empty the cache. The doomed folders are collected first and removed afterwards, which keeps the
// directory from changing during the iteration.
static void prune_old_installs(const char* keep) {
  char base[kBinCap];
  if (!shared_base(base) || !dir_exists(base) || !path_is_under_dir(keep, base)) return;
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::string p = it->path().string();
    if (name.empty() || name[0] == '.' || text_ieq(name.c_str(), "latest")) continue;
    // Tested in both directions, so an entry that contains the kept pack is spared as well as one
    // that lies inside it.
    if (path_is_under_dir(keep, p.c_str()) || path_is_under_dir(p.c_str(), keep)) continue;
    // Only old packs go: anything else in a base the player may have named is theirs.
    if (!is_link(p.c_str()) && holds_pack(p.c_str())) doomed.push_back(it->path());
  }
  for (const fs::path& d : doomed) remove_tree(d.c_str());
}

// The pack goes from the zip to .staging-host, then to <base>/<tag>, and "latest" and the project
// are pointed at it before activation. Older versions are removed last, after the new pack has
// been activated, so a pack that will not run does not cost the player the other versions.
int host_install_toolchain_from_zip(const char* zip, HostProgressFn fn, void* user, char* err, size_t cap) {
  char base[kBinCap], staging[kBinCap];
  if (!shared_base(base)) {
    set_err(err, cap, "Cannot resolve shared toolchain directory.");
    return 0;
  }
  mkdir_p(base);
  // Staging inside the base normally keeps it on the same file system as the destination, so
  // move_tree can rename instead of copying. The leading dot hides it from the pack search and
  // from pruning.
  if (!join_path(staging, sizeof staging, base, ".staging-host")) {
    set_err(err, cap, "Staging path too long.");
    return 0;
  }
  progress(fn, user, 0.45f, "Extracting portable cmake/clang…");
  if (!zip || !file_exists(zip)) {
    set_err(err, cap, "Toolchain zip not found: %s", zip ? zip : "");
    return 0;
  }
  char parent[kBinCap];
  if (!parent_dir(parent, sizeof parent, staging) || !mkdir_p(parent)) {
    set_err(err, cap, "Bad extract destination.");
    return 0;
  }
  // An install that was interrupted may have left files here, and they would mix with the new
  // pack.
  remove_tree(staging);
  mkdir_p(staging);
  std::string why;
  if (!extract_zip_safely(zip, staging, &why)) {
    remove_tree(staging);
    set_err(err, cap, "Failed to extract toolchain zip (%s).", why.c_str());
    return 0;
  }
  bool found = holds_pack(staging);
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec), end; !found && !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    found = name[0] != '.' && it->is_directory(ec) && holds_pack(it->path().c_str());
  }
  if (!found) {
    remove_tree(staging);
    set_err(err, cap, "Toolchain zip missing bin/cmake.");
    return 0;
  }
  char v[kBinCap];
  // v is the folder that directly has bin/cmake: the staging folder itself, or the subfolder when
  // the zip wraps its contents in one.
  if (!unwrap_toolchain_pack_root(staging, v)) {
    remove_tree(staging);
    set_err(err, cap, "Extracted toolchain but cmake was not found.");
    return 0;
  }
  std::string tag = pack_tag(v);
  char dest[kBinCap];
  if (!join_path(dest, sizeof dest, base, tag.c_str())) {
    remove_tree(staging);
    set_err(err, cap, "Install path too long.");
    return 0;
  }
  progress(fn, user, 0.70f, "Installing into shared toolchain cache…");
  // Reinstalling the same version replaces it. The old folder has to go first because a rename
  // cannot land on a folder that still has contents.
  remove_tree(dest);
  mkdir_p(base);
  move_tree(v, dest);
  // When the zip had a wrapping folder, the move took just the inner part and the staging folder
  // is still there. When v was the staging folder, the move has already taken it away.
  if (std::strcmp(v, staging) != 0) remove_tree(staging);
  char vp[kBinCap];
  // The result of the move is judged here, by looking for a pack at the destination.
  if (!unwrap_toolchain_pack_root(dest, vp)) {
    set_err(err, cap, "Installed toolchain missing bin/cmake.");
    return 0;
  }
  char latest[kBinCap];
  if (join_path(latest, sizeof latest, base, "latest") &&
      !(pack_root_has_cmake_direct(latest) && std::strcmp(latest, vp) == 0)) {
    // The old entry must be removed first, since junction_dir would accept a link to the previous
    // version as good enough. Where links cannot be made, "latest" becomes a full copy.
    remove_tree(latest);
    if (!junction_dir(latest, vp)) copy_tree(vp, latest);
  }
  progress(fn, user, 0.85f, "Activating toolchain…");
  char proj[kBinCap], bin[kBinCap];
  if (g_project_root[0] && join_path(proj, sizeof proj, g_project_root, "toolchain")) {
    // A link left by an earlier install follows the new pack; pruning would otherwise leave it dangling.
    if (is_link(proj)) remove_tree(proj);
    if (!holds_pack(proj)) junction_dir(proj, vp);
  }
  if (join_path(bin, sizeof bin, vp, "bin")) write_project_toolchain_stamp(bin);
  // The versioned folder is tried before "latest", so the pin and the stamp normally name a path
  // that stays the same when a later install moves the link.
  if (!activate_installed_pack_root(vp) && !activate_installed_pack_root(latest)) {
    set_err(err, cap,
            "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");
    return 0;
  }
  progress(fn, user, 0.92f, "Removing older toolchain installs…");
  prune_old_installs(vp);
  return 1;
}

// ---- download ----

// A release address the host may fetch a program from: https, or plain http only from this machine.
int url_is_trusted(const std::string& url) {
  // The scheme is compared exactly, in lower case. For plain http the host "localhost:8080" is cut
  // at the colon to "localhost" and accepted, while "localhost.test" stays whole and is refused.
  if (url.rfind("https://", 0) == 0) return 1;
  if (url.rfind("http://", 0) != 0) return 0;
  std::string rest = url.substr(7);
  size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  size_t at = host.rfind('@');
  if (at != std::string::npos) return 0;  // credentials in the address are not a host we know
  // An IPv6 address contains colons itself, so the bracketed form is handled before the port is
  // cut off. After the five characters of "[::1]" there may be nothing or a port.
  if (host.rfind("[::1]", 0) == 0) return host.size() == 5 || host[5] == ':';
  size_t colon = host.find(':');
  std::string name = host.substr(0, colon);
  return name == "127.0.0.1" || name == "localhost";
}

// A bare host name gets https in front, and trailing slashes go, so that callers can append "/"
// and a path. A scheme that is already present is kept and left to url_is_trusted.
static std::string base_url(const char* var) {
  std::string v = env_text(var);
  if (v.empty()) return "";
  if (v.find("://") == std::string::npos) v = "https://" + v;
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

// Runs a program and collects its standard output; 1 when it started.
static int run_stdout(const std::vector<std::string>& argv, std::string* out, uint32_t* code) {
  PlatSpawnOptions opt;
  // Standard error stays out of the collected text, because callers read the output as an address.
  opt.capture_stderr = false;
  opt.env_set = host_env_overlay();
  std::vector<std::string> a = argv;
  std::string full = host_which(a[0]);
  if (!full.empty()) a[0] = full;
  PlatProcess* p = plat_process_start(a, opt, nullptr);
  if (!p) return 0;
  char buf[4096];
  int n;
  // Reading goes on after 64 KiB have been collected and the surplus is dropped. Stopping early
  // could leave the child blocked on a full pipe.
  while ((n = plat_process_read(p, buf, sizeof buf, plat_tool_wait_ms())) > 0)
    if (out->size() < 65536) out->append(buf, static_cast<size_t>(n));
  bool timed_out = false;
  *code = plat_process_wait(p, plat_tool_wait_ms(), &timed_out);
  // A program that was stopped still gives a return value of 1, with code set to 1. Callers
  // therefore have to look at both the return value and code.
  if (timed_out || plat_tool_deadline_passed()) {
    plat_process_kill(p);
    plat_tool_note_stopped(std::filesystem::path(argv[0]).filename().string());
    *code = 1;
  }
  plat_process_free(p);
  return 1;
}

static bool sha256_matches(const char* file, const char* sha_file) {
  std::FILE* f = std::fopen(sha_file, "r");
  if (!f) return false;
  char text[256];
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  std::string want;
  for (size_t i = 0; i < n && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
    want += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  if (want.size() != 64) return false;
  uint8_t got[32];
  if (psx_sha256_file(file, got) != 0) return false;
  // Two characters per byte make 64, plus the terminator. Each snprintf writes its own terminator,
  // which the next pair overwrites.
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", got[i]);
  return want == hex;
}

// Returns "" on failure. Otherwise the folder is new and belongs to the caller, who has to remove
// it.
static std::string make_work_dir(const char* stem) {
  std::string tmp = env_text("TMPDIR");
  std::string tmpl = (tmp.empty() ? std::string("/tmp") : tmp) + "/" + stem + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (tmpl.size() >= kToolCap || !::mkdtemp(buf.data())) return "";
  return buf.data();
}

// Fetches the archive and its checksum, compares them, and only then hands the file to the
// installer. Once the work folder exists, the paths out of this function remove it.
int host_download_and_install_toolchain(HostProgressFn fn, void* user, char* err, size_t cap) {
  std::string web = base_url("ONDREL_TOOLCHAIN_WEB_HOST");
  std::string repo = env_text("ONDREL_TOOLCHAIN_REPOSITORY");
  if (web.empty() || repo.empty()) {
    set_err(err, cap, "Toolchain download is not configured (set ONDREL_TOOLCHAIN_WEB_HOST and "
                      "ONDREL_TOOLCHAIN_REPOSITORY).");
    return 0;
  }
  std::string url = web + "/" + repo + "/releases/latest/download/" + kAsset;
  if (!url_is_trusted(url)) {
    set_err(err, cap, "Toolchain download refused: %s is neither https nor this machine.", web.c_str());
    return 0;
  }
  std::string work = make_work_dir("tovrik-tc");
  if (work.empty()) {
    set_err(err, cap, "Cannot create a temporary folder.");
    return 0;
  }
  std::string target = work + "/" + kAsset;
  std::string sha = target + ".sha256";
  // The 8 stands for the seven characters of ".sha256" and the terminator, so the longer of the
  // two names fits a kBinCap buffer too.
  if (target.size() + 8 >= kBinCap) {
    remove_tree(work.c_str());
    set_err(err, cap, "Temp path too long.");
    return 0;
  }
  progress(fn, user, 0.10f, "Downloading portable cmake/clang…");
  int result = 0;
  // The archive and the checksum go through the same steps, so the checksum is held to the same
  // address rule as the archive.
  for (const auto& [out, from] : {std::pair<std::string, std::string>{target, url}, {sha, url + ".sha256"}}) {
    std::string effective;
    uint32_t code = 1;
    // With -f an HTTP error becomes a non-zero exit code instead of a saved error page. The body
    // goes to the file through -o, which leaves standard output to the final address printed by
    // -w.
    if (!run_stdout({"curl", "-fsSL", "--retry", "3", "--retry-delay", "2", "--proto", "=https,http", "-w",
                     "%{url_effective}", "-o", out, from},
                    &effective, &code))
      code = 1;
    if (code != 0) {
      set_err(err, cap, "Toolchain download failed (curl exit %lu). Check network / curl.",
              static_cast<unsigned long>(code));
      remove_tree(work.c_str());
      return 0;
    }
    // curl follows redirects, so the address that was checked at the start may not be the one that
    // answered. The final one has to pass the same test before the file is used.
    if (!url_is_trusted(effective)) {
      set_err(err, cap, "Toolchain download refused: it was redirected to %s.", effective.c_str());
      remove_tree(work.c_str());
      return 0;
    }
  }
  if (!file_exists(target.c_str())) {
    remove_tree(work.c_str());
    return 0;
  }
  if (!sha256_matches(target.c_str(), sha.c_str())) {
    set_err(err, cap, "Toolchain download failed verification (SHA-256 differs from the release's %s.sha256).",
            kAsset);
    remove_tree(work.c_str());
    return 0;
  }
  result = host_install_toolchain_from_zip(target.c_str(), fn, user, err, cap);
  remove_tree(work.c_str());
  return result;
}

// ---- readiness and ensure ----

int host_toolchain_is_ready() {
  if (!g_project_root[0]) return 0;
  // The note describes the current check, so an old message is cleared before the repair steps
  // below can write a new one.
  g_tc_repair_note[0] = 0;
  migrate_legacy_tovrik_toolchain();
  heal_broken_toolchain_pointers();
  // Setting one bad pack aside can bring up another from the next place in the search order, hence
  // the repeat. The limit of three keeps the loop finite when a bad pack cannot be removed.
  for (int pass = 0; pass < 3; ++pass) {
    activate_toolchain_path();
    if (host_portable_cmake_ready()) return 1;
    if (!g_toolchain_bin[0]) break;
    // A pack that compiles but failed readiness, for example by being below the minimum version,
    // is neither renamed nor deleted.
    if (toolchain_bin_is_healthy(g_toolchain_bin)) continue;
    char root[kBinCap];
    if (!parent_dir(root, sizeof root, g_toolchain_bin)) root[0] = 0;
    // Only packs in our own cache are set aside; one the player named stays where it is.
    if (root[0] && path_in_cache_bases(root) && dir_exists(root)) {
      // A versioned folder is kept under another name, /b/1.0.14 becoming /b/1.0.14.broken, which
      // the search skips. A "latest" folder or a link is removed instead.
      if (!path_is_toolchain_latest_leaf(root) && !path_is_toolchain_latest_leaf(g_toolchain_bin) && !is_link(root)) {
        std::string aside = std::string(root) + ".broken";
        // An earlier .broken folder of the same name would make the rename fail, so it goes first.
        // If the rename still fails, the pack is deleted so that the next pass does not find it
        // again.
        remove_tree(aside.c_str());
        if (::rename(root, aside.c_str()) != 0) remove_tree(root);
      } else {
        remove_tree(root);
      }
    }
    forget_active_pack();
    if (!g_tc_repair_note[0])
      copy_fit(g_tc_repair_note, sizeof g_tc_repair_note,
               "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the "
               "latest pack.");
  }
  // The last resort, with 0 so that a mere readiness check does not link or copy a pack into the
  // shared cache.
  if (!harvest_store_python_toolchain(0)) return 0;
  const char* bin = g_cli_toolchain_bin[0] ? g_cli_toolchain_bin : g_toolchain_bin;
  char root[kBinCap];
  if (!bin[0] || !parent_dir(root, sizeof root, bin) || !pack_root_has_cmake_direct(root) ||
      !pack_meets_min_version(root))
    return 0;
  return host_portable_cmake_ready();
}

// Mode 2 forces an update by skipping the early returns for a working toolchain, mode 0 forbids
// the download, and other values download when nothing usable is found. A given zip is installed
// in any mode and takes the place of the download.
int host_ensure_toolchain_with_progress(int mode, const char* zip, char* err, size_t cap, HostProgressFn fn,
                                        void* user) {
  if (!g_project_root[0]) {
    set_err(err, cap, "Project root is not available.");
    return 0;
  }
  migrate_legacy_tovrik_toolchain();
  activate_toolchain_path();
  if (mode != 2) {
    if (host_portable_cmake_ready()) return 1;
    progress(fn, user, 0.02f, "Checking for an existing portable toolchain…");
    // Passing 1 lets the found pack move into the shared cache. Activation is then repeated so
    // that the readiness test sees the new state.
    if (harvest_store_python_toolchain(1)) {
      activate_toolchain_path();
      if (host_portable_cmake_ready()) return 1;
    }
  }
  progress(fn, user, 0.03f, mode == 2 ? "Preparing toolchain update…" : "Repairing broken toolchain cache if needed…");
  heal_broken_toolchain_pointers();
  // Clears the pin left by earlier steps, so the following search starts from the variables, the
  // project and the cache instead of returning the pinned folder.
  forget_active_pack();
  activate_toolchain_path();
  if (mode != 2 && host_portable_cmake_ready()) return 1;
  std::string note = min_gate_note();
  if (zip && zip[0]) {
    progress(fn, user, 0.05f, "Installing toolchain from zip…");
    if (!host_install_toolchain_from_zip(zip, fn, user, err, cap)) return 0;
    if (host_portable_cmake_ready()) return 1;
    set_err(err, cap,
            "Toolchain zip installed but cmake will not run%s. Set ONDREL_TOOLCHAIN_DIR to a pack whose bin/cmake "
            "passes --version.",
            note.c_str());
    return 0;
  }
  if (mode == 0) {
    set_err(err, cap,
            "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
            "ONDREL_TOOLCHAIN_DIR.");
    return 0;
  }
  progress(fn, user, 0.05f, mode == 2 ? "Downloading toolchain update…" : "Downloading latest portable cmake/clang…");
  if (!host_download_and_install_toolchain(fn, user, err, cap)) return 0;
  // Installing proved that cmake runs and the pack is healthy, but the version gate is applied
  // here, which is why the message below may mention the minimum version.
  if (host_portable_cmake_ready()) return 1;
  char base[kBinCap];
  if (!shared_base(base)) base[0] = 0;
  set_err(err, cap,
          "Downloaded toolchain is present but cmake will not run%s. Check %s/<tag>/bin/cmake --version, or set "
          "ONDREL_TOOLCHAIN_DIR.",
          note.c_str(), base);
  return 0;
}

// ---- update check ----

// 1 when `installed` is older than `tag`: smaller at the first unequal component, or equal with the tag longer.
int version_is_older(const char* installed, const char* tag) { return !version_meets(installed, tag); }

// Understands both answers the update check can get: {"tag_name": "v1.0.15"} from the API and an
// address ending in /releases/tag/v1.0.15 from the web host, each giving v1.0.15. The 10 and the
// 14 are the lengths of the two search texts. A key without a complete value gives "" and the
// address form is not tried.
std::string parse_latest_tag(const std::string& text) {
  size_t k = text.find("\"tag_name\"");
  if (k != std::string::npos) {
    size_t q = text.find('"', k + 10);
    if (q != std::string::npos) {
      size_t e = text.find('"', q + 1);
      if (e != std::string::npos) return text.substr(q + 1, e - q - 1);
    }
    return "";
  }
  size_t t = text.find("/releases/tag/");
  if (t == std::string::npos) return "";
  std::string rest = text.substr(t + 14);
  size_t end = rest.find_first_of("\n\r \"#'?");
  return rest.substr(0, end);
}

// Fills both outputs as far as it can, whatever it returns, so a 0 may still come with two version
// texts to show. It returns 1 only when both are known and the installed one is older.
int host_toolchain_update_available(char* installed, size_t icap, char* latest, size_t lcap) {
  if (installed && icap) installed[0] = 0;
  if (latest && lcap) latest[0] = 0;
  std::string skip = env_text("ONDREL_TOOLCHAIN_SKIP_UPDATE");
  // A value starting with 0 leaves the check on; other non-empty text turns it off before the
  // toolchain or the network is touched.
  if (!skip.empty() && skip[0] != '0') return 0;
  if (!g_project_root[0]) return 0;
  migrate_legacy_tovrik_toolchain();
  if (installed && icap) {
    activate_toolchain_path();
    char root[kBinCap];
    if ((g_toolchain_bin[0] || resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) &&
        parent_dir(root, sizeof root, g_toolchain_bin))
      read_pack_version(root, installed, icap);
  }
  // A caller interested in the installed version alone can pass no latest buffer and gets its
  // answer without a network request.
  if (!latest || lcap <= 1) return 0;
  std::string repo = env_text("ONDREL_TOOLCHAIN_REPOSITORY");
  std::string api = base_url("ONDREL_TOOLCHAIN_API_HOST");
  std::string web = base_url("ONDREL_TOOLCHAIN_WEB_HOST");
  if (repo.empty() || (api.empty() && web.empty())) return 0;
  std::string text;
  bool got = false;
  if (!api.empty()) {
    std::string work = make_work_dir("tovrik-tc-latest");
    if (!work.empty()) {
      std::string file = work + "/latest.json";
      uint32_t code = 1;
      std::string ignored;
      if (run_stdout({"curl", "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-A", "tovrik-codegen", "-H",
                      "Accept: application/vnd.github+json", "-o", file, api + "/repos/" + repo + "/releases/latest"},
                     &ignored, &code) &&
          code == 0 && file_exists(file.c_str())) {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        if (f) {
          // The tag is looked for in the first 8191 bytes of the answer; the rest is not read.
          char buf[8192];
          size_t n = std::fread(buf, 1, sizeof buf - 1, f);
          std::fclose(f);
          text.assign(buf, n);
          got = true;
        }
      }
      remove_tree(work.c_str());
    }
  }
  // Asked when the API is not configured or gave no answer. The request fetches headers only and
  // follows redirects, so the text collected is the final address, from which the tag is cut.
  if (!got && !web.empty()) {
    uint32_t code = 1;
    if (run_stdout({"curl", "-fsSIL", "--connect-timeout", "5", "--max-time", "15", "-A", "tovrik-codegen", "-o",
                    "/dev/null", "-w", "%{url_effective}", web + "/" + repo + "/releases/latest"},
                   &text, &code) &&
        code == 0)
      got = true;
    if (text.size() > 8191) text.resize(8191);
  }
  if (!got) return 0;
  std::string tag = parse_latest_tag(text);
  // Cut to the caller's buffer first, so that the tag shown and the tag compared are the same
  // text.
  if (tag.size() > lcap - 1) tag.resize(lcap - 1);
  copy_fit(latest, lcap, tag.c_str());
  if (tag.empty() || !installed || !installed[0]) return 0;
  return version_is_older(installed, tag.c_str());
}

// Points into a global buffer that the next readiness check clears, so a caller that wants to keep
// the text must copy it.
const char* host_toolchain_repair_note() { return g_tc_repair_note[0] ? g_tc_repair_note : nullptr; }

}  // namespace codegen_host
