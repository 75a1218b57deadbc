// The mod snapshot blob in the image, through a test double of the mod runtime: version 10 with section 22 last,
// the blob read after every other section and the observers told, the refusals a blob brings (missing, doubled,
// refused by the runtime, another layout), saves refused while the runtime is not ready or its capture fails, and
// the netplay profile's digest in the combined core digest.
#include "blob_double.h"
#include "state_fixture.h"

using namespace st;

namespace {

class Blob : public StateTest {
protected:
    void SetUp() override {
        // The double goes in first, so the base fixture's own set-up already runs with these hooks
        // in place.
        blobdouble::reset();
        StateTest::SetUp();
    }
};

// A reference, not a copy: what a test assigns through it is what the hooks answer on their next
// call.
blobdouble::Double& dbl() { return blobdouble::state(); }

TEST_F(Blob, Version10WithSection22Last) {
    const Bytes raw = raw_image();
    const Image img = Image::parse(raw);
    EXPECT_EQ(img.header[1], 10u);
    EXPECT_EQ(img.header[7], 20u);
    // The double's cookie is XORed into the base value: 0x34B261B6 ^ 0x00C0FFEE = 0x34729E58.
    EXPECT_EQ(img.header[8], 0x34B261B6u ^ 0x00C0FFEEu) << "the snapshot layout is part of the cookie";
    ASSERT_EQ(img.sections.back().id, 22u);
    EXPECT_EQ(img.sections.back().payload, dbl().blob);
    // The blob adds its 600 bytes and 16 more for the section around them, 3705311 in all.
    EXPECT_EQ(raw.size(), 3704695u + 16u + 600u);
    EXPECT_EQ(Image::parse(compressed_image()).sections.back().encoding, 1u) << "600 bytes are compressed";

    // With an empty blob the capture hook succeeds but hands back nothing, so the save goes
    // through with one section fewer, 19 in place of 20.
    dbl().blob.clear();
    dbl().cookie = 0;
    const Image none = Image::parse(raw_image());
    EXPECT_EQ(none.header[1], 9u) << "no blob, no section 22";
    EXPECT_EQ(none.sections.size(), 19u);
}

TEST_F(Blob, ReadLastThenObserversAreTold) {
    make_busy();
    put32(memory_get_ram_ptr() + 0x100, 0xCAFEF00Du);
    const Bytes image = compressed_image();
    scramble();
    // Zeroed after the save, so the marker can be seen at the blob's read only if the load has
    // already put RAM back.
    put32(memory_get_ram_ptr() + 0x100, 0);
    ASSERT_EQ(boot_state_load_buffer(image.data(), image.size(), kBios, kEntry, &g_ctx), 1);
    EXPECT_EQ(dbl().reads, 1);
    EXPECT_EQ(dbl().last_read, dbl().blob);
    EXPECT_EQ(dbl().ram_word_at_read, 0xCAFEF00Du) << "the blob is read after the machine is restored";
    EXPECT_EQ(dbl().notifies, 1);
    // Observers get the length of the whole compressed image, not the 600 bytes of the blob.
    EXPECT_EQ(dbl().notified_length, image.size());

    ASSERT_EQ(load_quiet(image), 1);
    // The counters run on from the first load, so 2 reads and 1 notification mean the quiet load
    // read the blob once more and notified nobody.
    EXPECT_EQ(dbl().reads, 2);
    EXPECT_EQ(dbl().notifies, 1) << "a quiet load tells no observer";
}

// Each image differs from a good one in one respect, and the refusal must come before anything is
// changed: the machine captures to the same bytes afterwards and the read hook is never called.
TEST_F(Blob, RefusalsABlobBrings) {
    make_busy();
    const Bytes raw = raw_image();
    struct Case {
        const char* name;
        Bytes image;
        bool refuse_blob;
    };
    Image missing = Image::parse(raw), twice = Image::parse(raw), old = Image::parse(raw);
    missing.drop(22);
    twice.add(22, 0, dbl().blob);
    // Only the version number changes; section 22 is still there, which version 9 doesn't allow.
    old.header[1] = 9;
    Image stored_elsewhere = Image::parse(raw);
    // XOR with both cookies takes the double's out and puts the other in: base ^ 0x00C0FFEE ^
    // 0x00C0FFEE ^ 0x00BADBAD = base ^ 0x00BADBAD, as a runtime with that layout would have stored
    // it.
    stored_elsewhere.header[8] ^= 0x00C0FFEEu ^ 0x00BADBADu;
    const Case cases[] = {
        {"version 10 without section 22", missing.bytes(), false},
        {"section 22 twice", twice.bytes(), false},
        {"section 22 in a version 9 image", old.bytes(), false},
        {"a blob the runtime refuses", raw, true},
        {"another snapshot layout", stored_elsewhere.bytes(), false},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so the refusal of the fourth doesn't carry over to the fifth.
        // The fourth image is the unaltered one, which leaves the runtime's verdict as the sole
        // cause.
        dbl().accept = !c.refuse_blob;
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_quiet(c.image), 0) << c.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("boot_state: reject"), std::string::npos) << c.name;
        // Capturing here works even with accept false, since the capture hook doesn't look at it.
        EXPECT_TRUE(raw_image() == raw) << c.name;
        EXPECT_EQ(dbl().reads, 0) << c.name;
    }
    char reason[256];
    // Index 4 is the layout case, so this depends on the order of the table. The loop left accept
    // true, and the cookie alone decides.
    EXPECT_EQ(boot_state_check_buffer(cases[4].image.data(), cases[4].image.size(), kBios, kEntry, reason,
                                      sizeof reason), 0);
    EXPECT_STREQ(reason, "enhancement_memory_layout_or_execution_profile_or_host_provider");
}

