// Save slots and the save/load queue on the real machine: slot names and the refusals of a bad scope or path, the
// image, thumbnail and HD residency files, the one-time migration into per-BIOS folders, and the safe-point service
// (its waits, resume-PC choice and deferral on a test clock, refusals, cancelling, blob loads and the rollback of
// a failed load). The mod runtime's replacement depth stands for a running callback; doubles of the HD texture
// residency block and the front end's save-state callbacks record what the service tells them.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/machine_hooks.h"
#include "core/psx_sched.h"
#include "mods/psx_mod_plugin.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"
#include "state_fixture.h"
#include "psx_safe_point_slow.h"

using namespace st;

namespace {

// ---- Doubles ------------------------------------------------------------------------------------------------------------
std::string s_residency_block;  // empty: no block to save
// The bytes last handed to the load double. A test can put a marker in here first to prove that
// nothing was handed over.
std::string s_residency_loaded;
int s_residency_load_answer = 1;
std::vector<std::string> s_notices;  // front-end callbacks in order
// The service's time in milliseconds. It moves only when a test adds to it, so deferral limits are
// reached exactly and without sleeping.
double s_clock = 1000.0;
// The PCs the service wanted to continue at. They are recorded in place of a jump into guest code,
// so a poll that loads returns to the test.
std::vector<uint32_t> s_resumed;
int s_rollback_answer = -1;  // -1: the real restore

}  // namespace

namespace {

// The block is allocated with malloc and handed over to the caller; the double keeps no pointer to
// it. With nothing to save it returns 0 and leaves both outputs unwritten.
int residency_save(uint8_t** block, size_t* length) {
    if (s_residency_block.empty()) return 0;
    *block = static_cast<uint8_t*>(std::malloc(s_residency_block.size()));
    std::memcpy(*block, s_residency_block.data(), s_residency_block.size());
    *length = s_residency_block.size();
    return 1;
}
// Copies by length, not up to a terminator, because a block may contain zero bytes.
int residency_load(const uint8_t* block, size_t length) {
    s_residency_loaded.assign(reinterpret_cast<const char*>(block), length);
    return s_residency_load_answer;
}
// The residency block and the loaded callback come through the machine's renderer and front-end tables; each test
// puts the doubles there (over the renderer's own, which the program links through the mod runtime).
void install_doubles() {
    g_psx_renderer_hooks.gpu_hd_textures_residency_save = residency_save;
    g_psx_renderer_hooks.gpu_hd_textures_residency_load = residency_load;
    g_psx_frontend_hooks.psx_frontend_on_savestate_loaded = [] { s_notices.push_back("loaded"); };
}

}  // namespace

// These two callbacks are reached by their linker names, not through a hook table, so they need C
// linkage and must stay outside the unnamed namespace. In the recorded text op 0 is a save and op
// 1 a load.
extern "C" void psx_frontend_on_savestate_refused(int op, int slot, const char* text) {
    s_notices.push_back("refused " + std::to_string(op) + " " + std::to_string(slot) + " " + text);
}
// Slot -1 stands for a load from a queued blob, which belongs to no slot.
extern "C" void psx_frontend_on_savestate_notify(int op, int slot, int success) {
    s_notices.push_back("notify " + std::to_string(op) + " " + std::to_string(slot) + " " + std::to_string(success));
}

namespace {

// 64 lower-case hexadecimal digits, the form that savestate_set_content_scope accepts.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// On a refusal the result also carries what was left in the buffer, so a comparison with
// "<refused:>" checks that the refused call emptied it.
std::string slot_path(int slot) {
    char b[700];
    return savestate_slot_path(slot, b, sizeof b) ? std::string(b) : std::string("<refused:") + b + ">";
}

// The sections in which two raw images differ ("" when none).
std::string differing_sections(const Bytes& a, const Bytes& b) {
    // Sections are matched by id, not by position, and one that is absent from the second image
    // counts as different.
    const Image x = Image::parse(a), y = Image::parse(b);
    std::string out;
    for (const Image::Section& s : x.sections) {
        const Image::Section* t = y.find(s.id);
        if (!t || t->payload != s.payload) out += std::to_string(s.id) + " ";
    }
    if (std::memcmp(x.header, y.header, sizeof x.header)) out += "header ";
    return out;
}

std::string status_json() {
    char b[256];
    savestate_status_json(b, sizeof b);
    return b;
}

// Runs each test on a freshly reset service with the doubles, a test clock and a recorded resume.
// Tests call configure themselves, since some of them check what happens before it.
class Savestate : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        savestate_reset_for_test();
        // A depth other than 0 left by an earlier test would make each poll wait for a mod
        // callback.
        psx_mod_function_replacement_restore_depth(0);
        install_doubles();
        s_residency_block.clear();
        s_residency_loaded.clear();
        s_residency_load_answer = 1;
        s_notices.clear();
        s_clock = 1000.0;
        s_resumed.clear();
        s_rollback_answer = -1;
        // The seams are, in order, the clock, the restore of an in-memory image and the resume.
        // Their lambdas capture nothing, so tests steer them through the file-scope variables.
        SavestateSeams seams = {[] { return s_clock; },
                                [](const uint8_t* image, size_t length, uint32_t bios, uint32_t entry, CPUState* ctx) {
                                    // An answer of 0 or more is returned without touching the
                                    // machine. That is how the death test makes the rollback fail.
                                    return s_rollback_answer >= 0
                                               ? s_rollback_answer
                                               : boot_state_load_buffer_quiet(image, length, bios, entry, ctx);
                                },
                                [](uint32_t pc) { s_resumed.push_back(pc); }};
        savestate_set_seams(&seams);
        // Loads are refused while this default is off, so it is switched on before each test and
        // put back in TearDown, as one test turns it off.
        psx_hle_scheduler_set_default(1);
        root = dir / "states";
    }
    void TearDown() override {
        savestate_set_seams(nullptr);
        savestate_reset_for_test();
        psx_hle_scheduler_set_default(1);
    }
    // Starts the service on `root`, with slot files kept in the subfolder named by `token`. This
    // also creates the folder, migrates old files and removes leftover temporaries. `wordsum`
    // matters only to the migration.
    void configure(const char* token = "openbios", uint32_t wordsum = 0) {
        savestate_configure(root.c_str(), kBios, kEntry, token, wordsum);
    }
    // A machine at a resumable PC: the hint names it.
    void poll(uint32_t hint = 0x80012340u) { savestate_poll(&g_ctx, hint); }
    fs::path root;
};

