// Toolchain installation from zips made by Debian's zip, the cache layout it leaves (version folders, "latest",
// the project link, pruning), repair of broken packs, and downloads and update checks against a release host of
// our own on 127.0.0.1.
#include <chrono>
#include <memory>
#include <thread>

#include "codegen_host/host_fixture.h"
#include "codegen_host/release_host.h"
#include "disc/host_sha256.h"
#include "platform/plat_process.h"

using namespace codegen_host;

namespace {

// Hands back the exit code alone, so callers treat 0 as success and any other number as a failed
// command.
int run(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
  PlatSpawnOptions opt;
  opt.cwd = cwd;
  return static_cast<int>(plat_run(argv, opt, nullptr, nullptr, 60000).exit_code);
}

// Zips the contents of `tree` with Debian's zip (links kept as links).
fs::path zip_tree(const fs::path& tree, const fs::path& zip) {
  fs::create_directories(zip.parent_path());
  // zip adds to an archive that already exists, so a leftover file of this name would carry its
  // old entries into the new one.
  fs::remove(zip);
  // Running inside `tree` with "." keeps entry names relative to it: tree/bin/cmake is stored as
  // bin/cmake, not under the scratch path.
  EXPECT_EQ(run({"zip", "-qry", zip.string(), "."}, tree), 0);
  return zip;
}

std::string sha256_hex(const fs::path& file) {
  uint8_t d[32];
  EXPECT_EQ(psx_sha256_file(file, d), 0);
  char hex[65];
  // Each call may write three bytes, two digits and a terminator, and the next call overwrites
  // that terminator. The last one (i = 31) fills hex[62] and hex[63] and ends the string at
  // hex[64], hence 65 bytes.
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// Gives every case its own cache, project and temporary folder below dir_, so installs, links and
// pruning never touch the user's real toolchains.
class InstallTest : public HostTest {
 protected:
  // The base must run first: it creates dir_, saves and clears the host's variables and resets the
  // host's state. ONDREL_TOOLCHAIN_CACHE is on its saved list and is restored by it; TMPDIR is
  // not, so TearDown here has to unset it.
  void SetUp() override {
    HostTest::SetUp();
    base_ = dir_ / "ondrel-cache";
    ::setenv("ONDREL_TOOLCHAIN_CACHE", base_.c_str(), 1);
    ::setenv("TMPDIR", dir_.c_str(), 1);
    root_ = make_project(dir_ / "proj");
    // The project root is set by hand because the base starts both the working directory and the
    // executable folder at "/", from where a search would not reach dir_/proj.
    copy_fit(g_project_root, sizeof g_project_root, root_.c_str());
  }
  void TearDown() override {
    server_.reset();
    ::unsetenv("TMPDIR");
    // These names are missing from host_env_names(), so the base class would not clear them and a
    // value set by one case would leak into the next.
    for (const char* v : {"ONDREL_TOOLCHAIN_WEB_HOST", "ONDREL_TOOLCHAIN_API_HOST", "ONDREL_TOOLCHAIN_REPOSITORY",
                          "ONDREL_TOOLCHAIN_SKIP_UPDATE"})
      ::unsetenv(v);
    HostTest::TearDown();
  }

  // `name` keeps both the tree and the zip apart; reusing one within a case would build on the
  // earlier tree, old version file included. A null version leaves ondrel-toolchain.json out, and
  // `nested` puts the pack one folder down.
  fs::path pack_zip(const char* version, const std::string& name = "tc", bool nested = false) {
    fs::path tree = dir_ / ("tree-" + name);
    make_pack(nested ? tree / "cmake-clang-v1-linux-x64" : tree, version);
    return zip_tree(tree, dir_ / "zips" / (name + ".zip"));
  }

  // Returns the host's own result, 1 or 0. The buffer starts empty, so err_out receives an empty
  // string when the host reports nothing.
  int install(const fs::path& zip, std::string* err_out = nullptr) {
    char err[256] = "";
    int ok = host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, err, sizeof err);
    if (err_out) *err_out = err;
    return ok;
  }

  // Starts the release host over `site`; the repository is "maker/tc".
  void serve(const fs::path& site, const char* redirect_tag = "") {
    log_ = dir_ / "server.log";
    server_ = std::make_unique<ReleaseHost>(site, dir_ / "port", log_, redirect_tag);
    // ASSERT_FALSE needs a function returning void and leaves only that function, so the three
    // variables below are set only once the release host has an address.
    ASSERT_FALSE(server_->url.empty()) << "release host did not start";
    ::setenv("ONDREL_TOOLCHAIN_WEB_HOST", server_->url.c_str(), 1);
    ::setenv("ONDREL_TOOLCHAIN_API_HOST", server_->url.c_str(), 1);
    ::setenv("ONDREL_TOOLCHAIN_REPOSITORY", "maker/tc", 1);
  }

  // Lays out the latest-release download of a pack zip and its digest.
  fs::path publish(const fs::path& site, const fs::path& zip, const std::string& digest = "") {
    // The path repeats the URL path the host requests, since the server answers from files below
    // `site`. Publishing again overwrites both files, which is how a case puts out a newer pack.
    fs::path dl = site / "maker/tc/releases/latest/download";
    fs::create_directories(dl);
    fs::copy_file(zip, dl / "cmake-clang-v1-linux-x64.zip", fs::copy_options::overwrite_existing);
    // One line as sha256sum writes it: digest, two spaces, file name. Passing `digest` replaces
    // the real one, for cases that need a mismatch.
    write_text(dl / "cmake-clang-v1-linux-x64.zip.sha256",
               (digest.empty() ? sha256_hex(zip) : digest) + "  cmake-clang-v1-linux-x64.zip\n");
    return dl;
  }

  // base_ is the cache root, root_ the project, and log_ the server's request log, which stays an
  // empty path until serve() runs. server_ is null in cases that never call serve().
  fs::path base_, root_, log_;
  std::unique_ptr<ReleaseHost> server_;
};

}  // namespace

