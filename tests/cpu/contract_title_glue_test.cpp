// Title dispatch glue: which addresses are title text, dispatch entries and natively runnable; the code-change gate
// from a resume point on versus over the whole function; and running compiled title code.
#include "contract_fixture.h"
#include "contract_title_module.h"
#include "core/code_tracking.h"

namespace {

using TitleGlue = TitleTest;

TEST_F(TitleGlue, OnlyExactKseg0EntriesQualify) {
    struct Case {
        const char* name;
        uint32_t address;
        int in_text, entry;
    } cases[] = {
        {"function entry", F, 1, 1},
        {"resume point", F_RESUME, 1, 1},
        {"KUSEG alias", 0x00019150, 1, 0},
        {"KSEG1 alias", 0xA0019150, 1, 0},
        {"word inside a function", 0x80019154, 1, 0},
        {"misaligned", 0x80019152, 1, 0},
        {"index entry one word past the text", PAST_END, 1, 1},
        {"next word: no entry, still in the last 16-byte step", 0x8001918C, 1, 0},
        {"past the last step", 0x80019190, 0, 0},
        {"just below the text", 0x8001914C, 0, 0},
        {"far away", 0x80100000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psx_game_address_in_text(c.address), c.in_text);
        EXPECT_EQ(psx_game_is_function_entry(c.address), c.entry);
        EXPECT_EQ(psx_game_text_native_ok(c.address), c.entry) << "the code is unchanged";
        EXPECT_EQ(psx_game_text_native_ok_full(c.address), c.entry);
        EXPECT_EQ(psx_game_text_native_entry(c.address) != nullptr, c.entry) << "the dispatcher's one check agrees";
    }
    psx_game_module_install(nullptr);
    EXPECT_EQ(psx_game_address_in_text(F), 0) << "no title module: nothing is title code";
    EXPECT_EQ(psx_game_is_function_entry(F), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&ctx, F), 0);
}

TEST_F(TitleGlue, ChangedCodeBlocksNativeRunsFromWhereItLies) {
    struct Case {
        const char* name;
        uint32_t patch;
        int entry_ok, resume_ok, resume_full_ok;
    } cases[] = {
        {"after the resume point", 0x80019164, 0, 0, 0},
        {"before the resume point only", 0x80019154, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        psx_write_word(c.patch, 0x24040008);
        EXPECT_EQ(psx_game_text_native_ok(F), c.entry_ok);
        EXPECT_EQ(psx_game_text_native_ok(F_RESUME), c.resume_ok);
        EXPECT_EQ(psx_game_text_native_ok_full(F_RESUME), c.resume_full_ok);
        EXPECT_EQ(psx_game_text_native_entry(F) != nullptr, c.entry_ok);
        EXPECT_EQ(psx_game_text_native_entry(F_RESUME) != nullptr, c.resume_ok);
        EXPECT_EQ(psx_game_is_function_entry(F_RESUME), 1) << "still an entry, whatever its bytes";
        EXPECT_EQ(psx_game_text_native_ok(G), 1) << "G's bytes are untouched";
    }
}

TEST_F(TitleGlue, EntriesWithoutCodeRangesNeverRunNatively) {
    static const PsxGameDispatchEntry entries[] = {{F, 0, 0, 0, func_80019150, 0}};
    static const uint16_t index[kTextSize / 4 + 1] = {1};
    static const PsxGameModule m = {kTextStart, kTextSize, index, entries, 1, k_ranges, 3};
    EXPECT_NE(psx_game_glue_entry(&m, F), nullptr);
    EXPECT_EQ(psx_game_glue_native_ok(&m, F), 0);
    EXPECT_EQ(psx_game_glue_native_ok_full(&m, F), 0);
    EXPECT_EQ(psx_game_glue_dispatch(&m, &ctx, F), 0);
    // A range index outside the module's table is refused, not read.
    static const PsxGameDispatchEntry wild[] = {{F, 0, 7, 1, func_80019150, 0}};
    static const PsxGameModule w = {kTextStart, kTextSize, index, wild, 1, k_ranges, 3};
    EXPECT_EQ(psx_game_glue_native_ok(&w, F), 0);
}

TEST_F(TitleGlue, DispatchRunsTheSafePointThenTheBodyAtItsResumePc) {
    // Seen from the VSync-query hook, which runs between the safe point and the body.
    struct Seen {
        size_t checks;
        uint32_t pc, v0;
    };
    std::vector<Seen> seen;
    g_cf.vsync_try = [&seen](CPUState* c, uint32_t) {
        seen.push_back({g_cf.dispatch_entry_checks.size(), c->pc, c->gpr[2]});
        return 0;
    };
    ctx.gpr[16] = 0x80002000;
    ctx.gpr[2] = 1;
    ctx.gpr[4] = 3;
    ASSERT_EQ(psx_game_glue_dispatch(&k_title, &ctx, F_RESUME), 1);
    EXPECT_EQ(g_cf.dispatch_entry_checks, std::vector<uint32_t>{F_RESUME});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].checks, 1u) << "the safe point ran first";
    EXPECT_EQ(seen[0].pc, F_RESUME) << "pc holds the entry's resume pc";
    EXPECT_EQ(seen[0].v0, 1u) << "the body had not run";
    EXPECT_EQ(ctx.gpr[2], 4u);
    EXPECT_EQ(ctx.pc, 0x80002000u) << "the resumed block ran";

    // A function entry starts at its entry whatever pc the caller left.
    SetUp();
    ctx.gpr[31] = 0x80001000;
    ctx.pc = 0x12345678;
    ASSERT_EQ(psx_game_glue_dispatch(&k_title, &ctx, F), 1);
    EXPECT_EQ(ctx.pc, G);
    EXPECT_EQ(ctx.gpr[4], 7u);

    // The VSync-query acceleration may take the call without the body.
    SetUp();
    g_cf.vsync_try = [](CPUState*, uint32_t a) { return a == G; };
    ctx.gpr[31] = 0x80001000;
    EXPECT_EQ(psx_game_glue_dispatch(&k_title, &ctx, G), 1);
    EXPECT_EQ(ctx.gpr[2], 0u) << "short-cut: G did not run";

    // Not allowed: no safe point, nothing runs.
    SetUp();
    psx_write_word(0x80019170, 0);
    EXPECT_EQ(psx_game_glue_dispatch(&k_title, &ctx, G), 0);
    EXPECT_EQ(psx_game_glue_dispatch(&k_title, &ctx, 0xA0019150), 0);
    EXPECT_TRUE(g_cf.dispatch_entry_checks.empty());
}

