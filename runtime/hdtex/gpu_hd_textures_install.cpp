// The launcher's texture-pack install check: finds the pack folder for the game (the selection, or the one
// compatible pack a few levels below it), opens it as the session would, and decodes every replacement image to
// prove the pack usable before the player relies on it. Runs on the caller's thread; holds no state between calls.
#include <toml.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "config/toml_precheck.h"
#include "hdtex/duckstation_texture_pack_internal.h"
#include "hdtex/gpu_hd_textures.h"
#include "hdtex/hd_texture_pack_internal.h"
#include "hdtex/texture_image.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

// Bounds the entries find_pack visits, files included, so that selecting a huge folder ends with a
// message instead of a long scan.
constexpr uint64_t kSearchEntryLimit = 4096;
// The iterator's depth starts at 0 for direct children, so 3 admits four levels.
constexpr int kSearchMaxDepth = 3;
constexpr uint64_t kTomlMaxBytes = 1ull << 20;
constexpr uint64_t kImageMaxBytes = 64ull << 20;
constexpr uint64_t kImagesMaxTotalBytes = 4ull << 30;
constexpr uint64_t kImagesMaxCount = 65536;

// Its text reaches the player, after the "Not installed - " that validate puts in front.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Keeps only ASCII letters, raised to upper case, and digits, so spelling variants compare equal:
// "abcd-012.34" becomes "ABCD01234".
std::string normalise_id(const std::string& id) {
  std::string out;
  for (char c : id) {
    if (c >= 'a' && c <= 'z') out.push_back(char(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

// toml11 explains an error over several lines (the message, the file, the quoted source); the player's message
// is one line, so the lines are joined.
std::string one_line(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Blank lines are dropped. Once b is found, e exists too, so the length e - b + 1 is at least
    // 1.
    const size_t b = line.find_first_not_of(" \t\r"), e = line.find_last_not_of(" \t\r");
    if (b == std::string::npos) continue;
    if (!out.empty()) out += ' ';
    out.append(line, b, e - b + 1);
  }
  return out;
}

// The game IDs a texture-pack.toml declares. Its text passes the shared TOML check before toml11 sees it.
std::vector<std::string> declared_game_ids(const fs::path& file) {
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(file, size_t(kTomlMaxBytes), &bytes, &err)) throw Failure(err);
  const std::string text(bytes.begin(), bytes.end());
  std::string why;
  if (!TovrikV4::toml_precheck(text, &why))
    throw Failure("TOML syntax error in " + plat_path_to_utf8(file) + ": " + why);
  try {
    std::istringstream in(text);
    const toml::value doc = toml::parse(in, plat_path_to_utf8(file));
    // A missing game_ids, or one that is not an array of strings, throws here and becomes a
    // Failure like a syntax error.
    return toml::find<std::vector<std::string>>(doc, "game_ids");
  } catch (const std::exception& e) {
    throw Failure(one_line(e.what()));
  }
}

// A folder qualifies only with a replacements folder inside. A manifest, when present, has the
// last word: if it does not list the ID, a matching folder name does not help.
bool compatible(const fs::path& dir, const std::string& wanted) {
  std::error_code ec;
  if (!fs::is_directory(dir / "replacements", ec)) return false;
  const fs::path manifest = dir / "texture-pack.toml";
  if (fs::is_regular_file(manifest, ec)) {
    // A manifest that cannot be read or parsed throws out of here, which ends the whole search and
    // not just this candidate.
    for (const std::string& id : declared_game_ids(manifest))
      if (normalise_id(id) == wanted) return true;
    return false;
  }
  return normalise_id(dir.filename().string()) == wanted;
}

// The selection itself wins without a scan. Otherwise the scan runs to its end even after a hit,
// because a second hit must be reported as a choice for the player.
fs::path find_pack(const fs::path& folder, const std::string& game_id, const std::string& wanted) {
  if (compatible(folder, wanted)) return folder;
  std::vector<fs::path> candidates;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  if (ec) throw Failure(ec.message());
  uint64_t visited = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) throw Failure(ec.message());
    if (++visited > kSearchEntryLimit) throw Failure("Folder scan limit reached; select the pack folder itself.");
    const fs::directory_entry& e = *it;
    // Links are passed over, and an entry whose type cannot be read is skipped instead of failing
    // the search.
    if (e.is_symlink(ec) || ec) {
      ec.clear();
      continue;
    }
    if (!e.is_directory(ec) || ec) {
      ec.clear();
      continue;
    }
    const std::string name = e.path().filename().string();
    // Not entering these folders keeps their many files from using up the entry limit. From the
    // selection, a/b/c/d has depth 3 and is still tested; a folder inside d is not.
    if (name == "replacements" || name == "dumps" || it.depth() > kSearchMaxDepth) {
      it.disable_recursion_pending();
      continue;
    }
    if (compatible(e.path(), wanted)) candidates.push_back(e.path());
  }
  // A failed increment can leave the iterator at the end and so stop the loop. Without this test a
  // partial scan would pass for a complete one.
  if (ec) throw Failure(ec.message());
  if (candidates.empty())
    throw Failure("Incompatible or unidentified pack: no target for " + game_id +
                  ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");
  if (candidates.size() > 1) throw Failure("Several compatible packs found; select the desired pack folder.");
  return candidates.front();
}

// Lets unique_ptr destroy the pack on every way out of validate, the throwing ones included.
struct PackCloser {
  void operator()(DuckTexturePack* p) const { duck_texture_pack_destroy(p); }
};

// The replacement images of the pack, each checked; the count. 0 means none was found.
uint64_t check_images(const fs::path& replacements) {
  std::error_code ec;
  // A missing folder gives the same 0 as an empty one, and validate reports both as no pack
  // installed.
  if (!fs::is_directory(replacements, ec)) return 0;
  fs::recursive_directory_iterator it(replacements, fs::directory_options::none, ec), end;
  if (ec) throw Failure(ec.message());
  uint64_t count = 0, total = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) throw Failure(ec.message());
    const fs::directory_entry& e = *it;
    // Stricter than find_pack: any link, even one that is not an image, or any entry that cannot
    // be examined, fails the whole check.
    const bool link = e.is_symlink(ec);
    if (ec) throw Failure(ec.message());
    if (link) throw Failure("Linked replacement files are not supported.");
    const bool regular = e.is_regular_file(ec);
    if (ec) throw Failure(ec.message());
    // Files without an image extension are ignored and not counted, so notes beside the images do
    // no harm.
    if (!regular || !duckpack::is_image_extension(duckpack::ascii_lower(e.path().extension().string()))) continue;
    const std::string name = e.path().filename().string();
    DuckTextureKey key;
    if (!duck_texture_parse_name(name.c_str(), &key)) throw Failure("Invalid replacement filename: " + name);
    const uintmax_t size = e.file_size(ec);
    if (ec) throw Failure(ec.message());
    // The running total includes this file before the limits are tested. The count rises last, so
    // the 65536th image still passes and the next one fails.
    total += size;
    if (size < 1 || size > kImageMaxBytes || total > kImagesMaxTotalBytes || ++count > kImagesMaxCount)
      throw Failure("Replacement image exceeds installer limits.");
    std::vector<uint8_t> bytes;
    std::string err;
    if (!plat_read_file(e.path(), size_t(kImageMaxBytes), &bytes, &err)) throw Failure("Invalid image " + name + ": ");
    DecodedTextureImage image;
    if (!texture_image_decode(bytes.data(), bytes.size(), kTextureImageDefaultBudget, image, err))
      throw Failure("Invalid image " + name + ": " + err);
    // The image must enlarge its texture by one whole factor on both axes. For a 64 x 32 texture,
    // 256 x 128 passes with 4 and 4, while 256 x 64 fails with 4 and 2.
    const bool even = image.width % key.texel_width == 0 && image.height % key.texel_height == 0 &&
                      image.width / key.texel_width == image.height / key.texel_height;
    if (!even) throw Failure("Replacement image has an incompatible scale: " + name);
  }
  if (ec) throw Failure(ec.message());
  return count;
}