TEST_F(InstallTest, VersionTextsGiveTheirFolders) {
  struct Case {
    const char* version;
    const char* folder;
  } cases[] = {{"1.0.15 beta", "1.0.15_beta"}, {nullptr, "offline"}, {"latest", "offline"}, {"1.0.14", "1.0.14"}};
  ::setenv("ONDREL_TOOLCHAIN_MIN_VERSION", "off", 1);
  // k numbers the packs v0 to v3, so each gets a fresh tree. With a shared one, the nullptr case
  // would still find the version file of "1.0.15 beta". It is already 1 during the first pass, the
  // only one whose time is printed.
  int k = 0;
  for (const Case& c : cases) {
    std::string err;
    fs::path zip = pack_zip(c.version, "v" + std::to_string(k++));
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(install(zip, &err), 1) << (c.version ? c.version : "(no file)") << ": " << err;
    if (k == 1)
      std::printf("install of the test pack: %lld ms\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - t0)
                                             .count()));
    EXPECT_TRUE(fs::exists(base_ / c.folder / "bin/cmake")) << c.folder;
    uint32_t code = 1;
    // Running the installed script needs its execute bit, so this fails if extraction drops the
    // mode stored in the zip.
    ASSERT_EQ(run_quiet_wait({(base_ / c.folder / "bin/cmake").string(), "--version"}, &code), 1);
    EXPECT_EQ(code, 0u) << "mode bits kept";
  }
  EXPECT_EQ(sanitize_tag(std::string(100, '9')).size(), 63u);
}

TEST_F(InstallTest, ZipErrors) {
  std::string err;
  EXPECT_EQ(install(dir_ / "nope.zip", &err), 0);
  EXPECT_EQ(err, "Toolchain zip not found: " + (dir_ / "nope.zip").string());

  // cmake ends up at a/b/bin/cmake, two folders down. One wrapping folder is accepted, as the
  // nested pack in LayoutLinksAndPruning shows; two are not.
  fs::path deep = dir_ / "deep";
  make_pack(deep / "a/b");
  EXPECT_EQ(install(zip_tree(deep, dir_ / "deep.zip"), &err), 0);
  EXPECT_EQ(err, "Extracted toolchain but cmake was not found.");

  // No cmake at any depth gives a different message from a cmake that is merely too deep.
  fs::path none = dir_ / "none";
  write_text(none / "readme.txt", "x");
  EXPECT_EQ(install(zip_tree(none, dir_ / "none.zip"), &err), 0);
  EXPECT_EQ(err, "Toolchain zip missing bin/cmake.");

  write_text(dir_ / "junk.zip", "not a zip");
  EXPECT_EQ(install(dir_ / "junk.zip", &err), 0);
  // rfind with position 0 tests for a prefix; whatever follows the parenthesis is left open.
  EXPECT_EQ(err.rfind("Failed to extract toolchain zip (", 0), 0u) << err;
  EXPECT_FALSE(fs::exists(base_ / "latest"));
}

