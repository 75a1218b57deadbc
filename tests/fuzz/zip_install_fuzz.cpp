// Package archive installation: the input is a ZIP archive, installed with install_archive into an empty scratch
// mods root. A success must have installed the whole archive and nothing else: every entry that declares bytes is
// a file of the final folder holding its bytes (the later of two entries of one name), checked against the central
// directory's size and CRC-32 as well as the reader's extraction; every folder entry is a folder; no other file is
// there. A failure must leave no file anywhere in the root, no staging folder and an empty catalogue. Neither may
// throw or crash.
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "disc/disc_checksum.h"
#include "fuzz/fuzz_support.h"
#include "modpkg/mod_archive.h"
#include "modpkg/mod_package_manager.h"

using namespace TovrikV4;
namespace fs = std::filesystem;

namespace {

// Every regular file below `dir`, by its path relative to it; anything else but folders counts as a file too.
std::map<std::string, std::string> files_below(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (fs::is_directory(st)) continue;
    out[it->path().lexically_relative(dir).generic_string()] =
        fs::is_regular_file(st) ? fuzz::read_file(it->path()) : std::string("<not a file>");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path dir = fuzz::scratch() / "zip_install";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  const fs::path archive = dir / "package.zip";
  const fs::path root = dir / "mods";
  fuzz::write_file(archive, data, size);

  ModPackageManager m(root);
  std::string id, version, error;
  const bool ok = m.install_archive(archive, &id, &version, &error);
  if (!ok) {
    if (error.empty()) fuzz::fail("a refused installation says why", "");
    if (!files_below(root).empty()) fuzz::fail("a refused installation leaves no file", error);
    if (fs::exists(root / ".staging") && !fs::is_empty(root / ".staging"))
      fuzz::fail("a refused installation leaves no staging folder", error);
    if (!m.catalog.empty()) fuzz::fail("a refused installation catalogues nothing", error);
    return 0;
  }

  const fs::path final_folder = root / "installed" / id / version;
  if (m.catalog.count(id) == 0 || m.catalog.at(id).count(version) == 0 ||
      m.catalog.at(id).at(version).folder != final_folder)
    fuzz::fail("an installed version is catalogued at its final folder", id + " " + version);

  std::vector<ZipEntry> entries;
  std::string why;
  if (!zip_read_directory(data, size, entries, &why)) fuzz::fail("an installed archive has a readable directory", why);
  std::map<std::string, std::string> expect;
  std::vector<std::string> folders;
  for (const ZipEntry& e : entries) {
    const std::string name = fs::path(e.name).lexically_normal().generic_string();
    if (e.directory) {
      if (e.uncompressed_size != 0) fuzz::fail("no entry that declares bytes is dropped", e.name);
      folders.push_back(name);
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!zip_extract_entry(data, size, e, bytes, &why)) fuzz::fail("every entry of an installed archive extracts", why);
    if (bytes.size() != e.uncompressed_size || crc32_compute(bytes.data(), bytes.size()) != e.crc32)
      fuzz::fail("an entry's bytes have the directory's size and CRC-32", e.name);
    expect[name] = std::string(bytes.begin(), bytes.end());
  }
  const std::map<std::string, std::string> got = files_below(final_folder);
  for (const auto& [name, bytes] : expect) {
    auto it = got.find(name);
    if (it == got.end()) fuzz::fail("every file entry is installed", name);
    if (it->second != bytes) fuzz::fail("an installed file holds its entry's bytes", name);
  }
  for (const auto& [name, bytes] : got)
    if (!expect.count(name)) fuzz::fail("nothing but the archive's entries is installed", name);
  for (const std::string& f : folders)
    if (!fs::is_directory(final_folder / f)) fuzz::fail("every folder entry is installed as a folder", f);
  for (const auto& [name, bytes] : files_below(root))
    if (name.rfind("installed/" + id + "/" + version + "/", 0) != 0)
      fuzz::fail("an installation writes only its final folder", name);
  return 0;
}
