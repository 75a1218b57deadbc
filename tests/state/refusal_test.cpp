// Refused images: every framing fault, missing or doubled section, size its id refuses and field its owner refuses
// is turned away with a "boot_state: reject" line before anything is applied, so the machine's raw image is
// byte-equal before and after; the resume-PC judgement; files of a bad size or missing; the inflation budget.
#include <functional>

#include "state_fixture.h"

using namespace st;

namespace {

using Refusal = StateTest;

// A compressed section whose stored uncompressed length is `delta` off the real one.
void misstate_prefix(Image& img, uint32_t id, int64_t delta) {
    // The edit works on the parsed image, whose payload is held uncompressed, so the payload size
    // is the true length and delta alone decides how far the stored prefix lies.
    Image::Section* s = img.find(id);
    s->encoding = 1;
    s->prefix = int64_t(s->payload.size()) + delta;
}

// Patches the framed bytes rather than the parsed image, so payloads and lengths stay exactly as
// written. The section count is the word at byte 28, the first section header starts at byte 36,
// and each header is 16 bytes: id, encoding, then a 64-bit length.
Bytes with_encoding(Bytes b, uint32_t id, uint32_t encoding) {
    size_t off = 36;
    for (uint32_t i = 0; i < get32(b.data() + 28); ++i) {
        if (get32(b.data() + off) == id) {
            put32(b.data() + off + 4, encoding);
            break;
        }
        // Steps over the 16-byte header and the stored length; the length must be the one in the
        // file, or the next id is read from the middle of a payload.
        off += 16 + get64(b.data() + off + 8);
    }
    return b;
}

// A refused image: an edit of the image's sections (framed again), or of its bytes as written.
struct Case {
    // When bytes is set the loop uses it on the raw image and ignores edit; otherwise edit must be
    // set, because it is called without a check.
    const char* name;
    std::function<void(Image&)> edit;
    std::function<Bytes(const Bytes&)> bytes = nullptr;
};

// Sets the payload of section `id` to its first `n` bytes.
std::function<void(Image&)> cut(uint32_t id, size_t n) {
    // Captures by value, since the returned function outlives this call. The resize also pads with
    // zero bytes when n is above the present size, so the same helper can lengthen a payload.
    return [=](Image& i) { i.find(id)->payload.resize(n); };
}
// The offset counts bytes, not words, and is not checked: the payload must hold at least offset +
// 4 bytes.
std::function<void(Image&)> word(uint32_t id, size_t offset, uint32_t v) {
    return [=](Image& i) { put32(i.find(id)->payload.data() + offset, v); };
}
std::function<void(Image&)> byte(uint32_t id, size_t offset, uint8_t v) {
    return [=](Image& i) { i.find(id)->payload[offset] = v; };
}
// Appends with encoding 0, so the payload is stored as it is, and an id that is already present
// becomes a duplicate.
std::function<void(Image&)> add(uint32_t id, Bytes payload) {
    return [=](Image& i) { i.add(id, 0, payload); };
}

TEST_F(Refusal, RefusedImagesChangeNothing) {
    make_busy();
    const Bytes raw = raw_image();
    const Bytes blob = {'M', 'S', 'N', 'P', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // The first case keeps 36 + 16 + 524 + 16 + 1000 = 1592 bytes: the file header, the whole
    // first section, the second section's header and 1000 bytes of its payload.
    const Case cases[] = {
        {"cut inside section 2", nullptr,
         [](const Bytes& r) { return Bytes(r.begin(), r.begin() + 36 + 16 + 524 + 16 + 1000); }},
        {"cut inside the last section", nullptr, [](const Bytes& r) { return Bytes(r.begin(), r.end() - 1); }},
        {"encoding 2", nullptr, [](const Bytes& r) { return with_encoding(r, 3, 2); }},
        {"section count 0", [](Image& i) { i.header[7] = 0; }},
        {"section count 257", [](Image& i) { i.header[7] = 257; }},
        {"a prefix one above what inflates", [](Image& i) { misstate_prefix(i, 15, 1); }},
        {"a stream longer than its prefix",
         [](Image& i) {
             // Growing by 4 and then misstating by -4 brings the prefix back to the section's real
             // size, so the length passes for this id and only the longer stream can cause the
             // refusal.
             i.find(2)->payload.resize(i.find(2)->payload.size() + 4);
             misstate_prefix(i, 2, -4);
         }},
        {"a prefix its id refuses",
         [](Image& i) {
             // Section 2 is RAM, 2 MiB here, so a stream of 1 MiB has a length this id refuses
             // although nothing misstates it.
             i.find(2)->payload.resize(1 << 20);
             i.find(2)->encoding = 1;
         }},
        {"a section missing", [](Image& i) { i.drop(12); }},
        {"version 9 without section 18", [](Image& i) { i.drop(18); }},
        {"version 10 without section 22", [](Image& i) { i.header[1] = 10; }},
        {"version 10 with a blob no provider takes",
         [&](Image& i) {
             // Version 10 requires section 22, so it is added here to leave the blob itself as the
             // only reason for refusal.
             i.header[1] = 10;
             i.add(22, 0, blob);
         }},
        {"section 22 in version 9", add(22, blob)},
        {"section 18 twice", add(18, {1, 0, 0, 0})},
        {"section 18 holding 2", byte(18, 0, 2)},
        {"section 18 with a high byte", byte(18, 3, 1)},
        {"GPU section with a bad field", word(7, 140, 9)},
        {"GPU section of another size", cut(7, 284)},
        {"CD-ROM section of 23744 bytes", cut(11, 23744)},
        {"CD-ROM section of 100 bytes", cut(11, 100)},
        {"SIO section of 564 bytes", cut(13, 564)},
        {"MDEC section of version 3", byte(15, 0, 3)},
        {"MDEC section shorter than its counts", cut(15, 341)},
        {"DMA walk in phase 5", byte(12, 147, 5)},
        {"SPU voice naming bank 32", word(9, 512 + 12, 32)},
        {"SPU section of 3315 bytes", cut(9, 3315)},
        {"CD input count above 352800", word(21, 0, 352801)},
        {"CD input count against its length", word(21, 0, 3)},
        {"dirty bitmap longer than RAM", cut(14, 68)},
        {"scratchpad of 1023 bytes", cut(3, 1023)},
        {"mod memory without arenas", add(17, Bytes(32, 0))},
        {"cycle scale of 11 bytes", add(19, Bytes(11, 0))},
        {"interrupt section of 10 bytes", cut(4, 10)},
        {"another layout cookie", [](Image& i) { i.header[8] ^= 1; }},
    };
    for (const Case& c : cases) {
        Bytes bad;
        if (c.bytes) {
            bad = c.bytes(raw);
        } else {
            // Each case parses the raw image afresh, so one edit never carries over into the next.
            Image img = Image::parse(raw);
            c.edit(img);
            bad = img.bytes();
        }
        testing::internal::CaptureStderr();
        const int loaded = load_quiet(bad);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, 0) << c.name;
        EXPECT_NE(log.find("boot_state: reject \xE2\x80\x94 "), std::string::npos) << c.name << ": " << log;
        EXPECT_TRUE(raw_image() == raw) << c.name << ": the machine changed";
    }
    // The control for the whole table: a loader that refused everything would pass every case
    // above.
    EXPECT_EQ(load_quiet(raw), 1) << "the unchanged image still loads";
}

bool s_predicate_called = false;
int refuse_pc(uint32_t) {
    s_predicate_called = true;
    return 0;
}
int accept_pc(uint32_t pc) { return pc == 0x80012340u; }

TEST_F(Refusal, ResumePcIsJudgedBeforeAnythingIsApplied) {
    make_busy();
    const Bytes image = raw_image();
    // The machine must differ from the image before the load; otherwise applying the image and
    // then refusing its PC would leave no trace to compare.
    scramble();
    const Bytes scrambled = raw_image();
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer_checked(image.data(), image.size(), kBios, kEntry, &g_ctx, refuse_pc), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(s_predicate_called);
    EXPECT_NE(log.find("boot_state: reject restored resume pc=0x80012340\n"), std::string::npos) << log;
    EXPECT_TRUE(raw_image() == scrambled) << "a refused resume PC leaves the machine as it was";
    // The same bytes load once the predicate agrees, so the refusal above came from the PC alone.
    EXPECT_EQ(boot_state_load_buffer_checked(image.data(), image.size(), kBios, kEntry, &g_ctx, accept_pc), 1);
    EXPECT_EQ(g_ctx.pc, 0x80012340u);
}

TEST_F(Refusal, FilesOfABadSizeOrMissing) {
    const Bytes before = raw_image();
    const fs::path small = dir / "small.bxsp", missing = dir / "missing.bxsp";
    // 20 bytes are fewer than the 36-byte file header, while the path called missing is never
    // created.
    spit(small, Bytes(20, 'B'));
    const struct {
        const char* path;
        std::string want;
    } cases[] = {
        {small.c_str(), "boot_state: reject \xE2\x80\x94 bad size 20 for " + small.string() + "\n"},
        {missing.c_str(), "boot_state: reject \xE2\x80\x94 missing " + missing.string() + "\n"},
        {nullptr, "boot_state: reject \xE2\x80\x94 missing (null)\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(boot_state_load(c.path, kBios, kEntry, &g_ctx), 0) << c.want;
        // The whole output is compared, so an additional line fails the test as well as a wrong
        // one.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
    }
    EXPECT_TRUE(raw_image() == before);
}

TEST_F(Refusal, OneLoadInflatesAtMost64MiB) {
    const Bytes before = raw_image();
    // 256 compressed RAM sections would inflate to 512 MiB; the load stops when the next would pass 64 MiB.
    Image img = Image::parse(before);
    img.sections.clear();
    // The count is kept in the header apart from the section list, so clearing the list does not
    // reset it. 256 is the largest count accepted; 257 is refused above.
    img.header[7] = 0;
    // Filling each section with one repeated byte makes it compress to very little, so the file
    // stays small while its inflated total is huge.
    for (int i = 0; i < 256; ++i) img.add(2, 1, Bytes(memory_get_ram_bytes(), uint8_t(i)));
    const Bytes many = img.bytes();
    // Keeps the file itself below the budget, so the refusal can only come from what it inflates
    // to.
    ASSERT_LT(many.size(), 64u << 20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_quiet(many), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("inflates to more than 64 MiB"), std::string::npos);
    // At 2 MiB a section, 32 of them reach 64 MiB exactly and are inflated; the 33rd is refused
    // before it starts.
    EXPECT_EQ(boot_state_last_load_inflated_bytes(), 64u << 20);
    EXPECT_TRUE(raw_image() == before);

    // An unknown id that claims 64 MiB is passed over without inflating anything.
    Image unknown = Image::parse(before);
    unknown.add(99, 1, Bytes(16, 0));
    // 0x4000000 is 64 MiB against 16 real bytes, so an attempt to inflate it would show in the
    // counter or fail the load.
    unknown.sections.back().prefix = 0x4000000;
    EXPECT_EQ(load_quiet(unknown.bytes()), 1);
    EXPECT_EQ(boot_state_last_load_inflated_bytes(), 0u);

    // A compressed image inflates exactly its compressed sections.
    make_busy();
    const Bytes packed = compressed_image();
    uint64_t want = 0;
    // The parsed payload is the uncompressed form, so its size is what the loader has to inflate;
    // sections with encoding 0 add nothing.
    for (const auto& s : Image::parse(packed).sections)
        if (s.encoding == 1) want += s.payload.size();
    EXPECT_EQ(load_quiet(packed), 1);
    EXPECT_EQ(boot_state_last_load_inflated_bytes(), want);
}

}  // namespace