// The verdict: 1 installed with `*verdict` the success message, 0 with `*verdict` the message to show.
int validate(const char* folder_text, const std::string& game_id, char* result, size_t result_size,
             std::string* verdict) {
  if (!folder_text || !folder_text[0]) {
    *verdict = "No texture pack installed";
    return 0;
  }
  std::error_code ec;
  fs::path folder = plat_path_from_utf8(folder_text);
  if (!fs::is_directory(folder, ec)) {
    *verdict = "No texture pack installed - selected folder is missing.";
    return 0;
  }
  try {
    // The folder is made absolute because the stored result must not depend on the current
    // directory.
    folder = fs::absolute(folder, ec);
    if (ec) throw Failure(ec.message());
    folder = folder.lexically_normal();
    // A path ending in a separator has an empty filename. Taking the parent restores the real last
    // name, which compatible compares with the game ID.
    if (folder.filename().empty()) folder = folder.parent_path();
    // Selecting the replacements folder itself is accepted and means the pack around it.
    if (folder.filename() == "replacements") folder = folder.parent_path();
    const fs::path pack_dir = find_pack(folder, game_id, normalise_id(game_id));

    char err[1024];
    DuckTexturePack* raw = nullptr;
    if (!duck_texture_pack_create(plat_path_to_utf8(pack_dir).c_str(), &raw, err, sizeof(err))) throw Failure(err);
    std::unique_ptr<DuckTexturePack, PackCloser> pack(raw);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack.get(), &info);
    const std::string diagnostics = info.diagnostics ? info.diagnostics : "";
    // Anything the pack reports while opening fails the install, even if its images would decode.
    if (info.ambiguous_count || !diagnostics.empty())
      throw Failure(diagnostics.empty() ? "Ambiguous replacement names." : diagnostics);

    const uint64_t images = check_images(plat_path_from_utf8(pack->replacements_dir));
    if (images == 0) {
      *verdict = "No texture pack installed";
      return 0;
    }
    // Compares the files on disk with the entries the pack indexed. Ten images but nine entries
    // means one of them would not be available as a replacement.
    if (images != info.entry_count) throw Failure("Incomplete or aliased pack: replacement/image counts differ.");
    const std::string absolute = plat_path_to_utf8(pack_dir);
    // The 1 is for the terminator. A path that does not fit is refused, since a cut one would name
    // another folder.
    if (!result || absolute.size() + 1 > result_size) throw Failure("Selected path is too long.");
    std::snprintf(result, result_size, "%s", absolute.c_str());
    *verdict = "Installed - " + std::to_string(images) + " validated images; target " + game_id +
               ". Asset coverage depends on the pack.";
    return 1;
  } catch (const std::exception& e) {
    *verdict = std::string("Not installed - ") + e.what();
  } catch (...) {
    *verdict = "Not installed - texture pack check failed";
  }
  // Only the handlers lead here. The path may already be written when building the success message
  // throws, so it is cleared again.
  if (result && result_size) result[0] = '\0';
  return 0;
}

}  // namespace

extern "C" int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* result,
                                                size_t result_size, char* message, size_t message_size) {
  if (result && result_size) result[0] = '\0';
  std::string verdict;
  int r = 0;
  // Covers what validate does outside its own try block, such as converting the path, because no
  // exception may leave a C entry point.
  try {
    r = validate(folder, game_id ? game_id : "", result, result_size, &verdict);
  } catch (...) {
    verdict = "Not installed - texture pack check failed";
    r = 0;
  }
  hdtex::write_error(message, message_size, verdict.c_str());
  return r;
}
