// A real BIOS module: acquiring it for our small test ROM runs our builder, which drives the code generator's module
// mode and the C compiler (gcc, or the toolchain's tcc); the module is then loaded (it binds the runtime through the
// service table and its callback table only), activated, and its translated functions run through its own
// dispatcher with the results the interpreter gives. Event delivery goes the other way round: the module's
// dispatcher offers a B0 call to the runtime's high-level emulation, which calls the guest handler back through the
// module. (bios_module_cycles_test.cpp compares the module with the same ROM compiled in.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/bios_hle.h"
#include "core/modules/bios_module.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "disc/disc_checksum.h"
#include "overlay/autocompile.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kData = 0x80100000u, kReturn = 0x80001000u, kStack = 0x801FF000u;
constexpr uint32_t kHandler = 0xBFC00140u, kAnchor = 0xBFC00170u, kEventTable = 0x80008000u;

// The built-in backend acquire requires first. Its calls run in the interpreter, one instruction at a time from
// the ROM (and the RAM kernel copy), until guest control comes back to the return address: the reference.
void interp_dispatch_call(CPUState* c, uint32_t target, uint32_t ret) {
    uint32_t pc = target;
    for (int steps = 0; pc != ret && steps < 10000; ++steps) {
        uint32_t next = 0;
        pc = exec_one_fetched(c, pc, fetch_word(pc), &next) == 0 ? next : c->pc;
    }
    c->pc = 0;
}
void interp_dispatch(CPUState* c, uint32_t target) { interp_dispatch_call(c, target, 0); }
PsxBiosImage g_interp_image = {0x500, 0x540, 0x200, 0, 0, 0x80000, 0, 0, nullptr, "INTERPRETED", 1};
const PsxBiosBackend g_interp = {&g_interp_image, interp_dispatch, interp_dispatch_call, nullptr, 0, nullptr, 0, 0};

std::vector<std::pair<float, std::string>> g_steps;
void on_progress(void*, float fraction, const char*) { g_steps.push_back({fraction, ""}); }

std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class BiosModuleReal : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TOVRIK_TEST_TMP");
        root = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
               ("bios_module_real_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        memory_init(REAL_ROM);
        psx_cpu_state_init(&ctx);
        // The kernel copy in RAM, as the ROM's start-up would leave it.
        std::memcpy(g_psx_ram + 0x500, memory_get_bios_ptr() + 0x200, 0x40);
        const std::string rom = read_all(REAL_ROM);
        rom_crc = crc32_compute(rom.data(), rom.size());
        const PsxKnownBiosImage img{"TESTROM", "TEST-ROM", rom_crc, PSX_BIOS_MODULE_IMAGE_SIZE};
        ASSERT_EQ(psx_bios_module_add_known_image(&img), 1);
        ASSERT_EQ(psx_bios_register(&g_interp), 1);

        // The toolchain as it ships beside the program, made of links into the source tree.
        const fs::path src = TOVRIK_SOURCE_DIR, tc = root / "overlay_toolchain";
        fs::create_directories(tc / "python" / "bin");
        fs::create_directories(tc / "bios");
        fs::create_symlink(PYTHON3, tc / "python" / "bin" / "python3");
        fs::create_symlink(src / "tools" / "codegen" / "bios_module_build.py", tc / "bios_module_build.py");
        fs::create_directory_symlink(src / "tools" / "codegen", tc / "codegen");
        fs::create_directory_symlink(src / "runtime" / "include", tc / "include");
        fs::copy_file(REAL_ROM_DESC, tc / "bios" / "TESTROM.json");
        std::ofstream(tc / "compiler.txt") << REAL_COMPILER << "\n";
        psx_bios_module_set_progress(on_progress, nullptr);
    }
    void TearDown() override {
        psx_bios_module_set_progress(nullptr, nullptr);
        psx_bios_active = nullptr;
        fs::remove_all(root);
    }

    // Builds (the first time in this process) and returns the module's backend, with the builder's progress.
    const PsxBiosBackend* acquire(std::string& out) {
        char err[512] = "";
        testing::internal::CaptureStdout();
        const PsxBiosBackend* b = psx_bios_module_acquire(REAL_ROM, root.c_str(), 1, err, sizeof err);
        out = testing::internal::GetCapturedStdout();
        EXPECT_NE(b, nullptr) << err << "\n" << out;
        return b;
    }

    struct Run {
        CPUState after;
        uint32_t result[2];
        uint64_t cycles;
        uint64_t static_hits;
        uint64_t muldiv_ready;  // relative to the call's start; 0 when no MULT or DIV ran
    };
    Run call(const PsxBiosBackend* b, uint32_t target, uint32_t a1) {
        EXPECT_EQ(psx_bios_activate(b), 1);
        CPUState saved = ctx;
        const uint32_t data[2] = {20, 7};
        std::memcpy(g_psx_ram + (kData & 0x1FFFFF), data, sizeof data);
        ctx.gpr[4] = kData;
        ctx.gpr[5] = a1;
        ctx.gpr[29] = kStack;
        ctx.gpr[31] = kReturn;
        const uint64_t c0 = psx_get_cycle_count(), h0 = g_dispatch_static_hits;
        psx_dispatch_call(&ctx, target, kReturn);
        Run r{ctx, {}, psx_get_cycle_count() - c0, g_dispatch_static_hits - h0,
              ctx.muldiv_ready_cycle == saved.muldiv_ready_cycle ? 0 : ctx.muldiv_ready_cycle - c0};
        std::memcpy(r.result, g_psx_ram + (kData & 0x1FFFFF), sizeof r.result);
        ctx = saved;
        return r;
    }

    fs::path root;
    uint32_t rom_crc = 0;
    CPUState ctx{};
};

