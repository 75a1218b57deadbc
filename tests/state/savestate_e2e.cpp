// Save slots end to end: tovrik-game runs the demo disc headless as a child and saves with --save-state-at; a second
// run loads a slot at the kernel's first safe point and saves again, and the files must agree byte for byte with
// the first run's (compiled and interpreted). Refused loads (another BIOS, a cut file, a resume PC on an exception
// vector) roll back so completely that the same run's own save equals a fresh run's; the legacy scheduler cannot
// stage a load. bxsp.py names the first differing section when files differ.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "demo_pose.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
void spit(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

struct GameRun {
    uint32_t exit_code;
    std::string output;
    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// One headless run of the demo with its cards and slots under `cards`.
GameRun game(const fs::path& cards, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {TOVRIK_GAME, "--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE,
                                     "--headless", "--memcard-dir", cards.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    PlatSpawnOptions opt;
    opt.env_set = env;
    opt.env_set.push_back("SDL_AUDIODRIVER=dummy");
    opt.env_set.push_back("SDL_VIDEODRIVER=offscreen");
    GameRun r{0, {}};
    const PlatRunResult res = plat_run(argv, opt, [&](std::string_view line) { r.output.append(line).append("\n"); },
                                       nullptr, 300000);
    r.exit_code = res.exit_code;
    EXPECT_FALSE(res.timed_out);
    return r;
}

std::string bxsp(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PYTHON3, BXSP_PY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    const PlatRunResult r =
        plat_run(argv, PlatSpawnOptions{}, [&](std::string_view l) { out.append(l).append("\n"); }, nullptr, 60000);
    EXPECT_EQ(r.exit_code, 0u) << out;
    return out;
}

// "" when the files are equal, else the first line of bxsp.py's description where they differ.
std::string first_difference(const fs::path& a, const fs::path& b) {
    if (slurp(a) == slurp(b)) return "";
    const std::string x = bxsp({"info", a.string()}), y = bxsp({"info", b.string()});
    size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        const size_t ei = x.find('\n', i), ej = y.find('\n', j);
        const std::string lx = x.substr(i, ei - i), ly = y.substr(j, ej - j);
        if (lx != ly) return lx + " / " + ly;
        i = ei + 1;
        j = ej + 1;
    }
    return "the files differ outside what bxsp.py describes";
}

fs::path slot_file(const fs::path& cards, int slot) {
    char name[64];
    std::snprintf(name, sizeof name, "state_80010000_slot%02d.pst", slot);
    return cards / "openbios" / name;
}

uint32_t rom_word_sum(const Bytes& rom) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= rom.size(); i += 4) sum += get32(rom.data() + i);
    return sum;
}

// A runs 610 frames saving slots 1 (frame 300) and 2 (frame 600); B loads slot 1 and saves slot 3 at its frame 300,
// which is A's 600.
void round_trip(const std::vector<std::string>& mode) {
    const fs::path dir = tovrik_test_dir();
    const fs::path a = dir / "a", b = dir / "b";
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"--save-state-at", "300:1", "--save-state-at", "600:2", "--frames", "610"});
    const GameRun ra = game(a, args);
    ASSERT_EQ(ra.exit_code, 0u) << ra.output;
    ASSERT_TRUE(fs::exists(slot_file(a, 2))) << ra.output;
    fs::create_directories(b / "openbios");
    fs::copy_file(slot_file(a, 1), slot_file(b, 1));
    args = mode;
    args.insert(args.end(), {"--save-state-at", "300:3", "--frames", "310"});
    const GameRun rb = game(b, args, {"PSX_LOAD_SLOT=1", "PSX_POST_LOAD_PROBE=1"});
    ASSERT_EQ(rb.exit_code, 0u) << rb.output;
    EXPECT_TRUE(rb.has("savestate: LOADED slot 1")) << rb.output;
    EXPECT_FALSE(ra.has("deferring slot") || rb.has("deferring slot")) << "every save at its first safe point";
    EXPECT_FALSE(rb.has("cdrom: savestate clamped")) << "frame 300 lies after the demo's last disc command";
    EXPECT_EQ(first_difference(slot_file(b, 3), slot_file(a, 2)), "");
}

TEST(SavestateEndToEnd, LoadedSlotRunsOnAsTheSavingRunDid) { round_trip({}); }
TEST(SavestateEndToEnd, LoadedSlotRunsOnAsTheSavingRunDidInterpreted) { round_trip({"--interpret"}); }