// ---- Slot names and refusals ------------------------------------------------------------------------------------------
TEST_F(Savestate, SlotNamesCarryEntryDiscAndContent) {
    configure();
    savestate_set_disc_scope(2);
    ASSERT_EQ(savestate_set_content_scope(kHash.c_str()), 1);
    const std::string folder = (root / "openbios").string() + "/";
    // The disc and content parts appear only when they are set: with disc 0 and no content scope
    // the name shrinks to the entry address and the slot.
    EXPECT_EQ(slot_path(3), folder + "state_80010000_disc2_mods_" + kHash + "_slot03.pst");
    // Slot 12 is the quick slot and the highest one there is, so 13 and -1 mark the two ends of
    // the valid range.
    EXPECT_EQ(slot_path(12), folder + "state_80010000_disc2_mods_" + kHash + "_quick.pst");
    savestate_set_disc_scope(0);
    EXPECT_EQ(savestate_set_content_scope(nullptr), 1);
    EXPECT_EQ(slot_path(0), folder + "state_80010000_slot00.pst") << "a single-disc title without mods";
    EXPECT_EQ(slot_path(13), "<refused:>");
    EXPECT_EQ(slot_path(-1), "<refused:>");
    EXPECT_STREQ(savestate_dir(), (root / "openbios").c_str());
    EXPECT_STREQ(savestate_root_dir(), root.c_str());
    EXPECT_TRUE(fs::is_directory(root / "openbios"));

    // Without a BIOS token the root is the folder; without a root names are relative.
    savestate_configure(root.c_str(), kBios, kEntry, "", 0);
    EXPECT_EQ(slot_path(1), root.string() + "/state_80010000_slot01.pst");
    savestate_configure("", kBios, kEntry, "openbios", 0);
    EXPECT_EQ(slot_path(1), "state_80010000_slot01.pst");
}

