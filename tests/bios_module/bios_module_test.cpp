// BIOS modules: the cache path and known images, loading and its refusals, acquiring through the cache and a build
// (with a stand-in builder that publishes a fixture module), the builder's progress lines and the callback table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <dlfcn.h>

#include "core/modules/bios_module.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "disc/disc_checksum.h"
#include "overlay/overlay_api.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"

namespace fs = std::filesystem;

namespace {

// The built-in backend every acquire needs first.
PsxBiosImage g_builtin_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x9C1E9108u, 0, nullptr, "BUILTIN", 1};
// The backend is only ever registered in these cases, while the activated one comes from a module,
// so its dispatch entries have nothing to run.
void noop_dispatch(CPUState*, uint32_t) {}
void noop_dispatch_call(CPUState*, uint32_t, uint32_t) {}
const PsxBiosBackend g_builtin = {&g_builtin_image, noop_dispatch, noop_dispatch_call, nullptr, 0, nullptr, 0, 0};

// The text is copied into a std::string, so a recorded step stays readable whatever becomes of the
// pointer the callback was given.
std::vector<std::pair<float, std::string>> g_progress;
void on_progress(void*, float fraction, const char* text) { g_progress.push_back({fraction, text}); }

// Each case gets its own folder, but the registry, the known images, the environment and the
// progress callback belong to the process. A case therefore resets the ones it can and otherwise
// compares against a count taken before it acts.
class BiosModule : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TOVRIK_TEST_TMP");
        // The process id keeps test programs running at the same time out of each other's folder.
        // A leftover folder from an earlier process with the same id is removed before use.
        root = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
               ("bios_module_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        g_progress.clear();
        psx_bios_module_set_progress(on_progress, nullptr);
        // The environment outlives a case, and both the builder process and the loaded module read
        // these switches, so a value left set would change the next case's build.
        for (const char* v : {"TOVRIK_FIXTURE_EXIT", "TOVRIK_FIXTURE_NO_OUTPUT", "TOVRIK_FIXTURE_CRC"}) unsetenv(v);
        setenv("TOVRIK_FIXTURE_MODULE", FIXTURE_GOOD, 1);
    }
    void TearDown() override {
        psx_bios_module_set_progress(nullptr, nullptr);
        // This also deletes modules that are still loaded and registered. On Linux a mapped
        // library stays usable after its file is removed, so the registered backend pointers
        // remain valid.
        fs::remove_all(root);
    }
    // A 512 KiB ROM of our own, accepted as a known image; its CRC as the fixture module will report it. Each
    // `seed` is another image, so cases run in one process never meet each other's registered backend.
    fs::path test_rom(int seed = 1) {
        std::string bytes(PSX_BIOS_MODULE_IMAGE_SIZE, '\0');
        // One byte at the start of each 4 KiB block is set: with seed 1, offset 0 holds 1, offset
        // 4096 holds 2 and the last block, at 0x7F000, holds 128. Another seed shifts them all and
        // so gives another CRC.
        for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = char((i >> 12) + seed);
        const fs::path p = root / "test_rom.bin";
        // The stream is a temporary, closed at the end of the statement, so the whole file is on
        // disk before anything reads it back.
        std::ofstream(p, std::ios::binary) << bytes;
        rom_crc = crc32_compute(bytes.data(), bytes.size());
        const PsxKnownBiosImage img{"TESTROM", "TEST-ROM", rom_crc, PSX_BIOS_MODULE_IMAGE_SIZE};
        EXPECT_EQ(psx_bios_module_add_known_image(&img), 1);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", rom_crc);
        // The fixture's init parses this as hexadecimal and stores it in its image record. It has
        // to be set before the module is loaded, since init is the only place that reads it.
        setenv("TOVRIK_FIXTURE_CRC", crc, 1);
        return p;
    }
    // The toolchain folder the probe accepts: python, our builder (the stand-in) and generator, and a compiler.
    void toolchain() {
        const fs::path tc = root / "overlay_toolchain";
        fs::create_directories(tc / "python" / "bin");
        fs::create_directories(tc / "codegen");
        fs::create_symlink(PYTHON3, tc / "python" / "bin" / "python3");
        fs::copy_file(FAKE_BUILDER, tc / "bios_module_build.py");
        std::ofstream(tc / "codegen" / "codegen.py") << "# the generator\n";
        // The blanks and the CR LF after the name are deliberate: they must be stripped before the
        // path names an existing file.
        std::ofstream(tc / "compiler.txt") << PYTHON3 << "  \r\n";  // any existing file names the compiler
    }
    // Valid only after test_rom, which sets rom_crc. The id has to be the one test_rom registers,
    // or the path would not be where acquire looks.
    std::string cache_path() {
        char buf[2048];
        EXPECT_EQ(psx_bios_module_cache_path(root.c_str(), "TESTROM", rom_crc, buf, sizeof buf), 1);
        return buf;
    }
    // With may_build 0 only a registered or cached module can come back. The buffer starts empty
    // on each call, so a message from an earlier failure cannot be mistaken for this one's.
    const PsxBiosBackend* acquire(const fs::path& bios, int may_build, std::string& error) {
        char err[512] = "";
        const PsxBiosBackend* b = psx_bios_module_acquire(bios.c_str(), root.c_str(), may_build, err, sizeof err);
        error = err;
        return b;
    }
    fs::path root;
    uint32_t rom_crc = 0;
};