TEST_F(InstallTest, UnsafeEntriesAreRefusedWithNothingWrittenOutside) {
  struct Case {
    const char* what;
    const char* entry;
  } cases[] = {{"dot-dot", "../escaped"}, {"absolute", "/tmp/tovrik-escaped-abs"}, {"inner dot-dot", "bin/../../x"}};
  for (const Case& c : cases) {
    fs::path zip = dir_ / (std::string(c.what) + ".zip");
    // Python writes the archive because zipfile's writestr keeps an entry name as given, leading
    // slash and ".." included. The harmless bin/cmake comes first, so an extractor that only
    // stopped on reaching the bad entry would leave it in the staging folder.
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                         "z.writestr('bin/cmake','#!/bin/sh\\n')\nz.writestr(sys.argv[2],'x')\nz.close()\n";
    ASSERT_EQ(run({"python3", "-c", script, zip.string(), c.entry}), 0);
    std::string err;
    EXPECT_EQ(install(zip, &err), 0) << c.what;
    EXPECT_NE(err.find("unsafe entry name"), std::string::npos) << c.what << ": " << err;
    // "../escaped" resolved from base_/.staging-host would land exactly here.
    EXPECT_FALSE(fs::exists(base_ / "escaped")) << c.what;
    EXPECT_FALSE(fs::exists(base_ / ".staging-host/bin/cmake")) << c.what << ": nothing extracted";
  }
  EXPECT_FALSE(fs::exists("/tmp/tovrik-escaped-abs"));

  // An otherwise complete pack, so the link pointing outside it is the sole reason for refusal.
  // zip's -y option stores it as a link instead of copying the files behind it.
  fs::path linked = dir_ / "linked";
  make_pack(linked);
  fs::create_directory_symlink("/etc", linked / "etc");
  std::string err;
  EXPECT_EQ(install(zip_tree(linked, dir_ / "linked.zip"), &err), 0);
  EXPECT_NE(err.find("link entry"), std::string::npos) << err;
}

TEST_F(InstallTest, LayoutLinksAndPruning) {
  ::setenv("ONDREL_TOOLCHAIN_MIN_VERSION", "off", 1);
  ASSERT_EQ(install(pack_zip("1.0.15", "a")), 1);
  ASSERT_EQ(install(pack_zip(nullptr, "b")), 1);
  // Neither folder holds a bin/cmake, so neither looks like a pack; the third install must leave
  // both alone while it removes 1.0.15 and offline.
  fs::create_directories(base_ / ".keep-me");
  fs::create_directories(base_ / "players-notes");
  write_text(base_ / "players-notes/n.txt", "mine");
  std::string err;
  // The nested pack's wrapping folder has to be dropped: cmake is expected at 1.0.16/bin/cmake,
  // with no cmake-clang-v1-linux-x64 level between.
  ASSERT_EQ(install(pack_zip("1.0.16", "c", true), &err), 1) << err;
  EXPECT_FALSE(fs::exists(base_ / "1.0.15"));
  EXPECT_FALSE(fs::exists(base_ / "offline"));
  EXPECT_TRUE(fs::exists(base_ / "1.0.16/bin/cmake"));
  EXPECT_TRUE(fs::exists(base_ / ".keep-me"));
  EXPECT_TRUE(fs::exists(base_ / "players-notes/n.txt")) << "only packs are pruned";
  EXPECT_TRUE(fs::is_symlink(base_ / "latest"));
  EXPECT_EQ(fs::read_symlink(base_ / "latest"), base_ / "1.0.16");
  EXPECT_TRUE(fs::is_symlink(root_ / "toolchain"));
  EXPECT_EQ(fs::read_symlink(root_ / "toolchain"), base_ / "1.0.16") << "the project follows the new pack";
  EXPECT_EQ(read_text(root_ / "toolchain/.tovrik-bin"), (base_ / "1.0.16/bin").string() + "\n");
  std::string keep;
  // The base class cleared ONDREL_TOOLCHAIN_DIR and this case never sets it, so the value can only
  // come from the install.
  EXPECT_EQ(std::string(host_getenv("ONDREL_TOOLCHAIN_DIR", &keep)), (base_ / "1.0.16").string());
}