TEST_F(BiosModuleReal, BuiltFromOurRomAcquiredLoadedActivatedAndDispatches) {
    std::string out;
    g_psx_cps_mode = 0;  // this program links no built-in BIOS whose constructor would have set it
    const PsxBiosBackend* b = acquire(out);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_psx_cps_mode, 1) << "the loader marks continuation style once the module is in";
    const std::vector<float> want = {0.01f, 0.05f, 0.15f, 0.30f, 0.90f, 1.0f};
    std::vector<float> got;
    for (const auto& s : g_steps)
        if (s.first >= 0) got.push_back(s.first);
    EXPECT_EQ(got, want) << "every step of the build was reported, in order\n" << out;

    // The module's own image record: the ROM it was compiled from, not built in.
    ASSERT_NE(b->image, nullptr);
    EXPECT_EQ(b->image->crc32, rom_crc);
    EXPECT_STREQ(b->image->name, "codegen-test-bios");
    EXPECT_EQ(b->image->builtin, 0u);
    EXPECT_EQ(b->kernel_body_count, 2u);
    ASSERT_EQ(b->kernel_patch_range_count, 1u) << "the module carries the description's patch range";
    EXPECT_EQ(b->kernel_patch_ranges[0].start, 0x524u);
    EXPECT_NE(psx_bios_bundled(), b) << "a module is never the built-in backend";
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_module_is_cached(REAL_ROM, root.c_str()), 1);

    // Each call runs compiled through the module's dispatcher (the static-hit counter it bumps is the runtime's)
    // and, where the guest code has no load hazard the compiled form leaves out, ends as the interpreter does.
    struct Case {
        const char* name;
        uint32_t target, a1, want_v0;
        uint64_t table_hits;
        bool like_interpreter;
    } cases[] = {
        {"a counted loop, a multiply and a store", 0xBFC00100u, 3, 210 * 3, 1, true},  // the store: data[1]
        {"a call into the RAM kernel copy", 0xBFC000C0u, 9, 7 + 9, 3, true},
        {"a call returning through its continuation", 0xBFC00000u, 5, 2 * 20 + 5 + 1, 3, false},
    };
    for (const Case& c : cases) {
        const uint64_t hits = g_dispatch_static_hits;
        const Run native = call(b, c.target, c.a1);
        EXPECT_EQ(g_dispatch_static_hits - hits, c.table_hits) << c.name;
        EXPECT_EQ(native.after.gpr[2], c.want_v0) << c.name;
        EXPECT_GT(native.cycles, 0u) << c.name << ": compiled blocks charge the runtime's clock";
        EXPECT_EQ(g_psx_cyc_bb_defer, 0) << c.name << ": every counted frame closed";
        if (c.target == 0xBFC00100u) {
            EXPECT_EQ(native.result[1], c.want_v0) << "the store reached guest RAM";
        }
        if (!c.like_interpreter) continue;

        const Run interp = call(&g_interp, c.target, c.a1);
        EXPECT_EQ(g_dispatch_static_hits - hits, c.table_hits) << c.name << ": the reference ran no compiled code";
        for (int r = 1; r < 32; ++r) EXPECT_EQ(native.after.gpr[r], interp.after.gpr[r]) << c.name << ": r" << r;
        EXPECT_EQ(native.after.hi, interp.after.hi) << c.name;
        EXPECT_EQ(native.after.lo, interp.after.lo) << c.name;
        EXPECT_EQ(std::memcmp(native.result, interp.result, sizeof native.result), 0) << c.name;
    }

    // Registered now: the next acquire returns it without building, even with building not allowed.
    g_steps.clear();
    char err[512] = "";
    EXPECT_EQ(psx_bios_module_acquire(REAL_ROM, root.c_str(), 0, err, sizeof err), b);
    EXPECT_TRUE(g_steps.empty());
}