TEST_F(BiosModule, CachePathAndKnownImages) {
    char buf[256];
    ASSERT_EQ(psx_bios_module_cache_path("/games/x", "SCPH1001", 0x37157331u, buf, sizeof buf), 1);
    // The path is pinned literally. 0df37b5a is the host's codegen hash, as the refusal messages
    // in the next case print it, so this text has to change along with the hash.
    EXPECT_STREQ(buf, "/games/x/cache/bios/linux-x64/bm2_0df37b5a_f2/SCPH1001_37157331.so");
    // The path is 66 characters plus the terminator. A buffer of 20 must give 0, because a
    // shortened path would name some other file.
    EXPECT_EQ(psx_bios_module_cache_path("/games/x", "SCPH1001", 0x37157331u, buf, 20), 0) << "does not fit";
    EXPECT_EQ(psx_bios_module_cache_path("", "SCPH1001", 1, buf, sizeof buf), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/r", "", 1, buf, sizeof buf), 0);
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 0x80000), "SCPH-1001");
    EXPECT_STREQ(psx_bios_module_known_id(0xD786F0B9u, 0x80000), "SCPH-5552");
    // Size and CRC must both match: here the CRC is a known one but the size is one byte too
    // large.
    EXPECT_EQ(psx_bios_module_known_id(0x37157331u, 0x80001), nullptr);
    EXPECT_EQ(psx_bios_module_known_id(0x12345678u, 0x80000), nullptr);
}

