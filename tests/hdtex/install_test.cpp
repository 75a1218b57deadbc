// The launcher's texture-pack install check: finding the pack folder for a game ID, every refusal on the way, and
// the image checks, on folders of real PNG, JPEG and WebP files.
#include <gtest/gtest.h>

#include <string>

#include "duck_fixture.h"
#include "hdtex/gpu_hd_textures.h"
#include "image_fixture.h"

using namespace duckfix;

namespace {

// Builds texture-pack folders on disk, runs gpu_hd_textures_validate_install on them and compares
// its return value, the folder it answers with and its message. make_pack lays down a two-image
// folder that passes; the tests then damage it, move it or select it from elsewhere, and check
// wraps the call and turns both output buffers into a Verdict. Most messages are compared whole,
// so kNot and kNoTarget have to follow the checker's wording to the letter.
const char kId[] = "TEST-00001";
// Opens most refusals, but not those for an empty selection, a missing folder or a folder without
// images, which start with "No texture pack installed".
const std::string kNot = "Not installed - ";
const std::string kNoTarget = std::string("Incompatible or unidentified pack: no target for ") + kId +
                              ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.";

// r starts at -1, which no test here expects.
struct Verdict {
  int r = -1;
  std::string result, message;
};

// Both buffers are filled with 'x', so a callee that leaves one unwritten shows up as a run of x
// instead of passing for an empty string. A result_cap of 0 still allocates one byte but is passed
// on as 0.
Verdict check(const std::string& folder, const char* id = kId, size_t result_cap = 4096) {
  std::string result(result_cap ? result_cap : 1, 'x'), message(1024, 'x');
  Verdict v;
  v.r = gpu_hd_textures_validate_install(folder.c_str(), id, result.data(), result_cap, message.data(),
                                          message.size());
  v.result = result_cap ? result.c_str() : "";
  v.message = message.c_str();
  return v;
}

// A valid pack folder: two images, a PNG at twice the texel size and a WebP at the texel size.
fs::path make_pack(const fs::path& dir) {
  const fs::path rep = dir / "replacements";
  fs::create_directories(rep / "sub");
  // The scratch path lies in the pack folder itself, so the folders must exist first, and the file
  // is removed at the end to leave just the two images that the tests count.
  const imgfix::Bytes png = imgfix::png_rgba(32, 32, imgfix::noise_rgba(32, 32, 1), dir / "scratch.png");
  imgfix::write_bytes(rep / (p4_page_name(1) + ".png"), png);
  // Sits one folder down, so a count of 2 also shows that subfolders of replacements are read.
  imgfix::write_bytes(rep / "sub" / (c16_upload_name(2, 16, 8) + ".webp"),
                      imgfix::webp_rgba(16, 8, imgfix::noise_rgba(16, 8, 2), true));
  fs::remove(dir / "scratch.png");
  return dir;
}

TEST(DuckInstall, ValidPackFromTheFolderItsParentOrItsReplacements) {
  const fs::path root = tovrik_test_dir();
  const fs::path pack = make_pack(root / "games" / "TEST-00001");
  const std::string ok = "Installed - 2 validated images; target TEST-00001. Asset coverage depends on the pack.";
  // Whichever level is selected, the answer is the pack folder: choosing replacements goes up one
  // level, choosing root goes down two.
  for (const fs::path& sel : {pack, pack / "replacements", root / "games", root}) {
    Verdict v = check(sel.string());
    EXPECT_EQ(v.r, 1) << sel << ": " << v.message;
    EXPECT_EQ(v.message, ok) << sel;
    EXPECT_EQ(v.result, pack.string()) << sel;
  }
  // Relative selections answer with the absolute folder.
  const fs::path here = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before any expectation
  // runs. The trailing slash of the selection must not appear in the answer.
  fs::current_path(root);
  Verdict rel = check("games/TEST-00001/");
  fs::current_path(here);
  EXPECT_EQ(rel.r, 1) << rel.message;
  EXPECT_EQ(rel.result, pack.string());

  // A capacity equal to the path length leaves no room for the terminating NUL, so the call is
  // refused with an empty result; one byte more is enough.
  Verdict tight = check(pack.string(), kId, pack.string().size());
  EXPECT_EQ(tight.r, 0);
  EXPECT_EQ(tight.message, kNot + "Selected path is too long.");
  EXPECT_EQ(tight.result, "");
  EXPECT_EQ(check(pack.string(), kId, pack.string().size() + 1).r, 1);

  // A short message buffer gets the message cut; none at all is fine too.
  char small[8];
  // A null result of capacity 0 makes the call fail, and the 8-byte message buffer then holds
  // seven characters and the NUL.
  EXPECT_EQ(gpu_hd_textures_validate_install(pack.c_str(), kId, nullptr, 0, small, sizeof(small)), 0);
  EXPECT_STREQ(small, "Not ins");
  char result[4096];
  EXPECT_EQ(gpu_hd_textures_validate_install(pack.c_str(), kId, result, sizeof(result), nullptr, 0), 1);
}

TEST(DuckInstall, FindingThePackFolder) {
  const fs::path root = tovrik_test_dir();
  EXPECT_EQ(check("").message, "No texture pack installed");
  EXPECT_EQ(gpu_hd_textures_validate_install(nullptr, kId, nullptr, 0, nullptr, 0), 0);
  Verdict missing = check((root / "absent").string());
  EXPECT_EQ(missing.r, 0);
  EXPECT_EQ(missing.message, "No texture pack installed - selected folder is missing.");

  // Both names differ from TEST-00001 in case and separator only. Each one counts as a match, and
  // two matches are refused rather than one being picked.
  make_pack(root / "two" / "test_00001");
  make_pack(root / "two" / "Test.00001");
  EXPECT_EQ(check((root / "two").string()).message, kNot + "Several compatible packs found; select the desired pack folder.");

  // A declared pack is matched by its game_ids in any spelling, never by its folder name.
  make_pack(root / "declared" / "mypack");
  hdfix::write_text(root / "declared" / "mypack" / "texture-pack.toml", "game_ids = [\"other\", \"test00001\"]\n");
  Verdict declared = check((root / "declared").string());
  EXPECT_EQ(declared.r, 1) << declared.message;
  EXPECT_EQ(declared.result, (root / "declared" / "mypack").string());
  make_pack(root / "named" / "TEST-00001");
  hdfix::write_text(root / "named" / "TEST-00001" / "texture-pack.toml", "game_ids = [\"OTHER-1\"]\n");
  EXPECT_EQ(check((root / "named").string()).message, kNot + kNoTarget);
  // Selecting the folder directly does not get round its declaration: OTHER-1 still overrules the
  // matching folder name.
  EXPECT_EQ(check((root / "named" / "TEST-00001").string()).message, kNot + kNoTarget);

  // Depth 3 below the selection is searched, depth 4 is not.
  make_pack(root / "deep4" / "a" / "b" / "c" / "TEST-00001");
  EXPECT_EQ(check((root / "deep4").string()).r, 1);
  // With a as depth 1, c is at depth 3 and its children are still found, as deep4 shows. Here d
  // adds a level, so the pack lies inside a depth-4 folder and is missed.
  make_pack(root / "deep5" / "a" / "b" / "c" / "d" / "TEST-00001");
  EXPECT_EQ(check((root / "deep5").string()).message, kNot + kNoTarget);
  // Packs inside "dumps" or behind links are not looked at.
  make_pack(root / "hidden" / "dumps" / "TEST-00001");
  make_pack(root / "elsewhere" / "TEST-00001");
  // The link leads to a valid pack outside the selection, so following it would turn the refusal
  // into a success.
  fs::create_directory_symlink(root / "elsewhere", root / "hidden" / "link");
  EXPECT_EQ(check((root / "hidden").string()).message, kNot + kNoTarget);
  // A null game ID is reported as an empty one, which leaves nothing between "for" and the full
  // stop.
  EXPECT_EQ(check((root / "hidden").string(), nullptr).message,
            kNot + "Incompatible or unidentified pack: no target for . Select a matching game-ID folder or a pack "
                   "declaring game_ids in texture-pack.toml.");

  // 4096 files and the folder "files" make 4097 entries below the selection, which hits the limit.
  // With file 0 removed, 4096 entries are scanned to the end and the ordinary no-target message
  // returns.
  fs::create_directories(root / "crowded" / "files");
  for (int i = 0; i < 4096; i++) std::ofstream(root / "crowded" / "files" / std::to_string(i));
  EXPECT_EQ(check((root / "crowded").string()).message, kNot + "Folder scan limit reached; select the pack folder itself.");
  fs::remove(root / "crowded" / "files" / "0");
  EXPECT_EQ(check((root / "crowded").string()).message, kNot + kNoTarget);
}

TEST(DuckInstall, BrokenTexturePackToml) {
  const fs::path root = tovrik_test_dir();
  const fs::path pack = make_pack(root / "p");
  // Only a fragment of each message is compared.
  struct Case {
    std::string text;
    std::string contains;
  } cases[] = {
      {"game_ids = 5\n", "game_ids"},
      {"\xFF\xFE", "not valid UTF-8 at byte 0"},
      {"game_ids = [\n", "texture-pack.toml"},
      {"title = \"x\"\n", "game_ids"},
      {"game_ids = [\"" + std::string(2u << 20, 'a') + "\"]\n", "texture-pack.toml"},
  };
  for (const Case& c : cases) {
    hdfix::write_text(pack / "texture-pack.toml", c.text);
    Verdict v = check(pack.string());
    EXPECT_EQ(v.r, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The size
    // check after it demands a reason behind the prefix.
    EXPECT_EQ(v.message.rfind(kNot, 0), 0u) << v.message;
    EXPECT_GT(v.message.size(), kNot.size());
    EXPECT_NE(v.message.find(c.contains), std::string::npos) << v.message.substr(0, 200);
    // The reason has to stay on one line, even when the faulty TOML itself contains line breaks.
    EXPECT_EQ(v.message.find('\n'), std::string::npos) << v.message;
  }
}

TEST(DuckInstall, ImageChecks) {
  const fs::path root = tovrik_test_dir();
  const imgfix::Bytes jpeg = imgfix::jpeg_rgb(16, 16, imgfix::noise_rgba(16, 16, 3));
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, which is why the JPEG bytes
    // are passed in as an argument.
    void (*damage)(const fs::path& rep, const imgfix::Bytes& jpeg);
    std::string message;
    bool prefixed;
  } cases[] = {
      {"ambiguous", [](const fs::path& rep, const imgfix::Bytes& j) {
         // The same name with .jpg beside the .png gives one texture two candidate images.
         imgfix::write_bytes(rep / (p4_page_name(1) + ".jpg"), j);
       }, "Ambiguous replacement names.", true},
      {"alias", [](const fs::path& rep, const imgfix::Bytes&) {
         // The alias adds a third replacement name that points at an existing file, so three names
         // stand against two images.
         hdfix::write_text(rep.parent_path() / "config.yaml",
                           "Aliases:\n  " + c16_upload_name(9, 32, 32) + ": " + p4_page_name(1) + ".png\n");
       }, "Incomplete or aliased pack: replacement/image counts differ.", true},
      {"empty", [](const fs::path& rep, const imgfix::Bytes&) {
         imgfix::write_bytes(rep / (c16_upload_name(3, 4, 4) + ".png"), {});
       }, "Replacement image exceeds installer limits.", true},
      {"scale", [](const fs::path& rep, const imgfix::Bytes&) {
         // 48x32 for a 16x16 upload is three times the width but twice the height, so no single
         // scale fits.
         imgfix::write_bytes(rep / (c16_upload_name(4, 16, 16) + ".png"),
                             imgfix::png_rgba(48, 32, imgfix::noise_rgba(48, 32, 4), rep / "s.tmp"));
         fs::remove(rep / "s.tmp");
       }, "Replacement image has an incompatible scale: " + c16_upload_name(4, 16, 16) + ".png", true},
      {"name", [](const fs::path& rep, const imgfix::Bytes& j) { imgfix::write_bytes(rep / "photo.jpeg", j); },
       "Invalid replacement filename: photo.jpeg", true},
      {"link", [](const fs::path& rep, const imgfix::Bytes&) {
         fs::create_symlink(rep / (p4_page_name(1) + ".png"), rep / "sub" / "again.png");
       }, "Linked replacement files are not supported.", true},
      {"note", [](const fs::path& rep, const imgfix::Bytes&) { hdfix::write_text(rep / (p4_page_name(7) + ".bmp"), "x"); },
       "unsupported replacement image format", true},
      {"only text", [](const fs::path& rep, const imgfix::Bytes&) {
         // This also removes the WebP in sub. A replacements folder holding only text is answered
         // like an empty selection, without the kNot prefix.
         fs::remove_all(rep);
         fs::create_directories(rep);
         hdfix::write_text(rep / "readme.txt", "x");
       }, "No texture pack installed", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Every case gets a fresh numbered folder, so no damage carries over to the next.
    const fs::path pack = make_pack(root / std::to_string(n++) / "TEST-00001");
    c.damage(pack / "replacements", jpeg);
    Verdict v = check(pack.string());
    EXPECT_EQ(v.r, 0) << c.what;
    EXPECT_EQ(v.message, (c.prefixed ? kNot : std::string()) + c.message) << c.what;
    EXPECT_EQ(v.result, "") << c.what;
  }
  // A file that decodes to nothing names the decoder's reason; a real JPEG at the texel size passes.
  const fs::path pack = make_pack(root / "bad" / "TEST-00001");
  const std::string bad = c16_upload_name(5, 16, 16) + ".png";
  hdfix::write_text(pack / "replacements" / bad, "not a png at all");
  Verdict v = check(pack.string());
  EXPECT_EQ(v.message.rfind(kNot + "Invalid image " + bad + ": ", 0), 0u) << v.message;
  EXPECT_GT(v.message.size(), (kNot + "Invalid image " + bad + ": ").size());
  // JPEG bytes under a .png name are accepted, so the content decides the format and not the
  // extension. The count is 3: the two images of make_pack and this one.
  imgfix::write_bytes(pack / "replacements" / bad, jpeg);
  EXPECT_EQ(check(pack.string()).message,
            "Installed - 3 validated images; target TEST-00001. Asset coverage depends on the pack.");
}

}  // namespace