TEST_F(Savestate, BadScopeOrLongPathRefusesEverySlotOperation) {
    // Only the letters of the first 16 digits change case. The length stays 64, so this case fails
    // on the character check alone.
    const std::string upper = "0123456789ABCDEF" + kHash.substr(16);
    const struct {
        const char* name;
        std::string hash;
    } cases[] = {{"an upper-case digit", upper}, {"63 characters", kHash.substr(1)}, {"the front end's invalid", "invalid"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        savestate_reset_for_test();
        configure();
        const Bytes image = compressed_image();
        // Written while the scope is still valid, so the refusals that follow come from the scope
        // and not from a missing file.
        ASSERT_EQ(savestate_write_slot(1, image.data(), image.size()), 1);
        // A rejected scope is not ignored in favour of the last good one. It blocks the slots
        // until a valid scope is set, so mods that cannot be identified never reach another set's
        // files.
        EXPECT_EQ(savestate_set_content_scope(c.hash.c_str()), 0);
        uint8_t* out = nullptr;
        size_t len = 0;
        uint32_t px[128 * 96];
        time_t t;
        EXPECT_EQ(slot_path(1), "<refused:>");
        EXPECT_EQ(savestate_slot_exists(1), 0);
        EXPECT_EQ(savestate_slot_mtime(1, &t), 0);
        EXPECT_EQ(savestate_read_slot(1, &out, &len), 0);
        EXPECT_EQ(savestate_write_slot(1, image.data(), image.size()), 0);
        EXPECT_EQ(savestate_capture_thumb(1), 0);
        EXPECT_EQ(savestate_read_thumb(1, px, 128, 96), 0);
        s_notices.clear();
        EXPECT_EQ(savestate_request_save(1), 0);
        EXPECT_EQ(savestate_request_load(1), 0);
        EXPECT_EQ(s_notices, (std::vector<std::string>{"refused 0 1 Save states require a verified content plan",
                                                       "refused 1 1 Save states require a verified content plan"}));
        EXPECT_EQ(savestate_set_content_scope(""), 1) << "an empty scope is valid again";
        // The file from before the bad scope is found again: the refused operations, the write
        // among them, left it in place.
        EXPECT_EQ(savestate_slot_exists(1), 1);
    }
    // A root of 500 characters makes the slot path longer than 599.
    savestate_reset_for_test();
    // Pads the root to exactly 500 characters, one of them the separator: a `dir` of 40 gets 459
    // letters. Folder and file name add 111, which makes 611. The buffer in slot_path holds 700,
    // so it is the service's own limit that refuses. `dir` must be shorter than 499 characters for
    // the subtraction to hold.
    const fs::path deep = dir / std::string(500 - dir.string().size() - 1, 'd');
    savestate_configure(deep.c_str(), kBios, kEntry, "openbios", 0);
    savestate_set_disc_scope(2);
    savestate_set_content_scope(kHash.c_str());
    EXPECT_EQ(slot_path(3), "<refused:>");
    const uint8_t byte = 1;
    EXPECT_EQ(savestate_write_slot(3, &byte, 1), 0);
}

// ---- Slot files ---------------------------------------------------------------------------------------------------------------
TEST_F(Savestate, ImageFilesAreWholeAndChecked) {
    char reason[128];
    // The reasons have an order: an unconfigured service says so before it looks for any file, and
    // only a configured one can report a slot as missing.
    EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "not_configured");
    configure();
    EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
    EXPECT_EQ(savestate_slot_exists(0), 0);

    const Bytes image = compressed_image();
    ASSERT_EQ(savestate_write_slot(0, image.data(), image.size()), 1);
    EXPECT_EQ(savestate_slot_exists(0), 1);
    time_t t = 0;
    EXPECT_EQ(savestate_slot_mtime(0, &t), 1);
    EXPECT_GT(t, 0);
    uint8_t* out = nullptr;
    size_t len = 0;
    // The buffer comes from the service and belongs to the caller, who releases it with free.
    ASSERT_EQ(savestate_read_slot(0, &out, &len), 1);
    EXPECT_TRUE(Bytes(out, out + len) == image);
    std::free(out);
    EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 1);

    // Another BIOS fails the header check with its reason; an empty file does not exist.
    savestate_configure(root.c_str(), kBios ^ 1, kEntry, "openbios", 0);
    EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find("bios"), std::string::npos) << reason;
    configure();
    // Put there directly, because savestate_write_slot refuses empty data and could not produce
    // such a file.
    spit(slot_path(2), {});
    EXPECT_EQ(savestate_slot_exists(2), 0);
    EXPECT_EQ(savestate_write_slot(2, image.data(), 0), 0) << "empty data";

    // A target that cannot be replaced (a folder in its place) fails; only the temporary goes.
    fs::create_directories(slot_path(4));
    // The file inside shows that the failed write did not clear the folder away to make room for
    // the image.
    spit(slot_path(4) + "/keep", {1});
    EXPECT_EQ(savestate_write_slot(4, image.data(), image.size()), 0);
    EXPECT_TRUE(fs::exists(slot_path(4) + "/keep"));
    // Slot data goes into a ".tmp" file first and then replaces the target. When the replacing
    // fails, the temporary must not stay behind.
    for (const auto& e : fs::directory_iterator(root / "openbios"))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(Savestate, ThumbnailSamplesTheDisplay) {
    configure();
    // A 320 x 240 display of vertical colour bands: each 40-pixel band its own 15-bit colour.
    gpu_write_gp1(0x03000000u);  // display on
    gpu_write_gp1(0x08000001u);  // 320 wide, 240 lines
    // Each fill takes three words: the command with its colour, the top left corner, and the size
    // with the height in the upper half. Band 3, for example, is given x = 120.
    for (int band = 0; band < 8; ++band)
        gp0({0x02000000u | uint32_t(band * 0x1F0000 / 7 + 0x40), uint32_t(band * 40), (240u << 16) | 40u});
    ASSERT_EQ(savestate_capture_thumb(5), 1);
    const std::string file = slot_path(5).replace(slot_path(5).size() - 3, 3, "thumb");
    const Bytes b = slurp(file);
    // Three header words of 4 bytes and 128 * 96 pixels of 4 bytes: 12 + 49152 = 49164.
    ASSERT_EQ(b.size(), 49164u);
    EXPECT_EQ(get32(b.data()), 0x48545350u);
    EXPECT_EQ(get32(b.data() + 4), 128u);
    EXPECT_EQ(get32(b.data() + 8), 96u);
    std::vector<uint32_t> px(128 * 96);
    ASSERT_EQ(savestate_read_thumb(5, px.data(), 128, 96), 1);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int w = info.width ? info.width : 320, h = info.height ? info.height : 240;
    // The thumbnail takes the nearest display pixel by integer division. On a 320 x 240 display
    // column 16 reads x = 16 * 320 / 128 = 40, column 127 reads x = 317 and row 95 reads y = 237.
    for (int r : {0, 47, 95})
        for (int c : {0, 15, 16, 64, 127}) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            EXPECT_EQ(px[size_t(r * 128 + c)], gpu_display_pixel_argb(&info, c * w / 128, r * h / 96) | 0xFF000000u);
        }
    // Without this check the comparison above would also pass on a display of one single colour.
    EXPECT_NE(px[0], px[127]) << "the bands differ";
    // The caller's size has to match the stored 128 x 96 exactly; the reader neither crops nor
    // scales.
    EXPECT_EQ(savestate_read_thumb(5, px.data(), 127, 96), 0);
    EXPECT_EQ(savestate_read_thumb(5, px.data(), 128, 97), 0);

    gpu_write_gp1(0x03000001u);  // display off
    // With the display off a capture still succeeds and replaces the earlier thumbnail with opaque
    // black, so a slot never keeps the picture of a previous save.
    ASSERT_EQ(savestate_capture_thumb(5), 1);
    ASSERT_EQ(savestate_read_thumb(5, px.data(), 128, 96), 1);
    for (uint32_t p : px) ASSERT_EQ(p, 0xFF000000u);
    // A short file is not a thumbnail.
    Bytes cut = slurp(file);
    cut.pop_back();
    spit(file, cut);
    EXPECT_EQ(savestate_read_thumb(5, px.data(), 128, 96), 0);
}