TEST_F(InstallTest, PlayersOwnToolchainFolderSurvives) {
  // Creates a real, non-empty folder where the project link would go. The install still has to
  // succeed; it just goes without the link.
  write_text(root_ / "toolchain/my-notes.txt", "mine");
  ASSERT_EQ(install(pack_zip("1.0.14")), 1);
  EXPECT_FALSE(fs::is_symlink(root_ / "toolchain"));
  EXPECT_EQ(read_text(root_ / "toolchain/my-notes.txt"), "mine");
  fs::create_directories(dir_ / "empty-link-spot");
  EXPECT_EQ(junction_dir((dir_ / "empty-link-spot").c_str(), (base_ / "1.0.14").c_str()), 1)
      << "an empty folder gives way";
  // The same call on a folder with a file in it must return 0 and leave the folder in place.
  EXPECT_EQ(junction_dir((root_ / "toolchain").c_str(), (base_ / "1.0.14").c_str()), 0);
}

TEST_F(InstallTest, RepairSetsBrokenPacksAsideOrRemovesThem) {
  // A pack whose clang cannot link: healthy cmake, unhealthy toolchain.
  auto broken = [&](const fs::path& p) {
    make_pack(p, "1.0.14");
    // Replaces the working clang from make_pack with one that answers --version but fails every
    // other call, so only a real compile or link reveals the fault.
    write_program(p / "bin/clang", "[ \"$1\" = --version ] && exit 0; exit 1");
  };
  broken(base_ / "1.0.14");
  write_text(base_ / "1.0.14.broken/old", "older quarantine");
  ::setenv("ONDREL_TOOLCHAIN_DIR", (base_ / "1.0.14").c_str(), 1);
  ::setenv("PATH", "/nonexistent", 1);  // no system toolchain to fall back on
  // Asking for readiness is what triggers the repair: the pack is renamed to 1.0.14.broken, taking
  // the place of the copy already there.
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_FALSE(fs::exists(base_ / "1.0.14"));
  EXPECT_TRUE(fs::exists(base_ / "1.0.14.broken/bin/cmake"));
  EXPECT_FALSE(fs::exists(base_ / "1.0.14.broken/old")) << "the older quarantined copy is replaced";
  ASSERT_NE(host_toolchain_repair_note(), nullptr);
  EXPECT_STREQ(host_toolchain_repair_note(),
               "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the "
               "latest pack.");

  ::unsetenv("ONDREL_TOOLCHAIN_DIR");
  // Here "latest" is a plain folder found through the cache, with no variable naming it. It is
  // deleted instead of renamed, and the note says so.
  broken(base_ / "latest");
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_FALSE(fs::exists(base_ / "latest"));
  EXPECT_STREQ(host_toolchain_repair_note(),
               "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the latest "
               "pack to continue.");
}

// Counterpart of the repair case: the same broken clang, again named by ONDREL_TOOLCHAIN_DIR, but
// outside base_. Readiness still fails and leaves a note, yet the folder is neither renamed nor
// removed.
TEST_F(InstallTest, PlayersNamedPackIsLeftWhereItIs) {
  fs::path mine = dir_ / "my-pack";
  make_pack(mine, "1.0.14");
  write_program(mine / "bin/clang", "[ \"$1\" = --version ] && exit 0; exit 1");
  ::setenv("ONDREL_TOOLCHAIN_DIR", mine.c_str(), 1);
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_TRUE(fs::exists(mine / "bin/cmake"));
  EXPECT_FALSE(fs::exists(dir_ / "my-pack.broken"));
  EXPECT_NE(host_toolchain_repair_note(), nullptr);
}

