// The save-state menu image read back: the three-slot window and its range text, thumbnails, the "NEW" box with
// the file's date and "NEW SLOT", redraws only on change, the unavailable line greying "LOAD" and "SAVE", and the
// closed menu giving nothing. Slot files are written into a configured savestate folder.
#include <sys/time.h>
#include <time.h>

#include <string>

#include "host/overlay_draw.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "state_fixture.h"

using namespace st;

namespace {

// These are the ARGB values, alpha in the top byte, that the image must hold to the bit, so a
// colour changed in the menu has to be changed here too.
constexpr uint32_t kPage = 0xFF0F1118u, kBand = 0xFF171B25u, kTitle = 0xFFFFD24Du, kCardSel = 0xFF2B2830u,
                   kCard = 0xFF191D27u, kGrey = 0xFF707887u, kKey = 0xFFE2E5EBu;

// Whether `text` drawn at (x, y) over `bg` (the header band above row `band_until`) is exactly what the image holds
// in the text's cells.
bool shows(const uint32_t* px, int x, int y, const char* text, uint32_t colour, uint32_t bg, int scale = 1,
           int band_until = 0) {
    // A character cell is 8 x 8 pixels times the scale: "SAVE STATES" at scale 2 covers 11 * 16 =
    // 176 columns and 16 rows.
    const int w = int(std::strlen(text)) * 8 * scale, h = 8 * scale;
    std::vector<uint32_t> want(size_t(SAVESTATE_MENU_W * SAVESTATE_MENU_H), bg);
    // Text can straddle the edge of the header band. The range text at y 42 with `band_until` 46
    // expects the band colour behind rows 42 to 45 and `bg` behind rows 46 to 49.
    std::fill(want.begin(), want.begin() + band_until * SAVESTATE_MENU_W, kBand);
    overlay_draw::Canvas c{want.data(), SAVESTATE_MENU_W, SAVESTATE_MENU_H, 433, kBand};
    overlay_draw::text(c, x, y, text, colour, scale);
    // Columns are cut at the image's right edge but rows are not, so a caller must keep y + h
    // within the image height.
    for (int r = y; r < y + h; ++r)
        for (int q = x; q < x + w && q < SAVESTATE_MENU_W; ++q)
            if (px[r * SAVESTATE_MENU_W + q] != want[size_t(r * SAVESTATE_MENU_W + q)]) return false;
    return true;
}

class SavestateMenu : public StateTest {
protected:
    // The resets come before savestate_configure, because a reset drops the configured folder. The
    // time zone is fixed to UTC since a test compares the menu's date with a literal text.
    void SetUp() override {
        StateTest::SetUp();
        savestate_reset_for_test();
        psx_savestate_menu_reset_for_test();
        savestate_configure((dir / "states").c_str(), kBios, kEntry, "openbios", 0);
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        psx_savestate_menu_reset_for_test();
        savestate_reset_for_test();
    }
    // Puts `ext` in place of the three letters "pst" at the end of the slot's path, so slot 0 with
    // "thumb" gives "..._slot00.thumb". The dot stays, so `ext` is passed without one.
    std::string path(int slot, const char* ext) {
        char b[700];
        EXPECT_EQ(savestate_slot_path(slot, b, sizeof b), 1);
        std::string p = b;
        return p.substr(0, p.size() - 3) + ext;
    }
    // Fetches the image of an open menu and checks its size. The pixels stay the menu's own, and
    // tests fetch again after each change of state before they look at them.
    const uint32_t* image() {
        const uint32_t* px = nullptr;
        int32_t w = 0, h = 0;
        EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        return px;
    }
};

TEST_F(SavestateMenu, WindowOfThreeSlotsAndRange) {
    // Slots count from 0 here and from 1 on screen. The three cards start at rows 58, 172 and 286,
    // and the offsets added to these rows below are positions inside a card.
    psx_savestate_menu_set_state(1, 0);
    const uint32_t* px = image();
    EXPECT_EQ(px[5 * 640 + 5], kBand);
    EXPECT_EQ(px[50 * 640 + 5], kPage);
    EXPECT_EQ(px[470 * 640 + 630], kBand);
    EXPECT_TRUE(shows(px, 24, 14, "SAVE STATES", kTitle, kBand, 2));
    EXPECT_TRUE(shows(px, 432, 18, "F7 MENU", 0xFFB8BDC8u, kBand));
    EXPECT_TRUE(shows(px, 24, 42, "01-03 / 12", 0xFF7F8796u, kPage, 1, 46));
    EXPECT_TRUE(shows(px, 46, 58 + 18, "SLOT 01", kTitle, kCardSel));
    EXPECT_TRUE(shows(px, 46, 172 + 18, "SLOT 02", 0xFFE2E5EBu, kCard));
    EXPECT_TRUE(shows(px, 46, 286 + 18, "SLOT 03", 0xFFE2E5EBu, kCard));
    EXPECT_TRUE(shows(px, 524, 58 + 82, "SELECT", kTitle, kCardSel));
    EXPECT_EQ(px[58 * 640 + 28], kTitle) << "the selected card's outline";
    EXPECT_EQ(px[172 * 640 + 28], 0xFF303746u);
    EXPECT_TRUE(shows(px, 306, 58 + 42, "NEW SLOT", 0xFFFFFFFFu, kCardSel));
    EXPECT_TRUE(shows(px, 306, 172 + 42, "NEW SLOT", 0xFFB2B8C2u, kCard));
    EXPECT_TRUE(shows(px, 197, 58 + 46, "NEW", kGrey, 0xFF242A35u));
    EXPECT_TRUE(shows(px, 56, 428, "SLOT", kKey, kBand));
    EXPECT_TRUE(shows(px, 156, 428, "LOAD", kKey, kBand));
    EXPECT_TRUE(shows(px, 254, 428, "SAVE", kKey, kBand));
    EXPECT_TRUE(shows(px, 352, 428, "BACK", kKey, kBand));
    EXPECT_TRUE(shows(px, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 0xFFB8BDC8u, kBand));
    // The button glyphs are centred on row 433: the square's upper edge lies six rows above it,
    // and the circle's centre at column 337 still shows the band, so the circle is a ring.
    EXPECT_EQ(px[(433 - 6) * 640 + 230 + 3], overlay_draw::kSquare) << "the square glyph";
    EXPECT_EQ(px[433 * 640 + 328 + 9], kBand) << "the circle's hole";

    // The return value is the slot really selected: 40 is held to 11, the last one, and -3 further
    // down to 0. With slot 11 the window stops at 10-12, and the selection sits on its bottom
    // card.
    EXPECT_EQ(psx_savestate_menu_set_state(1, 40), 11);
    px = image();
    EXPECT_TRUE(shows(px, 24, 42, "10-12 / 12", 0xFF7F8796u, kPage, 1, 46));
    EXPECT_TRUE(shows(px, 46, 58 + 18, "SLOT 10", 0xFFE2E5EBu, kCard));
    EXPECT_TRUE(shows(px, 46, 286 + 18, "SLOT 12", kTitle, kCardSel));
    EXPECT_EQ(psx_savestate_menu_set_state(1, -3), 0);
}

TEST_F(SavestateMenu, ThumbnailsDatesAndNewSlots) {
    // Slot 0: an image and a thumbnail; slot 1: an image only, dated by the test; slot 2: nothing.
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Four arbitrary bytes are enough, because the menu shows a date for a slot file without
    // requiring a valid save state in it.
    ASSERT_EQ(savestate_write_slot(0, bytes, 4), 1);
    ASSERT_EQ(savestate_write_slot(1, bytes, 4), 1);
    std::vector<uint32_t> file(3 + 128 * 96);
    file[0] = SAVESTATE_THUMB_MAGIC;
    file[1] = 128;
    file[2] = 96;
    // The top byte of each pixel stays 0 (the largest value is 0x4C98E4), so the opaque alpha
    // expected below must come from the menu. The period of 77 does not divide the row length of
    // 128, so pixels in the same column of neighbouring rows differ.
    for (int i = 0; i < 128 * 96; ++i) file[size_t(3 + i)] = 0x00010203u * uint32_t(i % 77);
    spit(path(0, "thumb"), Bytes(reinterpret_cast<uint8_t*>(file.data()),
                                 reinterpret_cast<uint8_t*>(file.data() + file.size())));
    const struct timeval when[2] = {{1700000000, 0}, {1700000000, 0}};  // 2023-11-14 22:13 UTC
    ASSERT_EQ(utimes(path(1, "pst").c_str(), when), 0);

    psx_savestate_menu_set_state(1, 1);
    const uint32_t* px = image();
    // Slot 0 (row 0): the thumbnail scaled into 136 x 102 at (146, 61), opaque.
    for (const auto& [c, r] : {std::pair{0, 0}, {135, 101}, {70, 50}}) {
        // Nearest-pixel scaling with integer division: the box corner (135, 101) reads source
        // column 135 * 128 / 136 = 127 and row 101 * 96 / 102 = 95, the last pixel of the
        // thumbnail.
        const uint32_t want = file[size_t(3 + (r * 96 / 102) * 128 + c * 128 / 136)] | 0xFF000000u;
        EXPECT_EQ(px[(61 + r) * 640 + 146 + c], want) << c << "," << r;
    }
    // Slot 1 (row 1, selected): the grey box with its date.
    EXPECT_EQ(px[(172 + 3) * 640 + 146], 0xFF3A4352u);
    EXPECT_EQ(px[(172 + 10) * 640 + 150], 0xFF242A35u);
    EXPECT_TRUE(shows(px, 197, 172 + 46, "NEW", kGrey, 0xFF242A35u));
    // The file's time is 22:13:20, and the menu leaves the seconds out.
    EXPECT_TRUE(shows(px, 306, 172 + 42, "2023-11-14 22:13", 0xFFFFFFFFu, kCardSel));
    EXPECT_TRUE(shows(px, 306, 286 + 42, "NEW SLOT", 0xFFB2B8C2u, kCard));
}

TEST_F(SavestateMenu, RedrawsOnlyOnChangeAndGreysUnavailableActions) {
    // The outputs start as non-null and non-zero, so the checks show that a closed menu clears
    // them instead of leaving them alone.
    const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
    int32_t w = 1, h = 1;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0) << "closed";
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);

    psx_savestate_menu_set_state(1, 4);
    image();
    EXPECT_EQ(psx_savestate_menu_redraws(), 1u);
    psx_savestate_menu_set_state(1, 4);
    image();
    EXPECT_EQ(psx_savestate_menu_redraws(), 1u) << "the same state does not redraw";
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);

    // The result is the length of the text that was stored, 34 characters here, and 0 when the
    // same text is already set.
    EXPECT_EQ(psx_savestate_menu_set_unavailable("Save states are off during netplay"), 34);
    EXPECT_EQ(psx_savestate_menu_set_unavailable("Save states are off during netplay"), 0);
    int open = 0, slot = 0, reason = 0;
    psx_savestate_menu_get_state(&open, &slot, &reason);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(slot, 4);
    EXPECT_EQ(reason, 1);
    px = image();
    EXPECT_EQ(psx_savestate_menu_redraws(), 2u);
    EXPECT_TRUE(shows(px, 156, 428, "LOAD", kGrey, kBand));
    EXPECT_TRUE(shows(px, 254, 428, "SAVE", kGrey, kBand));
    EXPECT_TRUE(shows(px, 352, 428, "BACK", kKey, kBand));
    EXPECT_TRUE(shows(px, 32, 454, "Save states are off during netplay", kTitle, kBand));
    EXPECT_EQ(px[454 * 640 + 620], kBand) << "the key help is gone";

    // Slot files can change while the open flag, slot and reason stay the same, so this call alone
    // has to force the next redraw.
    psx_savestate_menu_note_slots_changed();
    image();
    EXPECT_EQ(psx_savestate_menu_redraws(), 3u);
    EXPECT_EQ(psx_savestate_menu_set_unavailable(nullptr), 0 + int(std::strlen("")));
    psx_savestate_menu_get_state(nullptr, nullptr, &reason);
    EXPECT_EQ(reason, 0);
    // A text of 200 characters is cut to 95, and the return value gives the length kept.
    const std::string long_text(200, 'A');
    EXPECT_EQ(psx_savestate_menu_set_unavailable(long_text.c_str()), 95);
}

}  // namespace