TEST(SavestateEndToEnd, RefusedLoadsChangeNothing) {
    const fs::path dir = tovrik_test_dir();
    const fs::path a = dir / "a";
    const GameRun ra = game(a, {"--save-state-at", "300:1", "--frames", "301"});
    ASSERT_EQ(ra.exit_code, 0u) << ra.output;
    const Bytes slot1 = slurp(slot_file(a, 1));
    ASSERT_GT(slot1.size(), 36u);

    // The header names our BIOS by the word sum of its ROM; every section is there at its device's size.
    const Bytes rom = slurp(TOVRIK_OPENBIOS_ROM);
    ASSERT_EQ(rom.size(), 524288u);
    const uint32_t sum = rom_word_sum(rom);
    EXPECT_EQ(get32(slot1.data() + 8), sum);
    const std::string info = bxsp({"info", slot_file(a, 1).string()});
    for (const char* section : {"section 1 cpu", "section 2 ram encoding=1 length=2097152", "section 3 scratchpad encoding=1 length=1024",
                                "section 8 vram encoding=1 length=1048576", "section 10 spu_ram encoding=1 length=524288",
                                "section 11 cdrom", "section 13 sio", "section 20 cpu_timing"})
        EXPECT_NE(info.find(section), std::string::npos) << section << "\n" << info;

    // The thumbnail holds the HUD's colour.
    const Bytes thumb = slurp(fs::path(slot_file(a, 1)).replace_extension(".thumb"));
    ASSERT_EQ(thumb.size(), 49164u);
    // The display widens each 5-bit channel by repeating its top bits.
    auto widen = [](uint32_t v8) { return (v8 >> 3) << 3 | (v8 >> 3) >> 2; };
    const uint32_t hud = 0xFF000000u | widen(DEMO_HUD_R) << 16 | widen(DEMO_HUD_G) << 8 | widen(DEMO_HUD_B);
    int hud_pixels = 0;
    for (size_t i = 12; i < thumb.size(); i += 4) hud_pixels += get32(thumb.data() + i) == hud;
    EXPECT_GT(hud_pixels, 0);

    // Slot 4: the header names the sum of a ROM with one word changed. Slot 5: slot 1 cut in half. Slot 6: slot 1
    // resuming on the interrupt vector.
    Bytes other = slot1;
    Bytes changed_rom = rom;
    changed_rom[0x100] ^= 1;
    const uint32_t other_sum = rom_word_sum(changed_rom);
    put32(other.data() + 8, other_sum);
    spit(slot_file(a, 4), other);
    spit(slot_file(a, 5), Bytes(slot1.begin(), slot1.begin() + long(slot1.size() / 2)));
    bxsp({"poke", slot_file(a, 1).string(), slot_file(a, 6).string(), "1", std::to_string(offsetof(CPUState, pc)),
          "0x80000080"});
    char want_bios[96];
    std::snprintf(want_bios, sizeof want_bios, "boot_state: reject \xE2\x80\x94 bios=%08X(want %08X)", other_sum, sum);
    const struct {
        int slot;
        std::string reason;  // "" when only the loader's failure line is expected
    } cases[] = {{4, want_bios}, {5, ""}, {6, "boot_state: reject restored resume pc=0x80000080"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        // Fresh memory cards, as the first run had: the demo's card save lies outside the image.
        const fs::path run = dir / ("run" + std::to_string(c.slot));
        fs::create_directories(run / "openbios");
        fs::copy_file(slot_file(a, c.slot), slot_file(run, c.slot));
        const GameRun r = game(run, {"--save-state-at", "300:7", "--frames", "301"},
                               {"PSX_LOAD_SLOT=" + std::to_string(c.slot)});
        ASSERT_EQ(r.exit_code, 0u) << r.output;
        EXPECT_TRUE(
            r.has("savestate: LOAD FAILED slot " + std::to_string(c.slot) + " " + slot_file(run, c.slot).string()))
            << r.output;
        if (!c.reason.empty()) {
            EXPECT_TRUE(r.has(c.reason)) << r.output;
        }
        EXPECT_EQ(first_difference(slot_file(run, 7), slot_file(a, 1)), "") << "the refused load changed the machine";
    }
}

TEST(SavestateEndToEnd, LegacySchedulerCannotStageALoad) {
    const fs::path dir = tovrik_test_dir();
    const GameRun r = game(dir / "cards", {"--frames", "2"}, {"PSX_HLE_SCHEDULER=0", "PSX_LOAD_SLOT=1"});
    EXPECT_TRUE(r.has("tovrik: PSX_LOAD_SLOT=1 could not be staged")) << r.output;
}

}  // namespace

// Rewind on at a capture every frame: the program logs its window, and the captures leave the run exactly as one
// without rewind (the slot saved at frame 300 is the same file).
TEST(RewindEndToEnd, CapturesEveryFrameLeaveTheRunAsItWas) {
    const fs::path dir = tovrik_test_dir();
    const std::vector<std::string> args = {"--save-state-at", "300:1", "--frames", "301"};
    const GameRun plain = game(dir / "plain", args);
    ASSERT_EQ(plain.exit_code, 0u) << plain.output;
    EXPECT_FALSE(plain.has("tovrik: rewind on")) << plain.output;
    const GameRun rewound = game(dir / "rewind", args, {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=1"});
    ASSERT_EQ(rewound.exit_code, 0u) << rewound.output;
    EXPECT_TRUE(rewound.has("tovrik: rewind on (interval=1 fmv=4 depth=50 ~0.8s) \xE2\x80\x94 F8 / View / L3"))
        << rewound.output;
    ASSERT_TRUE(fs::exists(slot_file(dir / "rewind", 1))) << rewound.output;
    EXPECT_EQ(first_difference(slot_file(dir / "rewind", 1), slot_file(dir / "plain", 1)), "");
}
