// Code-change tracking: the default dirty test, kernel dirty marks, the text image guard and its arming, and
// kernel-body bless.
#include <cstring>
#include <fstream>

#include "core/code_tracking.h"
#include "psx_helpers.h"
#include "core_fakes.h"
#include "support/test_tmp.h"

namespace {
class CodeTracking : public CoreTest {};
}

TEST_F(CodeTracking, DefaultDirtyTestAndKernelMarks) {
    EXPECT_EQ(g_overlay_region_floor, 0x98000u);
    EXPECT_EQ(dirty_ram_is_dirty(0x80097FFCu), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80098000u), 1) << "the overlay region counts as dirty";
    g_overlay_region_floor = 0x100;
    code_check_words_take();
    EXPECT_EQ(dirty_ram_is_dirty(0x80008000u), 0) << "the floor never reaches below 0x10000";
    g_overlay_region_floor = 0x98000;
    code_check_words_take();

    psx_write_word(0x80008000u, 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 8) << "a kernel-area store marks its page";
    psx_write_word(0x80020000u, 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0u) << "stores above 0xFFFF set no dirty bit";
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
}

TEST_F(CodeTracking, TextGuardComparesAgainstTheImage) {
    static uint8_t image[0x3000];
    for (size_t i = 0; i < sizeof image; i++) image[i] = uint8_t(i * 7);
    std::memcpy(memory_get_ram_ptr() + 0x10000, image, sizeof image);
    dirty_ram_register_text_image(0x10000, image, sizeof image);
    g_text_image_lo = 0x10000;
    code_check_words_take();
    uint32_t same;
    std::memcpy(&same, image + 4, 4);
    psx_write_word(0x80010004u, same);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u) << "identical bytes mark nothing";
    psx_write_byte(0x80011200u, uint8_t(image[0x1200] + 1));
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 0x11) << "exactly the changed page";
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1) << "the first 256 bytes still match";
    EXPECT_EQ(dirty_ram_text_native_ok(0x11180), 0) << "a changed byte within 256 bytes diverges the page";
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0) << "and the verdict is kept";
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    PsxCodeRange zero{0x10000, 0};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&zero, 1), 0);
}

// A function's range on a page that data writes modified: lines no differing write touched need no compare, a
// touched line is compared (equal again passes), and a changed reference is compared against as well.
TEST_F(CodeTracking, RangesOnAModifiedPageCompareOnlyTouchedLines) {
    static uint8_t image[0x2000];
    for (size_t i = 0; i < sizeof image; i++) image[i] = uint8_t(i * 5 + 1);
    std::memcpy(memory_get_ram_ptr() + 0x10000, image, sizeof image);
    dirty_ram_register_text_image(0x10000, image, sizeof image);
    g_text_image_lo = 0x10000;
    code_check_words_take();
    const PsxCodeRange fn{0x80010100u, 0x80};
    psx_write_word(0x80010800u, 0xDEADBEEFu);  // data on the function's page, outside its lines
    ASSERT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 0x10);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1);
    psx_write_byte(0x80010140u, uint8_t(image[0x140] + 1));
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 0) << "a changed byte inside the range";
    psx_write_byte(0x80010140u, image[0x140]);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), 1) << "the byte put back";
    const PsxCodeRange next{0x80010200u, 0x40};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&next, 1), 1);
    uint8_t blessed[4] = {1, 2, 3, 4};
    dirty_ram_text_bless(0x10200, blessed, 4);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&next, 1), 0) << "the live bytes differ from the new reference";
}