TEST_F(Savestate, HdResidencySidecarFollowsEachSave) {
    configure();
    const std::string sidecar = slot_path(6).replace(slot_path(6).size() - 3, 3, "hdres");
    // The length of 8 is passed explicitly because the header contains zero bytes, at which the
    // string would otherwise end.
    s_residency_block = std::string("PHDR\x02\0\0\0", 8) + "tracking";
    savestate_write_hd_residency(6);
    const Bytes b = slurp(sidecar);
    EXPECT_EQ(std::string(b.begin(), b.end()), s_residency_block);
    savestate_read_hd_residency(6);
    EXPECT_EQ(s_residency_loaded, s_residency_block);
    s_residency_block.clear();
    // A sidecar left from an earlier save would be handed back with an image it does not belong
    // to, so saving without a block has to delete it.
    savestate_write_hd_residency(6);
    EXPECT_FALSE(fs::exists(sidecar)) << "no block: the old sidecar goes";
    s_residency_loaded = "untouched";
    savestate_read_hd_residency(6);
    EXPECT_EQ(s_residency_loaded, "untouched") << "no sidecar, nothing handed over";
}

// A save killed after its image, while it writes a side file (the child kills itself where that file's temporary
// is complete), leaves the temporary; the next start removes it, and the image of that save loads.
TEST_F(Savestate, AStartRemovesTheSideFilesAKilledSaveLeft) {
    const struct {
        const char* name;
        const char* side;  // the extension of the file being written at the kill
    } cases[] = {{"killed writing the thumbnail", "thumb"}, {"killed writing the HD residency sidecar", "hdres"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files of the previous case, so that the temporary counted below can only come
        // from this one.
        fs::remove_all(root);
        configure();
        s_residency_block = "PHDR-block";
        // Static, so that the hook's lambda can read it without a capture. It is set before the
        // fork, which gives the child its own copy.
        static const char* s_side;
        s_side = c.side;
        // The save runs in a child process with a copy of the machine and the service, so the kill
        // ends the child while the parent goes on to look at the files.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            savestate_set_commit_hook_for_test([](const char* temporary) {
                // The hook is called for each file of the save with the name of its temporary. The
                // image's name does not contain the extension, so the image is committed before
                // the kill.
                if (std::strstr(temporary, s_side)) ::raise(SIGKILL);
            });
            // Uses _exit so that the child neither runs the exit handlers inherited from the test
            // program nor goes on with the remaining tests.
            if (savestate_request_save(3) != 1) ::_exit(10);
            poll();
            ::_exit(11);  // the save ran past the file it should have died in
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << " (10: refused, 11: not killed)";
        auto temporaries = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(savestate_dir()))
                if (e.path().filename().string().find(".tmp") != std::string::npos)
                    names.push_back(e.path().filename().string());
            return names;
        };
        const std::vector<std::string> left = temporaries();
        // Exactly one, because the files written before the kill already have their final names.
        ASSERT_EQ(left.size(), 1u) << "the killed save's temporary";
        EXPECT_NE(left[0].find(c.side), std::string::npos) << left[0];

        // The reset stands for a new process: the clean-up belongs to savestate_configure, not to
        // the next save.
        savestate_reset_for_test();
        configure();  // the next start
        // The message is evaluated only when the check fails, so indexing the first name never
        // happens on an empty list.
        EXPECT_TRUE(temporaries().empty()) << temporaries()[0];
        EXPECT_EQ(savestate_slot_compatible(3, nullptr, 0), 1) << "the save's image was complete";
    }
}

