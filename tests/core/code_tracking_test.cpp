// Code-change tracking: the default dirty test, kernel dirty marks, the text image guard and its arming, and
// kernel-body bless.
#include <cstring>
#include <fstream>

#include "core/code_tracking.h"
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
    EXPECT_EQ(dirty_ram_is_dirty(0x80008000u), 0) << "the floor never reaches below 0x10000";
    g_overlay_region_floor = 0x98000;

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