// A line that a differing store marked goes quiet: its later stores skip the note (the generated store calls
// nothing) and the code check still sees every byte they change; the neighbouring line, a store that crosses into
// it and a line of a modified page that no store touched still take the note; every reset of the marks makes the
// lines ask again.
TEST_F(CodeTracking, QuietLinesSkipTheNoteAndLoseNothing) {
    static uint8_t image[0x2000];
    for (size_t i = 0; i < sizeof image; i++) image[i] = uint8_t(i * 3 + 2);
    uint8_t* const ram = memory_get_ram_ptr();
    const PsxCodeRange line{0x80010140u, 0x40};
    struct Reset {
        const char* name;
        void (*run)();
    };
    const Reset resets[] = {
        {"a new image", [] { dirty_ram_register_text_image(0x10000, image, sizeof image); }},
        {"a restore", [] { dirty_ram_text_guard_resync_after_restore(); }},
        {"a boot", [] {
             dirty_ram_reset_for_boot();
             dirty_ram_register_text_image(0x10000, image, sizeof image);
         }},
    };
    for (const Reset& r : resets) {
        std::memcpy(ram + 0x10000, image, sizeof image);
        r.run();
        g_text_image_lo = 0x10000;
        code_check_words_take();
        EXPECT_EQ(psx_text_guard_wants_note(0x10140, 4), 1) << r.name << ": nothing marked yet";
        EXPECT_EQ(psx_inl_store(psx_write_word, psx_write_word, 0x80010140u, 0x11111111u, 4), 1) << r.name;
        const uint64_t gen = g_code_check_gen;
        EXPECT_EQ(psx_text_guard_wants_note(0x10140, 4), 0) << r.name;
        EXPECT_EQ(psx_text_guard_wants_note(0x1017F, 1), 0) << r.name << ": the line's last byte";
        EXPECT_EQ(psx_text_guard_wants_note(0x1017E, 4), 1) << r.name << ": a store crossing into the next line";
        EXPECT_EQ(psx_text_guard_wants_note(0x10180, 4), 1) << r.name << ": the next line, same modified page";
        EXPECT_EQ(psx_text_guard_wants_note(0x0FFFC, 4), 0) << r.name << ": below the image";
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&line, 1), 0) << r.name;
        EXPECT_EQ(psx_inl_store(psx_write_word, psx_write_word, 0x80010140u, 0, 4), 0) << r.name << ": no call";
        std::memcpy(ram + 0x10140, image + 0x140, 4);
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&line, 1), 1) << r.name << ": the bytes put back";
        psx_inl_store(psx_write_half, psx_write_half, 0x80010170u, uint16_t(~image[0x170]), 2);
        psx_write_byte(0x80010160u, uint8_t(image[0x160] + 1));
        EXPECT_EQ(g_code_check_gen, gen) << r.name << ": quiet stores move nothing";
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&line, 1), 0) << r.name << ": the check sees a quiet store";
        psx_write_byte(0x80010160u, image[0x160]);
        psx_write_half(0x80010170u, uint32_t(image[0x170]) | uint32_t(image[0x171]) << 8);
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&line, 1), 1) << r.name;
    }
    // A restore that finds the live bytes differ marks the page and its lines without a store; the line's first
    // store after it still takes the note, which quiets it without moving the generation.
    dirty_ram_text_guard_resync_after_restore();
    ASSERT_EQ(psx_text_guard_wants_note(0x10140, 4), 1);
    psx_write_word(0x80010100u, 0x22222222u);
    dirty_ram_text_guard_resync_after_restore();
    const uint64_t gen = g_code_check_gen;
    EXPECT_EQ(psx_text_guard_wants_note(0x10100, 4), 1);
    psx_write_word(0x80010104u, 0x33333333u);
    EXPECT_EQ(psx_text_guard_wants_note(0x10100, 4), 0);
    EXPECT_EQ(g_code_check_gen, gen);
}

// A range's verdict does not depend on which test gives it: a byte changed behind the guard's back (no store) is
// seen exactly where the page counts as dirty (its dirty bit, the overlay floor, the image's first byte), a store
// is seen in a range across a 128 KiB bitmap word, and more than one range is walked to the changed one.
TEST_F(CodeTracking, RangeVerdictsHoldWhereverThePagesLie) {
    static uint8_t image[0x32000];
    for (size_t i = 0; i < sizeof image; i++) image[i] = uint8_t(i * 3 + 2);
    uint8_t* ram = memory_get_ram_ptr();
    std::memcpy(ram + 0x10000, image, sizeof image);
    dirty_ram_register_text_image(0x10000, image, sizeof image);
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
    code_check_words_take();
    const PsxCodeRange fn{0x80020100u, 0x100};
    ram[0x20180] ^= 0xFF;  // not through the bus: no modified mark
    struct Case {
        const char* what;
        uint32_t floor, image_lo;
        bool dirty_bit;
        int ok;
    } cases[] = {
        {"clean page, no mark: not compared", 0x98000, 0x10000, false, 1},
        {"dirty bit set: compared", 0x98000, 0x10000, true, 0},
        {"overlay floor below the range: compared", 0x20000, 0x10000, false, 0},
        {"a floor under the kernel's end: all above it compared", 0x100, 0x10000, false, 0},
        {"image starts above the range: compared", 0x98000, 0x21000, false, 0},
    };
    for (const Case& c : cases) {
        g_overlay_region_floor = c.floor;
        g_text_image_lo = c.image_lo;
        code_check_words_take();
        if (c.dirty_bit) dirty_ram_mark_executable_range(0x20000, 4);
        const uint64_t mismatches = g_text_exact_mismatches;
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&fn, 1), c.ok) << c.what;
        EXPECT_EQ(g_text_exact_mismatches - mismatches, c.ok ? 0u : 1u) << c.what;
        if (c.dirty_bit) dirty_ram_clear_image_baseline();
    }
    g_overlay_region_floor = 0x98000;
    g_text_image_lo = 0x10000;
    code_check_words_take();
    ram[0x20180] ^= 0xFF;

    const PsxCodeRange across{0x8003FF00u, 0x200};  // pages 0x3F and 0x40: two bitmap words
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&across, 1), 1);
    psx_write_byte(0x800400F0u, uint8_t(image[0x300F0] + 1));
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&across, 1), 0) << "the change on the second word's page";
    const PsxCodeRange two[2] = {fn, across};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(two, 2), 0) << "the second range decides";
    psx_write_byte(0x800400F0u, image[0x300F0]);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(two, 2), 1);
    const PsxCodeRange outside[2] = {fn, {0x80050000u, 4}};
    const uint64_t blocked = g_text_native_blocked;
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(outside, 2), 0) << "a range past the text";
    EXPECT_EQ(g_text_native_blocked - blocked, 1u);
}