TEST_F(InstallTest, ReadinessGivesUpOnOldPacksThenHarvestsLocalCache) {
  make_pack(base_ / "1.0.13", "1.0.13");
  ::setenv("ONDREL_TOOLCHAIN_DIR", (base_ / "1.0.13").c_str(), 1);
  EXPECT_EQ(host_toolchain_is_ready(), 0) << "healthy but below the minimum, no harvest";
  EXPECT_TRUE(fs::exists(base_ / "1.0.13/bin/cmake")) << "a healthy old pack is not set aside";
  fs::path lad = dir_ / "Local";
  // Imitates the per-package local cache that a packaged Python gets on Windows, where its writes
  // to the local data folder end up.
  make_pack(lad / "Packages/PythonSoftwareFoundation.Python.3.12_x/LocalCache/Local/ondrel/toolchains/"
                  "cmake-clang-v1/latest",
            "1.0.14");
  ::setenv("LOCALAPPDATA", lad.c_str(), 1);
  // ONDREL_TOOLCHAIN_DIR still names the 1.0.13 pack, so success means the host passed it over for
  // the one found below LOCALAPPDATA.
  EXPECT_EQ(host_toolchain_is_ready(), 1);
  EXPECT_NE(std::string(g_toolchain_bin).find("LocalCache"), std::string::npos) << g_toolchain_bin;
}

TEST_F(InstallTest, DownloadVerifiesInstallsAndActivates) {
  fs::path site = dir_ / "site";
  publish(site, pack_zip("1.0.16"));
  // Both zips are built and the server started before PATH shrinks to curl, because those steps
  // run programs by name. The packs still work afterwards, as their scripts call the tools by
  // absolute path.
  fs::path next = pack_zip("1.0.17", "next");
  serve(site);
  // Nothing local: no pack and no system cmake or gcc, only curl.
  fs::create_directories(dir_ / "curl-only");
  fs::create_symlink("/usr/bin/curl", dir_ / "curl-only/curl");
  ::setenv("PATH", (dir_ / "curl-only").c_str(), 1);
  char err[256] = "";
  ASSERT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 1) << err;
  EXPECT_TRUE(fs::exists(base_ / "1.0.16/bin/cmake"));
  EXPECT_EQ(std::string(g_toolchain_bin), (base_ / "1.0.16/bin").string());
  // The log proves that the digest was fetched, not just the zip.
  EXPECT_NE(read_text(log_).find("GET /maker/tc/releases/latest/download/cmake-clang-v1-linux-x64.zip.sha256"),
            std::string::npos);

  // Mode 2 downloads although a working pack is active.
  publish(site, next);
  ASSERT_EQ(host_ensure_toolchain_with_progress(2, nullptr, err, sizeof err, nullptr, nullptr), 1) << err;
  EXPECT_TRUE(fs::exists(base_ / "1.0.17/bin/cmake"));
  EXPECT_FALSE(fs::exists(base_ / "1.0.16"));
  // Mode 0 never downloads.
  fs::remove(log_);
  // The log was deleted just before, so its absence afterwards shows that no request reached the
  // server, while the active pack still yields 1.
  EXPECT_EQ(host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 1);
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(InstallTest, DownloadFailuresInstallNothing) {
  fs::path site = dir_ / "site";
  // Has the length of a SHA-256 digest but does not match the zip, so the download itself succeeds
  // and the comparison is what fails.
  publish(site, pack_zip("1.0.16"), std::string(64, '0'));
  serve(site);
  char err[256] = "";
  EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
  EXPECT_NE(std::string(err).find("verification"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(base_ / "1.0.16"));
  EXPECT_FALSE(fs::exists(base_ / ".staging-host"));

  // With the files gone the server has nothing to serve; 22 is curl's exit code for an HTTP error
  // status when told to fail on one.
  fs::remove_all(site / "maker");
  EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "Toolchain download failed (curl exit 22). Check network / curl.");
  // TMPDIR points at dir_, so a work folder left behind by a failed download would show up in this
  // listing.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().rfind("tovrik-tc-", 0), std::string::npos) << "work folder left: " << e;

  ::setenv("ONDREL_TOOLCHAIN_WEB_HOST", "http://192.0.2.1", 1);
  EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
  EXPECT_NE(std::string(err).find("neither https nor this machine"), std::string::npos) << err;
  ::unsetenv("ONDREL_TOOLCHAIN_WEB_HOST");
  EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
  EXPECT_NE(std::string(err).find("not configured"), std::string::npos) << err;
}