// ---- Migration ----------------------------------------------------------------------------------------------------------------
Bytes legacy_header(uint32_t magic, uint32_t version, uint32_t bios) {
    // Only the first three words, magic, version and BIOS value, are filled in. The migration
    // sorts files by these, so the rest of the header can stay zero.
    Bytes b(36, 0);
    put32(b.data(), magic);
    put32(b.data() + 4, version);
    put32(b.data() + 8, bios);
    return b;
}

TEST_F(Savestate, LegacyFilesMoveIntoTheirBiosFolderOnce) {
    // Passed as the word sum of OpenBIOS. A legacy file whose header carries this value goes to
    // the "openbios" folder, and one with another value goes to the dump's.
    constexpr uint32_t kSum = 0x1234ABCDu;
    fs::create_directories(root / "scph1001");
    spit(root / "state_80010000_slot00.pst", legacy_header(BOOT_STATE_MAGIC, 9, kSum));   // ours: openbios
    spit(root / "state_80010000_slot01.pst", legacy_header(BOOT_STATE_MAGIC, 9, kBios));  // another BIOS
    spit(root / "state_1_slot02.pst", legacy_header(BOOT_STATE_MAGIC, 6, kSum));          // too old: scph1001
    spit(root / "state_80010000_slot03.pst", legacy_header(BOOT_STATE_MAGIC, 9, kBios));  // taken: skipped
    // A single byte of 7 marks the file already there, so an overwrite would show in its content.
    spit(root / "scph1001" / "state_80010000_slot03.pst", {7});
    spit(root / "state_80010000_slot4.pst", {1});        // not a slot name
    spit(root / "state_123456789_slot05.pst", {1});      // nine digits
    fs::create_directories(root / "state_80010000_slot06.pst");  // not a regular file
    // The migration runs inside this call, so all the legacy files have to be in place before it.
    configure("openbios", kSum);
    EXPECT_TRUE(fs::exists(root / "openbios" / "state_80010000_slot00.pst"));
    EXPECT_TRUE(fs::exists(root / "scph1001" / "state_80010000_slot01.pst"));
    EXPECT_TRUE(fs::exists(root / "scph1001" / "state_1_slot02.pst"));
    EXPECT_TRUE(fs::exists(root / "state_80010000_slot03.pst")) << "a taken name stays";
    EXPECT_EQ(slurp(root / "scph1001" / "state_80010000_slot03.pst"), Bytes{7}) << "and is never replaced";
    EXPECT_TRUE(fs::exists(root / "state_80010000_slot4.pst"));
    EXPECT_TRUE(fs::exists(root / "state_123456789_slot05.pst"));
    // Moved are slots 00, 01 and 02, skipped is slot 03 with its taken name. The two files with
    // malformed names and the folder count as neither.
    const Bytes marker = slurp(root / ".pst_bios_isolated");
    EXPECT_EQ(std::string(marker.begin(), marker.end()), "tovrik-pst-bios-isolated-v1\nmoved=3\nskipped=1\n");

    // A second start moves nothing, even a new legacy file.
    spit(root / "state_80010000_slot07.pst", legacy_header(BOOT_STATE_MAGIC, 9, kSum));
    // It is the marker file in the root that stops a second migration; the next step deletes it to
    // make one run again.
    configure("openbios", kSum);
    EXPECT_TRUE(fs::exists(root / "state_80010000_slot07.pst"));
    // With no OpenBIOS word sum every legacy file is the dump's.
    fs::remove(root / ".pst_bios_isolated");
    // Slot 07 carries kSum and would have gone to "openbios" under the earlier call. With a word
    // sum of 0 nothing is matched against OpenBIOS.
    configure("scph1001", 0);
    EXPECT_TRUE(fs::exists(root / "scph1001" / "state_80010000_slot07.pst"));
}

