// The edited-data media preparer: FOOTBALL.CFS from the player's disc, the package's club names written into it,
// the changed blocks published as the cache file. Called by the package manager's media preparation on its thread;
// every failure below is caught here and nowhere else.
#include "title/edited_data.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <vector>

#include "disc/iso_reader.h"
#include "mods/mod_prepare.h"
#include "platform/plat_file.h"
#include "title/club_names.h"
#include "title/team_names.h"
#include "title/title_error.h"

namespace TovrikV4::title {
namespace {

namespace fs = std::filesystem;

// Shared by cache_file, which starts each name with it, and by the cleanup in prepare_edited_data,
// which deletes by it; a changed prefix would leave earlier cache files behind.
constexpr const char* kPrefix = "gorsk-edited-data-";
constexpr const char* kClubFile = "gorsk_vereinsnamen.json";
constexpr size_t kClubFileMaxBytes = 64u << 20;

bool lower_hex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// False when the player cancelled.
bool report(const ModPrepareContext& c, float fraction, const char* text) { return !c.progress || c.progress(fraction, text); }

// Names are compared in lower case, and with no break in the loop the last matching entry wins.
// found points into files, so that list has to live until the last sector is read.
std::vector<uint8_t> read_archive(const fs::path& disc) {
  PS1::ISOReader reader;
  if (!reader.Open(plat_path_to_utf8(disc))) edited_data_fail("cannot open the disc image");
  const PS1::ISOFileEntry* found = nullptr;
  const std::vector<PS1::ISOFileEntry> files = reader.ListFiles("KQ2");
  for (const PS1::ISOFileEntry& f : files)
    if (!f.is_directory && lower_ascii(f.name) == "football.cfs") found = &f;
  if (!found) edited_data_fail("\\KQ2\\FOOTBALL.CFS not found on the disc");
  // Sector by sector, so a size the disc cannot hold fails as a read error before it is ever allocated.
  std::vector<uint8_t> archive;
  uint8_t sector[2048];
  // Rounds up to whole sectors, widened to 64 bits so that adding 2047 cannot wrap: 5000 bytes
  // give 7047 / 2048 = 3 sectors, and an empty file gives 0.
  const uint64_t sectors = (uint64_t(found->size) + 2047) / 2048;
  for (uint64_t s = 0; s < sectors; ++s) {
    if (!reader.ReadSector(uint32_t(found->lba + s), sector)) edited_data_fail("disc read error");
    archive.insert(archive.end(), sector, sector + sizeof sector);
  }
  // Cuts the padding of the last sector, 6144 bytes back to 5000 in the example above.
  archive.resize(found->size);
  return archive;
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The chain stops at the first failure: no write without an open file, no commit after a short
  // write. Empty data skips fwrite, as an empty vector's data() may be null.
  bool ok = f && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size()) && plat_file_commit(f);
  // Closes the file after a failed write too, and counts a failed close as a failure because
  // buffered bytes may only be written then.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) edited_data_fail("cannot write " + plat_path_to_utf8(path));
}

}  // namespace

fs::path cache_file(const ModPrepareContext& context) {
  std::string id;
  if (context.package)
    for (const ModResource& r : context.package->resources)
      if (r.id == "names" && r.sha256.size() >= 16) id = r.sha256.substr(0, 16);
  // The id becomes part of a file name: only the digest form a verified resource has may reach it.
  if (id.size() != 16 || !lower_hex(id)) id = "v1";
  return context.output_dir / (kPrefix + id + ".bin");
}

bool prepare_edited_data(const ModPrepareContext& context, std::map<std::string, fs::path>& outputs,
                         std::string& error) {
  try {
    if (!report(context, 0.1f, "Reading FOOTBALL.CFS")) return false;
    const std::vector<uint8_t> archive = read_archive(context.source);

    if (!report(context, 0.4f, "Writing club names")) return false;
    // Without a package the path is the bare file name, resolved against the current directory.
    const fs::path club_file = (context.package ? context.package->folder : fs::path()) / kClubFile;
    std::vector<uint8_t> club_bytes;
    std::string why;
    if (!plat_read_file(club_file, kClubFileMaxBytes, &club_bytes, &why))
      edited_data_fail("cannot read " + plat_path_to_utf8(club_file));
    const std::vector<uint8_t> blocks = build_changed_ranges(archive, read_club_names(club_bytes));

    if (!report(context, 0.9f, "Saving edited data")) return false;
    const fs::path target = cache_file(context);
    fs::create_directories(context.output_dir);
    // The temporary lies beside the target, so the rename stays within one folder, and a failed
    // write leaves the published file as it was.
    fs::path temporary = target;
    temporary += ".tmp";
    write_file(temporary, blocks);
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) edited_data_fail("cannot publish " + plat_path_to_utf8(target) + ": " + ec.message());

    // Runs only once the new file is in place. Its errors are dropped, so a leftover that cannot
    // be removed does not fail the preparation. The iterator builds its paths from the same
    // output_dir as cache_file, so comparing them with target spares the new file.
    for (fs::directory_iterator it(context.output_dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code ignored;
      if (p.filename().native().starts_with(kPrefix) && p != target) fs::remove(p, ignored);
    }
    outputs["names"] = target;
    return true;
  } catch (const std::exception& e) {
    error = std::string("Edited data: ") + e.what();
  } catch (...) {
    error = "Edited data: unexpected failure";
  }
  return false;
}

bool probe_edited_data(const ModPrepareContext& context, std::map<std::string, fs::path>& outputs, std::string&) {
  try {
    const fs::path target = cache_file(context);
    std::error_code ec;
    // The error_code form reports a missing path as false instead of throwing.
    if (!fs::is_regular_file(target, ec)) return false;
    outputs["names"] = target;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace TovrikV4::title
