// Installation of a package archive: the whole archive checked before anything is written, its entries extracted
// into a private staging folder, the staged manifest validated, and the folder published by one rename that never
// replaces anything, so an interruption at any moment leaves either no new version or a whole one. Called by the
// launcher's mod provider; main thread.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "disc/disc_checksum.h"
#include "modpkg/mod_archive.h"
#include "modpkg/mod_internal.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace fs = std::filesystem;

namespace {

bool anything_at(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Writes `bytes` as a new file at `target` (an earlier file of that name replaced) and commits it to disk, so a
// published version never holds a file whose data did not reach the device.
bool write_entry(const fs::path& target, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(target.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = plat_file_commit(f) && ok;
  return std::fclose(f) == 0 && ok;
}

// `p` moved from below `from` to the same place below `to`; other paths unchanged.
fs::path rebase(const fs::path& p, const fs::path& from, const fs::path& to) {
  if (p.empty()) return p;
  const fs::path rel = p.lexically_relative(from);
  if (rel.empty() || *rel.begin() == "..") return p;
  return to / rel;
}

}  // namespace

bool ModPackageManager::install_archive(const std::filesystem::path& archive_path, std::string* id_out,
                                        std::string* version_out, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  fs::path staging;
  auto fail_staged = [&](const std::string& message) {
    std::error_code ec;
    fs::remove_all(staging, ec);  // a failure to clean up is not reported; the message that matters is `message`
    return fail(message);
  };
  try {
    std::vector<uint8_t> archive;
    if (!read_file(archive_path, archive, error)) return false;
    std::vector<ZipEntry> entries;
    if (!zip_read_directory(archive.data(), archive.size(), entries, error)) return false;
    bool has_manifest = false;
    for (const ZipEntry& e : entries)
      if (!e.directory && e.name == "manifest.toml") has_manifest = true;
    if (!has_manifest) return fail("archive root does not contain manifest.toml");

    const fs::path staging_root = root / ".staging";
    std::error_code ec;
    fs::create_directories(staging_root, ec);
    if (ec) return fail("cannot create install staging root: " + ec.message());
    // Named by the archive's content: an interrupted installation of this archive is found again, and two
    // installations of it never share a folder.
    staging = staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    if (anything_at(staging)) {
      const fs::path in_the_way = staging;
      staging.clear();  // not ours: it may belong to an installation in progress
      return fail("install staging path already exists; remove " + plat_path_to_utf8(in_the_way));
    }
    fs::create_directories(staging, ec);
    if (ec) return fail_staged("cannot create staging directory: " + ec.message());

    std::vector<uint8_t> bytes;
    for (const ZipEntry& e : entries) {
      // Names were checked to stay inside; normalised, "a/../b" names b even where no folder a exists.
      const fs::path target = (staging / e.name).lexically_normal();
      if (e.directory) {
        fs::create_directories(target, ec);
        if (ec) return fail_staged("cannot create archive directory: " + ec.message());
        continue;
      }
      std::string why;
      if (!zip_extract_entry(archive.data(), archive.size(), e, bytes, &why)) return fail_staged(why);
      fs::create_directories(target.parent_path(), ec);
      if (ec) return fail_staged("cannot create archive parent directory: " + ec.message());
      if (!write_entry(target, bytes)) return fail_staged("cannot extract archive entry: " + e.name);
      bytes.clear();
      bytes.shrink_to_fit();
    }
    archive.clear();
    archive.shrink_to_fit();

    ModPackage package;
    std::string why;
    if (!read_manifest(staging / "manifest.toml", package, &why)) return fail_staged(why);
    if (!allow_developer && !strip_developer_features(package))
      return fail_staged("this package contains only developer-channel features, which are not available in this "
                         "build");
    // A version may end in any bytes after its '-': one holding a slash would make the final folder a path that
    // leaves installed/<id>, and a NUL would cut it short.
    if (package.version.find('/') != std::string::npos || package.version.find('\0') != std::string::npos)
      return fail_staged("package version cannot name a folder: " + package.version);
    const fs::path id_folder = installed_root() / package.id;
    const fs::path final_folder = id_folder / package.version;
    if (anything_at(final_folder)) return fail_staged("package version is already installed");
    fs::create_directories(id_folder, ec);
    if (ec) return fail_staged("cannot create package directory: " + ec.message());
    // Never over an existing folder: rename(2) would replace an empty one that appeared since the test above.
    const int rc = plat_rename_noreplace(staging, final_folder);
    if (rc == EEXIST) return fail_staged("package version is already installed");
    if (rc != 0) return fail_staged("cannot publish installed package: " + std::error_code(rc, std::generic_category()).message());

    for (ModOverlay& o : package.overlays) o.file_path = rebase(o.file_path, staging, final_folder);
    for (ModDerivedDisc& d : package.derived_discs) d.patch_path = rebase(d.patch_path, staging, final_folder);
    package.folder = final_folder;
    package.origin = ModPackageOrigin::installed;
    package.also_bundled = false;
    const std::string id = package.id, version = package.version;
    catalog[id][version] = std::move(package);
    if (id_out) *id_out = id;
    if (version_out) *version_out = version;
    return true;
  } catch (const std::exception& e) {
    return staging.empty() ? fail(e.what()) : fail_staged(e.what());
  } catch (...) {
    const char* message = "unexpected failure while installing a package archive";
    return staging.empty() ? fail(message) : fail_staged(message);
  }
}

}  // namespace TovrikV4