TEST_F(InstallTest, TrustedAddresses) {
  struct Case {
    const char* url;
    int trusted;
  } cases[] = {{"https://example.org/x", 1}, {"http://127.0.0.1:8000/x", 1}, {"http://localhost/x", 1},
               {"http://[::1]:80/x", 1},     {"http://example.org/x", 0},    {"http://127.0.0.1.evil/x", 0},
               {"http://u@127.0.0.1/x", 0},  {"ftp://127.0.0.1/x", 0},      {"file:///etc/passwd", 0}};
  // The table pins the rule down: https passes for any host, plain http only when the host is
  // exactly a loopback name or address. A longer name that merely begins like one, a user name
  // before the host, and other schemes all give 0.
  for (const Case& c : cases) EXPECT_EQ(url_is_trusted(c.url), c.trusted) << c.url;
}

TEST_F(InstallTest, UpdateCheckAgainstTheReleaseHost) {
  make_pack(base_ / "1.0.14", "1.0.14");
  fs::path site = dir_ / "site";
  fs::path api = site / "repos/maker/tc/releases";
  // The file stands in for the release API's reply at the path the host asks for; the update check
  // needs its tag_name.
  write_text(api / "latest", "{\"tag_name\": \"v1.0.14.1\", \"name\": \"x\"}");
  serve(site);
  char inst[64], latest[64];
  EXPECT_EQ(host_toolchain_update_available(inst, sizeof inst, latest, sizeof latest), 1);
  EXPECT_STREQ(inst, "1.0.14");
  EXPECT_STREQ(latest, "v1.0.14.1");
  write_text(api / "latest", "{\"tag_name\": \"v1.0.14\"}");
  EXPECT_EQ(host_toolchain_update_available(inst, sizeof inst, latest, sizeof latest), 0);

  ::setenv("ONDREL_TOOLCHAIN_SKIP_UPDATE", "1", 1);
  fs::remove(log_);
  // Skipping is checked through the log too, since a result of 0 alone could also mean that the
  // versions were equal, as they are here.
  EXPECT_EQ(host_toolchain_update_available(inst, sizeof inst, latest, sizeof latest), 0);
  EXPECT_FALSE(fs::exists(log_)) << "no request when skipped";
  ::setenv("ONDREL_TOOLCHAIN_SKIP_UPDATE", "0", 1);
  host_toolchain_update_available(inst, sizeof inst, latest, sizeof latest);
  EXPECT_TRUE(fs::exists(log_)) << "\"0\" checks";

  struct Case {
    const char* installed;
    const char* tag;
    int newer;
  } cases[] = {{"1.0.14", "v1.0.14.1", 1}, {"1.0.14", "v1.0.14", 0}, {"1.0.14.1", "1.0.14", 0},
               {"1.0.9", "1.0.10", 1},     {"v2.0", "1.9", 0}};
  // Parts compare as numbers, not text: 1.0.9 is older than 1.0.10, although "9" sorts after "1".
  // Equal versions and a newer installed one both give 0.
  for (const Case& c : cases) EXPECT_EQ(version_is_older(c.installed, c.tag), c.newer) << c.installed << " " << c.tag;
}

TEST_F(InstallTest, UpdateTagFromTheRedirectWhenTheApiDoesNotAnswer) {
  make_pack(base_ / "1.0.14", "1.0.14");
  fs::path site = dir_ / "site";
  // No repos folder is laid out, so the API request finds nothing. This page gives the redirect to
  // the tag somewhere to land, and the tag is then read from that address.
  write_text(site / "maker/tc/releases/tag/v1.0.16", "release page");
  serve(site, "v1.0.16");
  char inst[64], latest[64];
  EXPECT_EQ(host_toolchain_update_available(inst, sizeof inst, latest, sizeof latest), 1);
  EXPECT_STREQ(latest, "v1.0.16");
  // The query is cut off: "v2.1?x=1" at the end of the address yields "v2.1".
  EXPECT_EQ(parse_latest_tag("https://h/o/r/releases/tag/v2.1?x=1"), "v2.1");

  ::unsetenv("ONDREL_TOOLCHAIN_API_HOST");
  ::unsetenv("ONDREL_TOOLCHAIN_WEB_HOST");
  // The repository name is still set; without either host address it is not enough to start a
  // check.
  EXPECT_EQ(host_toolchain_update_available(inst, sizeof inst, latest, sizeof latest), 0) << "no host: no check";
}