// ---- The queue at the safe point ----------------------------------------------------------------------------------------
TEST_F(Savestate, SaveWaitsForModCodeHostCallsAndFrozenTime) {
    configure();
    // A request only queues the work. The file is written by a later poll that finds the machine
    // at a point where it can be saved.
    ASSERT_EQ(savestate_request_save(3), 1);
    EXPECT_EQ(g_psx_savestate_pending, 1);
    // Until the first poll the wait reason is "boundary", and the poll count is still 0.
    EXPECT_EQ(status_json(), "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":3,"
                             "\"polls\":0,\"wait\":\"boundary\"");
    // Each entry names the reason the service must report and a function that sets up the obstacle
    // with true and takes it away with false.
    struct {
        const char* wait;
        std::function<void(bool)> hold;
    } waits[] = {{"mod_callback", [](bool on) { psx_mod_function_replacement_restore_depth(on ? 1 : 0); }},
                 {"host_continuation",
                  [](bool on) { on ? psx_snapshot_host_call_begin() : (void)psx_snapshot_host_call_end(); }},
                 {"host_continuation", [](bool on) { g_psx_guest_time_frozen = on; psx_safe_point_slow_refold(); }}};
    for (auto& w : waits) {
        w.hold(true);
        poll();
        // The obstacle is gone before the checks run, yet the status still gives the reason, since
        // only a poll updates it.
        w.hold(false);
        EXPECT_NE(status_json().find(std::string("\"wait\":\"") + w.wait + "\""), std::string::npos) << status_json();
        EXPECT_EQ(savestate_pending(), 1);
    }
    EXPECT_FALSE(fs::exists(slot_path(3)));
    poll();
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    // Four polls: three that were held up and the one that saved. The generation rises when the
    // request is finished, not while it waits.
    EXPECT_EQ(status_json(), "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3,"
                             "\"polls\":4,\"wait\":\"\"");
    EXPECT_TRUE(fs::exists(slot_path(3)));
    // This is the hint that poll passes by default, taken ahead of the CPU's own PC.
    EXPECT_EQ(savestate_last_save_pc(), 0x80012340u);
    EXPECT_EQ(savestate_take_save_failed(), 0);
    EXPECT_EQ(s_notices, (std::vector<std::string>{"notify 0 3 1"}));
}

TEST_F(Savestate, SlotSavedAtItsFirstPollReportsOnePoll) {
    configure();
    s_residency_block = "PHDR-block";
    ASSERT_EQ(savestate_request_save(3), 1);
    poll();
    EXPECT_EQ(status_json(), "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3,"
                             "\"polls\":1,\"wait\":\"\"");
    PsxSavestateStatus st;
    savestate_get_status(&st);
    EXPECT_EQ(st.generation, 1u);
    // An op of 0 is the number for a save, the same one the front-end callbacks receive; the JSON
    // text spells it out.
    EXPECT_EQ(st.last_op, 0);
    // The image holds the resume PC, then the thumbnail and the sidecar follow the save.
    uint8_t* image = nullptr;
    size_t len = 0;
    ASSERT_EQ(savestate_read_slot(3, &image, &len), 1);
    EXPECT_EQ(boot_state_check_buffer(image, len, kBios, kEntry, nullptr, 0), 1);
    std::free(image);
    EXPECT_TRUE(fs::exists(slot_path(3).replace(slot_path(3).size() - 3, 3, "thumb")));
    EXPECT_TRUE(fs::exists(slot_path(3).replace(slot_path(3).size() - 3, 3, "hdres")));
}

TEST_F(Savestate, ResumePcCandidatesInOrder) {
    struct Case {
        const char* name;
        uint32_t hint, pc, ra, want;
    };
    // Candidates are tried in the order hint, PC, return address, and the first acceptable one
    // wins. In the third case 0x80000080 and 0xBFC00180 are both exception vectors, so the return
    // address 0x80014000 is chosen. When none is acceptable the result is 0.
    const Case cases[] = {
        {"the hint first", 0x80012000u, 0x80013000u, 0x80014000u, 0x80012000u},
        {"then the CPU PC", 0, 0x80013000u, 0x80014000u, 0x80013000u},
        {"exception vectors are skipped", 0x80000080u, 0xBFC00180u, 0x80014000u, 0x80014000u},
        {"0x80000000 and unaligned skipped", 0x80000000u, 0x80013002u, 0x80014000u, 0x80014000u},
        {"the exception sentinel is not dispatchable", 0x80000048u, 0, 0x80014000u, 0x80014000u},
        {"nothing acceptable", 0, 0, 0x80000080u, 0},
    };
    for (const Case& c : cases) {
        g_ctx.pc = c.pc;
        // Register 31 is the MIPS return address register, the last candidate.
        g_ctx.gpr[31] = c.ra;
        EXPECT_EQ(savestate_resolve_resume_pc(&g_ctx, c.hint), c.want) << c.name;
    }
    EXPECT_EQ(savestate_resume_pc_ok(0x80010000u), 1);
    EXPECT_EQ(savestate_resume_pc_ok(0xBFC00180u), 0);
}

