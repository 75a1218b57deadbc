// The header check: each reason as the player would read it, the order and separator of several, the same verdict
// without a reason buffer, and a buffer too small for the reasons.
#include "state_fixture.h"

using namespace st;

namespace {

using HeaderCheck = StateTest;

// Runs the check with and without a reason buffer and folds the outcome into one string: "ok" on
// acceptance, the reason text on refusal, or "refused" when size is 0 and there is no text to
// return.
std::string check(const Bytes& b, uint32_t bios = kBios, uint32_t entry = kEntry, size_t size = 256) {
    // The 'x' fill gives an empty answer its meaning: it can come out only if the call itself
    // wrote a terminator at the front. At size 0 the vector still holds one byte, but the call
    // gets a null pointer.
    std::vector<char> reason(size ? size : 1, 'x');
    const int with = boot_state_check_buffer(b.data(), b.size(), bios, entry, size ? reason.data() : nullptr, size);
    const int without = boot_state_check_buffer(b.data(), b.size(), bios, entry, nullptr, 0);
    EXPECT_EQ(with, without) << "the verdict does not depend on the reason buffer";
    if (with) return "ok";
    return size ? std::string(reason.data()) : "refused";
}

// Takes the image by value, so the caller's image stays as it was and each table row alters its
// own copy.
Bytes with_word(Bytes b, size_t offset, uint32_t v) {
    put32(b.data() + offset, v);
    return b;
}

std::string hex(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// The two size reasons stand alone: 35 bytes is one short of the nine-word header, and the
// oversized image is all zeros, yet no magic reason follows too_large. Field reasons accumulate,
// joined by a bare comma, with magic before version and bios before entry. The cookie rows xor the
// image's own cookie, so they test the difference and not a fixed value.
TEST_F(HeaderCheck, EachReason) {
    const Bytes image = raw_image();
    const uint32_t cookie = get32(image.data() + 32);
    Bytes xxxx = image;
    std::memcpy(xxxx.data(), "XXXX", 4);
    const struct {
        const char* name;
        Bytes image;
        uint32_t bios, entry;
        std::string want;
    } cases[] = {
        {"the image as written", image, kBios, kEntry, "ok"},
        {"35 bytes", Bytes(image.begin(), image.begin() + 35), kBios, kEntry, "missing_or_truncated"},
        {"64 MiB and one byte", Bytes(0x4000001u, 0), kBios, kEntry, "too_large"},
        {"magic XXXX", xxxx, kBios, kEntry, "magic=58585858(want 50535842)"},
        {"another BIOS and entry", image, kBios ^ 1, kEntry + 8,
         "bios=" + hex(kBios) + "(want " + hex(kBios ^ 1) + "),entry=" + hex(kEntry) + "(want " + hex(kEntry + 8) +
             ")"},
        {"saved in the 8 MiB RAM mode", with_word(image, 32, cookie ^ 0x384D4252u), kBios, kEntry,
         "main_ram=8MiB(want 2MiB)"},
        {"another mod layout", with_word(image, 32, cookie ^ 0x1000u), kBios, kEntry,
         "enhancement_memory_layout_or_execution_profile_or_host_provider"},
        {"the edge case's 0x0CFF23E4 is not the RAM mode", with_word(image, 32, cookie ^ 0x0CFF23E4u), kBios, kEntry,
         "enhancement_memory_layout_or_execution_profile_or_host_provider"},
        {"version 11", with_word(image, 4, 11), kBios, kEntry, "version=11(want 7..10)"},
        {"version 6", with_word(image, 4, 6), kBios, kEntry, "version=6(want 7..10)"},
        {"version 7", with_word(image, 4, 7), kBios, kEntry, "ok"},
        {"codegen hash", with_word(image, 16, 0x12345678u), kBios, kEntry, "codegen_hash=12345678(want 0DF37B5A)"},
        {"ABI tag", with_word(image, 20, 0x00020022u), kBios, kEntry, "abi_tag=131106(want 131107)"},
        {"codegen version 17", with_word(image, 24, 17), kBios, kEntry, "codegen_ver=17(want 18)"},
        {"magic and version", with_word(xxxx, 4, 99), kBios, kEntry,
         "magic=58585858(want 50535842),version=99(want 7..10)"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.image, c.bios, c.entry), c.want) << c.name;
    EXPECT_EQ(boot_state_check_buffer(nullptr, 100, kBios, kEntry, nullptr, 0), 0);
}

TEST_F(HeaderCheck, ReasonsAreCutToTheBuffer) {
    // Codegen version 17 supplies a second reason behind the BIOS one. Sizes include the
    // terminator: 20 leaves 19 characters, 1 leaves none, and 36 leaves 35, which is 28 for the
    // first reason, one comma and "codege".
    const Bytes image = with_word(raw_image(), 24, 17);
    // "bios=...(want ...)" is 28 characters: cut at 19, and the next reason no longer fits.
    EXPECT_EQ(check(image, kBios ^ 1, kEntry, 20), "bios=37157331(want ");
    EXPECT_EQ(check(image, kBios ^ 1, kEntry, 1), "");
    // Room for the first and a separator: the second is cut.
    EXPECT_EQ(check(image, kBios ^ 1, kEntry, 36), "bios=37157331(want 37157330),codege");
}

}  // namespace