TEST_F(CodeTracking, ArmingReadsTheLocalExe) {
    auto dir = tovrik_test_dir();
    std::vector<char> exe(2048 + 0x1000, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    std::ofstream(dir / "title.exe", std::ios::binary).write(exe.data(), std::streamsize(exe.size()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(arm_text_image_guard((dir / "title.exe").c_str(), 0x80010000u, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tovrik: text image guard armed (0x80010000..0x80011000, local EXE)\n");
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(arm_text_image_guard((dir / "missing.exe").c_str(), 0x80010000u, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("text image guard NOT armed"), std::string::npos);
}

TEST_F(CodeTracking, KernelBodiesAreVerifiedOnceUntilAStore) {
    static const PsxBiosKernelBody bodies[] = {{0x500, 0x500, 0x600}};
    psx_bios_image.kernel_ram_start = 0x500;
    psx_bios_image.kernel_ram_end = 0x1000;
    psx_bios_image.kernel_rom_offset = 0x10000;
    psx_bios_kernel_bodies = bodies;
    psx_bios_kernel_body_count = 1;
    uint64_t v0 = kbless_verifies;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(kbless_verifies, v0 + 1) << "verified once, then a native hit";
    psx_write_word(0x80000540u, 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(kbless_verifies, v0 + 2) << "a store into the body resets it";
    psx_write_word(0x80000540u, 0xFF);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0) << "RAM no longer equals ROM";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x504), 0) << "not a body entry";
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
}

// The plain-line table a generated store tests in place of the kernel, noted-word, page and text-guard tests must
// say "plain" for a line exactly when every aligned word store in it passes all of them, after each writer of the
// truths it summarises: a text image with a partial last line, a line made quiet, a page the interpreter executes
// and a store into it, a watch set and cleared, a restore and a boot.
TEST_F(CodeTracking, PlainLinesFollowEveryTestTheySummarise) {
    static uint8_t image[0x2FF0];
    for (size_t i = 0; i < sizeof image; i++) image[i] = uint8_t(i * 11 + 3);
    std::memcpy(memory_get_ram_ptr() + 0x10000, image, sizeof image);
    struct Step {
        const char* name;
        void (*run)();
    };
    const Step steps[] = {
        {"nothing registered", [] {}},
        {"a text image", [] { dirty_ram_register_text_image(0x10000, image, sizeof image); }},
        {"a quiet line", [] { psx_write_word(0x80011040u, ~0u); }},
        {"an executed page", [] { code_tracking_exec_page_set(0x11); }},
        {"a store into it", [] { psx_write_word(0x80011800u, 5); }},
        {"a watch", [] { overlay_watch_set_range(0x20000, 0x1001); }},
        {"the watch cleared", [] { overlay_watch_clear_range(0x20000, 0x1001); }},
        {"a restore", [] { dirty_ram_text_guard_resync_after_restore(); }},
        {"a boot", [] { dirty_ram_reset_for_boot(); }},
    };
    for (const Step& s : steps) {
        s.run();
        uint32_t plain = 0, wrong = 0;
        for (uint32_t line = 0; line < (g_psx_ram_size >> 6); line++) {
            bool all = true;
            for (uint32_t m = line << 6; m < (line + 1) << 6; m += 4)
                all = all && psx_inl_ram_store_page_open(m) && !psx_text_guard_wants_note(m, 4);
            const bool bit = g_text_guard_plain[line] != 0;
            plain += bit;
            if (bit != all && wrong++ < 4) ADD_FAILURE() << s.name << ": line " << std::hex << (line << 6);
        }
        EXPECT_EQ(wrong, 0u) << s.name;
        EXPECT_GT(plain, (g_psx_ram_size >> 6) / 2) << s.name << ": most of RAM stays plain";
    }
}

// The code check's four words are compared by no kept verdict of the title path: their writers take them, moving
// the generation exactly when one changed.
TEST_F(CodeTracking, TheRamSizeWriterMovesTheGenerationWhenTheSizeChanges) {
    for (const int large : {1, 1, 0, 0}) {
        const uint64_t gen = g_code_check_gen;
        const uint32_t size = g_psx_ram_size;
        psx_mod_set_main_ram_8mb(large);
        psx_ram_apply_size_request();
        EXPECT_EQ(g_code_check_gen != gen, g_psx_ram_size != size) << large;
        EXPECT_EQ(g_code_check_words[2], g_psx_ram_size);
        EXPECT_EQ(g_code_check_words[3], g_psx_ram_mask);
    }
}