TEST_F(Savestate, SaveWithoutResumablePcDefersThenFails) {
    configure();
    // Hint 0 and a CPU PC that is an exception vector: the return address is resumable but not where the CPU is.
    g_ctx.pc = 0x80000080u;
    // savestate_resolve_resume_pc would accept this address, but a save must not use it: the
    // stored registers belong to the place where the CPU stands, not to its caller.
    g_ctx.gpr[31] = 0x80012000u;
    ASSERT_EQ(savestate_request_save(2), 1);
    testing::internal::CaptureStderr();
    poll(0);
    // The first poll at 1000 starts the deferral. At 2999 only 1999 ms have passed, and one more
    // millisecond reaches the limit.
    s_clock += 1999;
    poll(0);
    EXPECT_EQ(savestate_pending(), 1) << "still deferred before 2000 ms";
    s_clock += 1;
    poll(0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(savestate_pending(), 0);
    // The three escaped bytes are the UTF-8 form of the dash in the log message.
    EXPECT_NE(log.find("savestate: deferring slot 2 \xE2\x80\x94 no safe resume PC (hint=0x00000000 cpu=0x80000080"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("savestate: SAVE FAILED slot 2 \xE2\x80\x94 no safe resume PC"), std::string::npos) << log;
    EXPECT_EQ(log.find("deferring", log.find("deferring") + 1), std::string::npos) << "deferral logged once";
    // Taking the flag also clears it, so each failure is reported once.
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(s_notices, (std::vector<std::string>{"notify 0 2 0"}));
    EXPECT_NE(status_json().find("\"last_ok\":0"), std::string::npos);
    EXPECT_FALSE(fs::exists(slot_path(2)));

    // Hint 0 with the CPU at a resumable PC: written, with the fallback line.
    g_ctx.pc = 0x80012340u;
    // The failed request is not retried by itself; the slot has to be requested again.
    ASSERT_EQ(savestate_request_save(2), 1);
    testing::internal::CaptureStderr();
    poll(0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "savestate: slot 2 resume_pc was 0 \xE2\x80\x94 using fallback pc=0x80012340"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(slot_path(2)));
}

TEST_F(Savestate, RequestsRefusedWithTheirTexts) {
    // Unconfigured.
    EXPECT_EQ(savestate_request_save(1), 0);
    configure();
    EXPECT_EQ(savestate_set_title_blocked(1), 1);
    EXPECT_EQ(savestate_request_load(1), 0);
    // Each obstacle is lifted before the next is set up, so every refusal has one possible cause
    // and its text can be told apart.
    savestate_set_title_blocked(0);
    psx_hle_scheduler_set_default(0);
    EXPECT_EQ(savestate_request_load(1), 0);
    // This request stays queued without a poll, and the reset in TearDown drops it.
    EXPECT_EQ(savestate_request_save(1), 1) << "a save needs no scheduler";
    psx_hle_scheduler_set_default(1);
    EXPECT_EQ(savestate_request_save(13), 0);
    EXPECT_EQ(savestate_request_load(13), 0);
    EXPECT_EQ(s_notices, (std::vector<std::string>{
                             "refused 0 1 Save states are not available yet",
                             "refused 1 1 Save states are unavailable in this game mode",
                             "refused 1 1 Cannot load: this run uses the legacy thread scheduler",
                         }))
        << "slot 13 is refused silently";
}

TEST_F(Savestate, BlockingOrRescopingCancelsQueuedRequests) {
    configure();
    ASSERT_EQ(savestate_request_save(1), 1);
    // A save and a load can wait at the same time. Cancelling has to end both, and each one sets
    // its own failure flag.
    ASSERT_EQ(savestate_request_load(2), 1);
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_take_save_failed(), 0) << "a second block does nothing more";
    savestate_set_title_blocked(0);
    ASSERT_EQ(savestate_request_save(1), 1);
    savestate_set_content_scope(nullptr);
    EXPECT_EQ(savestate_pending(), 1) << "the same scope changes nothing";
    // The scope is part of the slot's file name, so a request queued under the old scope would act
    // on a different file if it were kept.
    savestate_set_content_scope(kHash.c_str());
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
}

TEST_F(Savestate, LoadRestoresTheSlotAndResumes) {
    configure();
    make_busy();
    ASSERT_EQ(savestate_request_save(1), 1);
    poll();
    // Taken after the save from the same machine, as the reference for the comparison at the end.
    const Bytes saved = raw_image();
    // Changes the machine, so that the final comparison can only succeed if the load restored it.
    scramble();
    g_ctx.pc = 0x80012340u;
    ASSERT_EQ(savestate_request_load(1), 1);
    s_residency_block.clear();
    // Written by hand after the save, which had no block to store, so the bytes that reach the
    // double can only have come from this file.
    spit(slot_path(1).replace(slot_path(1).size() - 3, 3, "hdres"), {'P', 'H', 'D', 'R'});
    testing::internal::CaptureStderr();
    poll();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("savestate: LOADED slot 1 -> resuming pc=0x80012340"), std::string::npos) << log;
    EXPECT_EQ(s_resumed, (std::vector<uint32_t>{0x80012340u}));
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(s_residency_loaded, "PHDR") << "the sidecar is handed back after a slot load";
    // The order matters: the "loaded" callback comes before the notification that reports success
    // for the slot.
    EXPECT_EQ(s_notices, (std::vector<std::string>{"notify 0 1 1", "loaded", "notify 1 1 1"}));
    EXPECT_EQ(differing_sections(raw_image(), saved), "11 ")
        << "the machine is the saved one, but for the CD-ROM's delay caps of the post-load boost";
}