TEST_F(Blob, NotReadyOrFailedCaptureRefusesTheSave) {
    const fs::path file = dir / "slot.bxsp";
    // A good save first, so there is a file whose bytes each refused save must leave alone.
    ASSERT_EQ(boot_state_save(&g_ctx, kBios, kEntry, file.c_str()), 1);
    const Bytes before = slurp(file);
    make_busy();
    for (const char* what : {"not ready", "capture fails"}) {
        // Clears the fault of the pass before; without it the second pass would still be not ready
        // and would never reach the capture.
        blobdouble::reset();
        (std::string(what) == "not ready" ? dbl().ready : dbl().capture_ok) = false;
        uint8_t* buf = nullptr;
        size_t len = 0, cap = 0;
        EXPECT_EQ(boot_state_save(&g_ctx, kBios, kEntry, file.c_str()), 0) << what;
        EXPECT_EQ(slurp(file), before) << what << ": the previous file stays";
        EXPECT_EQ(boot_state_save_buffer(&g_ctx, kBios, kEntry, &buf, &len), 0) << what;
        EXPECT_EQ(buf, nullptr) << what;
        EXPECT_EQ(boot_state_capture_raw(&g_ctx, kBios, kEntry, &buf, &cap, &len), 0) << what;
        // The raw capture's buffer isn't expected to be null after a refusal, so it is released
        // here; free accepts null as well.
        std::free(buf);
    }
    size_t files = 0;
    // Each regular file adds 1, so a leftover beside slot.bxsp would make the count 2.
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary is left";
    dbl().ready = false;
    EXPECT_EQ(load_quiet(before), 0) << "nor is a state loaded while the runtime is not ready";
}

// The machine doesn't run between the two digests, so the profile's digest is all that can move
// the combined value. Without a profile its part is 0.
TEST_F(Blob, NetplayProfileDigestJoinsTheCombinedDigest) {
    NetplayCoreDigestParts a;
    netplay_core_digest_parts(&g_ctx, &a);
    dbl().has_digest = true;
    dbl().digest = 0x13572468u;
    NetplayCoreDigestParts b;
    netplay_core_digest_parts(&g_ctx, &b);
    EXPECT_EQ(a.mod, 0u);
    EXPECT_EQ(b.mod, 0x13572468u);
    EXPECT_EQ(b.ram, a.ram);
    EXPECT_NE(b.combined, a.combined);
}

}  // namespace