TEST_F(BiosModule, LoadRefusalsAndASuccessfulLoad) {
    std::ofstream(root / "text.so") << "not a library";
    struct Case {
        const char* name;
        std::string path;
        std::string want;  // exact, or a prefix when it ends in "("
    } cases[] = {
        {"missing file", (root / "none.so").string(), "module file missing"},
        {"a folder", root.string(), "module file missing"},
        {"not a library", (root / "text.so").string(), "LoadLibrary failed ("},
        {"no exports", FIXTURE_NO_EXPORTS, "not a BIOS module (exports missing)"},
        {"older ABI", FIXTURE_ABI_MODULE, "ABI tag 00020001 != host 00020002"},
        {"other code generator", FIXTURE_HASH_MODULE, "codegen hash 0df37b5b != host 0df37b5a"},
        {"init refuses", FIXTURE_REFUSE_MODULE, "module init refused the callback tables"},
        {"built against the old list of services", FIXTURE_OLD_LIST_MODULE, "module init refused the callback tables"},
    };
    // Cleared first, so that the check after the loop shows whether a refused module set it.
    g_psx_cps_mode = 0;
    for (const Case& c : cases) {
        char err[512] = "";
        EXPECT_EQ(psx_bios_module_load(c.path.c_str(), err, sizeof err), nullptr) << c.name;
        // The text inside the parentheses comes from the system's loader and varies, so only the
        // start is compared. The prefix is 20 characters, and the length check asks for more than
        // 22.
        if (c.want.back() == '(') {
            EXPECT_EQ(std::string(err).rfind(c.want, 0), 0u) << c.name << ": " << err;
            EXPECT_GT(std::strlen(err), c.want.size() + 2) << c.name << ": the loader's own text follows";
        } else {
            EXPECT_EQ(std::string(err), c.want) << c.name;
        }
    }
    // Eight bytes hold seven characters and the terminator, so "module file missing" becomes
    // "module " with its trailing blank.
    char small[8];
    psx_bios_module_load((root / "none.so").c_str(), small, sizeof small);
    EXPECT_STREQ(small, "module ") << "the reason is cut to the buffer";

    EXPECT_EQ(g_psx_cps_mode, 0) << "no refused module marks continuation style";

    // Earlier cases in the same process may have registered backends, so the count is compared
    // with this starting value and not with a fixed number.
    const int before = psx_bios_registry_seeded_count();
    char err[512] = "";
    const PsxBiosBackend* b = psx_bios_module_load(FIXTURE_GOOD, err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(g_psx_cps_mode, 1) << "the loader marks continuation style once the module is in";
    // Init was handed the runtime's service table (and the callback table; nothing else).
    void* lib = dlopen(FIXTURE_GOOD, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the library is already loaded. The question below thus
    // goes to the very instance the loader initialised, not to a fresh copy whose table pointer
    // would be null.
    ASSERT_NE(lib, nullptr);
    const auto services = reinterpret_cast<const PsxOverlayCallbacks* (*)(void)>(dlsym(lib, "fixture_services"));
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services(), overlay_loader_callbacks());
    // Gives back only the reference taken by the dlopen above; the backend in b still lives in
    // this library and is used below.
    dlclose(lib);
    EXPECT_EQ(psx_bios_registry_seeded_count(), before + 1) << "registered";
    EXPECT_EQ(std::string(psx_bios_module_last_message()).rfind(std::string("loaded ") + FIXTURE_GOOD + " (FIXTURE, CRC ", 0), 0u)
        << psx_bios_module_last_message();
    EXPECT_EQ(psx_bios_module_load(FIXTURE_GOOD, err, sizeof err), b) << "the same library is one backend";
    EXPECT_EQ(psx_bios_registry_seeded_count(), before + 1);

    // Activated, it runs guest calls and reaches the runtime through the table it was given.
    ASSERT_EQ(psx_bios_activate(b), 1);
    CPUState ctx{};
    // The fixture's dispatch returns by copying ra into pc, so ra needs a recognisable value for
    // the pc check.
    ctx.gpr[31] = 0x80012340u;
    const uint64_t hits = g_dispatch_static_hits;
    psx_dispatch(&ctx, 0x1234);
    // The fixture answers with the target XOR 0xF1F1, here 0xE3C5, which proves that its own
    // dispatch ran with the target unchanged.
    EXPECT_EQ(ctx.gpr[2], 0x1234u ^ 0xF1F1u);
    EXPECT_EQ(ctx.pc, 0x80012340u);
    EXPECT_EQ(g_dispatch_static_hits, hits + 1);
    // The active backend is process-wide, so it is cleared to keep later cases from dispatching
    // into the fixture.
    psx_bios_active = nullptr;
}

TEST_F(BiosModule, AcquireNeedsABundledBackendAndAKnownImage) {
    std::string error;
    const fs::path rom = test_rom();
    // Registration lasts for the process. If an earlier case has already registered the built-in
    // backend, this refusal can no longer be produced and is skipped.
    if (!psx_bios_bundled()) {
        EXPECT_EQ(acquire(rom, 1, error), nullptr);
        EXPECT_EQ(error, "no bundled backend (setup host)");
    }
    ASSERT_EQ(psx_bios_register(&g_builtin), 1);
    struct Case {
        const char* name;
        // One byte too many, the right size with an unknown CRC, and far too short: all three must
        // end in the same message, while a file that cannot be read has its own.
        size_t size;
    } cases[] = {{"524289 bytes", 524289}, {"an unknown 512 KiB image", 524288}, {"a short file", 1000}};
    for (const Case& c : cases) {
        const fs::path p = root / "other.bin";
        std::ofstream(p, std::ios::binary) << std::string(c.size, '\x5A');
        EXPECT_EQ(acquire(p, 1, error), nullptr) << c.name;
        EXPECT_EQ(error, "no shipped profile matches this image (size/CRC)") << c.name;
    }
    EXPECT_EQ(acquire(root / "missing.bin", 1, error), nullptr);
    EXPECT_EQ(error, "cannot read the BIOS file");
    // No toolchain folder is set up in this case. With building not allowed, acquire stops at "not
    // built yet"; with building allowed, it goes on to look for the toolchain and reports that
    // instead.
    EXPECT_EQ(acquire(rom, 0, error), nullptr);
    EXPECT_EQ(error, "not built yet");
    EXPECT_EQ(psx_bios_module_is_cached(rom.c_str(), root.c_str()), 0);
    EXPECT_EQ(acquire(rom, 1, error), nullptr);
    EXPECT_EQ(error, "no overlay toolchain beside the executable (or no compiler)");
    EXPECT_EQ(psx_bios_module_supported(root.c_str()), 0);
}

TEST_F(BiosModule, BuildPublishesLoadsAndCaches) {
    std::string error;
    const fs::path rom = test_rom();
    // Cases in one process register the same backend again, and 1 is expected each time, so a
    // repeated registration has to count as success.
    ASSERT_EQ(psx_bios_register(&g_builtin), 1);
    toolchain();
    EXPECT_EQ(psx_bios_module_supported(root.c_str()), 1);

    // The capture works on the process's standard output itself, so it also takes in what the
    // builder process writes there.
    testing::internal::CaptureStdout();
    const PsxBiosBackend* b = acquire(rom, 1, error);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(b, nullptr) << error << "\n" << out;
    EXPECT_EQ(b->image->crc32, rom_crc);
    EXPECT_NE(out.find("psx_bios_module: building TESTROM backend from " + rom.string() +
                       " with gcc (one-time; this can take a while)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\" \"--flavor\" \"2\" \"--arch-abi\" \"linux-x64\" \"--compiler\" \"gcc\" \"--gcc\""),
              std::string::npos)
        << out;
    const std::vector<std::pair<float, std::string>> want = {
        {0.01f, "Starting the BIOS build\xE2\x80\xA6"},
        {0.05f, "dump: " + rom.string() + " as TESTROM"},
        {0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {0.90f, "Checking the built backend\xE2\x80\xA6"},
        {1.0f, "BIOS backend ready."},
    };
    // Comparing the whole list checks order and count as well, so one extra or repeated report
    // fails the case.
    EXPECT_EQ(g_progress, want) << "the opcode 0x2F warning is dropped";
    EXPECT_EQ(psx_bios_module_is_cached(rom.c_str(), root.c_str()), 1);
    EXPECT_TRUE(fs::is_regular_file(cache_path()));

    // Once registered, the image's backend comes back without touching the cache.
    fs::remove(cache_path());
    // With the file gone and building not allowed, the registry is the only place left that can
    // supply the backend.
    EXPECT_EQ(acquire(rom, 0, error), b);
}

// The steps build on one another: a failed build must register nothing for this image, or the next
// acquire would return that backend and the failure under test would not occur.
TEST_F(BiosModule, BuildFailuresAndARejectedCacheEntry) {
    std::string error;
    const fs::path rom = test_rom(2);
    ASSERT_EQ(psx_bios_register(&g_builtin), 1);
    toolchain();

    setenv("TOVRIK_FIXTURE_EXIT", "3", 1);
    EXPECT_EQ(acquire(rom, 1, error), nullptr);
    EXPECT_EQ(error, "bios_module_build.py exited 3 (see log above)");
    unsetenv("TOVRIK_FIXTURE_EXIT");

    // The builder exits with success here, so the missing file has to be noticed by looking for
    // it, not from the exit code.
    setenv("TOVRIK_FIXTURE_NO_OUTPUT", "1", 1);
    EXPECT_EQ(acquire(rom, 1, error), nullptr);
    EXPECT_EQ(error, "builder reported success but wrote no module");
    unsetenv("TOVRIK_FIXTURE_NO_OUTPUT");

    setenv("TOVRIK_FIXTURE_MODULE", FIXTURE_ABI_MODULE, 1);
    EXPECT_EQ(acquire(rom, 1, error), nullptr);
    EXPECT_EQ(error, "freshly built module rejected: ABI tag 00020001 != host 00020002");

    // A cached module of another code generator is deleted, and rebuilt when building is allowed.
    fs::copy_file(FIXTURE_HASH_MODULE, cache_path(), fs::copy_options::overwrite_existing);
    EXPECT_EQ(acquire(rom, 0, error), nullptr);
    EXPECT_EQ(error, "not built yet");
    EXPECT_FALSE(fs::exists(cache_path())) << "the rejected module is gone";
    // Without the overwrite option copy_file fails on an existing file, so this relies on the
    // deletion checked just before.
    fs::copy_file(FIXTURE_HASH_MODULE, cache_path());
    setenv("TOVRIK_FIXTURE_MODULE", FIXTURE_GOOD, 1);
    testing::internal::CaptureStdout();
    const PsxBiosBackend* b = acquire(rom, 1, error);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(b, nullptr) << error;
    EXPECT_NE(out.find("psx_bios_module: cached module " + cache_path() +
                       " rejected: codegen hash 0df37b5b != host 0df37b5a (rebuilding)"),
              std::string::npos)
        << out;
}

// A module cached before init was handed the service table refuses the new tables; acquire deletes and rebuilds it.
TEST_F(BiosModule, ModuleBuiltAgainstTheOldServiceListIsRebuilt) {
    std::string error;
    const fs::path rom = test_rom(3);
    ASSERT_EQ(psx_bios_register(&g_builtin), 1);
    toolchain();
    // Nothing has been built for this image yet, so the cache folder must be made by hand before
    // the old module can be planted.
    fs::create_directories(fs::path(cache_path()).parent_path());
    fs::copy_file(FIXTURE_OLD_LIST_MODULE, cache_path());
    testing::internal::CaptureStdout();
    // The refused and the rebuilt module share one path, and dlopen hands back a library still
    // open under that name, so the refused one has to be closed before the new one is loaded.
    const PsxBiosBackend* b = acquire(rom, 1, error);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(b, nullptr) << error << "\n" << out;
    EXPECT_NE(out.find("psx_bios_module: cached module " + cache_path() +
                       " rejected: module init refused the callback tables (rebuilding)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("building TESTROM backend"), std::string::npos) << "rebuilt\n" << out;
    // The fixture takes the CRC from the environment only once init has accepted its tables, so a
    // matching value cannot come from the refused module.
    EXPECT_EQ(b->image->crc32, rom_crc) << "the rebuilt module is the one in use";
}

TEST_F(BiosModule, ProgressLines) {
    // A step is recognised by its first word after leading blanks. "dump:" lines keep their own
    // text without the line ending, and the other known steps get a fixed sentence. An unknown
    // line is passed on with fraction -1, meaning no known position.
    struct Case {
        const char* line;
        bool reported;
        float fraction;
        std::string text;
    } cases[] = {
        {"  compile: x", true, 0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {"dump: SCPH1001.BIN\r\n", true, 0.05f, "dump: SCPH1001.BIN"},
        {"emit: 3990 functions", true, 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {"\tself-check: ok", true, 0.90f, "Checking the built backend\xE2\x80\xA6"},
        {"PSX_BIOS_MODULE_PUBLISHED /x.so", true, 1.0f, "BIOS backend ready."},
        {"linking", true, -1.0f, "linking"},
        {"note: opcode 0x2F skipped", false, 0, ""},
        {"   ", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        g_progress.clear();
        psx_bios_module_progress_line(c.line);
        // This has to be an ASSERT, because the checks below index the first entry.
        ASSERT_EQ(g_progress.size(), c.reported ? 1u : 0u) << c.line;
        if (!c.reported) continue;
        EXPECT_EQ(g_progress[0].first, c.fraction) << c.line;
        EXPECT_EQ(g_progress[0].second, c.text) << c.line;
    }
    g_progress.clear();
    psx_bios_module_progress_line(std::string(300, 'x').c_str());
    ASSERT_EQ(g_progress.size(), 1u);
    // A long line is cut to 199 characters, what a 200-byte buffer holds beside its terminator.
    EXPECT_EQ(g_progress[0].second, std::string(199, 'x'));
    psx_bios_module_set_progress(nullptr, nullptr);
    psx_bios_module_progress_line("compile: quiet");  // no callback installed: nothing happens
}

TEST_F(BiosModule, CallbackTableLayout) {
    PsxBiosModuleCallbacks cb;
    // Filled with a non-zero pattern first, so that a field the fill function leaves untouched
    // shows up as a wrong value instead of passing as zero.
    std::memset(&cb, 0xAB, sizeof cb);
    psx_bios_module_fill_callbacks(&cb);
    // The fixture's init refuses a table whose size differs from its own or whose pad is not zero,
    // so a change in this number turns away modules built with the earlier layout.
    EXPECT_EQ(cb.size, 192u);
    EXPECT_EQ(cb.pad, 0u);
    EXPECT_EQ(cb.psx_break, &psx_break);
    EXPECT_EQ(cb.fntrace_is_game_started, &fntrace_is_game_started);
    // The table carries the addresses of these variables, not their values, so a module sees a
    // change made after init.
    EXPECT_EQ(cb.g_psx_bios_hle_hook, &g_psx_bios_hle_hook);
    EXPECT_EQ(cb.g_psx_ram_mask, &g_psx_ram_mask);
    EXPECT_EQ(cb.psx_mod_dispatch_guest_function, &psx_mod_dispatch_guest_function);
    // With 8-byte pointers the last entry ends at 184 + 8 = 192, the full size, so nothing follows
    // it.
    EXPECT_EQ(offsetof(PsxBiosModuleCallbacks, psx_mod_dispatch_guest_function), 184u) << "last in the table";
}

}  // namespace