TEST_F(Savestate, FailedLoadLeavesTheMachineAsItWas) {
    configure();
    make_busy();
    ASSERT_EQ(savestate_request_save(1), 1);
    poll();
    // Slot 2 from another BIOS; slot 3 whose resume PC is an exception vector.
    Image other = Image::parse(slurp(slot_path(1)));
    // Flips one bit of the header's BIOS word and leaves the sections as they were, so the image
    // is turned down for its BIOS alone.
    other.header[2] ^= 1;
    spit(slot_path(2), other.bytes());
    uint8_t* bad = nullptr;
    size_t bad_len = 0;
    // Works on a copy of the CPU state, so the PC of the running machine is not disturbed while
    // the bad image is built.
    CPUState at_vector = g_ctx;
    at_vector.pc = 0x80000080u;
    ASSERT_EQ(boot_state_save_buffer(&at_vector, kBios, kEntry, &bad, &bad_len), 1);
    ASSERT_EQ(savestate_write_slot(3, bad, bad_len), 1);
    std::free(bad);

    // The machine must differ from the one saved in slot 1, or a load that had been applied in
    // part could go unnoticed.
    make_busy(2);  // another machine, a resumable one
    g_ctx.pc = 0x80012340u;
    const Bytes before = raw_image();
    // Three ways to fail: slot 2 has the wrong BIOS, slot 3 is turned down for its resume PC, and
    // slot 9 has no file.
    for (int slot : {2, 3, 9}) {
        SCOPED_TRACE(slot);
        s_notices.clear();
        // Accepted even for the slot without a file, because the file is looked at only when the
        // poll carries out the load.
        ASSERT_EQ(savestate_request_load(slot), 1);
        testing::internal::CaptureStderr();
        poll();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("savestate: LOAD FAILED slot " + std::to_string(slot)), std::string::npos) << log;
        if (slot == 3) {
            EXPECT_NE(log.find("boot_state: reject restored resume pc=0x80000080"), std::string::npos) << log;
        }
        EXPECT_EQ(savestate_take_load_failed(), 1);
        // The failure is the only notice: no "loaded" callback may be sent for a load that was
        // rolled back.
        EXPECT_EQ(s_notices, (std::vector<std::string>{"notify 1 " + std::to_string(slot) + " 0"}));
        EXPECT_TRUE(s_resumed.empty());
        EXPECT_EQ(differing_sections(raw_image(), before), "") << "the rollback image put the machine back";
    }
}

TEST_F(Savestate, QueuedBlobLoadsInPlaceOfTheSlotFile) {
    configure();
    make_busy();
    const Bytes image = compressed_image();
    const Bytes saved = raw_image();
    scramble();
    g_ctx.pc = 0x80012340u;
    ASSERT_EQ(savestate_request_load_blob_protocol(image.data(), image.size()), 1);
    testing::internal::CaptureStderr();
    poll();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[blob]"), std::string::npos) << log;
    EXPECT_EQ(differing_sections(raw_image(), saved), "11 ") << "all but the post-load boost's CD-ROM delay caps";
    EXPECT_EQ(s_notices.back(), "notify 1 -1 1");

    // Too large or empty: refused without a word; a slot load drops a queued blob.
    s_notices.clear();
    // One byte above the limit, the smallest size that must be refused.
    Bytes huge(BOOT_STATE_MAX_BYTES + 1);
    EXPECT_EQ(savestate_request_load_blob_protocol(huge.data(), huge.size()), 0);
    EXPECT_EQ(savestate_request_load_blob_protocol(image.data(), 0), 0);
    EXPECT_TRUE(s_notices.empty());
    ASSERT_EQ(savestate_request_load_blob_protocol(image.data(), image.size()), 1);
    // Slot 4 has no file, so a load that fails here proves that the later request replaced the
    // blob, which on its own would have loaded.
    ASSERT_EQ(savestate_request_load_protocol(4), 1);
    testing::internal::CaptureStderr();
    poll();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("savestate: LOAD FAILED slot 4"), std::string::npos)
        << "the slot file (missing), not the blob";
}

using SavestateDeathTest = Savestate;

TEST_F(SavestateDeathTest, RollbackThatCannotBeRestoredHalts) {
    // In this style the test program is started again for the death check, and the child repeats
    // the test from SetUp up to the statement that must exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    configure();
    // Not empty, so the write accepts it, but no save state either, so the load fails and the
    // service turns to its rollback image.
    const uint8_t junk[64] = {};
    ASSERT_EQ(savestate_write_slot(1, junk, sizeof junk), 1);
    s_rollback_answer = 0;
    ASSERT_EQ(savestate_request_load(1), 1);
    // When the rollback fails as well, the machine is in no known state to go on from, so the
    // service must end the process with code 1 and name the slot.
    EXPECT_EXIT(poll(), testing::ExitedWithCode(1), "rollback image of slot 1 could not be restored");
}

}  // namespace