// Without a named compiler the toolchain's small compiler builds the module; it runs the same.
TEST_F(BiosModuleReal, SmallCompilerModuleRunsTheSame) {
    const fs::path tcc = "/usr/bin/tcc";
    if (!fs::is_regular_file(tcc)) GTEST_SKIP() << "no tcc on this machine";
    for (int i = 0; i < psx_bios_registry_seeded_count(); ++i)
        if (psx_bios_registry[i]->image->crc32 == rom_crc)
            GTEST_SKIP() << "an earlier case of this process registered the image's module; nothing would be built";
    const fs::path tc = root / "overlay_toolchain";
    fs::remove(tc / "compiler.txt");
    fs::create_directories(tc / "tcc");
    fs::create_symlink(tcc, tc / "tcc" / "tcc");
    // No compiler on PATH either: the probe looks once, with a PATH that holds none, and keeps its answer.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path empty_bin = root / "empty-bin";
    fs::create_directories(empty_bin);
    setenv("PATH", empty_bin.c_str(), 1);
    const int probed = autocompile_toolchain_available();
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(probed, 0);
    std::string out;
    const PsxBiosBackend* b = acquire(out);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(out.find("\"--compiler\" \"tcc\" \"--tcc\""), std::string::npos) << out;
    EXPECT_EQ(call(b, 0xBFC00100u, 3).after.gpr[2], 210u * 3);
    EXPECT_EQ(call(b, 0xBFC000C0u, 9).after.gpr[2], 7u + 9);
}

TEST_F(BiosModuleReal, EventHandlerIsDeliveredBackThroughTheModule) {
    std::string out;
    const PsxBiosBackend* b = acquire(out);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->image->deliver_event_ret, kAnchor);
    ASSERT_EQ(psx_bios_activate(b), 1);
    psx_bios_hle_configure(1, 0);
    ASSERT_EQ(psx_bios_hle_enabled(), 1) << "the module's image has the DeliverEvent anchor";

    // One enabled block that calls its handler, one that is only marked ready.
    psx_write_word(0x80000120u, kEventTable);
    psx_write_word(0x80000124u, 2 * 28);
    const uint32_t blocks[2][5] = {{0xF0000011u, 0x2000, 0x20, 0x1000, kHandler}, {0xF0000011u, 0x2000, 0x20, 0x2000, 0}};
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t f = 0; f < 5; ++f) psx_write_word(kEventTable + 28 * i + 4 * f, blocks[i][f]);
    psx_write_word(kData + 8, 0);
    psx_hle_ring_reset();

    ctx.gpr[9] = 0x07;  // DeliverEvent (class, spec)
    ctx.gpr[4] = 0xF0000011u;
    ctx.gpr[5] = 0x20;
    ctx.gpr[2] = 0xDEAD;
    ctx.gpr[29] = kStack;
    ctx.gpr[31] = kReturn;
    const uint64_t hits = g_dispatch_static_hits;
    psx_dispatch_call(&ctx, 0xB0, kReturn);

    EXPECT_EQ(psx_read_word(kData + 8), 1u) << "the compiled handler ran once";
    EXPECT_EQ(g_dispatch_static_hits - hits, 1u) << "through the module's table";
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(ctx.gpr[31], kReturn) << "ra restored after the handler returned to the anchor";
    EXPECT_EQ(ctx.pc, 0u) << "the call came back to its caller";
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(psx_read_word(kEventTable + 4), 0x2000u);
    EXPECT_EQ(psx_read_word(kEventTable + 28 + 4), 0x4000u) << "the other block is ready";
    PsxHleCallRecord r{};
    ASSERT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1, &r), 1);
    EXPECT_EQ(r.vector, 0xB0u);
    EXPECT_EQ(r.function, 0x07u);
    EXPECT_EQ(r.outcome, PSX_HLE_EMULATED);
    psx_bios_hle_configure(0, 0);
}

}  // namespace