// The dispatcher's check keeps its last yes per address until something it reads changes. Each writer, after a
// word of the code was changed silently (which the check cannot see until something makes it look at the bytes),
// must make the next check of the same address answer as a fresh one: no.
TEST_F(TitleGlue, KeptVerdictsSeeEveryCodeChange) {
    const uint32_t saved_floor = g_overlay_region_floor, saved_lo = g_text_image_lo;
    uint32_t dirty_page[64] = {};
    dirty_page[kTextStart >> 17] = 1u << ((kTextStart >> 12) & 31);
    struct Case {
        const char* name;
        std::function<void()> change, undo;
    } cases[] = {
        {"a guest store into the code", [] { psx_write_word(0x80019164, 0x24040009); }, [] {}},
        {"the same store after the image was registered again", [] { psx_write_word(0x80019164, 0x24040009); },
         [] {}},
        {"a DMA transfer over the code", [] { dirty_ram_mark_executable_range(0x19160, 4); },
         [] { dirty_ram_set_bitmap_words(nullptr, 0); }},
        {"a savestate's dirty bits", [&] { dirty_ram_set_bitmap_words(dirty_page, 64); },
         [] { dirty_ram_set_bitmap_words(nullptr, 0); }},
        {"a savestate's RAM resynced", [] { dirty_ram_text_guard_resync_after_restore(); }, [] {}},
        {"the overlay floor lowered under the code", [] { g_overlay_region_floor = 0x19000; code_check_words_take(); },
         [&] { g_overlay_region_floor = saved_floor; code_check_words_take(); }},
        {"the image's first byte raised above the code", [] { g_text_image_lo = 0x1A000; code_check_words_take(); },
         [&] { g_text_image_lo = saved_lo; code_check_words_take(); }},
        {"the interpreter forced on", [] { setenv("PSX_FORCE_INTERP", "1", 1), dirty_ram_env_reset(); },
         [] { unsetenv("PSX_FORCE_INTERP"), dirty_ram_env_reset(); }},
        {"the title module removed", [] { psx_game_module_install(nullptr); }, [] {}},
    };
    const PsxGameModule* const title = psx_game_module_installed();
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 2; i++) ASSERT_NE(psx_game_text_native_entry(F), nullptr) << "asked, then kept";
        poke(0x19164, {0x24040009});  // no code-change note: still yes, as the fresh check says too
        EXPECT_NE(psx_game_text_native_entry(F), nullptr);
        EXPECT_NE(psx_game_glue_native_entry(title, F), nullptr);
        c.change();
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(psx_game_text_native_entry(F), nullptr);
            EXPECT_EQ(psx_game_text_native_ok(F), 0);
        }
        c.undo();
        poke(0x19164, {k_text[5]});
        psx_game_module_install(title);
        dirty_ram_text_guard_resync_after_restore();
        EXPECT_NE(psx_game_text_native_entry(F), nullptr) << "all put back";
    }
    // Another module installed over the kept verdicts: its own entry at the same address.
    static const PsxGameDispatchEntry other_entries[] = {{F, 0, 0, 1, func_80019170, 0}};
    static const uint16_t other_index[kTextSize / 4 + 1] = {1};
    static const PsxGameModule other = {kTextStart, kTextSize, other_index, other_entries, 1, k_ranges, 3};
    for (int i = 0; i < 2; i++) ASSERT_EQ(psx_game_text_native_entry(F), &k_entries[0]);
    psx_game_module_install(&other);
    EXPECT_EQ(psx_game_text_native_entry(F), &other_entries[0]);
}

TEST_F(TitleGlue, KeptVerdictsFollowTheBytesWhereTheCheckComparesThem) {
    // Once a store made a page's lines differ, each check compares: a store of the original word back and one
    // changing it again set no new tracking bit, and each answer still follows the bytes.
    for (uint32_t word : {0x24040009u, k_text[5], 0x2404000Au, k_text[5]}) {
        psx_write_word(0x80019164, word);
        SCOPED_TRACE(word);
        const bool same = word == k_text[5];
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(psx_game_text_native_entry(F) != nullptr, same);
            EXPECT_EQ(psx_game_text_native_entry(F_RESUME) != nullptr, same);
            EXPECT_NE(psx_game_text_native_entry(G), nullptr) << "G's bytes are untouched";
        }
    }
    // Addresses sharing a slot of the kept verdicts do not take each other's answer.
    const uint32_t other = F + 512 * 4;
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(psx_game_text_native_entry(F), nullptr);
        EXPECT_EQ(psx_game_text_native_entry(other), nullptr);
    }
}

}  // namespace
